// Scheduler tests with scripted fake CPUs: timer order, slices, quanta and sync calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "emu/scheduler.h"

namespace {
// The 60 Hz quantum in attoseconds is 10^18 / 60 with the fraction dropped. add_default_quantum
// registers it to never expire, so it bounds every slice unless a smaller quantum is added.
constexpr int64_t QUANTUM_60HZ = 16666666666666666;
// At this clock, 20 cycles are 10^12 attoseconds and 400 cycles are 2 x 10^13. The recorder logs
// expect these values.
constexpr uint32_t CLK = 20000000;  // 50,000,000,000 attoseconds a cycle

// Converts a cycle count at a clock to emulated time. For example, cycles_at(100) is 100 x
// 50,000,000,000 = 5,000,000,000,000 attoseconds, the time the equal-expiry test logs.
emu_time cycles_at(uint64_t n, uint32_t clock = CLK) { return time_of_cycles(n, clock); }

// A CPU whose run callback executes a script: each step consumes cycles and
// may call back into the scheduler mid-run.
struct fake_cpu {
    // The slot's cycle counter. The scheduler fills it with the cycles of a timeslice before
    // calling run and reads what is left afterwards. A negative remainder means the CPU overran.
    int32_t icount = 0;
    cpu_slot slot;
    std::vector<std::string>* log = nullptr;
    std::string name;
    // Called at each step of a run with the cycles left; returns the cycles
    // to consume next (0 stops the run, leaving the rest unused).
    std::function<int32_t(fake_cpu&)> step;
    // Each (line, state) pair passed to set_input, in arrival order. The line test reads its size
    // to see when a change was delivered.
    std::vector<std::pair<int32_t, int32_t>> inputs;
    int resets = 0;

    void attach(scheduler& s, const char* n, uint32_t clock) {
        name = n;
        slot.setup(&s, n, clock);
        slot.cycle_counter = &icount;
        slot.user = this;
        slot.run = [](void* u) { static_cast<fake_cpu*>(u)->run(); };
        slot.set_input = [](void* u, int32_t line, int32_t state) {
            static_cast<fake_cpu*>(u)->inputs.push_back({line, state});
        };
        slot.reset = [](void* u) { static_cast<fake_cpu*>(u)->resets++; };
        slot.after_reset();  // released from reset at the next commit
    }
    // Logs the counter it was given, then spends step results until the counter reaches zero or
    // below, or a step returns zero or less. A step can overshoot: 15 steps of 7 from 100 leave
    // -5. Without a step function, the whole counter is spent at once.
    void run() {
        if (log) log->push_back(name + " run " + std::to_string(icount));
        while (icount > 0) {
            int32_t n = step ? step(*this) : icount;
            if (n <= 0) break;
            icount -= n;
        }
    }
};

// Logs each firing with its param and only the attoseconds of now(). s must be set before any
// timer fires, which SetUp does. The tests using it stay below one second.
struct recorder {
    std::vector<std::string> log;
    scheduler* s = nullptr;
    static void cb(void* user, int32_t param) {
        auto* r = static_cast<recorder*>(user);
        r->log.push_back("timer " + std::to_string(param) + " at " + std::to_string(r->s->now().attoseconds));
    }
};

struct SchedulerTest : ::testing::Test {
    scheduler s;
    recorder rec;
    void SetUp() override { rec.s = &s; }
    // With this single never-expiring 60 Hz quantum in place, a slice lasts at most
    // 16,666,666,666,666,666 attoseconds.
    void add_default_quantum() { s.add_quantum(QUANTUM_60HZ, emu_time_never); }
};
}  // namespace

// The timers are created in the order a, b, c but armed in the order c, a, b, all for cycle 100.
// The log shows they fire in arming order, not in creation or id order.
TEST_F(SchedulerTest, TimersWithEqualExpiryFireInArmingOrder) {
    add_default_quantum();
    sched_timer* a = s.new_timer(recorder::cb, &rec, 10);
    sched_timer* b = s.new_timer(recorder::cb, &rec, 11);
    sched_timer* c = s.new_timer(recorder::cb, &rec, 12);
    emu_time d = cycles_at(100);
    c->arm(d, 3, emu_time_zero);
    a->arm(d, 1, emu_time_zero);
    b->arm(d, 2, emu_time_zero);
    s.run_slice();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"timer 3 at 5000000000000", "timer 1 at 5000000000000",
                                                 "timer 2 at 5000000000000"}));
    // One-shots went back to the inactive list, disabled.
    EXPECT_EQ(s.active_list, nullptr);
    EXPECT_FALSE(a->enabled);
    EXPECT_FALSE(a->in_active_list);
}

// p fires at cycle 10 and re-arms for 20. o has been waiting for 20 since before that, so o fires
// first at 10^12 and p's second firing follows it.
TEST_F(SchedulerTest, PeriodicTimerReArmsBehindTimersWaitingForTheSameTime) {
    add_default_quantum();
    sched_timer* p = s.new_timer(recorder::cb, &rec, 0);
    sched_timer* o = s.new_timer(recorder::cb, &rec, 0);
    p->arm(cycles_at(10), 1, cycles_at(10));  // fires at 10 and 20
    o->arm(cycles_at(20), 2, emu_time_zero);  // fires at 20
    s.run_slice();
    s.run_slice();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"timer 1 at 500000000000", "timer 2 at 1000000000000",
                                                 "timer 1 at 1000000000000"}));
    // A periodic re-arm sets start to the expiry just reached and expiry to start plus the period,
    // so the next firing is at cycle 30.
    EXPECT_EQ(p->start, cycles_at(20));
    EXPECT_EQ(p->expiry, cycles_at(30));
}

TEST_F(SchedulerTest, ArmingEdgeCases) {
    add_default_quantum();
    sched_timer* t = s.new_timer(recorder::cb, &rec, 0);
    EXPECT_FALSE(t->enabled);
    EXPECT_EQ(t->time_left(), emu_time_never);

    t->arm(emu_time{-3, 0}, 7, emu_time_zero);  // negative delay: now
    EXPECT_EQ(t->expiry, emu_time_zero);
    EXPECT_EQ(s.active_list, t);

    // A delay of never leaves the timer enabled but off the active list, so time_left reports
    // never.
    t->arm(emu_time_never, 8, emu_time_zero);  // enabled, but inactive
    EXPECT_TRUE(t->enabled);
    EXPECT_FALSE(t->in_active_list);
    EXPECT_EQ(t->time_left(), emu_time_never);

    t->arm(cycles_at(40), 9, emu_time_zero);
    EXPECT_EQ(t->time_left(), cycles_at(40));
    // set_enabled returns the previous flag: true on the first disable, false when it was already
    // disabled. Re-enabling returns false and puts the timer back on the active list with its
    // earlier expiry.
    EXPECT_TRUE(t->set_enabled(false));
    EXPECT_FALSE(t->in_active_list);
    EXPECT_FALSE(t->set_enabled(false));  // unchanged flag returns itself
    EXPECT_FALSE(t->set_enabled(true));
    EXPECT_TRUE(t->in_active_list);
}

// The callback re-arms the timer 5 cycles later for its first two firings. It therefore fires at
// cycles 5, 10 and 15, time ends at cycle 15, and the timer is left disabled after the third
// firing.
TEST_F(SchedulerTest, OneShotCallbackThatReArmsStaysAsItLeftIt) {
    add_default_quantum();
    struct ctx { sched_timer* t; int fired = 0; } c;
    c.t = s.new_timer(
        [](void* u, int32_t) {
            auto* c = static_cast<ctx*>(u);
            EXPECT_FALSE(c->t->enabled);  // disabled before the callback
            if (++c->fired < 3) c->t->arm(time_of_cycles(5, CLK), 0, emu_time_zero);
        },
        &c, 0);
    c.t->arm(cycles_at(5), 0, emu_time_never);
    // The loop is capped at five slices and stops as soon as nothing is pending.
    for (int i = 0; i < 5 && s.active_list; ++i) s.run_slice();
    EXPECT_EQ(c.fired, 3);
    EXPECT_EQ(s.base_time, cycles_at(15));
    EXPECT_FALSE(c.t->enabled);
}

// sync_call makes a temporary timer (id 5) due now. After it fires, its record goes to
// free_temporaries with the callback cleared. The next sync_call takes that same record back.
TEST_F(SchedulerTest, TemporaryTimersAreRecycledUnlessTheyReArm) {
    add_default_quantum();
    sched_timer* keep = s.new_timer(nullptr, nullptr, 0);
    keep->arm(cycles_at(1000), 0, emu_time_zero);
    s.sync_call(recorder::cb, &rec, 1, 5);
    s.run_slice();
    ASSERT_EQ(s.free_temporaries.size(), 1u);
    sched_timer* recycled = s.free_temporaries[0];
    EXPECT_EQ(recycled->callback, nullptr);

    struct ctx { scheduler* s; int fired = 0; } c{&s};
    s.sync_call(
        [](void* u, int32_t) {
            auto* c = static_cast<ctx*>(u);
            // firing_timer points at the temporary timer while its callback runs. Re-arming it
            // through that pointer keeps it off the free list until a firing that does not re-arm.
            if (++c->fired == 1) c->s->firing_timer->arm(time_of_cycles(10, CLK), 0, emu_time_zero);
        },
        &c, 0, 5);
    EXPECT_TRUE(s.free_temporaries.empty());  // taken from the free list
    EXPECT_EQ(s.active_list, recycled);
    s.run_slice();  // fires once and re-arms: not recycled
    EXPECT_TRUE(s.free_temporaries.empty());
    s.run_slice();
    EXPECT_EQ(c.fired, 2);
    EXPECT_EQ(s.free_temporaries.size(), 1u);
}

TEST_F(SchedulerTest, QuantumBoundsEveryTimeslice) {
    add_default_quantum();
    fake_cpu cpu;
    std::vector<std::string> log;
    cpu.log = &log;
    cpu.attach(s, "maincpu", CLK);
    s.order_slots();
    sched_timer* t = s.new_timer(nullptr, nullptr, 0);
    t->arm(emu_time{0, 50000000000000000}, 0, emu_time_zero);  // 50 ms
    s.run_slice();
    EXPECT_EQ(s.base_time, (emu_time{0, 50000000000000000}));
    // 16,666,666,666,666,666 as at 50,000,000,000 as/cycle: 333,333 cycles a
    // timeslice, then the one cycle left.
    EXPECT_EQ(log, (std::vector<std::string>{"maincpu run 333333", "maincpu run 333333", "maincpu run 333333",
                                             "maincpu run 1"}));
    // All four runs are charged, and the slot's local time ends exactly at the timer.
    EXPECT_EQ(cpu.slot.total_cycles, 1000000u);
    EXPECT_EQ(cpu.slot.local_time, (emu_time{0, 50000000000000000}));
}

// a steps 10 cycles at a time. On its third step, after 20 cycles, it makes a sync call, which
// zeroes a's counter. The slice then closes at cycle 20: b is run only the 20 cycles needed to
// catch up, and the sync fires there.
TEST_F(SchedulerTest, SyncCallMidRunEndsTheSliceAndChargesOnlyUsedCycles) {
    add_default_quantum();
    fake_cpu a, b;
    std::vector<std::string> log;
    a.log = b.log = &log;
    a.attach(s, "a", CLK);
    b.attach(s, "b", CLK);
    s.order_slots();
    sched_timer* frame = s.new_timer(recorder::cb, &rec, 0);
    frame->arm(cycles_at(1000), 99, emu_time_zero);

    int steps = 0;
    a.step = [&](fake_cpu& c) -> int32_t {
        if (++steps == 3) {
            // After 2 x 10 cycles, hand work to the present moment.
            EXPECT_EQ(s.now(), cycles_at(20));
            s.sync_call(recorder::cb, &rec, 7, 20);
            EXPECT_EQ(c.icount, 0);
            return 0;
        }
        return 10;
    };
    s.run_slice();
    // a ran 20 cycles, then b was held to a's position, then the sync fired.
    EXPECT_EQ(log, (std::vector<std::string>{"a run 1000", "b run 20"}));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"timer 7 at 1000000000000"}));
    // a was given 1000 cycles and 980 were taken back as stolen, so only 20 are charged.
    // cycles_running keeps the 20 actually used.
    EXPECT_EQ(a.slot.total_cycles, 20u);
    EXPECT_EQ(a.slot.cycles_stolen, 980);
    EXPECT_EQ(a.slot.cycles_running, 20);
    EXPECT_EQ(b.slot.total_cycles, 20u);
    EXPECT_EQ(s.base_time, cycles_at(20));
    EXPECT_EQ(a.slot.local_time, cycles_at(20));
}

// early becomes the head of the active list while a runs, so a stops at once. a then gets just the
// 50 cycles up to early's expiry, and late (due at 1000) does not fire.
TEST_F(SchedulerTest, ArmingAnEarlierTimerMidRunStopsTheCpuInTime) {
    add_default_quantum();
    fake_cpu a;
    a.attach(s, "a", CLK);
    s.order_slots();
    sched_timer* late = s.new_timer(recorder::cb, &rec, 0);
    late->arm(cycles_at(1000), 1, emu_time_zero);
    sched_timer* early = s.new_timer(recorder::cb, &rec, 0);
    bool armed = false;
    a.step = [&](fake_cpu&) -> int32_t {
        if (!armed) {
            armed = true;
            early->arm(cycles_at(50), 2, emu_time_zero);  // head now: slice ends
            return 0;
        }
        return 10;
    };
    s.run_slice();
    // The first run stopped at once; the loop gave the CPU the 50 cycles up to
    // the new head before firing it.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"timer 2 at 2500000000000"}));
    EXPECT_EQ(a.slot.total_cycles, 50u);
    EXPECT_EQ(s.base_time, cycles_at(50));
}

// Both slots are halted. The true flag makes eater's time pass as consumed: it is charged 300
// cycles without running. sleeper's counters and local time stay at zero. Neither step function is
// ever called.
TEST_F(SchedulerTest, SuspendedSlotsEatOrSkipTheirTime) {
    add_default_quantum();
    fake_cpu eater, sleeper;
    eater.attach(s, "eater", CLK);
    sleeper.attach(s, "sleeper", CLK);
    s.order_slots();
    eater.slot.add_suspend(SUSPEND_HALT, true);
    sleeper.slot.add_suspend(SUSPEND_HALT, false);
    sched_timer* t = s.new_timer(nullptr, nullptr, 0);
    t->arm(cycles_at(300), 0, emu_time_zero);
    int runs = 0;
    eater.step = sleeper.step = [&](fake_cpu& c) { ++runs; return c.icount; };
    s.run_slice();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(eater.slot.total_cycles, 300u);
    EXPECT_EQ(eater.slot.local_time, cycles_at(300));
    EXPECT_EQ(sleeper.slot.total_cycles, 0u);
    EXPECT_EQ(sleeper.slot.local_time, emu_time_zero);
}

TEST_F(SchedulerTest, OverrunningCpuIsChargedForWhatItRan) {
    add_default_quantum();
    fake_cpu a;
    a.attach(s, "a", CLK);
    s.order_slots();
    sched_timer* t = s.new_timer(nullptr, nullptr, 0);
    t->arm(cycles_at(100), 0, emu_time_zero);
    a.step = [](fake_cpu&) { return 7; };  // 15 steps: 105 cycles, counter -5
    s.run_slice();
    EXPECT_EQ(a.icount, -5);
    // The CPU is charged the 105 cycles it used, so its local time runs 5 cycles past base_time,
    // which stops at the timer's 100.
    EXPECT_EQ(a.slot.total_cycles, 105u);
    EXPECT_EQ(a.slot.local_time, cycles_at(105));
    EXPECT_EQ(s.base_time, cycles_at(100));
}

// The CPU disables the only pending timer on its first step and then spends all its cycles. The
// slice still ends at the old expiry of cycle 100, but the callback never fires.
TEST_F(SchedulerTest, CpuThatDisarmsTheLastTimerEndsTheSlice) {
    add_default_quantum();
    fake_cpu a;
    a.attach(s, "a", CLK);
    s.order_slots();
    sched_timer* only = s.new_timer(recorder::cb, &rec, 0);
    only->arm(cycles_at(100), 1, emu_time_zero);
    a.step = [&](fake_cpu& c) {
        only->set_enabled(false);
        return c.icount;
    };
    s.run_slice();
    EXPECT_EQ(s.base_time, cycles_at(100));
    EXPECT_TRUE(rec.log.empty());
    s.run_slice();  // nothing armed: returns at once
    EXPECT_EQ(s.base_time, cycles_at(100));
}

// Entries are kept ordered by requested length. The 500-attosecond request gets an actual length
// of 1,000,000, the minimum in force. The second 60 Hz request merges into the existing entry,
// which keeps its never expiry.
TEST_F(SchedulerTest, AddQuantumKeepsOrderAndMergesEqualEntries) {
    s.add_quantum(QUANTUM_60HZ, emu_time_never);
    s.add_quantum(500, emu_time{0, 1000});  // below the minimum: actual is raised
    s.add_quantum(QUANTUM_60HZ, emu_time{0, 5});  // equal: only extends the expiry
    ASSERT_EQ(s.quanta.size(), 2u);
    EXPECT_EQ(s.quanta[0].requested, 500);
    EXPECT_EQ(s.quanta[0].actual, 1000000);
    EXPECT_EQ(s.quanta[1].requested, QUANTUM_60HZ);
    EXPECT_EQ(s.quanta[1].expiry, emu_time_never);
    // Lowering the minimum recomputes the actual lengths of existing entries, so 500 is now used
    // as asked.
    s.set_min_quantum(100);
    EXPECT_EQ(s.quanta[0].actual, 500);

    // The small quantum expires after 1000 as and is dropped by run_slice.
    sched_timer* t = s.new_timer(nullptr, nullptr, 0);
    // The timer at 1500 lies past the small quantum's 1000-attosecond expiry.
    t->arm(emu_time{0, 1500}, 0, emu_time_zero);
    s.run_slice();
    EXPECT_EQ(s.base_time, (emu_time{0, 1500}));
    s.run_slice();  // nothing active: returns at once
    t->arm(emu_time{0, 100}, 0, emu_time_zero);
    // Time is now 1500, and a slice that runs drops the expired quantum, leaving only the 60 Hz
    // entry.
    s.run_slice();
    EXPECT_EQ(s.quanta.size(), 1u);
}

// Random arming, re-arming and disarming, checked against a plain sorted model.
TEST_F(SchedulerTest, RandomTimerFiringMatchesSortedModel) {
    add_default_quantum();
    std::mt19937 rng(1234);
    constexpr int N = 24;
    struct entry { emu_time expiry; uint64_t seq; bool armed = false; };
    std::vector<entry> model(N);
    std::vector<int> fired;
    uint64_t seq = 0;
    std::vector<sched_timer*> timers;
    for (int i = 0; i < N; ++i)
        timers.push_back(s.new_timer([](void* u, int32_t p) { static_cast<std::vector<int>*>(u)->push_back(p); },
                                     &fired, 0));
    sched_timer* horizon = s.new_timer(nullptr, nullptr, 0);
    horizon->arm(emu_time{5, 0}, -1, emu_time_zero);

    for (int round = 0; round < 200; ++round) {
        // Up to five operations per round. One in four disables a timer; the rest arm it with a
        // delay of 0 to 39 cycles.
        int ops = int(rng() % 6);
        for (int k = 0; k < ops; ++k) {
            int i = int(rng() % N);
            if (rng() % 4 == 0) {
                timers[i]->set_enabled(false);
                model[i].armed = false;
            } else {
                emu_time d = cycles_at(rng() % 40);  // many equal expiries
                timers[i]->arm(d, i, emu_time_zero);
                // Re-arming gives a new seq, so a re-armed timer moves behind others with the same
                // expiry, as the scheduler orders them.
                model[i] = {emu_time_add(s.now(), d), seq++, true};
            }
        }
        // Expected: everything armed due at the next expiry, by (expiry, seq).
        std::vector<int> due;
        emu_time next = emu_time_never;
        for (int i = 0; i < N; ++i)
            if (model[i].armed && model[i].expiry < next) next = model[i].expiry;
        for (int i = 0; i < N; ++i)
            if (model[i].armed && model[i].expiry == next) due.push_back(i);
        std::sort(due.begin(), due.end(), [&](int x, int y) { return model[x].seq < model[y].seq; });
        fired.clear();
        s.run_slice();
        if (next.is_never()) continue;
        ASSERT_EQ(fired, due) << "round " << round;
        EXPECT_EQ(s.base_time, next);
        // Fired timers are one-shots and become unarmed. Timers not yet due stay armed in the
        // model for later rounds.
        for (int i : due) model[i].armed = false;
    }
}

// A CPU that raises another CPU's line mid-run: the change waits for the sync
// point that the line's flush timer makes, which ends the writer's slice.
TEST_F(SchedulerTest, LineRaisedMidRunReachesTheOtherCpuAtTheSyncPoint) {
    add_default_quantum();
    fake_cpu main_cpu, sound_cpu;
    std::vector<std::string> log;
    main_cpu.log = sound_cpu.log = &log;
    main_cpu.attach(s, "main", CLK);
    // The sound CPU runs at half the clock, so 400 main cycles match 200 sound cycles, and 40 main
    // cycles match 20 sound cycles.
    sound_cpu.attach(s, "sound", CLK / 2);
    s.order_slots();
    sched_timer* frame = s.new_timer(recorder::cb, &rec, 0);
    frame->arm(cycles_at(400), 1, emu_time_zero);

    int steps = 0;
    main_cpu.step = [&](fake_cpu&) -> int32_t {
        // Four 10-cycle steps have run when the fifth step raises the line and stops.
        if (++steps == 5) {  // after 40 cycles
            sound_cpu.slot.set_line_state(0, LINE_ASSERT);
            return 0;
        }
        return 10;
    };
    sound_cpu.step = [&](fake_cpu& c) -> int32_t {
        log.push_back("sound inputs " + std::to_string(c.inputs.size()));
        return c.icount;
    };
    s.run_slice();  // ends at the flush, 40 cycles in
    EXPECT_EQ(s.base_time, cycles_at(40));
    // The change is delivered at the flush, after the sound CPU's 20-cycle catch-up run. That is
    // why the run logs 0 inputs, yet the list holds 1 before the next slice.
    EXPECT_EQ(sound_cpu.inputs.size(), 1u);
    s.run_slice();
    EXPECT_EQ(log, (std::vector<std::string>{"main run 400", "sound run 20", "sound inputs 0", "main run 360",
                                             "sound run 180", "sound inputs 1"}));
    EXPECT_EQ(sound_cpu.inputs, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
    EXPECT_EQ(main_cpu.slot.total_cycles, 400u);
    EXPECT_EQ(sound_cpu.slot.total_cycles, 200u);
    // The frame timer at 400 main cycles is 2 x 10^13 attoseconds.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"timer 1 at 20000000000000"}));
}

// A deleted timer leaves both lists linked around it and its record freed.
TEST(SchedulerTimers, DeletingATimerUnlinksAndReleasesIt) {
    scheduler s;
    sched_timer* t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = s.new_timer(nullptr, nullptr, 10 + i);
        // These are one-shot timers due at 1000, 2000 and 3000 attoseconds. No slice runs, so they
        // only sit on the active list.
        t[i]->arm(emu_time{0, 1000 * (i + 1)}, 0, emu_time_never);
    }
    sched_timer* idle = s.new_timer(nullptr, nullptr, 20);
    sched_timer* idle2 = s.new_timer(nullptr, nullptr, 21);
    ASSERT_EQ(s.timer_count(), 5u);
    s.delete_timer(t[1]);
    // idle2 was made last and is the head of the inactive list, so deleting it makes idle the new
    // head with no back link.
    s.delete_timer(idle2);  // the head of the inactive list
    // timer_count counts timers on both lists, so two deletions bring five down to three.
    EXPECT_EQ(s.timer_count(), 3u);
    EXPECT_EQ(s.active_list, t[0]);
    EXPECT_EQ(t[0]->next, t[2]);
    EXPECT_EQ(t[2]->prev, t[0]);
    EXPECT_EQ(t[2]->next, nullptr);
    EXPECT_EQ(s.inactive_list, idle);
    EXPECT_EQ(idle->prev, nullptr);
}
