// CPU execute slot tests: clock set-up, runs, suspension and the input lines.
#include <gtest/gtest.h>

#include <vector>

#include "emu/scheduler.h"
#include "emu/state_stream.h"
#include "tests/support/state_bytes.h"

namespace {
// One 60 Hz frame in attoseconds, 10^18 / 60 rounded down.
constexpr int64_t QUANTUM_60HZ = 16666666666666666;

// Records what the slot does to its CPU: each input change as a (line, state) pair, and counts of
// resets and runs; icount is the cycle counter the slot reads.
struct cpu {
    int32_t icount = 0;
    cpu_slot slot;
    std::vector<std::pair<int32_t, int32_t>> inputs;
    int resets = 0;
    int runs = 0;
};

struct CpuSlotTest : ::testing::Test {
    scheduler s;
    cpu c;
    sched_timer* frame = nullptr;
    void SetUp() override {
        c.slot.setup(&s, "maincpu", 20000000);
        c.slot.cycle_counter = &c.icount;
        c.slot.user = &c;
        c.slot.run = [](void* u) {
            auto* p = static_cast<cpu*>(u);
            p->runs++;
            // Zeroing the counter uses up the whole slice, so each run covers all the cycles the
            // slot was given.
            p->icount = 0;
        };
        c.slot.set_input = [](void* u, int32_t line, int32_t state) {
            static_cast<cpu*>(u)->inputs.push_back({line, state});
        };
        c.slot.reset = [](void* u) { static_cast<cpu*>(u)->resets++; };
        // Slots are ordered after every setup and before the first slice; the timer with no
        // callback only marks the point where run_until stops.
        s.order_slots();
        s.add_quantum(QUANTUM_60HZ, emu_time_never);
        frame = s.new_timer(nullptr, nullptr, 0);
    }
    // Arms the frame timer at the cycle target of the 20 MHz clock and runs slices until the
    // machine's time reaches it and the timer no longer heads the active list, so it has fired.
    void run_until(uint64_t cycles) {
        emu_time target = time_of_cycles(cycles, 20000000);
        frame->arm(emu_time_sub(target, s.now()), 0, emu_time_zero);
        while (s.base_time < target || s.active_list == frame) s.run_slice();
    }
};
}  // namespace

TEST(CpuSlot, SetupDerivesShiftAndDivisor) {
    scheduler s;
    // The period is 10^18 / clock, and the shift is the smallest that brings period >> shift below
    // 2^31: 5e10 needs 5 (after 4 it is still 3125000000), 118102796674 needs 6, and 10^9 needs
    // none.
    struct { uint32_t clock; int64_t per; uint8_t shift; uint32_t divisor; } cases[] = {
        {20000000, 50000000000, 5, 1562500000},
        {8467200, 118102796674, 6, 1845356198},
        {1000000000, 1000000000, 0, 1000000000},
    };
    for (auto& k : cases) {
        cpu_slot slot;
        slot.setup(&s, "x", k.clock);
        EXPECT_EQ(slot.attoseconds_per_cycle, k.per);
        EXPECT_EQ(slot.shift, k.shift);
        EXPECT_EQ(slot.divisor, k.divisor);
        EXPECT_EQ(slot.suspend, SUSPEND_RESET);  // held in reset until after_reset
        EXPECT_EQ(slot.lines[34].linenum, 34);
    }
    // Each of the three setups adds an entry to the scheduler's slot list.
    EXPECT_EQ(s.slots.size(), 3u);
}

TEST_F(CpuSlotTest, RunsAfterResetAndCountsItsCycles) {
    c.slot.after_reset();
    run_until(100);
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(c.slot.total_cycles, 100u);
    // 100 cycles at 20 MHz are 5 * 10^12 attoseconds.
    EXPECT_EQ(c.slot.local_time, time_of_cycles(100, 20000000));
}

TEST_F(CpuSlotTest, LineChangesReachTheCpuInOrderAtTheNextSyncPoint) {
    c.slot.after_reset();
    c.slot.set_line_state(4, LINE_ASSERT);
    c.slot.set_line_state(4, LINE_CLEAR);
    c.slot.set_line_state(6, LINE_HOLD);
    c.slot.set_line_state(6, 7);  // unknown states are queued, then ignored
    EXPECT_TRUE(c.inputs.empty());
    run_until(10);
    // Changes arrive in order only once a slice runs; HOLD is passed on as 1 and the state 7 is
    // dropped.
    EXPECT_EQ(c.inputs, (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {4, 0}, {6, 1}}));
    EXPECT_EQ(c.slot.lines[4].queue_length, 0);
    EXPECT_EQ(s.free_temporaries.size(), 2u);  // one flush per line
}

TEST_F(CpuSlotTest, HoldIsClearedByTheAcknowledgeNotByTheQueue) {
    c.slot.after_reset();
    c.slot.set_line_state(6, LINE_HOLD);
    run_until(10);
    EXPECT_EQ(c.slot.lines[6].current_state, LINE_HOLD);
    c.inputs.clear();
    // The acknowledge clears a held line and passes 0 on to the CPU.
    EXPECT_EQ(c.slot.acknowledge_irq(6), 0);
    EXPECT_EQ(c.inputs, (std::vector<std::pair<int32_t, int32_t>>{{6, 0}}));
    EXPECT_EQ(c.slot.lines[6].current_state, LINE_CLEAR);
    // An asserted (not held) line is left alone.
    c.slot.set_line_state(4, LINE_ASSERT);
    run_until(20);
    c.inputs.clear();
    c.slot.acknowledge_irq(4);
    EXPECT_TRUE(c.inputs.empty());
    EXPECT_EQ(c.slot.lines[4].current_state, LINE_ASSERT);
}

TEST_F(CpuSlotTest, HaltLineSuspendsAndResumesWhileEatingTime) {
    c.slot.after_reset();
    run_until(10);
    c.slot.set_line_state(LINE_HALT, LINE_ASSERT);
    run_until(20);
    int runs = c.runs;
    run_until(120);
    EXPECT_EQ(c.runs, runs);                      // halted
    EXPECT_EQ(c.slot.total_cycles, 120u);         // but its time went on
    c.slot.set_line_state(LINE_HALT, LINE_HOLD);  // hold neither halts nor resumes
    run_until(130);
    EXPECT_EQ(c.runs, runs);
    c.slot.set_line_state(LINE_HALT, LINE_CLEAR);
    run_until(140);
    EXPECT_GT(c.runs, runs);
    // Halt changes act on the slot's suspension only; none of them reaches set_input.
    EXPECT_TRUE(c.inputs.empty());
}

TEST_F(CpuSlotTest, ResetLineResetsOnceWhenReleased) {
    c.slot.after_reset();
    c.slot.set_line_state(LINE_RESET, LINE_CLEAR);  // not held: nothing
    run_until(10);
    EXPECT_EQ(c.resets, 0);
    c.slot.lines[3].stored_vector = 5;
    c.slot.set_line_state(LINE_RESET, LINE_ASSERT);
    run_until(20);
    int runs = c.runs;
    run_until(50);
    EXPECT_EQ(c.runs, runs);
    EXPECT_EQ(c.resets, 0);
    c.slot.set_line_state(LINE_RESET, LINE_CLEAR);
    run_until(60);
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(c.slot.lines[3].stored_vector, 0);
    EXPECT_EQ(c.slot.next_suspend, 0u);
    run_until(70);
    EXPECT_GT(c.runs, runs);
    EXPECT_EQ(c.slot.total_cycles, 20u);  // counted again from the reset at 50
}

TEST_F(CpuSlotTest, DisabledSlotIsSuspendedAtEveryReset) {
    c.slot.disabled = true;
    c.slot.after_reset();
    run_until(30);
    // A disabled slot gets SUSPEND_DISABLED at reset and never runs, but its cycles still count.
    EXPECT_EQ(c.runs, 0);
    EXPECT_EQ(c.slot.suspend, SUSPEND_DISABLED);
    EXPECT_EQ(c.slot.total_cycles, 30u);  // eats its cycles
}

TEST_F(CpuSlotTest, FullQueueFlushesSynchronouslyAndStartsAgain) {
    c.slot.after_reset();
    // i & 1 alternates 0 and 1, filling the 32-entry queue.
    for (int i = 0; i < 32; ++i) c.slot.set_line_state(2, i & 1);
    EXPECT_EQ(c.slot.lines[2].queue_length, 32);
    EXPECT_TRUE(c.inputs.empty());
    c.slot.set_line_state(2, LINE_ASSERT);  // the 33rd change
    // The 33rd change hands all 32 queued entries to the CPU at once, from the first 0 to the last
    // 1, and starts the queue again with itself.
    EXPECT_EQ(c.inputs.size(), 32u);
    EXPECT_EQ(c.inputs.front(), std::make_pair(2, 0));
    EXPECT_EQ(c.inputs.back(), std::make_pair(2, 1));
    EXPECT_EQ(c.slot.lines[2].queue_length, 1);
    run_until(10);  // two flush timers are pending; the second applies the 33rd
    EXPECT_EQ(c.inputs.size(), 33u);
    EXPECT_EQ(c.slot.lines[2].queue_length, 0);
}

TEST_F(CpuSlotTest, SlotTimeFollowsTheRunningCpu) {
    c.slot.after_reset();
    emu_time seen;
    struct probe { cpu_slot* slot; emu_time* out; } pr{&c.slot, &seen};
    c.slot.user = &pr;
    c.slot.run = [](void* u) {
        auto* p = static_cast<probe*>(u);
        *p->slot->cycle_counter -= 30;
        *p->out = p->slot->slot_time();
        EXPECT_TRUE(p->slot->is_executing());
        *p->slot->cycle_counter = 0;
    };
    run_until(100);
    // While executing, slot_time counts what the counter has lost, here 30 cycles past the slice
    // start at time zero; after the run it is the full 100.
    EXPECT_EQ(seen, time_of_cycles(30, 20000000));
    EXPECT_FALSE(c.slot.is_executing());
    EXPECT_EQ(c.slot.slot_time(), time_of_cycles(100, 20000000));
}

TEST_F(CpuSlotTest, ClearedQueuesDropPendingChanges) {
    c.slot.after_reset();
    c.slot.set_line_state(4, LINE_ASSERT);
    c.slot.set_line_state(LINE_HALT, LINE_ASSERT);
    c.slot.clear_input_queues();
    EXPECT_EQ(c.slot.lines[4].queue_length, 0);
    run_until(10);  // the flushes already scheduled find nothing to apply
    EXPECT_TRUE(c.inputs.empty());
    EXPECT_EQ(c.slot.suspend, 0u);
    c.slot.set_line_state(4, LINE_ASSERT);
    run_until(20);
    EXPECT_EQ(c.inputs, (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
}

// Queue lengths come back from save states; one out of range must neither
// write outside the queue nor lose the change.
TEST_F(CpuSlotTest, OutOfRangeQueueLengthStartsAFreshQueue) {
    c.slot.after_reset();
    uint64_t until = 0;
    for (int32_t bad : {-3, 40}) {
        c.inputs.clear();
        // -3 and 40 both lie outside 0-32, the queue's range; either way the change becomes the
        // only entry and the vector stays 0.
        c.slot.lines[4].queue_length = bad;
        c.slot.lines[4].current_vector = 0;
        c.slot.set_line_state(4, LINE_ASSERT);
        EXPECT_EQ(c.slot.lines[4].queue_length, 1);
        run_until(until += 10);
        EXPECT_EQ(c.inputs.back(), std::make_pair(4, 1)) << bad;
        EXPECT_EQ(c.slot.lines[4].current_vector, 0) << bad;
        EXPECT_EQ(c.slot.lines[4].queue_length, 0) << bad;
    }
}

// A slot's block of the machine state, every field with bytes of its own,
// in the order and at the widths the format lists them: 38 bytes, then 141
// for each of the 35 lines, all 32 queue entries whatever the length.
TEST(CpuSlot, EveryFieldOfTheStateBlockInItsPlace) {
    cpu_slot slot;
    block_pattern p;
    p.fields(4, slot.suspend, slot.next_suspend);
    p.value(slot.eat_cycles, 1, 1);
    p.value(slot.next_eat_cycles, 0, 1);
    p.field(slot.total_cycles, 8);
    p.time(slot.local_time);
    p.fields(4, slot.cycles_running, slot.cycles_stolen);
    for (input_line& l : slot.lines) {
        p.fields(4, l.stored_vector, l.current_vector);
        p.field(l.current_state, 1);
        p.field(l.queue_length, 4);
        for (int32_t& q : l.queue) p.field(q, 4);
    }
    // 38 = 4 + 4 + 1 + 1 + 8 + 12 for local_time + 4 + 4, and each line takes 4 + 4 + 1 + 4 + 32 *
    // 4 = 141: 4973 bytes.
    ASSERT_EQ(p.want.size(), 38u + 35u * 141u);
    state_writer w;
    save_cpu_slot(slot, w);
    EXPECT_TRUE(same_block(w.data, p.want));
}

// A slot whose CPU has not been attached (no run callback or no counter)
// keeps pace with the machine instead of crashing it.
TEST(CpuSlot, SlotWithoutACpuEatsItsTime) {
    scheduler s;
    int32_t icount = 0;
    cpu_slot bare, no_counter;
    bare.setup(&s, "bare", 20000000);
    no_counter.setup(&s, "no_counter", 20000000);
    // This run fails the test if it is ever called; without a cycle counter the slot must not run
    // its CPU.
    no_counter.run = [](void*) { FAIL() << "ran without a cycle counter"; };
    bare.after_reset();
    no_counter.after_reset();
    s.order_slots();
    s.add_quantum(QUANTUM_60HZ, emu_time_never);
    sched_timer* t = s.new_timer(nullptr, nullptr, 0);
    t->arm(time_of_cycles(100, 20000000), 0, emu_time_zero);
    s.run_slice();
    for (cpu_slot* slot : {&bare, &no_counter}) {
        // Both slots still advance by the 100 cycles the timer set.
        EXPECT_EQ(slot->total_cycles, 100u) << slot->name;
        EXPECT_EQ(slot->local_time, time_of_cycles(100, 20000000)) << slot->name;
    }
    // icount was never attached to either slot.
    EXPECT_EQ(icount, 0);
}
