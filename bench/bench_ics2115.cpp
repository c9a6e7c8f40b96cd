// Renders audio with all 32 voices of the ICS2115 playing and prints how many
// seconds of audio one second of host time produces.
//
// The voices mix the three sample formats, forward and bidirectional loops,
// running and fixed envelopes and spread pan positions over a pseudo-random
// 2 MB sample ROM, and the audio is asked for in blocks of 662 samples as the
// board does at its 0.02 s audio ticks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ics2115/ics2115.h"

namespace {

constexpr uint32_t CHIP_CLOCK = 33868800;

void write_reg(ics2115_chip& chip, uint8_t reg, uint16_t value) {
    chip.port_write(1, reg);
    chip.port_write(2, uint8_t(value));
    chip.port_write(3, uint8_t(value >> 8));
}

void start_voices(ics2115_chip& chip) {
    for (int i = 0; i < ICS_VOICES; ++i) {
        write_reg(chip, 0x4F, uint16_t(i));
        const uint8_t formats[3] = {0x00, ICS_WAVE_8BIT, ICS_WAVE_ULAW};
        const uint8_t loop = (i & 4) ? (ICS_WAVE_LOOP | ICS_WAVE_BIDIR) : ICS_WAVE_LOOP;
        const uint32_t start = uint32_t(i) * 0x10000;  // byte address, across both banks
        const uint32_t length = 0x3000 + uint32_t(i) * 0x100;
        write_reg(chip, 0x11, uint16_t((start >> 20) << 8));
        const uint32_t ls = (start & 0xFFFFF) << 12;
        const uint32_t le = ((start & 0xFFFFF) + length) << 12;
        write_reg(chip, 0x02, uint16_t(ls >> 16));
        write_reg(chip, 0x03, uint16_t(ls & 0xFF00));
        write_reg(chip, 0x04, uint16_t(le >> 16));
        write_reg(chip, 0x05, uint16_t(le & 0xFF00));
        write_reg(chip, 0x0A, uint16_t(ls >> 16));
        write_reg(chip, 0x0B, uint16_t(ls & 0xFFF8));
        write_reg(chip, 0x01, uint16_t(0x300 + i * 0x31));
        write_reg(chip, 0x0C, uint16_t((i * 8) << 8));
        write_reg(chip, 0x09, uint16_t(0xC000 + i * 0x180));
        if (i & 1) {
            // A looping envelope that keeps moving.
            write_reg(chip, 0x07, 0x40);
            write_reg(chip, 0x08, 0xF0);
            write_reg(chip, 0x06, uint16_t((0x40 | (i & 0x3F)) << 8));
            write_reg(chip, 0x0D, uint16_t((ICS_VOL_LOOP | ((i & 2) ? ICS_VOL_BIDIR : 0)) << 8));
        } else {
            write_reg(chip, 0x0D, uint16_t(ICS_VOL_DONE << 8));
        }
        write_reg(chip, 0x00, uint16_t((formats[i % 3] | loop) << 8));
        write_reg(chip, 0x10, 0x0000);  // key on
    }
}

}  // namespace

int main() {
    std::vector<uint8_t> rom(0x200000);
    uint32_t seed = 12345;
    for (uint8_t& b : rom) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }

    ics2115_chip chip;
    chip.start(CHIP_CLOCK, rom.data(), uint32_t(rom.size()), nullptr, nullptr);
    chip.reset();
    start_voices(chip);

    const double rate = CHIP_CLOCK / 1024.0;
    const int block = 662;
    const int blocks = 1500;  // 30 seconds of audio
    std::vector<float> left(block), right(block);
    double checksum = 0;

    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b) {
        chip.update(left.data(), right.data(), block);
        checksum += left[b % block] + right[(b * 7) % block];
    }
    auto t1 = std::chrono::steady_clock::now();

    const double host_seconds = std::chrono::duration<double>(t1 - t0).count();
    const double audio_seconds = double(block) * blocks / rate;
    int playing = 0;
    for (const ics2115_voice& v : chip.voices) playing += v.playing() ? 1 : 0;
    std::printf("ICS2115, %d of 32 voices playing at the end, %.1f s of audio in %.3f s (checksum %.6f)\n",
                playing, audio_seconds, host_seconds, checksum);
    std::printf("seconds of audio per host second:\n");
    std::printf("%.1f\n", audio_seconds / host_seconds);
    return 0;
}
