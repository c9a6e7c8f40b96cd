// The scheduler's block of the machine state on a small machine of its own:
// two execute slots with fake CPUs, four timers it owns (periodic, one-shot,
// disabled, never armed) and pending temporary timers (input-line flushes
// for both slots and a timer of the machine's own kind). Saved, loaded into
// another such machine in another state and saved again, the block comes
// back byte for byte, and both machines run on alike; every block this
// owner cannot have written is refused, and loading the good block again
// restores the machine. The load also finishes the scheduler for whichever
// board owns it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emu/scheduler.h"
#include "emu/state_stream.h"
#include "tests/support/state_bytes.h"

namespace {

constexpr int64_t MICROSECOND = 1000000000000;
constexpr emu_time SHORTEST{0, 10 * MICROSECOND};  // no owned timer repeats faster
constexpr int32_t LATCH_ID = 20;                    // the machine's own temporary timers
constexpr int OWNED = 4;

emu_time us(int64_t n) { return emu_time{0, n * MICROSECOND}; }

struct machine;
// A load gives a temporary timer of the machine's own kind to this machine
// (the owner's callback has no context of its own).
machine* loading = nullptr;

struct fake_cpu {
    int32_t icount = 0;
    cpu_slot slot;
    machine* m = nullptr;
    const char* name = "";
};

struct machine {
    scheduler sched;
    fake_cpu cpus[2];
    std::vector<sched_timer*> owned;
    std::vector<std::string> log;

    machine() {
        const char* names[2] = {"main", "sound"};
        const uint32_t clocks[2] = {20000000, 8467200};
        for (int i = 0; i < 2; i++) {
            fake_cpu& c = cpus[i];
            c.m = this;
            c.name = names[i];
            c.slot.setup(&sched, names[i], clocks[i]);
            c.slot.cycle_counter = &c.icount;
            c.slot.user = &c;
            c.slot.run = [](void* u) {
                fake_cpu* c = static_cast<fake_cpu*>(u);
                c->m->note(std::string(c->name) + " runs " + std::to_string(c->icount));
                c->icount = 0;
            };
            c.slot.set_input = [](void* u, int32_t line, int32_t state) {
                fake_cpu* c = static_cast<fake_cpu*>(u);
                c->m->note(std::string(c->name) + " line " + std::to_string(line) + " = " + std::to_string(state));
            };
            c.slot.after_reset();
        }
        // A quantum asked for below the minimum: its actual length is the minimum.
        sched.set_min_quantum(2 * MICROSECOND);
        sched.add_quantum(MICROSECOND, emu_time_never);
        for (int i = 0; i < OWNED; i++) owned.push_back(sched.new_timer(timer_fired, this, 10 + i));
    }
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    void note(const std::string& what) {
        const emu_time t = sched.now();
        log.push_back(what + " at " + std::to_string(t.seconds) + ":" + std::to_string(t.attoseconds));
    }
    static void timer_fired(void* user, int32_t param) {
        static_cast<machine*>(user)->note("timer " + std::to_string(param));
    }
    static void latch(void* user, int32_t param) {
        static_cast<machine*>(user)->note("latch " + std::to_string(param));
    }
    static timer_callback temporary(int32_t id, void** user) {
        if (id != LATCH_ID) return nullptr;
        *user = loading;
        return latch;
    }

    sched_state_owner owner() { return {{&cpus[0].slot, &cpus[1].slot}, owned, SHORTEST, temporary}; }
    // Runs whole slices until the machine's time reaches `t`.
    void run_until(emu_time t) {
        while (sched.base_time < t) sched.run_slice();
    }
    std::vector<uint8_t> save() {
        state_writer w;
        save_scheduler_state(sched, owner(), w);
        return w.data;
    }
    // Taken whole and without an error; with `callbacks` false the owner
    // makes no temporary timers of its own.
    bool load(const std::vector<uint8_t>& data, bool callbacks = true) {
        loading = this;
        sched_state_owner o = owner();
        if (!callbacks) o.temporary_callback = nullptr;
        state_reader r(data.data(), data.size());
        const bool ok = load_scheduler_state(sched, o, r);
        return ok && !r.error && r.pos == data.size();
    }
};

// At 200 us: owned timer 0 every 100 us, timer 1 once at 250 us, timer 2
// armed and then disabled, timer 3 never armed; pending at 200 us a line
// change for the sound CPU and then one for the main CPU, and at 230 us a
// timer of the machine's own kind that was made at 200 us.
void reach_the_saved_state(machine& a) {
    a.owned[0]->arm(us(100), 1, us(100));
    a.owned[1]->arm(us(250), 2, emu_time_zero);
    a.owned[2]->arm(us(50), 3, emu_time_never);
    a.owned[2]->set_enabled(false);
    a.run_until(us(120));
    ASSERT_EQ(a.sched.base_time, us(200));
    a.cpus[1].slot.set_line_state(3, LINE_ASSERT);
    a.cpus[0].slot.set_line_state(2, LINE_HOLD);
    a.sched.sync_call(machine::latch, &a, 0x5A, LATCH_ID);
    sched_timer* latch = a.sched.active_list;
    while (latch && latch->id != LATCH_ID) latch = latch->next;
    ASSERT_NE(latch, nullptr);
    latch->arm(us(30), 0x5A, emu_time_never);
}

// Another state: other timers pending (among them those the saved state has
// disabled or never armed), another time, and a temporary timer of its own.
void reach_another_state(machine& b) {
    b.owned[2]->arm(us(10), 7, us(40));
    b.owned[3]->arm(us(70), 8, emu_time_zero);
    b.run_until(us(60));
    b.sched.sync_call(machine::latch, &b, 1, LATCH_ID);
}

// The timer lists are whole: the active list in expiry order with its back
// links, the inactive list exactly the owned timers not pending, each timer's
// flag telling its list.
void expect_whole_lists(machine& m) {
    std::vector<const sched_timer*> active, inactive;
    const sched_timer* prev = nullptr;
    for (const sched_timer* t = m.sched.active_list; t && active.size() <= m.sched.timer_count(); t = t->next) {
        EXPECT_EQ(t->prev, prev);
        EXPECT_TRUE(t->in_active_list);
        if (prev) {
            EXPECT_FALSE(t->expiry < prev->expiry);
        }
        active.push_back(t);
        prev = t;
    }
    prev = nullptr;
    for (const sched_timer* t = m.sched.inactive_list; t && inactive.size() <= m.sched.timer_count(); t = t->next) {
        EXPECT_EQ(t->prev, prev);
        EXPECT_FALSE(t->in_active_list);
        inactive.push_back(t);
        prev = t;
    }
    for (const sched_timer* t : m.owned) {
        const bool pending = std::find(active.begin(), active.end(), t) != active.end();
        EXPECT_NE(pending, std::find(inactive.begin(), inactive.end(), t) != inactive.end()) << "timer " << t->id;
    }
    EXPECT_EQ(active.size() + inactive.size(), m.sched.timer_count() - m.sched.free_temporaries.size());
}

// Little-endian fields of the block.
uint32_t get32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}
void put64(std::vector<uint8_t>& s, size_t at, uint64_t v, int bytes = 8) {
    for (int i = 0; i < bytes; i++) s[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) { put64(s, at, v, 4); }
void put_time(std::vector<uint8_t>& s, size_t at, emu_time t) {
    put32(s, at, uint32_t(t.seconds));
    put64(s, at + 4, uint64_t(t.attoseconds));
}

// Where the fields of the saved block lie: the scheduler's 21 bytes, the
// quantum list (one entry), two slot blocks, the owned timers (41 bytes
// each: enabled, param, period, start, expiry), the pending list.
struct block_layout {
    static constexpr size_t MINIMUM = 13, QUANTA = 21, ACTUAL = QUANTA + 12, SLOTS = QUANTA + 4 + 28;
    size_t slot_bytes, owned_count, active_count;
    std::vector<size_t> entries;  // each pending timer's index field
    explicit block_layout(const std::vector<uint8_t>& s) {
        state_writer w;
        save_cpu_slot(cpu_slot(), w);
        slot_bytes = w.size();
        owned_count = SLOTS + 2 * slot_bytes;
        active_count = owned_count + 4 + OWNED * 41;
        size_t at = active_count + 4;
        for (uint32_t i = get32(s, active_count); i; i--) {
            entries.push_back(at);
            at += int32_t(get32(s, at)) < 0 ? 41 : 4;
        }
    }
    size_t owned_timer(int i) const { return owned_count + 4 + 41 * size_t(i); }
    size_t line(int slot, int line) const { return SLOTS + size_t(slot) * slot_bytes + 38 + 141 * size_t(line); }
};

}  // namespace

// Saved, loaded into a machine in another state and saved again: the same
// bytes, whole timer lists with the pending temporary timers made anew for
// the right slot and of the right kind (the other machine's own temporary
// replaced, not kept), and from there both machines run alike.
TEST(SchedulerState, ARoundTripRunsOnAsTheMachineItCameFrom) {
    machine a, b;
    ASSERT_NO_FATAL_FAILURE(reach_the_saved_state(a));
    const std::vector<uint8_t> saved = a.save();
    reach_another_state(b);
    ASSERT_FALSE(same_block(b.save(), saved));

    ASSERT_TRUE(b.load(saved));
    EXPECT_TRUE(same_block(b.save(), saved));
    expect_whole_lists(b);
    std::vector<const sched_timer*> temporaries;
    for (const sched_timer* t = b.sched.active_list; t; t = t->next)
        if (t->temporary) temporaries.push_back(t);
    ASSERT_EQ(temporaries.size(), 3u);
    EXPECT_EQ(temporaries[0]->user, &b.cpus[1].slot);
    EXPECT_EQ(temporaries[1]->user, &b.cpus[0].slot);
    EXPECT_EQ(temporaries[2]->callback, machine::latch);
    EXPECT_EQ(temporaries[2]->user, &b);
    EXPECT_EQ(b.sched.timer_count(), size_t(OWNED + 3));
    ASSERT_TRUE(b.load(saved));
    EXPECT_EQ(b.sched.timer_count(), size_t(OWNED + 3)) << "loaded again, the temporary timers are replaced";

    a.log.clear();
    b.log.clear();
    a.run_until(us(420));
    b.run_until(us(420));
    EXPECT_EQ(a.log, b.log);
    EXPECT_NE(std::find(a.log.begin(), a.log.end(), "latch 90 at 0:230000000000000"), a.log.end());
    EXPECT_NE(std::find(a.log.begin(), a.log.end(), "sound line 3 = 1 at 0:200000000000000"), a.log.end());
    EXPECT_TRUE(same_block(b.save(), a.save()));
}

// Every block this owner cannot have written is refused: the load returns
// false or leaves the reader's error flag set. The edges it can have
// written load and come back as they were. After each, the good block
// loads again and the machine is as it was, with no timers piling up.
TEST(SchedulerState, LoadsItRefusesAndTheEdgesItTakes) {
    machine a, b;
    ASSERT_NO_FATAL_FAILURE(reach_the_saved_state(a));
    const std::vector<uint8_t> valid = a.save();
    const block_layout l(valid);
    ASSERT_EQ(get32(valid, l.QUANTA), 1u);
    ASSERT_EQ(get32(valid, l.owned_count), uint32_t(OWNED));
    ASSERT_EQ(l.entries.size(), 5u);
    ASSERT_EQ(get32(valid, l.entries[4]), 0u) << "layout walk: owned timer 0 pending last";
    // The pending temporary timers: the sound CPU's line change, the main
    // CPU's, the machine's own; their fields after the -1.
    const size_t sound_flush = l.entries[0] + 4, main_flush = l.entries[1] + 4, own = l.entries[2] + 4;
    constexpr size_t ID = 0, DEVICE = 4, PERIOD = 5;

    using edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* what;
        edit apply;
        bool loads;
        bool callbacks;
    } cases[] = {
        {"nothing", [](auto&) {}, true, true},
        {"no quantum", [&](auto& s) { put32(s, l.QUANTA, 0); }, false, true},
        {"65 quanta", [&](auto& s) { put32(s, l.QUANTA, 65); }, false, true},
        {"a quantum of 1 us", [&](auto& s) { put64(s, l.MINIMUM, 1), put64(s, l.ACTUAL, MICROSECOND); }, true, true},
        {"a quantum of 1 us less one attosecond",
         [&](auto& s) { put64(s, l.MINIMUM, 1), put64(s, l.ACTUAL, MICROSECOND - 1); }, false, true},
        {"a quantum below the minimum", [&](auto& s) { put64(s, l.MINIMUM, 2 * MICROSECOND + 1); }, false, true},
        {"3 owned timers", [&](auto& s) { put32(s, l.owned_count, 3); }, false, true},
        {"5 owned timers", [&](auto& s) { put32(s, l.owned_count, 5); }, false, true},
        {"an owned period shorter than the shortest",
         [&](auto& s) { put_time(s, l.owned_timer(0) + PERIOD, emu_time{0, SHORTEST.attoseconds - 1}); }, false,
         true},
        {"an owned period of the shortest", [&](auto& s) { put_time(s, l.owned_timer(0) + PERIOD, SHORTEST); }, true,
         true},
        {"an owned period of zero", [&](auto& s) { put_time(s, l.owned_timer(0) + PERIOD, emu_time_zero); }, true,
         true},
        {"an owned period of never", [&](auto& s) { put_time(s, l.owned_timer(0) + PERIOD, emu_time_never); }, true,
         true},
        {"an owned start before zero", [&](auto& s) { put_time(s, l.owned_timer(2) + 17, emu_time{-1, 0}); }, false,
         true},
        {"4,097 pending timers", [&](auto& s) { put32(s, l.active_count, 4097); }, false, true},
        {"owned timer 4 pending", [&](auto& s) { put32(s, l.entries[3], OWNED); }, false, true},
        {"an owned timer pending twice", [&](auto& s) { put32(s, l.entries[3], 0); }, false, true},
        {"a temporary timer of an unknown kind", [&](auto& s) { put32(s, own + ID, LATCH_ID + 1); }, false, true},
        {"the machine's own kind, with no callbacks for it", [](auto&) {}, false, false},
        {"a line change for the main CPU in the sound CPU's place", [&](auto& s) { put32(s, sound_flush + DEVICE, 0); },
         true, true},
        {"a line change for device 2", [&](auto& s) { put32(s, main_flush + DEVICE, 2); }, false, true},
        {"a line change for no device", [&](auto& s) { put32(s, main_flush + DEVICE, uint32_t(-1)); }, false, true},
        {"a queue of 33 changes", [&](auto& s) { put32(s, l.line(1, 3) + 9, 33); }, false, true},
        {"a queue of -1 changes", [&](auto& s) { put32(s, l.line(0, 2) + 9, uint32_t(-1)); }, false, true},
        {"a queue of 32 changes", [&](auto& s) { put32(s, l.line(0, 5) + 9, 32); }, true, true},
    };
    const size_t timers = OWNED + 3;
    auto expect_restored = [&] {
        ASSERT_TRUE(b.load(valid));
        EXPECT_TRUE(same_block(b.save(), valid));
        expect_whole_lists(b);
        EXPECT_EQ(b.sched.timer_count(), timers) << "temporary timers pile up";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = valid;
        c.apply(data);
        EXPECT_EQ(b.load(data, c.callbacks), c.loads);
        if (c.loads) {
            EXPECT_TRUE(same_block(b.save(), data)) << "not taken as it was";
            expect_whole_lists(b);
        }
        expect_restored();
    }
    // Every cut, down to nothing; within the slots' blocks, which repeat one
    // line's fields 35 times, every thirteenth (each falls at another place
    // of a line).
    for (size_t n = 0; n < valid.size(); n++) {
        if (n > l.SLOTS && n < l.owned_count && (n - l.SLOTS) % 13) continue;
        SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
        EXPECT_FALSE(b.load(std::vector<uint8_t>(valid.begin(), valid.begin() + long(n))));
        expect_restored();
        if (HasFailure()) break;
    }
}

// The load finishes the scheduler for its owner: the execute list follows
// the suspend words just taken (running slots first), and neither the slot
// that was executing nor the timer that was firing before the load stays so.
TEST(SchedulerState, ALoadLeavesTheSchedulerBetweenSlices) {
    scheduler s;
    int32_t counters[2] = {};
    cpu_slot main_slot, sound_slot;
    main_slot.setup(&s, "maincpu", 20000000);
    sound_slot.setup(&s, "soundcpu", 8467200);
    main_slot.cycle_counter = &counters[0];
    sound_slot.cycle_counter = &counters[1];
    s.add_quantum(16666666666666666, emu_time_never);
    sched_timer* frame = s.new_timer(nullptr, nullptr, 10);
    frame->arm(time_of_cycles(1000, 20000000), 0, emu_time_zero);
    const std::vector<sched_timer*> owned{frame};
    const sched_state_owner owner{{&main_slot, &sound_slot}, owned, emu_time_zero};

    main_slot.suspend = 0x02;  // held in reset: the sound CPU goes first
    sound_slot.suspend = 0;
    state_writer w;
    save_scheduler_state(s, owner, w);

    // The other order, in the middle of a slice and of a timer's callback.
    main_slot.suspend = 0;
    s.order_slots();
    s.executing_slot = &main_slot;
    s.firing_timer = frame;

    state_reader r(w.data.data(), w.data.size());
    ASSERT_TRUE(load_scheduler_state(s, owner, r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.pos, w.data.size());
    EXPECT_EQ(main_slot.suspend, 0x02u);
    EXPECT_EQ(s.execute_list, &sound_slot);
    EXPECT_EQ(sound_slot.next, &main_slot);
    EXPECT_EQ(main_slot.next, nullptr);
    EXPECT_EQ(s.executing_slot, nullptr);
    EXPECT_EQ(s.firing_timer, nullptr);
    EXPECT_EQ(s.active_list, frame);
}
