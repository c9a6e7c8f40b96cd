// The sound section's wiring: the Z80's RAM and ports, the three sound
// latches written at synchronised moments, the ICS2115's interrupt, timers
// and rate changes, and the board's audio stream.
#include "host/log.h"
#include "pgm/pgm_board.h"

namespace {

// Matched through the mask 0xFFFC, so all four ports 0x8000-0x8003 reach the chip and the low two
// bits pick its port; both directions test this before the latches.
constexpr uint16_t ICS_PORTS = 0x8000;  // 0x8000-0x8003
// Latch ports, by the high byte of the port address.
constexpr uint8_t PORT_LATCH3 = 0x81;
constexpr uint8_t PORT_LATCH1 = 0x82;
constexpr uint8_t PORT_LATCH2 = 0x84;

}  // namespace

// These callbacks ignore their user pointer and act on current_board, so they reach whichever
// board is current at the moment they are called.
void soundcpu_run(void*) { current_board->z80.run(); }
void soundcpu_set_input(void*, int32_t line, int32_t state) { current_board->z80.set_line(line, state); }
void soundcpu_reset(void*) { current_board->z80.reset(); }

uint8_t soundcpu_mem_read(void*, uint16_t address) { return current_board->sound_ram[address]; }
void soundcpu_mem_write(void*, uint16_t address, uint8_t data) { current_board->sound_ram[address] = data; }
uint8_t soundcpu_io_read(void*, uint16_t port) { return current_board->sound_io_read(port); }
void soundcpu_io_write(void*, uint16_t port, uint8_t data) { current_board->sound_io_write(port, data); }

// Only the low byte of the scheduler's parameter is kept.
void latch1_sync_write(void*, int32_t param) { current_board->latch1 = uint8_t(param); }
void latch2_sync_write(void*, int32_t param) { current_board->latch2 = uint8_t(param); }
void latch3_sync_write(void*, int32_t param) { current_board->latch3 = uint8_t(param); }

// Given to the scheduler's block through scheduler_owner to turn a sync id back into its latch
// write; *user is set to the current board even when the id is unknown and null is returned.
timer_callback sync_callback_for_id(int32_t id, void** user) {
    *user = current_board;
    switch (id) {
    case PGM_SYNC_LATCH1: return latch1_sync_write;
    case PGM_SYNC_LATCH2: return latch2_sync_write;
    case PGM_SYNC_LATCH3: return latch3_sync_write;
    default: return nullptr;
    }
}

// The chip's interrupt goes through the slot's input line rather than straight to the Z80.
void on_ics_irq(void*, int state) { current_board->soundcpu_slot.set_line_state(z80_line_irq, state); }

void on_ics_rate(void*, uint32_t rate) {
    pgm_board& b = *current_board;
    // A rate equal to the current one cancels any pending change; any other, such as 44100 while
    // running at 48000, waits for on_audio_timer.
    b.pending_rate = rate == b.audio_rate ? 0 : rate;
}

void on_ics_timer0(void*, int32_t) { current_board->ics.timer_expired(0); }
void on_ics_timer1(void*, int32_t) { current_board->ics.timer_expired(1); }
void on_audio_timer(void*, int32_t) { current_board->on_audio_timer(); }

uint8_t pgm_board::sound_io_read(uint16_t port) {
    if ((port & 0xFFFC) == ICS_PORTS) return ics.port_read(port & 3);
    // Latches are chosen by the high byte alone, so 0x8203 reads latch1; any other port reads 0.
    switch (port >> 8) {
    case PORT_LATCH3: return latch3;
    case PORT_LATCH1: return latch1;
    case PORT_LATCH2: return latch2;
    default: return 0;
    }
}

void pgm_board::sound_io_write(uint16_t port, uint8_t data) {
    if ((port & 0xFFFC) == ICS_PORTS) {
        ics.port_write(port & 3, data);
        return;
    }
    switch (port >> 8) {
    // The byte is stored by the scheduler at a synchronised point, not at once, and its id lets a
    // pending write be found again from a state.
    case PORT_LATCH3: sched.sync_call(latch3_sync_write, this, data, PGM_SYNC_LATCH3); return;
    case PORT_LATCH1: sched.sync_call(latch1_sync_write, this, data, PGM_SYNC_LATCH1); return;
    case PORT_LATCH2: sched.sync_call(latch2_sync_write, this, data, PGM_SYNC_LATCH2); return;
    default: return;
    }
}

// Renders every sample that has begun by now and appends the mono sum of
// both channels to audio_out.
void pgm_board::update_audio() {
    const emu_time now = sched.now();
    const int64_t pos_attos = int64_t(stream_pos.samples) * attos_per_sample;
    if (now.seconds < stream_pos.seconds || (now.seconds == stream_pos.seconds && now.attoseconds <= pos_attos))
        return;
    // Rounded up, t is the count of this second's samples that have begun: now.attoseconds 2500
    // with a period of 1000 gives 3, for samples 0, 1 and 2.
    const int64_t t = (now.attoseconds + attos_per_sample - 1) / attos_per_sample;
    if (now.seconds == stream_pos.seconds && int64_t(stream_pos.samples) >= t) return;

    const pgm_stream_pos old = stream_pos;
    // Near the end of a second t can reach the rate, so the position rolls over: t 48000 at 48000
    // Hz becomes sample 0 of the next second.
    if (t >= int64_t(audio_rate)) {
        stream_pos.seconds = now.seconds + 1;
        stream_pos.samples = uint32_t(t - audio_rate);
    } else {
        stream_pos.seconds = now.seconds;
        stream_pos.samples = uint32_t(t);
    }
    // Samples between the two positions across a second boundary: from {5, 47990} to {6, 10} at
    // 48000 Hz gives 48000 + 10 - 47990 = 20.
    const int64_t count = int64_t(stream_pos.seconds - old.seconds) * audio_rate + int64_t(stream_pos.samples) -
                          int64_t(old.samples);
    samples_produced += uint64_t(count);
    const int32_t n = int32_t(count);
    if (n <= 0) return;

    std::vector<float> left(size_t(n), 0.0f), right(size_t(n), 0.0f);
    ics.update(left.data(), right.data(), n);
    audio_out.reserve(audio_out.size() + size_t(n));
    for (int32_t i = 0; i < n; i++) audio_out.push_back(left[size_t(i)] + right[size_t(i)]);
}

// A rate change that the ICS2115 reported takes effect here, after the
// samples due at the old rate; the stream position keeps its time.
void pgm_board::on_audio_timer() {
    update_audio();
    if (pending_rate == 0) return;
    if (pending_rate == audio_rate) {
        pending_rate = 0;
        return;
    }
    const int64_t per_sample = (ATTOSECONDS_PER_SECOND + pending_rate - 1) / pending_rate;
    // Keeps the position's time in the new units, rounding down: 24000 samples with the period
    // 20833333333334 become 22049 with 22675736961452, from 48000 Hz to 44100 Hz.
    stream_pos.samples = uint32_t(int64_t(stream_pos.samples) * attos_per_sample / per_sample);
    log_printf("ICS2115 output rate %u Hz -> %u Hz (sound is paced for %u Hz)", audio_rate, pending_rate,
               PGM_AUDIO_RATE);
    audio_rate = pending_rate;
    attos_per_sample = per_sample;
    pending_rate = 0;
}
