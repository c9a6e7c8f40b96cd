// The machine state: the whole board between two frames as one byte string
// ("DMGP"), written field by field, read back with a snapshot taken first so
// that a load which fails anywhere leaves the machine as it was.
#include <cstring>

#include "pgm/pgm_board.h"

namespace {

constexpr char STATE_MAGIC[4] = {'D', 'M', 'G', 'P'};
constexpr uint32_t MAX_QUANTA = 64;
constexpr uint32_t MAX_ACTIVE_TIMERS = 4096;
constexpr int32_t DEVICE_MAINCPU = 0;
constexpr int32_t DEVICE_SOUNDCPU = 1;
constexpr int32_t DEVICE_OTHER = -1;

// Sanity bounds of a state that this board can have written. Each keeps a
// damaged state from making the next frame run for ever: a CPU, a timer
// or the audio stream far from the machine's time would be caught up slice
// by slice, a tiny quantum or timer period would need countless slices.
constexpr emu_time STATE_TIME_SPAN{1, 0};  // CPUs and the stream lie this close to the machine's time
constexpr emu_time STATE_EXPIRY_SPAN{2, 0};  // pending timers expire within this
constexpr int64_t STATE_MIN_QUANTUM = 1000000000000LL;  // 1 us
constexpr uint32_t STATE_MIN_RATE = 1000;
constexpr uint32_t STATE_MAX_RATE = 1000000;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool within(const emu_time& t, const emu_time& base, const emu_time& span) {
    return !(t < emu_time_sub(base, span)) && !(emu_time_add(base, span) < t);
}

// The period of each sample at a rate, as the stream sets it.
int64_t sample_period(uint32_t rate) { return (ATTOSECONDS_PER_SECOND + rate - 1) / rate; }

bool valid_rate(uint32_t rate) { return rate >= STATE_MIN_RATE && rate <= STATE_MAX_RATE; }

constexpr auto owned_timer_fields = [](auto& t, const auto& v) {
    v(t.enabled), v(t.param), v(t.period), v(t.start), v(t.expiry);
};

// A pending temporary timer as the active list stores it, after its -1.
struct temporary_entry {
    int32_t id = 0, device = DEVICE_OTHER, param = 0;
    emu_time start, expiry;
    bool enabled = false;
};

constexpr auto temporary_fields = [](auto& e, const auto& v) {
    v(e.id), v(e.device), v(e.param), v(e.start), v(e.expiry), v(e.enabled);
};

// Everything after the clock's block.
constexpr auto board_fields = [](auto& b, const auto& v) {
    v(b.main_ram), v(b.video_ram), v(b.palette_ram), v(b.video_regs), v(b.sound_ram);
    v(b.latch1), v(b.latch2), v(b.latch3), v(b.dsw);
    v(b.audio_rate), v(b.attos_per_sample), v(b.stream_pos.seconds), v(b.stream_pos.samples), v(b.samples_produced);
    v(b.pending_rate);
    v(b.frame_origin), v(b.vblank_end), v(b.frame_count), v(b.first_scanline);
};

}  // namespace

// ---- saving

void pgm_board::save_state(std::vector<uint8_t>& out) const {
    state_writer w;
    // The caller's buffer is reused, so repeated saves do not allocate.
    w.data.swap(out);
    w.data.clear();

    w.put_bytes(STATE_MAGIC, sizeof STATE_MAGIC);
    w.put_u32(PGM_STATE_FORMAT);
    w.put_u32(PGM_STATE_BUILD_TAG);
    w.put_u32(uint32_t(roms.game));
    w.put_u32(roms.crc);

    const field_writer put{w};
    put(sched.base_time), put(sched.suspend_changes_pending), put(sched.quantum_minimum);
    put(uint32_t(sched.quanta.size()));
    for (const quantum_entry& q : sched.quanta) put(q.requested), put(q.actual), put(q.expiry);

    save_cpu_slot(maincpu_slot, w);
    save_cpu_slot(soundcpu_slot, w);

    put(uint32_t(owned_timers.size()));
    for (const sched_timer* t : owned_timers) owned_timer_fields(*t, put);

    uint32_t active = 0;
    for (const sched_timer* t = sched.active_list; t; t = t->next) active++;
    put(active);
    for (const sched_timer* t = sched.active_list; t; t = t->next) {
        int32_t index = -1;
        for (size_t i = 0; i < owned_timers.size(); i++)
            if (owned_timers[i] == t) index = int32_t(i);
        put(index);
        if (index >= 0) continue;
        temporary_entry e;
        e.id = t->id;
        e.device = t->user == &maincpu_slot ? DEVICE_MAINCPU : t->user == &soundcpu_slot ? DEVICE_SOUNDCPU : DEVICE_OTHER;
        e.param = t->param;
        e.start = t->start;
        e.expiry = t->expiry;
        e.enabled = t->enabled;
        temporary_fields(e, put);
    }

    m68k.save_state(w);
    z80.save(w);
    ics.save(w);
    rtc.save(w);
    board_fields(*this, put);
    if (video) video->save(w);
    out.swap(w.data);
}

// ---- loading

bool pgm_board::check_state(const void* data, size_t size) const {
    if (!data || size < PGM_STATE_HEADER_BYTES) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::memcmp(p, STATE_MAGIC, sizeof STATE_MAGIC) == 0 && le32(p + 4) == PGM_STATE_FORMAT &&
           le32(p + 8) == PGM_STATE_BUILD_TAG && le32(p + 12) == uint32_t(roms.game) && le32(p + 16) == roms.crc;
}

bool pgm_board::load_state(const void* data, size_t size) {
    if (!check_state(data, size) || !video) return false;
    current_board = this;
    if (!restore_guard) save_state(rollback_snapshot_);
    if (load_state_body(static_cast<const uint8_t*>(data), size)) return true;
    state_load_rollback();
    return false;
}

void pgm_board::state_load_rollback() {
    if (restore_guard) return;
    restore_guard = 1;
    std::vector<uint8_t> snapshot = std::move(rollback_snapshot_);
    load_state(snapshot.data(), snapshot.size());
    restore_guard = 0;
    rollback_snapshot_ = std::move(snapshot);
}

// Everything after the header; false as soon as the state cannot be taken
// (the caller rolls back).
bool pgm_board::load_state_body(const uint8_t* data, size_t size) {
    state_reader r(data, size);
    r.pos = PGM_STATE_HEADER_BYTES;

    const field_reader take{r};
    take(sched.base_time), take(sched.suspend_changes_pending), take(sched.quantum_minimum);
    uint32_t quanta = 0;
    take(quanta);
    if (r.error || quanta < 1 || quanta > MAX_QUANTA) return false;
    sched.quanta.assign(quanta, quantum_entry());
    for (quantum_entry& q : sched.quanta) {
        take(q.requested), take(q.actual), take(q.expiry);
        if (q.actual < STATE_MIN_QUANTUM || q.actual < sched.quantum_minimum) r.error = true;
    }

    load_cpu_slot(maincpu_slot, r);
    load_cpu_slot(soundcpu_slot, r);

    uint32_t owned = 0;
    take(owned);
    if (r.error || owned != owned_timers.size()) return false;
    // The pending temporary timers are replaced by those of the state; they
    // are found before the owned timers' links are cleared.
    std::vector<sched_timer*> temporaries;
    for (sched_timer* t = sched.active_list; t; t = t->next)
        if (t->temporary) temporaries.push_back(t);
    const emu_time shortest_period = time_of_cycles(16, PGM_ICS_CLOCK);
    for (sched_timer* t : owned_timers) {
        owned_timer_fields(*t, take);
        t->next = t->prev = nullptr;
        // A period shorter than any the board sets would fire without end.
        if (!t->period.is_never() && t->period != emu_time_zero && t->period < shortest_period) r.error = true;
    }

    for (sched_timer* t : temporaries) sched.delete_timer(t);
    sched.active_list = nullptr;
    sched.inactive_list = nullptr;

    uint32_t active = 0;
    take(active);
    if (r.error || active > MAX_ACTIVE_TIMERS) return false;
    std::vector<sched_timer*> listed;
    std::vector<bool> owned_listed(owned_timers.size(), false);
    bool refused = false;
    for (uint32_t i = 0; i < active && !r.error && !refused; i++) {
        int32_t index = 0;
        take(index);
        if (r.error) break;
        if (index >= 0) {
            // An owned timer listed twice would corrupt the list.
            if (uint32_t(index) >= owned_timers.size() || owned_listed[size_t(index)]) {
                refused = true;
                break;
            }
            owned_listed[size_t(index)] = true;
            listed.push_back(owned_timers[size_t(index)]);
            continue;
        }
        temporary_entry e;
        temporary_fields(e, take);
        timer_callback callback = nullptr;
        void* user = nullptr;
        if (e.id == INPUT_FLUSH_TIMER_ID && (e.device == DEVICE_MAINCPU || e.device == DEVICE_SOUNDCPU)) {
            callback = input_line_flush_cb;
            user = e.device == DEVICE_MAINCPU ? &maincpu_slot : &soundcpu_slot;
        } else {
            callback = sync_callback_for_id(e.id, &user);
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

    // Rebuild both lists: the owned timers not listed go to the front of the
    // inactive list in creation order, so that list ends with the first.
    for (size_t i = 0; i < owned_timers.size(); i++) {
        if (owned_listed[i]) continue;
        sched_timer* t = owned_timers[i];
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
    if (refused) return false;

    m68k.load_state(r);
    z80.load(r);
    ics.load(r);
    rtc.load(r);

    board_fields(*this, take);
    if (audio_rate == 0 || attos_per_sample == 0) r.error = true;

    video->load(r);

    sched.order_slots();
    sched.executing_slot = nullptr;
    sched.firing_timer = nullptr;
    return r.finished_cleanly() && state_is_consistent();
}

// What every state this board writes satisfies between frames: the timers
// pending in expiry order, enabled and due within two seconds, the CPUs,
// the audio stream and the frame timing close to the machine's time, and
// the stream's sample period that of its rate.
bool pgm_board::state_is_consistent() const {
    const emu_time base = sched.base_time;
    emu_time previous = emu_time_sub(base, STATE_EXPIRY_SPAN);
    for (const sched_timer* t = sched.active_list; t; t = t->next) {
        if (!t->enabled || t->expiry < previous || !within(t->expiry, base, STATE_EXPIRY_SPAN)) return false;
        previous = t->expiry;
    }
    for (const cpu_slot* s : {&maincpu_slot, &soundcpu_slot})
        if (!within(s->local_time, base, STATE_TIME_SPAN)) return false;
    if (!valid_rate(audio_rate) || attos_per_sample != sample_period(audio_rate) || stream_pos.samples >= audio_rate)
        return false;
    if (pending_rate != 0 && !valid_rate(pending_rate)) return false;
    const emu_time stream{stream_pos.seconds, int64_t(stream_pos.samples) * attos_per_sample};
    return state_time_valid(stream) && within(stream, base, STATE_TIME_SPAN) && within(frame_origin, base, STATE_TIME_SPAN) &&
           within(vblank_end, base, STATE_TIME_SPAN);
}
