// Shared set-up for the ICS2115 tests: a chip on a synthetic sample ROM,
// driven through its ports the way the sound CPU drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ics2115/ics2115.h"

namespace ics_test {

constexpr uint32_t CHIP_CLOCK = 33868800;

// A voice set-up, written through the voice registers. Positions are the
// chip's 20.12 values; loop start and end keep only bits 8-31, the position
// bits 3-31, as the registers do.
struct voice_setup {
    uint8_t bank = 0;
    uint32_t position = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0x7F000000;
    uint16_t frequency = 0x400;  // one byte a sample
    uint16_t volume = 0xF090;    // volume index 0xF09: level 16384 through pan 0's left side
    uint8_t pan = 0;
    uint8_t wave_conf = ICS_WAVE_8BIT;
    uint8_t volume_ctl = ICS_VOL_DONE;
    uint8_t increment = 0;
    uint8_t volume_start = 0;
    uint8_t volume_end = 0;
};

struct chip_rig {
    std::vector<uint8_t> rom;
    ics2115_chip chip;
    std::vector<int> irq_calls;
    std::vector<uint32_t> rates;

    explicit chip_rig(size_t rom_size = 0x10000, sched_timer* t0 = nullptr, sched_timer* t1 = nullptr)
        : rom(rom_size, 0) {
        chip.owner = this;
        chip.irq_callback = [](void* owner, int state) { static_cast<chip_rig*>(owner)->irq_calls.push_back(state); };
        chip.rate_callback = [](void* owner, uint32_t rate) { static_cast<chip_rig*>(owner)->rates.push_back(rate); };
        chip.start(CHIP_CLOCK, rom.data(), uint32_t(rom.size()), t0, t1);
        chip.reset();
        irq_calls.clear();
        rates.clear();
    }
    chip_rig(const chip_rig&) = delete;

    void put8(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom.at(address++) = b;
    }
    void put16(uint32_t address, std::initializer_list<int16_t> samples) {
        for (int16_t s : samples) {
            rom.at(address++) = uint8_t(s);
            rom.at(address++) = uint8_t(uint16_t(s) >> 8);
        }
    }

    void select(uint8_t reg) { chip.port_write(1, reg); }
    void write_low(uint8_t reg, uint8_t value) {
        select(reg);
        chip.port_write(2, value);
    }
    void write_high(uint8_t reg, uint8_t value) {
        select(reg);
        chip.port_write(3, value);
    }
    // Low lane, then high lane.
    void write(uint8_t reg, uint16_t value) {
        write_low(reg, uint8_t(value));
        write_high(reg, uint8_t(value >> 8));
    }
    // One register read through port 2 and one through port 3 (two reads
    // with their side effects); only for registers without side effects.
    uint16_t read(uint8_t reg) {
        select(reg);
        uint8_t low = chip.port_read(2);
        uint8_t high = chip.port_read(3);
        return uint16_t(low | (high << 8));
    }
    uint8_t read_high(uint8_t reg) {
        select(reg);
        return chip.port_read(3);
    }
    uint8_t read_low(uint8_t reg) {
        select(reg);
        return chip.port_read(2);
    }
    uint32_t position() { return uint32_t(read(0x0A)) << 16 | read(0x0B); }

    void setup_voice(int voice, const voice_setup& s) {
        write_low(0x4F, uint8_t(voice));
        write_high(0x11, s.bank);
        write(0x02, uint16_t(s.loop_start >> 16));
        write_high(0x03, uint8_t(s.loop_start >> 8));
        write(0x04, uint16_t(s.loop_end >> 16));
        write_high(0x05, uint8_t(s.loop_end >> 8));
        write(0x0A, uint16_t(s.position >> 16));
        write(0x0B, uint16_t(s.position));
        write(0x01, s.frequency);
        write(0x09, s.volume);
        write_high(0x0C, s.pan);
        write_high(0x06, s.increment);
        write_low(0x07, s.volume_start);
        write_low(0x08, s.volume_end);
        write_high(0x0D, s.volume_ctl);
        write_high(0x00, s.wave_conf);
    }
    void key_on(int voice) {
        write_low(0x4F, uint8_t(voice));
        write_high(0x10, 0x00);
    }
    void play(int voice, const voice_setup& s) {
        setup_voice(voice, s);
        key_on(voice);
    }

    // Renders n samples; each output sample is a whole multiple of 2^-15, so
    // the results come back as those multiples.
    struct output {
        std::vector<int> left, right;
    };
    output render(int n) {
        std::vector<float> l(size_t(n) + 1, 99.0f), r(size_t(n) + 1, 99.0f);
        chip.update(l.data(), r.data(), n);
        EXPECT_EQ(l[size_t(n)], 99.0f) << "wrote past the buffer";
        output out;
        for (int i = 0; i < n; ++i) {
            float lv = l[size_t(i)] * 32768.0f, rv = r[size_t(i)] * 32768.0f;
            EXPECT_EQ(lv, float(int(lv))) << "sample " << i << " is not a multiple of 2^-15";
            out.left.push_back(int(lv));
            out.right.push_back(int(rv));
        }
        return out;
    }
};

inline std::vector<uint8_t> save_bytes(const ics2115_chip& chip) {
    state_writer w;
    chip.save(w);
    return w.data;
}

}  // namespace ics_test
