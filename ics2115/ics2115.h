// ICS2115 wavetable synthesiser.
//
// 32 voices play 8-bit, 16-bit or mu-law samples out of the sample ROM with a
// 20.12 fixed-point position, optional loops, a volume envelope, a short
// attack/release ramp and a pan position, mixed into left and right float
// buffers. Two interval timers run on scheduler timers that the owner creates,
// and one interrupt line is reported through a callback. The sound CPU reaches
// the chip through four byte-wide I/O ports.
//
// The chip keeps a plain, non-owning pointer to the sample ROM; the owner
// keeps the ROM alive and unchanged in size while the chip exists.
#pragma once

#include <cstdint>

#include "emu/scheduler.h"
#include "emu/state_stream.h"

// Wave configuration bits (register 0x00).
constexpr uint8_t ICS_WAVE_ULAW = 0x01;
constexpr uint8_t ICS_WAVE_STOP = 0x02;
constexpr uint8_t ICS_WAVE_8BIT = 0x04;
constexpr uint8_t ICS_WAVE_LOOP = 0x08;
constexpr uint8_t ICS_WAVE_BIDIR = 0x10;
constexpr uint8_t ICS_WAVE_IRQ_ENABLE = 0x20;
constexpr uint8_t ICS_WAVE_BACKWARDS = 0x40;
constexpr uint8_t ICS_WAVE_IRQ_PENDING = 0x80;

// Volume control bits (register 0x0D).
constexpr uint8_t ICS_VOL_DONE = 0x01;
constexpr uint8_t ICS_VOL_STOP = 0x02;
constexpr uint8_t ICS_VOL_LOOP = 0x08;
constexpr uint8_t ICS_VOL_BIDIR = 0x10;
constexpr uint8_t ICS_VOL_IRQ_ENABLE = 0x20;
constexpr uint8_t ICS_VOL_DOWN = 0x40;
constexpr uint8_t ICS_VOL_IRQ_PENDING = 0x80;

constexpr int ICS_VOICES = 32;
constexpr int ICS_RAMP_MAX = 64;

struct ics2115_voice {
    int32_t wave_left = 0;       // distance to the loop boundary ahead
    uint32_t position = 0;       // bits 12-31 byte address in the bank, 3-11 fraction
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint16_t frequency = 0;      // position advances by frequency * 4 a sample
    uint8_t control = 0;         // register 0x10
    uint8_t bank = 0;            // bits 0-3: address bits 20-23
    int32_t volume_left = 0;     // distance to the envelope boundary ahead
    uint32_t volume_step = 0;    // envelope increment a sample
    uint32_t volume_start = 0;
    uint32_t volume_end = 0;
    uint32_t volume = 0;         // envelope accumulator; bits 14-25 index the volume table
    uint16_t volume_reg = 0;     // last value of register 0x09
    uint8_t increment = 0;       // register 0x06: bits 0-5 step, 6-7 rate
    uint8_t pan = 0;             // 0 left only, 255 right only
    uint8_t volume_mode = 0;
    uint8_t wave_conf = 0;       // ICS_WAVE_* bits
    uint8_t volume_ctl = 0;      // ICS_VOL_* bits
    bool on = false;             // keyed on and not run off a non-looping sample
    int32_t ramp = 0;            // 0-64; the level is scaled by ramp / 64
    uint16_t regs[32] = {};      // last value written to voice registers 0x00-0x1F

    bool playing() const { return on && !(wave_conf & ICS_WAVE_STOP); }
};

struct ics2115_timer {
    uint8_t scale = 0;
    uint8_t preset = 0;
    sched_timer* timer = nullptr;  // the owner's timer; not owned
    uint64_t period = 0;           // chip clocks; 0 until first set
};

class ics2115_chip {
public:
    using irq_callback_fn = void (*)(void* owner, int state);
    using rate_callback_fn = void (*)(void* owner, uint32_t rate);

    void* owner = nullptr;
    irq_callback_fn irq_callback = nullptr;    // state 1: line on, 0: off
    rate_callback_fn rate_callback = nullptr;  // output rate in Hz
    uint32_t clock = 0;
    const uint8_t* rom = nullptr;
    uint32_t rom_length = 0;  // reads at or beyond it give 0

    int16_t ulaw_table[256] = {};
    uint16_t volume_table[4096] = {};
    int16_t pan_table[256] = {};

    ics2115_voice voices[ICS_VOICES];
    ics2115_timer timers[2];

    uint8_t active_voices = 0;  // voices 0 to this one are rendered
    uint8_t voice_select = 0;
    uint8_t reg_select = 0;
    uint8_t irq_enable = 0;     // bit 0 timer 0, bit 1 timer 1
    uint8_t irq_pending = 0;
    uint8_t irq_on = 0;         // the line state last reported
    uint16_t global_regs[64] = {};  // last value written to registers 0x40-0x7F
    uint8_t voice_mode = 0;     // register 0x12: 0 mixes every voice, else only playing ones

    void start(uint32_t chip_clock, const uint8_t* sample_rom, uint32_t sample_rom_length,
               sched_timer* timer0, sched_timer* timer1);
    void reset();

    uint8_t port_read(int port);
    void port_write(int port, uint8_t data);

    // Overwrites n samples of both buffers with the mix of voices 0 to
    // active_voices.
    void update(float* left, float* right, int n);

    // Called by the owner when timer t (0 or 1) fires.
    void timer_expired(int t);

    void save(state_writer& w) const;
    void load(state_reader& r);

private:
    uint16_t read_reg();
    void write_reg(uint16_t data, uint16_t mask);
    bool render_voice(ics2115_voice& v, int16_t* left, int16_t* right, int n);
    int wave_run_length(const ics2115_voice& v, int n) const;
    template <int Format, bool Enveloped>
    bool render_run(ics2115_voice& v, int16_t* left, int16_t* right, int n);
    void mix_one(int16_t& left, int16_t& right, const ics2115_voice& v, int32_t s) const;
    int32_t fetch_sample(const ics2115_voice& v) const;
    bool osc_step(ics2115_voice& v);
    bool volume_step(ics2115_voice& v);
    static bool volume_boundary(ics2115_voice& v);
    static void ramp_step(ics2115_voice& v);
    int32_t level(uint32_t volume, int pan_index, int32_t ramp) const;
    uint8_t rom_byte(uint32_t address) const { return address < rom_length ? rom[address] : 0; }
    void update_irq();
    void set_timer_period(int t);
    void report_rate();
};
