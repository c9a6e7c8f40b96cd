// ICS2115 robustness: the block renderer against the one-sample path, the
// mixing kernel against its plain loop, and whatever a program or a damaged
// state can put into the chip.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ics2115/ics2115_mix.h"
#include "tests/ics2115/ics2115_test_util.h"

using namespace ics_test;

namespace {

// A voice in any state the registers or a state file can give it, biased
// towards the places where rendering changes course: loop and envelope
// boundaries, the ROM end, the bank end and the 32-bit position wrap.
void randomise_voice(ics2115_voice& v, std::mt19937& rng, uint32_t rom_size) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    v.wave_conf = uint8_t(rng());
    v.volume_ctl = uint8_t(rng());
    if (pick(3) == 0) v.wave_conf &= uint8_t(~ICS_WAVE_STOP);
    if (pick(3) == 0) v.wave_conf &= uint8_t(~ICS_WAVE_IRQ_ENABLE);
    if (pick(2) == 0) v.volume_ctl &= uint8_t(~(ICS_VOL_IRQ_ENABLE | ICS_VOL_DONE | ICS_VOL_STOP));
    v.on = pick(4) != 0;
    v.ramp = pick(4) == 0 ? int32_t(pick(65)) : 64;
    v.bank = uint8_t(pick(5) == 0 ? rng() : pick(2));
    v.frequency = uint16_t(pick(4) == 0 ? rng() & 0xFFFE : (pick(0x900) & 0xFFFE));
    const uint32_t step = uint32_t(v.frequency) * 4;
    // Half the time the loop and the position sit on whole steps, so that a
    // step lands exactly on a boundary.
    const bool aligned = pick(2) == 0;
    const uint32_t span = step * (1 + pick(200)) + (aligned ? 0 : pick(0x4000));
    switch (pick(6)) {
    case 0:  // anywhere
        v.position = rng();
        v.loop_start = rng();
        v.loop_end = rng();
        break;
    case 1:  // near the end of the ROM
        v.bank = uint8_t((rom_size - 1) >> 20);
        v.position = ((rom_size & 0xFFFFF) << 12) - pick(0x40000);
        v.loop_start = v.position - pick(0x100000);
        v.loop_end = v.position + pick(0x200000);
        break;
    case 2:  // just below the 32-bit wrap
        v.position = 0u - pick(0x80000);
        v.loop_start = v.position - span;
        v.loop_end = v.position + span;
        break;
    case 3:  // just above it
        v.position = pick(0x80000);
        v.loop_start = v.position - span;
        v.loop_end = v.position + span;
        break;
    default:  // inside a loop, some way from either end
        v.loop_start = pick(0xC0000) << 12 | (rng() & 0xFFF);
        v.loop_end = v.loop_start + span;
        v.position = v.loop_start + (aligned ? step * pick(201) : pick(span + 1));
        break;
    }
    // Mostly consistent with the position; otherwise as left from before.
    switch (pick(4)) {
    case 0: v.wave_left = int32_t(rng()); break;
    case 1: v.wave_left = int32_t(step) - int32_t(pick(3)); break;  // around the partner switch
    default: v.wave_left = int32_t(v.loop_end - v.position); break;
    }
    v.increment = uint8_t(rng());
    // Mostly loud enough to hear: volume-table indices from 0xC00 up.
    v.volume_start = (pick(4) ? 0xC0 + pick(0x40) : pick(0x100)) << 18;
    v.volume_end = (pick(4) ? 0xC0 + pick(0x40) : pick(0x100)) << 18;
    switch (pick(3)) {
    case 0: v.volume = v.volume_end + pick(0x100000) - 0x80000; break;
    case 1: v.volume = 0x3000000 + pick(0x1000000); break;
    default: v.volume = uint32_t(rng()) >> 6; break;
    }
    v.volume_left = int32_t(rng());
    v.pan = uint8_t(rng());
}

TEST(Ics2115Robustness, BlocksRenderLikeSingleSamples) {
    std::mt19937 rng(2115);
    chip_rig rig(0x180000);  // one whole bank and half of the next
    for (uint8_t& b : rig.rom) b = uint8_t(rng());
    for (int trial = 0; trial < 300; ++trial) {
        ics2115_chip& a = rig.chip;
        a.reset();
        a.voice_mode = uint8_t(trial % 4 == 0 ? 1 : 0);
        a.active_voices = uint8_t(trial % 7 == 0 ? rng() % 32 : 31);
        for (ics2115_voice& v : a.voices) randomise_voice(v, rng, uint32_t(rig.rom.size()));
        ics2115_chip b = a;

        const int n = 1 + int(rng() % 900);
        const size_t size = size_t(n);
        std::vector<float> la(size), ra(size), lb(size), rb(size);
        a.update(la.data(), ra.data(), n);
        for (int i = 0; i < n; ++i) b.update(&lb[size_t(i)], &rb[size_t(i)], 1);
        ASSERT_EQ(la, lb) << "trial " << trial;
        ASSERT_EQ(ra, rb) << "trial " << trial;
        ASSERT_EQ(save_bytes(a), save_bytes(b)) << "trial " << trial;
        ASSERT_EQ(a.irq_on, b.irq_on) << "trial " << trial;
    }
}

TEST(Ics2115Robustness, MixKernelMatchesThePlainLoop) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = int(rng() % 70);
        const size_t size = size_t(n);
        std::vector<uint32_t> pairs(size);
        std::vector<uint16_t> frac(size);
        std::vector<int16_t> ll(size), rl(size), left(size), right(size);
        for (int j = 0; j < n; ++j) {
            const uint32_t extremes[] = {0x80008000u, 0x7FFF7FFFu, 0x7FFF8000u, 0x80007FFFu, uint32_t(rng())};
            pairs[size_t(j)] = extremes[rng() % 5];
            frac[size_t(j)] = uint16_t(rng() % 3 == 0 ? (rng() % 2) * 511 : rng() % 512);
            ll[size_t(j)] = int16_t(rng() % 3 == 0 ? 32704 : rng() % 32705);
            rl[size_t(j)] = int16_t(rng() % 32705);
            left[size_t(j)] = int16_t(int(rng() % 20000) - 10000);
            right[size_t(j)] = int16_t(int(rng() % 20000) - 10000);
        }
        const int32_t level_l = trial % 2 ? 32704 : int32_t(rng() % 32705);
        const int32_t level_r = int32_t(rng() % 32705);
        std::vector<int16_t> l1 = left, r1 = right, l2 = left, r2 = right;
        ics2115_mix(pairs.data(), frac.data(), n, level_l, level_r, l1.data(), r1.data());
        ics2115_mix_scalar(pairs.data(), frac.data(), n, level_l, level_r, l2.data(), r2.data());
        ASSERT_EQ(l1, l2) << trial;
        ASSERT_EQ(r1, r2) << trial;
        l1 = l2 = left;
        r1 = r2 = right;
        ics2115_mix_levels(pairs.data(), frac.data(), ll.data(), rl.data(), n, l1.data(), r1.data());
        ics2115_mix_levels_scalar(pairs.data(), frac.data(), ll.data(), rl.data(), n, l2.data(), r2.data());
        ASSERT_EQ(l1, l2) << trial;
        ASSERT_EQ(r1, r2) << trial;
    }
    // The plain loop itself, at the extremes: full level on the most
    // negative sample, half way to the most positive one.
    uint32_t pair = 0x7FFF8000u;
    uint16_t f = 256;
    int16_t l = 0, r = 0;
    ics2115_mix_scalar(&pair, &f, 1, 32704, 1, &l, &r);
    EXPECT_EQ(l, (32704 * ((-32768 * 512 + 65535 * 256) >> 9)) >> 20);
    EXPECT_EQ(r, -1);
}

// Any sequence of port accesses, updates and timer expiries, on any ROM size.
TEST(Ics2115Robustness, AnyPortTrafficIsSafe) {
    std::mt19937 rng(99);
    for (uint32_t rom_size : {0u, 3u, 0x1001u, 0x180000u}) {
        chip_rig rig(rom_size);
        if (rom_size == 0) rig.chip.start(CHIP_CLOCK, nullptr, 1234, nullptr, nullptr);  // no ROM at all
        for (uint8_t& b : rig.rom) b = uint8_t(rng());
        std::vector<float> l(700), r(700);
        for (int step = 0; step < 20000; ++step) {
            const uint32_t what = rng() % 16;
            if (what < 10) {
                // Bias the register select towards the ones that do something.
                uint8_t reg = uint8_t(rng() % 3 ? rng() % 0x14 : rng() % 3 ? 0x40 + rng() % 0x10 : rng());
                rig.chip.port_write(1, reg);
                rig.chip.port_write(int(rng() % 8), uint8_t(rng()));
            } else if (what < 13) {
                rig.chip.port_write(1, uint8_t(rng()));
                (void)rig.chip.port_read(int(rng() % 8));
            } else if (what < 15) {
                const int n = int(rng() % 700);
                rig.chip.update(l.data(), r.data(), n);
                for (int i = 0; i < n; ++i) ASSERT_LE(std::abs(l[size_t(i)]) + std::abs(r[size_t(i)]), 2.0f);
            } else {
                rig.chip.timer_expired(int(rng() % 2));
            }
        }
        rig.chip.update(l.data(), r.data(), 0);
        rig.chip.update(l.data(), r.data(), -5);
        rig.chip.update(nullptr, nullptr, 10);
    }
}

TEST(Ics2115Robustness, AnyStateDataIsSafe) {
    std::mt19937 rng(5);
    chip_rig rig(0x1000);
    const size_t full = save_bytes(rig.chip).size();
    std::vector<float> l(300), r(300);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> junk(trial % 3 ? full : rng() % (full + 20));
        for (uint8_t& b : junk) b = uint8_t(rng());
        state_reader reader(junk.data(), junk.size());
        rig.chip.load(reader);
        EXPECT_EQ(reader.error, junk.size() < full);
        EXPECT_LT(rig.chip.active_voices, 32);
        EXPECT_LT(rig.chip.voice_select, 32);
        rig.chip.update(l.data(), r.data(), 300);
        for (int p = 0; p < 4; ++p) (void)rig.chip.port_read(p);
        rig.write_high(0x10, 0x00);
    }
}

}  // namespace
