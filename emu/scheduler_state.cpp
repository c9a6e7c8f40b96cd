// The scheduler's block of a machine state: its time and quanta, the blocks
// of its execute slots, the timers its owner made, and the list of pending
// timers with the temporary ones among them. Loading rebuilds the timer lists
// from what the block names.
#include <vector>

#include "emu/scheduler.h"
#include "emu/state_stream.h"

namespace {

constexpr uint32_t MAX_QUANTA = 64;
constexpr uint32_t MAX_ACTIVE_TIMERS = 4096;
// A quantum below this would need countless slices to cover one frame.
constexpr int64_t MIN_STATE_QUANTUM = 1000000000000LL;  // 1 us
constexpr int32_t NO_DEVICE = -1;

constexpr auto scheduler_fields = [](auto& s, const auto& v) {
    v(s.base_time), v(s.suspend_changes_pending), v(s.quantum_minimum);
};

constexpr auto owned_timer_fields = [](auto& t, const auto& v) {
    v(t.enabled), v(t.param), v(t.period), v(t.start), v(t.expiry);
};

// A pending temporary timer as the active list stores it, after its -1;
// device is the place of the slot it serves among the owner's slots.
struct temporary_entry {
    int32_t id = 0, device = NO_DEVICE, param = 0;
    emu_time start, expiry;
    bool enabled = false;
};

constexpr auto temporary_fields = [](auto& e, const auto& v) {
    v(e.id), v(e.device), v(e.param), v(e.start), v(e.expiry), v(e.enabled);
};

int32_t place_of(const std::vector<sched_timer*>& timers, const sched_timer* t) {
    for (size_t i = 0; i < timers.size(); i++)
        if (timers[i] == t) return int32_t(i);
    return -1;
}

int32_t device_of(const sched_state_owner& owner, const void* user) {
    for (size_t i = 0; i < owner.slots.size(); i++)
        if (owner.slots[i] == user) return int32_t(i);
    return NO_DEVICE;
}

// The owned timers that are not listed go to the front of the inactive list
// in creation order, so that list ends with the first; the listed ones form
// the active list in their order.
void rebuild_lists(scheduler& sched, const std::vector<sched_timer*>& owned, const std::vector<bool>& owned_listed,
                   const std::vector<sched_timer*>& listed) {
    for (size_t i = 0; i < owned.size(); i++) {
        if (owned_listed[i]) continue;
        sched_timer* t = owned[i];
        t->in_active_list = false;
        t->prev = nullptr;
        t->next = sched.inactive_list;
        if (sched.inactive_list) sched.inactive_list->prev = t;
        sched.inactive_list = t;
    }
    sched_timer* tail = nullptr;
    for (sched_timer* t : listed) {
        t->in_active_list = true;
        t->prev = tail;
        t->next = nullptr;
        if (tail)
            tail->next = t;
        else
            sched.active_list = t;
        tail = t;
    }
}

}  // namespace

void save_scheduler_state(const scheduler& sched, const sched_state_owner& owner, state_writer& w) {
    const field_writer put{w};
    scheduler_fields(sched, put);
    put(uint32_t(sched.quanta.size()));
    for (const quantum_entry& q : sched.quanta) put(q.requested), put(q.actual), put(q.expiry);

    for (const cpu_slot* slot : owner.slots) save_cpu_slot(*slot, w);

    put(uint32_t(owner.owned.size()));
    for (const sched_timer* t : owner.owned) owned_timer_fields(*t, put);

    uint32_t active = 0;
    for (const sched_timer* t = sched.active_list; t; t = t->next) active++;
    put(active);
    for (const sched_timer* t = sched.active_list; t; t = t->next) {
        const int32_t index = place_of(owner.owned, t);
        put(index);
        if (index >= 0) continue;
        temporary_entry e;
        e.id = t->id;
        e.device = device_of(owner, t->user);
        e.param = t->param;
        e.start = t->start;
        e.expiry = t->expiry;
        e.enabled = t->enabled;
        temporary_fields(e, put);
    }
}

size_t scheduler_state_max_bytes(size_t slots, size_t owned) {
    state_writer slot;
    save_cpu_slot(cpu_slot(), slot);
    const size_t quantum = 8 + 8 + state_field_width<emu_time>::value;
    return state_block_size<scheduler>(scheduler_fields) + 4 + MAX_QUANTA * quantum + slots * slot.size() + 4 +
           owned * state_block_size<sched_timer>(owned_timer_fields) + 4 +
           MAX_ACTIVE_TIMERS * (4 + state_block_size<temporary_entry>(temporary_fields));
}

bool load_scheduler_state(scheduler& sched, const sched_state_owner& owner, state_reader& r) {
    const field_reader take{r};
    scheduler_fields(sched, take);
    uint32_t quanta = 0;
    take(quanta);
    if (r.error || quanta < 1 || quanta > MAX_QUANTA) return false;
    sched.quanta.assign(quanta, quantum_entry());
    for (quantum_entry& q : sched.quanta) {
        take(q.requested), take(q.actual), take(q.expiry);
        if (q.actual < MIN_STATE_QUANTUM || q.actual < sched.quantum_minimum) r.error = true;
    }

    for (cpu_slot* slot : owner.slots) load_cpu_slot(*slot, r);

    uint32_t owned = 0;
    take(owned);
    if (r.error || owned != owner.owned.size()) return false;
    // The pending temporary timers are replaced by those of the state; they
    // are found before the owned timers' links are cleared.
    std::vector<sched_timer*> temporaries;
    for (sched_timer* t = sched.active_list; t; t = t->next)
        if (t->temporary) temporaries.push_back(t);
    for (sched_timer* t : owner.owned) {
        owned_timer_fields(*t, take);
        t->next = t->prev = nullptr;
        // A period shorter than any the owner sets would fire without end.
        if (!t->period.is_never() && t->period != emu_time_zero && t->period < owner.shortest_period) r.error = true;
    }

    for (sched_timer* t : temporaries) sched.delete_timer(t);
    sched.active_list = nullptr;
    sched.inactive_list = nullptr;

    uint32_t active = 0;
    take(active);
    if (r.error || active > MAX_ACTIVE_TIMERS) return false;
    std::vector<sched_timer*> listed;
    std::vector<bool> owned_listed(owner.owned.size(), false);
    bool refused = false;
    for (uint32_t i = 0; i < active && !r.error && !refused; i++) {
        int32_t index = 0;
        take(index);
        if (r.error) break;
        if (index >= 0) {
            // An owned timer listed twice would corrupt the list.
            if (uint32_t(index) >= owner.owned.size() || owned_listed[size_t(index)]) {
                refused = true;
                break;
            }
            owned_listed[size_t(index)] = true;
            listed.push_back(owner.owned[size_t(index)]);
            continue;
        }
        temporary_entry e;
        temporary_fields(e, take);
        timer_callback callback = nullptr;
        void* user = nullptr;
        if (e.id == INPUT_FLUSH_TIMER_ID && e.device >= 0 && size_t(e.device) < owner.slots.size()) {
            callback = input_line_flush_cb;
            user = owner.slots[size_t(e.device)];
        } else if (owner.temporary_callback) {
            callback = owner.temporary_callback(e.id, &user);
        }
        if (!callback) {
            refused = true;
            break;
        }
        sched_timer* t = sched.new_timer(callback, user, e.id);
        sched.unlink_timer(t);
        t->param = e.param;
        t->start = e.start;
        t->expiry = e.expiry;
        t->enabled = e.enabled;
        t->period = emu_time_never;
        t->temporary = true;
        listed.push_back(t);
    }
    rebuild_lists(sched, owner.owned, owned_listed, listed);
    // A state is taken between two frames: the execute list follows the
    // suspend words just read, and nothing of the moment before the load
    // stays running or firing.
    sched.order_slots();
    sched.executing_slot = nullptr;
    sched.firing_timer = nullptr;
    return !refused;
}
