// The scheduler: timer lists, timeslices and quanta, and the CPU execute slots.
#include "emu/scheduler.h"

#include <algorithm>

#include "emu/state_stream.h"

namespace {
// Lets fire_timers treat a zero period like never: such a timer is disabled before its callback,
// so it is not put back at the same expiry and fired again in the same loop.
bool is_zero(const emu_time& t) { return t.seconds == 0 && t.attoseconds == 0; }
}  // namespace

// ---------------------------------------------------------------- scheduler

scheduler::~scheduler() = default;

// Drops every timer, temporary and quantum: timer_pool_ owns each sched_timer, so no timer pointer
// handed out before this may be used after it. Pending starts true so the first run_slice commits
// each slot's next_suspend. The minimum quantum of 1,000,000 attoseconds is one picosecond.
void scheduler::init() {
    base_time = emu_time_zero;
    active_list = nullptr;
    inactive_list = nullptr;
    firing_timer = nullptr;
    firing_timer_modified = false;
    firing_expiry = emu_time_zero;
    suspend_changes_pending = true;
    execute_list = nullptr;
    executing_slot = nullptr;
    slots.clear();
    quanta.clear();
    quantum_minimum = 1000000;
    free_temporaries.clear();
    timer_pool_.clear();
}

// Inside a timer callback the time is the expiry being fired; inside a CPU's run it is that slot's
// own time, counting the cycles it has used so far; otherwise it is base_time, where the last
// slice ended.
emu_time scheduler::now() const {
    if (firing_timer) return firing_expiry;
    if (!executing_slot) return base_time;
    return executing_slot->slot_time();
}

// Works on either list: a timer with no prev is found by checking both heads. A timer in neither
// list only has its links cleared.
void scheduler::unlink_timer(sched_timer* t) {
    if (t->prev)
        t->prev->next = t->next;
    else if (active_list == t)
        active_list = t->next;
    else if (inactive_list == t)
        inactive_list = t->next;
    if (t->next) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
}

// Only an enabled timer with a finite expiry goes in the active list, which is kept sorted by
// expiry. Every other timer is pushed on the front of the unsorted inactive list.
void scheduler::insert_timer(sched_timer* t) {
    if (t->enabled && !t->expiry.is_never()) {
        t->in_active_list = true;
        sched_timer* prev = nullptr;
        sched_timer* cur = active_list;
        // After every timer with an equal expiry: insertion order is kept.
        while (cur && !(t->expiry < cur->expiry)) {
            prev = cur;
            cur = cur->next;
        }
        t->prev = prev;
        t->next = cur;
        if (cur) cur->prev = t;
        if (prev)
            prev->next = t;
        else
            active_list = t;
    } else {
        t->in_active_list = false;
        t->prev = nullptr;
        t->next = inactive_list;
        if (inactive_list) inactive_list->prev = t;
        inactive_list = t;
    }
}

// The expiry starts at never, so insert_timer files the new timer on the inactive list until arm
// gives it a time.
sched_timer* scheduler::new_timer(timer_callback callback, void* user, int32_t id) {
    timer_pool_.push_back(std::make_unique<sched_timer>());
    sched_timer* t = timer_pool_.back().get();
    t->sched = this;
    t->callback = callback;
    t->user = user;
    t->id = id;
    t->period = emu_time_never;
    t->start = now();
    t->expiry = emu_time_never;
    insert_timer(t);
    return t;
}

// Removes the timer by moving the pool's last entry into its place, so the pool's order is not
// kept.
void scheduler::delete_timer(sched_timer* t) {
    unlink_timer(t);
    if (firing_timer == t) firing_timer = nullptr;
    for (size_t i = 0; i < timer_pool_.size(); ++i) {
        if (timer_pool_[i].get() != t) continue;
        timer_pool_[i] = std::move(timer_pool_.back());
        timer_pool_.pop_back();
        return;
    }
}

// A one-shot that calls back at the current time, at the next fire_timers. Timers freed by
// fire_timers are reused before the pool grows.
void scheduler::sync_call(timer_callback callback, void* user, int32_t param, int32_t id) {
    sched_timer* t;
    if (!free_temporaries.empty()) {
        t = free_temporaries.back();
        free_temporaries.pop_back();
    } else {
        timer_pool_.push_back(std::make_unique<sched_timer>());
        t = timer_pool_.back().get();
    }
    t->next = t->prev = nullptr;
    t->period = emu_time_never;
    t->sched = this;
    t->callback = callback;
    t->user = user;
    t->id = id;
    t->param = param;
    t->temporary = true;
    t->start = now();
    t->expiry = t->start;
    // now() is never while a slot with clock 0 is executing. In that case the timer goes to the
    // inactive list and does not fire.
    t->enabled = !t->expiry.is_never();
    insert_timer(t);
    // When this call becomes the earliest timer, the running CPU's slice is cut, so the callback
    // is not held back until a long slice ends.
    if (active_list == t) end_slice();
}

// Moves the cycles left in the counter into cycles_stolen and zeroes the counter, so the CPU's run
// returns at once. Example: 300 left of 1000 gives stolen 300 and running 700, and run_slice then
// counts 1000 - (0 + 300) = 700 cycles run.
void scheduler::end_slice() {
    cpu_slot* slot = executing_slot;
    if (!slot || !slot->cycle_counter) return;
    int32_t r = *slot->cycle_counter;
    slot->cycles_stolen = int32_t(uint32_t(slot->cycles_stolen) + uint32_t(r));
    slot->cycles_running = int32_t(uint32_t(slot->cycles_running) - uint32_t(r));
    *slot->cycle_counter = 0;
}

// Two passes over slots: first the unsuspended slots, then the suspended ones, each in setup
// order. This order is the order of execution within a slice.
void scheduler::order_slots() {
    cpu_slot* head = nullptr;
    cpu_slot** tail = &head;
    for (int pass = 0; pass < 2; ++pass) {
        for (cpu_slot* s : slots) {
            if ((s->suspend == 0) != (pass == 0)) continue;
            *tail = s;
            tail = &s->next;
        }
    }
    *tail = nullptr;
    execute_list = head;
}

// Takes each next_suspend as the current one. SUSPEND_ONE_SLICE is removed from next_suspend, so
// it lasts for a single commit.
void scheduler::commit_suspends() {
    bool changed = false;
    for (cpu_slot* s = execute_list; s; s = s->next) {
        if (s->suspend != s->next_suspend) changed = true;
        s->suspend = s->next_suspend;
        s->next_suspend &= ~SUSPEND_ONE_SLICE;
        s->eat_cycles = s->next_eat_cycles;
    }
    if (changed)
        order_slots();  // pending stays set: the next pass commits again
    else
        suspend_changes_pending = false;
}

// Does nothing with no armed timer or no quantum, since there would be no target to run to.
void scheduler::run_slice() {
    if (!execute_list) order_slots();
    if (!active_list || quanta.empty()) return;

    while (quanta.size() > 1 && quanta.front().expiry <= base_time) quanta.erase(quanta.begin());

    // A CPU or callback may disarm the last timer mid-slice.
    while (active_list && base_time < active_list->expiry) {
        // The target is one quantum (the front entry, the smallest) past base_time, cut short at
        // the earliest timer's expiry.
        emu_time target = emu_time_add(base_time, emu_time{0, quanta.front().actual});
        if (active_list->expiry < target) target = active_list->expiry;

        if (suspend_changes_pending) commit_suspends();

        for (cpu_slot* s = execute_list; s; s = s->next) {
            // Skips slots that are suspended and not eating cycles, and slots already a whole
            // second past the target.
            if ((s->suspend != 0 && !s->eat_cycles) || target.seconds < s->local_time.seconds) continue;

            // Quanta are below one second, so only the attosecond difference matters.
            int64_t delta = target.attoseconds - s->local_time.attoseconds;
            // Borrows across a second. Example: target {1, 1e17} and local {0, 9e17} give -8e17 +
            // 1e18 = 2e17.
            if (delta < 0 && target.seconds > s->local_time.seconds) delta += ATTOSECONDS_PER_SECOND;

            // A slot with no clock keeps no cycles, so it simply moves to the target.
            if (s->attoseconds_per_cycle == 0) {
                s->local_time = target;
                continue;
            }
            // Less than one cycle of time is left: the slot waits for a later pass.
            if (delta < s->attoseconds_per_cycle) continue;

            // The cycles are delta divided by attoseconds_per_cycle, done with the pre-shifted
            // 32-bit divisor from setup.
            uint32_t cycles = uint32_t((uint64_t(delta) >> s->shift) / s->divisor);
            s->cycles_running = int32_t(cycles);

            int32_t ran;
            if (s->suspend == 0 && s->run && s->cycle_counter) {
                s->cycles_stolen = 0;
                executing_slot = s;
                *s->cycle_counter = int32_t(cycles);
                s->run(s->user);
                // What ran is what was given, minus what is still in the counter and what
                // end_slice stole. Without the stolen term, a cut-short slice would count as fully
                // run.
                ran = int32_t(cycles - (uint32_t(*s->cycle_counter) + uint32_t(s->cycles_stolen)));
            } else {
                // Suspended but eating its time, or a slot with no CPU
                // attached: it keeps pace with the machine without running.
                ran = int32_t(cycles);
            }
            s->total_cycles += uint64_t(int64_t(ran));

            uint32_t uran = uint32_t(ran);
            // Below one second of cycles a single multiply is enough. Above it, whole seconds are
            // split off so that the attosecond product stays below 10^18.
            if (uran < s->cycles_per_second) {
                s->local_time.add(emu_time{0, int64_t(uran) * s->attoseconds_per_cycle});
            } else {
                s->local_time.add(emu_time{int32_t(uran / s->cycles_per_second),
                                           int64_t(uran % s->cycles_per_second) * s->attoseconds_per_cycle});
            }

            // A CPU that stopped short pulls the target back, so the later
            // slots of this pass do not run past it.
            if (s->local_time < target) target = std::max(s->local_time, base_time);
        }
        // base_time may end below the first target, because a slot that stopped short pulls the
        // target back.
        executing_slot = nullptr;
        base_time = target;
    }
    fire_timers();
}

// Fires every timer due by base_time, earliest first. A timer armed by a callback for a time
// already passed fires in the same loop.
void scheduler::fire_timers() {
    while (active_list && active_list->expiry <= base_time) {
        sched_timer* t = active_list;
        bool was_enabled = t->enabled;
        // A one-shot is disabled before its callback, so the callback may re-arm it.
        if (t->period.is_never() || is_zero(t->period)) t->enabled = false;

        firing_timer_modified = false;
        firing_timer = t;
        firing_expiry = t->expiry;
        if (was_enabled && t->callback) t->callback(t->user, t->param);

        // arm has already relinked the timer, so stepping its period here would undo what the
        // callback set.
        if (firing_timer_modified) continue;  // left exactly as the callback armed it

        if (t->temporary) {
            unlink_timer(t);
            t->callback = nullptr;
            free_temporaries.push_back(t);
        } else {
            // The next expiry is the old expiry plus the period, not now plus the period, so a
            // periodic timer does not drift by the lateness of a slice.
            t->start = t->expiry;
            t->expiry = emu_time_add(t->expiry, t->period);
            unlink_timer(t);
            insert_timer(t);
        }
    }
    firing_timer = nullptr;
}

// Keeps quanta ascending by requested size and drops expired entries. An equal request only
// extends the expiry. Example: requests {100, 500} plus 300 gives noted 0 and an insert at 1,
// giving {100, 300, 500}.
void scheduler::add_quantum(int64_t quantum, emu_time duration) {
    emu_time t = now();
    emu_time expire = emu_time_add(t, duration);
    int noted = -1;
    for (size_t i = 0; i < quanta.size();) {
        if (quanta[i].expiry <= t) {
            quanta.erase(quanta.begin() + i);
            continue;
        }
        if (quanta[i].requested <= quantum) noted = int(i);
        ++i;
    }
    if (noted >= 0 && quanta[noted].requested == quantum) {
        quanta[noted].expiry = std::max(quanta[noted].expiry, expire);
        return;
    }
    quantum_entry e;
    e.requested = quantum;
    e.actual = std::max(quantum, quantum_minimum);
    e.expiry = expire;
    quanta.insert(quanta.begin() + (noted + 1), e);
}

// Entries keep their requested size, so lowering the minimum later restores smaller quanta.
void scheduler::set_min_quantum(int64_t quantum) {
    quantum_minimum = quantum;
    for (quantum_entry& e : quanta) e.actual = std::max(e.requested, quantum);
}

// ---------------------------------------------------------------- sched_timer

void sched_timer::arm(emu_time delay, int32_t p, emu_time per) {
    // Tells fire_timers that this timer was re-armed by its own callback, so it leaves the new
    // expiry as it is.
    if (sched->firing_timer == this) sched->firing_timer_modified = true;
    param = p;
    enabled = true;
    start = sched->now();
    // A negative delay fires at the current time, never in the past.
    if (delay.seconds < 0) delay = emu_time_zero;
    expiry = emu_time_add(start, delay);
    period = per;
    sched->unlink_timer(this);
    sched->insert_timer(this);
    // A new earliest timer ends the running slice so that the timer is not overshot.
    if (sched->active_list == this) sched->end_slice();
}

// Returns the previous state. Relinking moves the timer between the active and inactive lists.
bool sched_timer::set_enabled(bool flag) {
    if (flag == enabled) return enabled;
    bool previous = enabled;
    enabled = flag;
    sched->unlink_timer(this);
    sched->insert_timer(this);
    return previous;
}

// A timer that is overdue reports zero, and a timer that will not fire reports never.
emu_time sched_timer::time_left() const {
    emu_time t = sched->now();
    if (expiry <= t) return emu_time_zero;
    if (expiry.is_never()) return emu_time_never;
    return emu_time_sub(expiry, t);
}

// ---------------------------------------------------------------- cpu_slot

void cpu_slot::setup(scheduler* s, const char* slot_name, uint32_t slot_clock) {
    // suspend starts at SUSPEND_RESET, so the slot does not run until a reset is released.
    sched = s;
    name = slot_name;
    clock = slot_clock;
    cycles_per_second = slot_clock;
    attoseconds_per_cycle = slot_clock ? ATTOSECONDS_PER_SECOND / slot_clock : 0;
    shift = 0;
    while ((attoseconds_per_cycle >> shift) >= (int64_t(1) << 31)) ++shift;
    // Example: an 8,467,200 Hz clock is about 1.18e11 attoseconds a cycle. Shifting by 6 brings
    // this under 2^31, to a divisor of about 1.85e9.
    divisor = uint32_t(attoseconds_per_cycle >> shift);
    suspend = SUSPEND_RESET;
    for (int32_t i = 0; i < CPU_INPUT_LINES; ++i) lines[i].linenum = i;
    s->slots.push_back(this);
}

bool cpu_slot::is_executing() const { return sched && sched->executing_slot == this; }

// While running, the time is local_time plus the cycles used so far (cycles_running minus the
// counter). Example: 1000 given with 400 left adds 600 cycles.
emu_time cpu_slot::slot_time() const {
    if (!is_executing()) return local_time;
    if (clock == 0) return emu_time_never;
    int32_t counter = cycle_counter ? *cycle_counter : 0;
    uint64_t used = uint64_t(uint32_t(cycles_running) - uint32_t(counter));
    return emu_time_add(local_time, time_of_cycles(used, clock));
}

void cpu_slot::end_slice() {
    if (is_executing()) sched->end_slice();
}

// The change waits for the next commit, and ending the slice makes that commit come at once.
void cpu_slot::add_suspend(uint32_t reasons, bool eat) {
    next_suspend |= reasons;
    next_eat_cycles = eat;
    sched->suspend_changes_pending = true;
    end_slice();
}

void cpu_slot::remove_suspend(uint32_t reasons) {
    next_suspend &= ~reasons;
    sched->suspend_changes_pending = true;
    end_slice();
}

// A disabled slot stays suspended but eats cycles, so it keeps pace. A slot with no clock keeps
// its suspension.
void cpu_slot::after_reset() {
    total_cycles = 0;
    if (disabled) {
        next_suspend |= SUSPEND_DISABLED;
        next_eat_cycles = true;
    } else if (clock != 0) {
        next_suspend = 0;
    } else {
        return;
    }
    sched->suspend_changes_pending = true;
    end_slice();
}

void cpu_slot::reset_input_vectors() {
    for (input_line& l : lines) {
        l.stored_vector = 0;
        l.current_vector = 0;
    }
}

void cpu_slot::clear_input_queues() {
    for (input_line& l : lines) l.queue_length = 0;
}

// Each entry packs the stored vector above the state's low byte. The first entry of a queue asks
// for a synchronised flush, and later entries join that same flush.
void cpu_slot::set_line_state(int32_t line, int32_t state) {
    if (line < 0 || line >= CPU_INPUT_LINES) return;
    input_line& l = lines[line];
    int32_t i = l.queue_length;
    if (i < 0 || i >= INPUT_QUEUE_SIZE) {
        // Full (or a length that a damaged state brought in): apply the
        // queued changes now, then start a new queue.
        flush_input_line(line);
        i = 0;
    }
    l.queue_length = i + 1;
    l.queue[i] = int32_t((uint32_t(l.stored_vector) << 8) | uint32_t(state & 0xff));
    if (i == 0) sched->sync_call(input_line_flush_cb, this, line, INPUT_FLUSH_TIMER_ID);
}

void cpu_slot::flush_input_line(int32_t line) {
    if (line < 0 || line >= CPU_INPUT_LINES) return;
    input_line& l = lines[line];
    // The length is read again after every entry: a callback may queue more.
    for (int32_t i = 0; i < l.queue_length && i < INPUT_QUEUE_SIZE; ++i) {
        int32_t entry = l.queue[i];
        int32_t state = entry & 0xff;
        l.current_state = uint8_t(state);
        l.current_vector = entry >> 8;

        // HALT becomes a suspension that eats cycles, so the CPU keeps its place in time while it
        // is halted.
        if (line == LINE_HALT) {
            if (state == LINE_ASSERT)
                add_suspend(SUSPEND_HALT, true);
            else if (state == LINE_CLEAR)
                remove_suspend(SUSPEND_HALT);
        } else if (line == LINE_RESET) {
            if (state == LINE_ASSERT) {
                add_suspend(SUSPEND_RESET, true);
            } else if (next_suspend & SUSPEND_RESET) {
                total_cycles = 0;
                if (disabled) {
                    next_suspend |= SUSPEND_DISABLED;
                    next_eat_cycles = true;
                    sched->suspend_changes_pending = true;
                    end_slice();
                } else if (clock != 0) {
                    next_suspend = 0;
                    sched->suspend_changes_pending = true;
                    end_slice();
                }
                if (reset) reset(user);
                reset_input_vectors();
                next_suspend &= ~SUSPEND_RESET;
                sched->suspend_changes_pending = true;
                end_slice();
            }
        } else if (set_input) {
            if (state == LINE_ASSERT || state == LINE_HOLD)
                set_input(user, line, 1);
            else if (state == LINE_CLEAR)
                set_input(user, line, 0);
        }
    }
    l.queue_length = 0;
}

// A HOLD line clears itself when the CPU acknowledges it; an ASSERT line stays up until it is
// cleared.
int32_t cpu_slot::acknowledge_irq(int32_t line) {
    if (line < 0 || line >= CPU_INPUT_LINES) return 0;
    input_line& l = lines[line];
    int32_t v = l.current_vector;
    if (l.current_state == LINE_HOLD) {
        if (set_input) set_input(user, line, 0);
        l.current_state = LINE_CLEAR;
    }
    return v;
}

void input_line_flush_cb(void* user, int32_t param) { static_cast<cpu_slot*>(user)->flush_input_line(param); }

namespace {

// Every field of a slot's block, in stream order.
constexpr auto slot_fields = [](auto& s, const auto& v) {
    // Save and load both go through this one list, so they cannot disagree on order. Reordering
    // the list changes the save-state format.
    v(s.suspend), v(s.next_suspend), v(s.eat_cycles), v(s.next_eat_cycles), v(s.total_cycles), v(s.local_time);
    v(s.cycles_running), v(s.cycles_stolen);
    for (auto& l : s.lines) {
        v(l.stored_vector), v(l.current_vector), v(l.current_state), v(l.queue_length);
        for (auto& q : l.queue) v(q);
    }
};

}  // namespace

void save_cpu_slot(const cpu_slot& slot, state_writer& w) { slot_fields(slot, field_writer{w}); }

void load_cpu_slot(cpu_slot& slot, state_reader& r) {
    slot_fields(slot, field_reader{r});
    for (input_line& l : slot.lines) {
        // A queue length out of range marks the read as failed and empties that queue, so
        // flush_input_line never indexes past the queue.
        if (l.queue_length < 0 || l.queue_length > INPUT_QUEUE_SIZE) {
            r.error = true;
            l.queue_length = 0;
        }
    }
}
