// The machine state: the whole board between two frames as one byte string
// ("DMGP"), written field by field, read back with a snapshot taken first so
// that a load which fails anywhere leaves the machine as it was, and checked
// before a load by the same reading into a board of its own.
#include <cstring>

#include "pgm/pgm_board.h"

namespace {

constexpr char STATE_MAGIC[4] = {'D', 'M', 'G', 'P'};
// Sanity bounds of a state that this board can have written. Each keeps a
// damaged state from making the next frame run for ever: a CPU, a timer
// or the audio stream far from the machine's time would be caught up slice
// by slice (the scheduler's block refuses the tiny quanta and timer periods
// that would need countless slices).
constexpr emu_time STATE_TIME_SPAN{1, 0};  // CPUs and the stream lie this close to the machine's time
constexpr emu_time STATE_EXPIRY_SPAN{2, 0};  // pending timers expire within this
constexpr uint32_t STATE_MIN_RATE = 1000;
constexpr uint32_t STATE_MAX_RATE = 1000000;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool within(const emu_time& t, const emu_time& base, const emu_time& span) {
    return !(t < emu_time_sub(base, span)) && !(emu_time_add(base, span) < t);
}

// The period of each sample at a rate, as the stream sets it.
int64_t sample_period(uint32_t rate) { return (ATTOSECONDS_PER_SECOND + rate - 1) / rate; }

bool valid_rate(uint32_t rate) { return rate >= STATE_MIN_RATE && rate <= STATE_MAX_RATE; }

// Everything after the clock's block.
constexpr auto board_fields = [](auto& b, const auto& v) {
    v(b.main_ram), v(b.video_ram), v(b.palette_ram), v(b.video_regs), v(b.sound_ram);
    v(b.latch1), v(b.latch2), v(b.latch3), v(b.dsw);
    v(b.audio_rate), v(b.attos_per_sample), v(b.stream_pos.seconds), v(b.stream_pos.samples), v(b.samples_produced);
    v(b.pending_rate);
    v(b.frame_origin), v(b.vblank_end), v(b.frame_count), v(b.first_scanline);
};

// The board's own fields as board_fields walks them: the RAM blocks, the
// three latches and the DIP byte, the audio stream and the frame timing.
constexpr size_t TIME_BYTES = state_field_width<emu_time>::value;
constexpr size_t BOARD_FIELDS_BYTES = PGM_MAIN_RAM_BYTES + PGM_VIDEO_RAM_BYTES + PGM_PALETTE_RAM_BYTES +
                                      PGM_VIDEO_REGS_BYTES + PGM_SOUND_RAM_BYTES + 4 + (4 + 8 + 4 + 4 + 8 + 4) +
                                      (2 * TIME_BYTES + 8 + 1);
constexpr size_t OWNED_TIMERS = PGM_TIMER_ICS1 - PGM_TIMER_AUDIO + 1;

}  // namespace

size_t pgm_state_max_bytes() {
    static const size_t bytes = [] {
        std::unique_ptr<ics2115_chip> ics(new ics2115_chip());
        state_writer chip;
        ics->save(chip);
        size_t n = PGM_STATE_HEADER_BYTES + scheduler_state_max_bytes(2, OWNED_TIMERS);
        n += m68k_state_block_size() + z80_state_block_size() + chip.size() + rtc_state_block_size();
        n += BOARD_FIELDS_BYTES;
        n += pgm_video::STATE_HEADER_BYTES + size_t(pgm_video::MAX_SPRITES) * pgm_video::STATE_SPRITE_BYTES;
        return n;
    }();
    return bytes;
}

// ---- the scheduler's block

// The slots in block order (the 68000's first), the board's timers and the
// sound section's shortest period: a shorter one would fire without end.
// Saving only reads the slots.
sched_state_owner pgm_board::scheduler_owner() const {
    pgm_board& b = const_cast<pgm_board&>(*this);
    return {{&b.maincpu_slot, &b.soundcpu_slot}, owned_timers, time_of_cycles(16, PGM_ICS_CLOCK), sync_callback_for_id};
}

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

    save_scheduler_state(sched, scheduler_owner(), w);

    m68k.save_state(w);
    z80.save(w);
    ics.save(w);
    rtc.save(w);
    board_fields(*this, field_writer{w});
    if (video) video->save(w);
    out.swap(w.data);
}

// ---- loading

bool pgm_board::state_header_matches(const void* data, size_t size) const {
    if (!data || size < PGM_STATE_HEADER_BYTES) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::memcmp(p, STATE_MAGIC, sizeof STATE_MAGIC) == 0 && le32(p + 4) == PGM_STATE_FORMAT &&
           le32(p + 8) == PGM_STATE_BUILD_TAG && le32(p + 12) == uint32_t(roms.game) && le32(p + 16) == roms.crc;
}

// The board that states are read into to be judged: configured as every
// board is (its slots, its timers in their order, its devices), with a
// video chip that draws nothing, no ROM and no recompiler; everything a
// load judges comes from the state and these. Made at the first check and
// kept with its board; the board whose devices run stays the current one.
pgm_board& pgm_board::state_judge() const {
    if (!state_judge_) {
        pgm_board* running = current_board;
        state_judge_ = std::make_unique<pgm_board>();
        state_judge_->recompile_enabled = false;
        state_judge_->video = std::make_unique<pgm_video>();
        state_judge_->configure();
        current_board = running;
    }
    return *state_judge_;
}

bool pgm_board::check_state(const void* data, size_t size) const {
    if (!state_header_matches(data, size) || !video) return false;
    return state_judge().load_state_body(static_cast<const uint8_t*>(data), size);
}

bool pgm_board::load_state(const void* data, size_t size) {
    if (!state_header_matches(data, size) || !video) return false;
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

    if (!load_scheduler_state(sched, scheduler_owner(), r)) return false;

    m68k.load_state(r);
    z80.load(r);
    ics.load(r);
    rtc.load(r);

    board_fields(*this, field_reader{r});
    if (audio_rate == 0 || attos_per_sample == 0) r.error = true;

    video->load(r);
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
