// The machine's scheduler: timers, timeslices and quanta, and the execute
// slots through which it runs each CPU.
//
// The board drives it by calling scheduler::run_slice repeatedly. Each call
// lets every runnable CPU run up to the next timer expiry or quantum boundary,
// then fires every timer that has expired. Code running inside a slice or a
// timer callback may re-enter the scheduler (now, arm, sync_call, suspends,
// input lines); the firing-timer fields exist for that re-entry.
//
// Everything here runs on one thread and never reports an error.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "emu/emu_time.h"

struct scheduler;
struct cpu_slot;
struct state_writer;
struct state_reader;

using timer_callback = void (*)(void* user, int32_t param);

struct sched_timer {
    scheduler* sched = nullptr;
    sched_timer* next = nullptr;
    sched_timer* prev = nullptr;
    timer_callback callback = nullptr;
    void* user = nullptr;
    int32_t param = 0;
    bool enabled = false;
    bool temporary = false;
    bool in_active_list = false;
    emu_time period = emu_time_never;  // zero or never: one-shot
    emu_time start;
    emu_time expiry = emu_time_never;
    int32_t id = 0;  // chosen by the creator, never interpreted here

    // Arms the timer to fire after `delay` (negative counts as zero), then
    // every `period` unless that is zero or never.
    void arm(emu_time delay, int32_t param, emu_time period);
    // Returns the previous flag. Ends no timeslice.
    bool set_enabled(bool flag);
    emu_time time_left() const;
};

struct quantum_entry {
    int64_t requested = 0;  // attoseconds
    int64_t actual = 0;     // attoseconds, never below the quantum minimum
    emu_time expiry;
};

struct scheduler {
    emu_time base_time;
    sched_timer* active_list = nullptr;    // earliest expiry first
    sched_timer* inactive_list = nullptr;  // most recently inserted first
    sched_timer* firing_timer = nullptr;
    bool firing_timer_modified = false;
    emu_time firing_expiry;
    bool suspend_changes_pending = true;
    cpu_slot* execute_list = nullptr;
    cpu_slot* executing_slot = nullptr;
    std::vector<cpu_slot*> slots;
    std::vector<quantum_entry> quanta;
    int64_t quantum_minimum = 1000000;
    std::vector<sched_timer*> free_temporaries;

    scheduler() { init(); }
    ~scheduler();
    scheduler(const scheduler&) = delete;
    scheduler& operator=(const scheduler&) = delete;

    // Back to the freshly constructed state. Releases every timer this
    // scheduler made, so the creator must make its timers again afterwards.
    void init();

    emu_time now() const;
    sched_timer* new_timer(timer_callback callback, void* user, int32_t id);
    // Unlinks the timer from its list and releases it; the reference is
    // dangling afterwards. For temporary timers a state load replaces.
    void delete_timer(sched_timer* t);
    // How many timer records exist (owned, pending and free temporaries).
    size_t timer_count() const { return timer_pool_.size(); }
    void sync_call(timer_callback callback, void* user, int32_t param, int32_t id);

    void unlink_timer(sched_timer* t);
    void insert_timer(sched_timer* t);

    void end_slice();
    void order_slots();
    void commit_suspends();
    void run_slice();
    void fire_timers();

    void add_quantum(int64_t quantum, emu_time duration);
    void set_min_quantum(int64_t quantum);

private:
    // Every timer record made by new_timer or sync_call; released by init
    // and by the destructor.
    std::vector<std::unique_ptr<sched_timer>> timer_pool_;
};

// Input line numbers with a meaning of their own.
constexpr int32_t LINE_RESET = 33;
constexpr int32_t LINE_HALT = 34;
constexpr int32_t CPU_INPUT_LINES = 35;
constexpr int32_t INPUT_QUEUE_SIZE = 32;

// line_state values
constexpr int32_t LINE_CLEAR = 0;
constexpr int32_t LINE_ASSERT = 1;
constexpr int32_t LINE_HOLD = 2;  // asserted until the CPU acknowledges it

// Suspend reasons
constexpr uint32_t SUSPEND_HALT = 0x01;
constexpr uint32_t SUSPEND_RESET = 0x02;
constexpr uint32_t SUSPEND_DISABLED = 0x10;
constexpr uint32_t SUSPEND_ONE_SLICE = 0x20;

// Timer id of the temporary timers that flush queued input-line changes.
constexpr int32_t INPUT_FLUSH_TIMER_ID = 1;

struct input_line {
    int32_t linenum = 0;
    int32_t stored_vector = 0;
    int32_t current_vector = 0;
    uint8_t current_state = 0;
    int32_t queue_length = 0;
    int32_t queue[INPUT_QUEUE_SIZE] = {};  // (vector << 8) | (state & 0xff)
};

struct cpu_slot {
    scheduler* sched = nullptr;
    cpu_slot* next = nullptr;
    const char* name = nullptr;
    uint32_t clock = 0;
    uint32_t suspend = 0;
    uint32_t next_suspend = 0;
    bool eat_cycles = false;
    bool next_eat_cycles = false;
    int32_t* cycle_counter = nullptr;
    int32_t cycles_running = 0;
    int32_t cycles_stolen = 0;
    uint64_t total_cycles = 0;
    emu_time local_time;
    uint32_t divisor = 0;
    uint8_t shift = 0;
    uint32_t cycles_per_second = 0;
    int64_t attoseconds_per_cycle = 0;
    bool disabled = false;
    input_line lines[CPU_INPUT_LINES];
    void (*run)(void* user) = nullptr;
    void (*set_input)(void* user, int32_t line, int32_t state) = nullptr;
    void (*reset)(void* user) = nullptr;
    void* user = nullptr;

    void setup(scheduler* s, const char* slot_name, uint32_t slot_clock);
    bool is_executing() const;
    emu_time slot_time() const;
    void end_slice();
    void add_suspend(uint32_t reasons, bool eat);
    void remove_suspend(uint32_t reasons);
    void after_reset();
    void reset_input_vectors();
    // Drops every queued line change; a flush already scheduled then finds
    // nothing to apply.
    void clear_input_queues();
    void set_line_state(int32_t line, int32_t state);
    void flush_input_line(int32_t line);
    int32_t acknowledge_irq(int32_t line);
};

// Timer callback (user = the slot, param = the line) that applies a line's
// queued changes.
void input_line_flush_cb(void* user, int32_t param);

// One execute slot's block of the machine state: its counters, then its 35
// input lines with all 32 queue entries. A queue length outside 0-32 sets
// the reader's error flag and leaves the queue empty.
void save_cpu_slot(const cpu_slot& slot, state_writer& w);
void load_cpu_slot(cpu_slot& slot, state_reader& r);

// What the scheduler's block of a machine state takes from the machine that
// owns the scheduler: its execute slots in block order (a pending temporary
// timer names the slot it serves by its place here), the timers it made, in
// creation order, which a load fills in place, the shortest period it ever
// sets, and the callback of a pending temporary timer by its id (null when
// it makes no such timer), for those other than the input-line flushes.
struct sched_state_owner {
    std::vector<cpu_slot*> slots;
    const std::vector<sched_timer*>& owned;
    emu_time shortest_period;
    timer_callback (*temporary_callback)(int32_t id, void** user) = nullptr;
};

// The scheduler's block: time, quantum minimum and quanta, the slots'
// blocks, the owned timers, then the pending timers in expiry order (an owned
// one by its place, a temporary one as -1 and its fields).
void save_scheduler_state(const scheduler& sched, const sched_state_owner& owner, state_writer& w);
// Takes the block back, rebuilds the timer lists and the execute list, and
// leaves no slot executing and no timer firing, as between two frames (the
// owner need not finish the scheduler's load itself). False, at once, for a
// block this owner cannot have written (the number of quanta, owned or
// pending timers out of range, an owned timer listed twice, a temporary timer
// of an unknown kind); a field the data cannot fill, a quantum or a period
// too short sets the reader's error flag. Either way the caller restores the
// machine as it was.
bool load_scheduler_state(scheduler& sched, const sched_state_owner& owner, state_reader& r);
// The largest block a load takes from an owner of `slots` execute slots and
// `owned` timers: the longest quantum list, and the longest pending list, all
// of it temporary timers.
size_t scheduler_state_max_bytes(size_t slots, size_t owned);
