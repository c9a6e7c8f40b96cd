// ICS2115 wavetable chip: voices, envelopes, timers, interrupt line, ports and state.
#include "ics2115/ics2115.h"

#include "ics2115/ics2115_mix.h"

#include <algorithm>
#include <cstring>

namespace {

// Envelope step shift for the two rate bits of the increment register.
constexpr uint8_t VOLUME_RATE_SHIFT[4] = {9, 2, 10, 10};

// Below this many samples a run is rendered one sample at a time; the
// single-sample path is also what a one-sample update always takes.
constexpr int MIN_FAST_RUN = 8;

// update() mixes into integer accumulators this many samples at a time.
constexpr int MIX_BLOCK = 256;

// A fast run gathers this many sample pairs before mixing them.
constexpr int GATHER_CHUNK = 64;

// Sample formats of the fast run.
constexpr int FORMAT_16BIT = 0;
// These select render_run's template instance; render_voice tests mu-law before 8-bit, as
// fetch_sample does.
constexpr int FORMAT_8BIT = 1;
constexpr int FORMAT_ULAW = 2;

constexpr uint32_t BANK_MASK = 0xFFFFF;  // byte addresses wrap inside a 1 MB bank

}  // namespace

// --- set-up -----------------------------------------------------------------

void ics2115_chip::start(uint32_t chip_clock, const uint8_t* sample_rom, uint32_t sample_rom_length,
                         sched_timer* timer0, sched_timer* timer1) {
    // The timer objects are kept for set_timer_period and reset to arm. A null ROM counts as
    // length 0, so wave_run_length never picks the fast path that reads rom directly.
    clock = chip_clock;
    rom = sample_rom;
    rom_length = sample_rom ? sample_rom_length : 0;
    for (ics2115_voice& v : voices) v = ics2115_voice{};
    timers[0] = ics2115_timer{};
    timers[1] = ics2115_timer{};
    timers[0].timer = timer0;
    timers[1].timer = timer1;
    active_voices = voice_select = reg_select = 0;
    irq_enable = irq_pending = irq_on = 0;
    std::memset(global_regs, 0, sizeof global_regs);
    voice_mode = 0;

    // Mu-law: 3-bit exponent and 4-bit mantissa, stored inverted.
    for (int i = 0; i < 256; ++i) {
        // The bits are inverted, so the exponent comes from bits 4-6 and the mantissa from bits
        // 0-3: 0x00 gives e 7 and m 15, so 15360 + 16764... exactly 15<<10 plus 132*127, that is
        // 32124; 0x80 gives -32124, and 0xFF gives 0.
        int e = (~i >> 4) & 7;
        int m = ~i & 15;
        int16_t magnitude = int16_t((m << (e + 3)) + ((132 << e) - 132));
        ulaw_table[i] = i < 0x80 ? magnitude : int16_t(-magnitude);
    }
    // Volume: 8-bit mantissa with an implied leading one, 4-bit exponent.
    for (int i = 0; i < 4096; ++i) {
        // Bits 8-11 give the exponent, bits 0-7 the mantissa: 0xFFF gives 0x1FF<<6 = 32704, 0x800
        // gives 16384>>7 = 128, and 0 gives 0.
        volume_table[i] = uint16_t(((0x100 | (i & 0xFF)) << 6) >> (15 - (i >> 8)));
    }
    // Pan: attenuation in volume-table steps, about 6 dB an octave.
    pan_table[0] = 4095;
    for (int i = 1; i < 256; ++i) {
        int log2 = 0;
        while ((i >> (log2 + 1)) != 0) ++log2;
        // The attenuation falls by one for each doubling of the index: 1 gives 16, 2 and 3 give
        // 15, and 128 to 255 give 9.
        pan_table[i] = int16_t(16 - log2);
    }
}

// All 32 voices are mixed after reset, so report_rate announces clock/1024.
void ics2115_chip::reset() {
    irq_enable = 0;
    irq_pending = 0;
    active_voices = 31;
    report_rate();
    voice_select = 0;
    reg_select = 0;
    voice_mode = 0;
    irq_on = 0;
    for (ics2115_voice& v : voices) v = ics2115_voice{};
    for (ics2115_timer& t : timers) {
        // The timers stay disarmed until a preset or scale write sets a period. A period of 0 is
        // never computed (the least is 16 cycles), so the next write always rearms.
        if (t.timer) t.timer->arm(emu_time_never, 0, emu_time_never);
        t.scale = 0;
        t.preset = 0;
        t.period = 0;
    }
    for (ics2115_voice& v : voices) {
        v.wave_conf = ICS_WAVE_STOP;
        v.volume_ctl = ICS_VOL_DONE;
        // Pan 0x7F gives the left side index 128 and the right side index 127.
        v.pan = 0x7F;
    }
}

void ics2115_chip::report_rate() {
    // The output rate is the clock over 32 cycles per mixed voice; with 32 voices that is
    // clock/1024.
    if (rate_callback) rate_callback(owner, clock / ((uint32_t(active_voices) + 1) * 32));
}

// --- ports and registers ----------------------------------------------------

uint8_t ics2115_chip::port_read(int port) {
    // Only the low two bits of the port count: 0 is status, 1 the register index, 2 and 3 the low
    // and high bytes of the selected register.
    switch (port & 3) {
    case 0: {
        // Status reads 0 while the line is low. Otherwise bit 7 is set, bit 0 marks an enabled
        // pending timer, and bit 1 marks an active voice with a wave interrupt pending.
        if (!irq_on) return 0;
        uint8_t status = 0x80;
        if (irq_enable && (irq_pending & 3)) status |= 1;
        for (int i = 0; i <= active_voices; ++i) {
            if (voices[i].wave_conf & ICS_WAVE_IRQ_PENDING) {
                status |= 2;
                break;
            }
        }
        return status;
    }
    case 1:
        return reg_select;
    case 2:
        return uint8_t(read_reg());
    default:
        return uint8_t(read_reg() >> 8);
    }
}

void ics2115_chip::port_write(int port, uint8_t data) {
    switch (port & 3) {
    case 0:
        break;
    case 1:
        reg_select = data;
        break;
    case 2:
        // Each data port writes one byte lane, so a 16-bit value takes two writes, and the side
        // effects of a lane happen on its own write.
        write_reg(data, 0x00FF);
        break;
    default:
        write_reg(uint16_t(data << 8), 0xFF00);
        break;
    }
}

uint16_t ics2115_chip::read_reg() {
    // Masking keeps the index inside the 32 voices whatever voice_select holds.
    ics2115_voice& v = voices[voice_select & 0x1F];
    switch (reg_select) {
    case 0x00: return uint16_t(v.wave_conf << 8);
    case 0x01: return v.frequency;
    case 0x02: return uint16_t(v.loop_start >> 16);
    case 0x03: return uint16_t(v.loop_start & 0xFF00);
    case 0x04: return uint16_t(v.loop_end >> 16);
    case 0x05: return uint16_t(v.loop_end & 0xFF00);
    case 0x06: return v.increment;
    case 0x07: return uint16_t(v.volume_start >> 18);
    case 0x08: return uint16_t(v.volume_end >> 18);
    case 0x09: return uint16_t(v.volume >> 10);
    case 0x0A: return uint16_t(v.position >> 16);
    // The position's low three bits never read back; writes to 0x0B also keep them clear.
    case 0x0B: return uint16_t(v.position & 0xFFF8);
    case 0x0C: return uint16_t(v.pan << 8);
    case 0x0D:
        if (voice_mode) return 0x0100;
        return (v.volume_ctl & ICS_VOL_IRQ_ENABLE) ? 0x8100 : 0x0100;
    case 0x0E: return active_voices;
    // Reports the lowest active voice with 0x80 set in either control, as its number with 0xE0.
    // The top bit is cleared for a pending wave interrupt and bit 6 for a pending volume one:
    // voice 3 with only a wave interrupt reads 0x6300. Reading acknowledges both. 0xFF00 means
    // none.
    case 0x0F: {
        for (int i = 0; i <= active_voices; ++i) {
            ics2115_voice& src = voices[i];
            if (!((src.wave_conf | src.volume_ctl) & 0x80)) continue;
            uint8_t value = uint8_t(i | 0xE0);
            if (src.wave_conf & ICS_WAVE_IRQ_PENDING) value &= 0x7F;
            if (src.volume_ctl & ICS_VOL_IRQ_PENDING) value &= 0xBF;
            update_irq();
            src.wave_conf &= uint8_t(~ICS_WAVE_IRQ_PENDING);
            src.volume_ctl &= uint8_t(~ICS_VOL_IRQ_PENDING);
            return uint16_t(value << 8);
        }
        return 0xFF00;
    }
    case 0x10: return uint16_t(v.control << 8);
    case 0x11: return uint16_t(v.bank << 8);
    case 0x40:
    case 0x41: {
        int t = reg_select & 1;
        // Reading a timer's preset acknowledges that timer's interrupt.
        irq_pending &= uint8_t(~(1 << t));
        update_irq();
        return timers[t].preset;
    }
    case 0x43: return irq_pending & 3;
    case 0x4A: return irq_pending;
    case 0x4B: return 0x80;
    case 0x4C: return 0x01;
    default: return 0;
    }
}

void ics2115_chip::write_reg(uint16_t data, uint16_t mask) {
    const uint8_t reg = reg_select;
    ics2115_voice& v = voices[voice_select & 0x1F];
    if (reg < 0x20) {
        // Raw copies are merged under the lane mask and carried by save and load; the switch below
        // decodes the same write into the working fields.
        v.regs[reg] = uint16_t((v.regs[reg] & ~mask) | (data & mask));
    } else if (reg >= 0x40 && reg < 0x80) {
        uint16_t& copy = global_regs[reg - 0x40];
        copy = uint16_t((copy & ~mask) | (data & mask));
    }

    const bool high_lane = (mask & 0xFF00) != 0;
    const bool low_lane = (mask & 0x00FF) != 0;
    const uint8_t high = uint8_t(data >> 8);
    const uint8_t low = uint8_t(data);

    switch (reg) {
    case 0x00:
        // Bit 7 keeps its old value; a write changes bits 0-6 only. Register 0x0D's high byte does
        // the same for volume_ctl.
        if (high_lane) v.wave_conf = uint8_t((v.wave_conf & 0x80) | (high & 0x7F));
        break;
    case 0x01:
        // The frequency's lowest bit is always cleared.
        if (high_lane) v.frequency = uint16_t(((v.frequency & 0x00FF) | (high << 8)) & 0xFFFE);
        if (low_lane) v.frequency = uint16_t((v.frequency & 0xFF00) | (low & 0xFE));
        break;
    case 0x02:
        // Registers 0x02 and 0x03 fill bits 16-31 and 8-15 of the loop start; no write reaches
        // bits 0-7. The loop end works the same way.
        if (high_lane) v.loop_start = (v.loop_start & 0x00FFFFFF) | (uint32_t(high) << 24);
        if (low_lane) v.loop_start = (v.loop_start & 0xFF00FFFF) | (uint32_t(low) << 16);
        break;
    case 0x03:
        if (high_lane) v.loop_start = (v.loop_start & 0xFFFF00FF) | (uint32_t(high) << 8);
        break;
    case 0x04:
        if (high_lane) v.loop_end = (v.loop_end & 0x00FFFFFF) | (uint32_t(high) << 24);
        if (low_lane) v.loop_end = (v.loop_end & 0xFF00FFFF) | (uint32_t(low) << 16);
        break;
    case 0x05:
        if (high_lane) v.loop_end = (v.loop_end & 0xFFFF00FF) | (uint32_t(high) << 8);
        break;
    case 0x06:
        // The low six bits are the envelope's rate and the top two choose its shift (see
        // render_voice).
        if (high_lane) v.increment = high;
        break;
    case 0x07:
        // The 8-bit bounds sit at bit 18 so that they compare with volume, which register 0x09
        // sets as a 16-bit value shifted left by 10.
        if (low_lane) v.volume_start = uint32_t(low) << 18;
        break;
    case 0x08:
        if (low_lane) v.volume_end = uint32_t(low) << 18;
        break;
    case 0x09:
        if (high_lane) v.volume_reg = uint16_t((v.volume_reg & 0x00FF) | (high << 8));
        if (low_lane) v.volume_reg = uint16_t((v.volume_reg & 0xFF00) | low);
        // Volume is reloaded from the whole copy on either lane's write, so a low-byte write also
        // brings in the high byte already there.
        v.volume = uint32_t(v.volume_reg) << 10;
        break;
    case 0x0A:
        if (high_lane) v.position = (v.position & 0x00FFFFFF) | (uint32_t(high) << 24);
        if (low_lane) v.position = (v.position & 0xFF00FFFF) | (uint32_t(low) << 16);
        break;
    case 0x0B:
        if (high_lane) v.position = (v.position & 0xFFFF00FF) | (uint32_t(high) << 8);
        if (low_lane) v.position = (v.position & 0xFFFFFF00) | (low & 0xF8);
        break;
    case 0x0C:
        if (high_lane) v.pan = high;
        break;
    case 0x0D:
        if (high_lane) v.volume_ctl = uint8_t((v.volume_ctl & 0x80) | (high & 0x7F));
        break;
    case 0x0E:
        if (high_lane) {
            active_voices = high & 0x1F;
            report_rate();
        }
        break;
    case 0x10:
        if (high_lane) {
            v.control = high;
            // Only a control of exactly 0 starts the voice, at full ramp; 0x0F with voice_mode 0
            // stops both the oscillator and the envelope.
            v.on = high == 0;
            if (high == 0x0F && voice_mode == 0) {
                v.wave_conf |= ICS_WAVE_STOP;
                v.volume_ctl |= ICS_VOL_STOP;
            }
            if (high == 0) v.ramp = ICS_RAMP_MAX;
        }
        break;
    case 0x11:
        if (high_lane) v.bank = high;
        break;
    case 0x12:
        if (high_lane) voice_mode = high;
        break;
    case 0x40:
    case 0x41:
        if (low_lane) {
            // Registers 0x40 and 0x41 hold the presets and 0x42 and 0x43 the scales; reg & 1 picks
            // the timer.
            timers[reg & 1].preset = low;
            set_timer_period(reg & 1);
        }
        break;
    case 0x42:
    case 0x43:
        if (low_lane) {
            timers[reg & 1].scale = low;
            set_timer_period(reg & 1);
        }
        break;
    case 0x4A:
        if (low_lane) {
            irq_enable = low;
            update_irq();
        }
        break;
    case 0x4F:
        // The index wraps at the active count: with 32 voices, 0x25 selects voice 5.
        if (low_lane) voice_select = uint8_t(low % (active_voices + 1));
        break;
    default:
        break;
    }
}

// --- timers and the interrupt line -------------------------------------------

void ics2115_chip::set_timer_period(int t) {
    ics2115_timer& timer = timers[t];
    // Period in chip cycles: (scale bits 0-4 + 1) * (preset + 1), shifted by scale bits 5-7 plus
    // 4. Scale 0x21 with preset 9 gives 2 * 10 << 5 = 640.
    uint64_t period = uint64_t((timer.scale & 0x1F) + 1) * (uint64_t(timer.preset) + 1)
                      << ((timer.scale >> 5) + 4);
    // An unchanged period leaves a running timer alone rather than restarting it.
    if (period == timer.period) return;
    timer.period = period;
    emu_time interval = time_of_cycles(period, clock);
    if (timer.timer) timer.timer->arm(interval, 0, interval);
}

void ics2115_chip::timer_expired(int t) {
    uint8_t bit = uint8_t(1 << (t & 1));
    // An expiry while the bit is still pending changes nothing, so a timer raises its interrupt
    // once for each acknowledge.
    if (irq_pending & bit) return;
    irq_pending |= bit;
    update_irq();
}

void ics2115_chip::update_irq() {
    bool line = (irq_enable & irq_pending) != 0;
    for (int i = 0; i < ICS_VOICES && !line; ++i) {
        line = (voices[i].wave_conf & ICS_WAVE_IRQ_PENDING) && (voices[i].volume_ctl & ICS_VOL_IRQ_PENDING);
    }
    // The callback hears every recompute, even when the line keeps its level.
    irq_on = line ? 1 : 0;
    if (irq_callback) irq_callback(owner, irq_on);
}

// --- voices ------------------------------------------------------------------

int32_t ics2115_chip::level(uint32_t volume, int pan_index, int32_t ramp) const {
    // Volume bits 14-25 give a 12-bit log level, and the pan's attenuation is taken from it. A
    // result of 0 or less is silence. Otherwise the table value is scaled by ramp/64: volume>>14
    // of 0xFFF at pan index 255 gives index 4086 and 32128 at full ramp.
    int16_t d = int16_t(int((volume >> 14) & 0xFFF) - pan_table[pan_index]);
    return d > 0 ? (int32_t(volume_table[d]) * ramp) >> 6 : 0;
}

void ics2115_chip::mix_one(int16_t& left, int16_t& right, const ics2115_voice& v, int32_t s) const {
    // At most 32704 * 32767 >> 20, about 1021 per voice, so 32 voices still fit the 16-bit
    // accumulators.
    left = int16_t(left + ((level(v.volume, 255 - v.pan, v.ramp) * s) >> 20));
    right = int16_t(right + ((level(v.volume, v.pan, v.ramp) * s) >> 20));
}

int32_t ics2115_chip::fetch_sample(const ics2115_voice& v) const {
    // The bank's low four bits choose a 1 MB region. Position bits 12 and up are the byte address
    // and bits 3-11 the interpolation fraction out of 512.
    const uint32_t b = uint32_t(v.bank & 0xF) << 20;
    const uint32_t c = v.position >> 12;
    const uint32_t c1 = (c + 1) & BANK_MASK;
    int32_t s1, s2;
    if (v.wave_conf & ICS_WAVE_ULAW) {
        s1 = ulaw_table[rom_byte(b + c)];
        s2 = ulaw_table[rom_byte(b | c1)];
    } else if (v.wave_conf & ICS_WAVE_8BIT) {
        s1 = int16_t(rom_byte(b + c) << 8);
        s2 = int16_t(rom_byte(b | c1) << 8);
    } else {
        // A looping voice whose next step wraps interpolates towards the
        // sample at the loop start.
        uint32_t next;
        if ((v.wave_conf & (ICS_WAVE_LOOP | ICS_WAVE_BIDIR)) == ICS_WAVE_LOOP && v.on &&
            v.wave_left < int32_t(v.frequency) * 4) {
            next = (v.loop_start >> 12) & BANK_MASK;
        } else {
            next = (c + 2) & BANK_MASK;
        }
        s1 = int16_t(rom_byte(b + c) | (rom_byte(b | c1) << 8));
        s2 = int16_t(rom_byte(b | next) | (rom_byte(b | ((next + 1) & BANK_MASK)) << 8));
    }
    const int32_t f = int32_t((v.position >> 3) & 0x1FF);
    // Linear interpolation: s1 1000, s2 2000 and f 256 give (512000 + 256000) >> 9 = 1500.
    return (s1 * 512 + (s2 - s1) * f) >> 9;
}

bool ics2115_chip::osc_step(ics2115_voice& v) {
    if (v.wave_conf & ICS_WAVE_STOP) return false;
    // A frequency of 0x400 advances one byte a sample (0x1000 in position units).
    const uint32_t step = uint32_t(v.frequency) * 4;
    if (!(v.wave_conf & ICS_WAVE_BACKWARDS)) {
        v.position += step;
        v.wave_left = int32_t(v.loop_end - v.position);
    } else {
        v.position -= step;
        v.wave_left = int32_t(v.position - v.loop_start);
    }
    // A positive distance means the boundary is still ahead. At the boundary, an enabled interrupt
    // is raised and the position is left past it.
    if (v.wave_left > 0) return false;
    if (v.wave_conf & ICS_WAVE_IRQ_ENABLE) {
        v.wave_conf |= ICS_WAVE_IRQ_PENDING;
        return true;
    }
    if (!(v.wave_conf & ICS_WAVE_LOOP)) {
        v.on = false;
        v.wave_conf |= ICS_WAVE_STOP;
        v.position = (v.wave_conf & ICS_WAVE_BACKWARDS) ? v.loop_start : v.loop_end;
        return false;
    }
    if (v.wave_conf & ICS_WAVE_BIDIR) v.wave_conf ^= ICS_WAVE_BACKWARDS;
    if (!(v.wave_conf & ICS_WAVE_BACKWARDS)) {
        // The overshoot carries past the loop start: start 0x1000, end 0x5000 and position 0x5300
        // give wave_left -0x300 and a new position of 0x1300. Backwards, it is taken from the loop
        // end.
        v.position = v.loop_start - uint32_t(v.wave_left);
        v.wave_left = int32_t(v.loop_end - v.position);
    } else {
        v.position = v.loop_end + uint32_t(v.wave_left);
        v.wave_left = int32_t(v.position - v.loop_start);
    }
    return false;
}

inline bool ics2115_chip::volume_step(ics2115_voice& v) {
    // A done or stopped envelope holds its volume.
    if (v.volume_ctl & (ICS_VOL_DONE | ICS_VOL_STOP)) return false;
    if (!(v.volume_ctl & ICS_VOL_DOWN)) {
        v.volume += v.volume_step;
        v.volume_left = int32_t(v.volume_end - v.volume);
    } else {
        v.volume -= v.volume_step;
        v.volume_left = int32_t(v.volume - v.volume_start);
    }
    return v.volume_left > 0 ? false : volume_boundary(v);
}

// The envelope has reached or passed its boundary.
bool ics2115_chip::volume_boundary(ics2115_voice& v) {
    if (v.volume_ctl & ICS_VOL_IRQ_ENABLE) {
        v.volume_ctl |= ICS_VOL_IRQ_PENDING;
        return true;
    }
    if (v.wave_conf & ICS_WAVE_8BIT) return false;
    const uint32_t inc = v.increment;
    if (!(v.volume_ctl & ICS_VOL_LOOP)) {
        // Without a loop, the envelope stops where it overshot.
        v.volume_ctl |= ICS_VOL_DONE;
    } else if (v.volume_ctl & ICS_VOL_BIDIR) {
        if (!(v.volume_ctl & ICS_VOL_DOWN)) {
            // The overshoot and the increment reflect off the bound: end 1000, volume 1010 and
            // increment 5 give 985.
            v.volume = 2 * v.volume_end - (v.volume + inc);
        } else {
            v.volume = 2 * v.volume_start + inc - v.volume;
        }
    } else {
        if (!(v.volume_ctl & ICS_VOL_DOWN)) {
            // The overshoot and the increment carry on from the other bound: start 200, end 1000,
            // volume 1010 and increment 5 give 215.
            v.volume = v.volume_start + (v.volume - v.volume_end) + inc;
        } else {
            v.volume = v.volume_end + (v.volume - v.volume_start) - inc;
        }
    }
    return false;
}

void ics2115_chip::ramp_step(ics2115_voice& v) {
    if (v.playing()) {
        // The ramp climbs one step per sample up to ICS_RAMP_MAX while the voice plays, and falls
        // one step per sample once it stops, so starts and stops fade.
        v.ramp = std::min(v.ramp, ICS_RAMP_MAX - 1) + 1;
    } else if (v.ramp > 0) {
        v.ramp -= 1;
    }
}

// How many samples from now a playing voice at full ramp can render with no
// wave boundary in them: no loop boundary is reached, the 16-bit
// interpolation partner is the next sample, and every byte read lies inside
// both the ROM and the bank without wrapping. 0 when the next sample needs the
// single-sample path.
int ics2115_chip::wave_run_length(const ics2115_voice& v, int n) const {
    // render_run mixes at a fixed full ramp, so a ramping voice takes the single-sample path.
    if (v.ramp != ICS_RAMP_MAX) return 0;
    const uint32_t step = uint32_t(v.frequency) * 4;
    // This is fetch_sample's case for a partner at the loop start, which the run's straight reads
    // cannot follow.
    if ((v.wave_conf & (ICS_WAVE_LOOP | ICS_WAVE_BIDIR)) == ICS_WAVE_LOOP && v.on &&
        v.wave_left < int32_t(step)) {
        return 0;
    }
    int64_t k = n;

    // Every step of the run must leave the loop boundary ahead.
    const bool backwards = (v.wave_conf & ICS_WAVE_BACKWARDS) != 0;
    const int32_t ahead = backwards ? int32_t(v.position - v.loop_start) : int32_t(v.loop_end - v.position);
    if (ahead <= 0) return 0;
    // (ahead - 1) / step steps keep the distance positive: ahead 0x5000 with step 0x1000 allows 4,
    // leaving 0x1000. A frequency of 0 never moves, so only n limits it.
    if (step) k = std::min<int64_t>(k, (int64_t(ahead) - 1) / step);

    // Each sample reads up to four bytes from its byte address.
    const uint64_t b = uint64_t(v.bank & 0xF) << 20;
    const uint64_t limit = std::min<uint64_t>(rom_length, b + BANK_MASK + 1);
    if (limit < b + 4) return 0;
    // This is the highest position whose four bytes stay below the limit, with its fraction bits
    // all set.
    const uint64_t last_position = ((limit - b - 4) << 12) | 0xFFF;
    if (v.position > last_position) return 0;
    if (step) {
        const uint64_t room = backwards ? v.position : last_position - v.position;
        // The first sample reads at the current position, and room/step further steps stay inside;
        // backwards, room keeps the position from going below 0.
        k = std::min<int64_t>(k, int64_t(room / step) + 1);
    }
    return int(k);
}

// n samples of a playing voice at full ramp where wave_run_length allows
// them. The envelope, when it moves, steps sample by sample as usual; true
// when it raised an interrupt.
template <int Format, bool Enveloped>
bool ics2115_chip::render_run(ics2115_voice& v, int16_t* left, int16_t* right, int n) {
    const bool backwards = (v.wave_conf & ICS_WAVE_BACKWARDS) != 0;
    // Backwards, the step is the two's complement of the distance, so pos += step moves down.
    const uint32_t step = backwards ? 0u - uint32_t(v.frequency) * 4 : uint32_t(v.frequency) * 4;
    const int pan_l = pan_table[255 - v.pan];
    const int pan_r = pan_table[v.pan];
    const int32_t ll = level(v.volume, 255 - v.pan, ICS_RAMP_MAX);
    const int32_t rl = level(v.volume, v.pan, ICS_RAMP_MAX);
    uint32_t pos = v.position;
    bool irq = false;
    // Without an envelope and with both sides silent, only the position moves.
    if (!Enveloped && ll == 0 && rl == 0) {
        pos += step * uint32_t(n);
    } else {
        const uint8_t* base = rom + (uint32_t(v.bank & 0xF) << 20);
        uint32_t pairs[GATHER_CHUNK];
        uint16_t frac[GATHER_CHUNK];
        int16_t left_levels[Enveloped ? GATHER_CHUNK : 1];
        int16_t right_levels[Enveloped ? GATHER_CHUNK : 1];
        for (int done = 0; done < n; done += GATHER_CHUNK) {
            const int m = std::min(GATHER_CHUNK, n - done);
            for (int j = 0; j < m; ++j) {
                if (Enveloped) {
                    // Levels are taken before each envelope step, as mix_one comes before
                    // volume_step on the single path. At full ramp a level is just the table
                    // value.
                    const int va = int((v.volume >> 14) & 0xFFF);
                    left_levels[j] = int16_t(va > pan_l ? volume_table[va - pan_l] : 0);
                    right_levels[j] = int16_t(va > pan_r ? volume_table[va - pan_r] : 0);
                    if (volume_step(v)) irq = true;
                }
                // For 16-bit samples the four bytes hold the sample at the address and its partner
                // two bytes on. The 8-bit and mu-law formats pack their two samples as the high
                // and low halves.
                const uint8_t* p = base + (pos >> 12);
                if (Format == FORMAT_ULAW) {
                    pairs[j] = uint16_t(ulaw_table[p[0]]) | uint32_t(uint16_t(ulaw_table[p[1]])) << 16;
                } else if (Format == FORMAT_8BIT) {
                    pairs[j] = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 24;
                } else {
                    pairs[j] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                }
                frac[j] = uint16_t((pos >> 3) & 0x1FF);
                pos += step;
            }
            if (Enveloped) {
                ics2115_mix_levels(pairs, frac, left_levels, right_levels, m, left + done, right + done);
            } else {
                ics2115_mix(pairs, frac, m, ll, rl, left + done, right + done);
            }
        }
    }
    v.position = pos;
    // The run never reaches the boundary, so the distance is computed once at its end.
    v.wave_left = backwards ? int32_t(pos - v.loop_start) : int32_t(v.loop_end - pos);
    return irq;
}

// Renders n samples of one voice into the accumulators; true when the voice
// raised an interrupt.
bool ics2115_chip::render_voice(ics2115_voice& v, int16_t* left, int16_t* right, int n) {
    // Increment 0x45 has rate bits 1, shift 2, so a step of 5 << 2 = 20.
    v.volume_step = uint32_t(v.increment & 0x3F) << VOLUME_RATE_SHIFT[v.increment >> 6];
    bool irq = false;
    int i = 0;
    while (i < n) {
        if (!v.playing()) {
            // Position and volume stay put; the last sample fades through the
            // ramp, and once the ramp is 0 nothing changes any more.
            if (v.ramp <= 0) break;
            // The position is frozen, so one sample serves the whole fade; it is heard only with
            // voice_mode 0.
            const int32_t s = fetch_sample(v);
            for (; i < n && v.ramp > 0; ++i) {
                if (voice_mode == 0) {
                    mix_one(left[i], right[i], v, s);
                }
                v.ramp -= 1;
            }
            break;
        }

        const int k = wave_run_length(v, n - i);
        // Shorter runs are not worth the set-up; those samples take the single-sample path.
        if (k >= MIN_FAST_RUN) {
            const bool enveloped = !(v.volume_ctl & (ICS_VOL_DONE | ICS_VOL_STOP));
            bool raised;
            if (v.wave_conf & ICS_WAVE_ULAW) {
                raised = enveloped ? render_run<FORMAT_ULAW, true>(v, left + i, right + i, k)
                                   : render_run<FORMAT_ULAW, false>(v, left + i, right + i, k);
            } else if (v.wave_conf & ICS_WAVE_8BIT) {
                raised = enveloped ? render_run<FORMAT_8BIT, true>(v, left + i, right + i, k)
                                   : render_run<FORMAT_8BIT, false>(v, left + i, right + i, k);
            } else {
                raised = enveloped ? render_run<FORMAT_16BIT, true>(v, left + i, right + i, k)
                                   : render_run<FORMAT_16BIT, false>(v, left + i, right + i, k);
            }
            if (raised) irq = true;
            i += k;
            continue;
        }

        // The order is mix with the current state, then ramp, oscillator and envelope; render_run
        // keeps the same order for the envelope.
        const int32_t s = fetch_sample(v);
        mix_one(left[i], right[i], v, s);
        ramp_step(v);
        if (osc_step(v)) irq = true;
        if (volume_step(v)) irq = true;
        ++i;
    }
    return irq;
}

void ics2115_chip::update(float* left, float* right, int n) {
    if (n <= 0 || !left || !right) return;
    // Every voice adds a whole multiple of 2^-15 below 1/32 in size, so the
    // float sums are exact and may as well be formed in 16-bit integers.
    int16_t acc_l[MIX_BLOCK];
    int16_t acc_r[MIX_BLOCK];
    bool irq = false;
    for (int done = 0; done < n; done += MIX_BLOCK) {
        const int m = std::min(MIX_BLOCK, n - done);
        std::fill(acc_l, acc_l + m, int16_t(0));
        std::fill(acc_r, acc_r + m, int16_t(0));
        // Only voices 0 to active_voices are mixed; the rest keep their state untouched.
        for (int i = 0; i <= active_voices && i < ICS_VOICES; ++i) {
            if (render_voice(voices[i], acc_l, acc_r, m)) irq = true;
        }
        for (int j = 0; j < m; ++j) {
            // Dividing by 32768 maps the accumulators into [-1, 1).
            left[done + j] = float(acc_l[j]) / 32768.0f;
            right[done + j] = float(acc_r[j]) / 32768.0f;
        }
    }
    // The line is recomputed once, after all blocks, however many voices raised an interrupt.
    if (irq) update_irq();
}

// --- machine state -----------------------------------------------------------

namespace {

// Every field of the chip's block, in stream order.
constexpr auto state_fields = [](auto& c, const auto& v) {
    // A single list drives both save and load, so both walk the same order; changing it changes
    // the stream's layout.
    for (auto& t : c.timers) v(t.period), v(t.scale), v(t.preset);
    v(c.reg_select), v(c.voice_select), v(c.irq_enable), v(c.irq_pending), v(c.irq_on), v(c.active_voices);
    v(c.voice_mode);
    for (auto& r : c.global_regs) v(r);
    for (auto& voice : c.voices) {
        for (auto& r : voice.regs) v(r);
        v(voice.wave_conf), v(voice.on), v(voice.ramp), v(voice.volume_ctl), v(voice.wave_left), v(voice.position);
        v(voice.loop_start), v(voice.loop_end), v(voice.frequency), v(voice.control), v(voice.bank);
        v(voice.volume_left), v(voice.volume_step), v(voice.volume_start), v(voice.volume_end), v(voice.volume);
        v(voice.volume_reg), v(voice.increment), v(voice.pan), v(voice.volume_mode);
    }
};

}  // namespace

void ics2115_chip::save(state_writer& w) const { state_fields(*this, field_writer{w}); }

void ics2115_chip::load(state_reader& r) {
    state_fields(*this, field_reader{r});
    // The masks keep loaded indices inside the 32 voices, which both the register access and the
    // mixing loops index.
    active_voices &= 0x1F;
    voice_select &= 0x1F;
    // A ramp outside 0-64 never arises in play; keep a damaged state's
    // levels inside the range the mixer's arithmetic is built for.
    for (ics2115_voice& v : voices) v.ramp = std::clamp(v.ramp, 0, ICS_RAMP_MAX);
}
