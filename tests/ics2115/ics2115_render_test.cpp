// ICS2115 rendering, sample by sample, on a synthetic sample ROM.
//
// Unless a test says otherwise a voice plays at volume 0xF090 (volume-table
// index 0xF09) with pan 0: its left level is volume_table[0xF00] = 16384, so
// each left output sample is the interpolated sample >> 6, in units of 2^-15,
// and the right side is silent.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/ics2115/ics2115_test_util.h"

using namespace ics_test;

namespace {

std::vector<int> zeros(size_t n) { return std::vector<int>(n, 0); }

// A 16-bit voice at one sample a step through 0x100 samples of 0x4000 at
// 0x1000: with the default volume and pan each left output sample is 256.
voice_setup steady_voice(chip_rig& rig) {
    for (uint32_t i = 0; i < 0x100; ++i) rig.put16(0x1000 + 2 * i, {0x4000});
    voice_setup s;
    s.position = 0x1000u << 12;
    s.frequency = 0x800;
    s.wave_conf = 0x00;
    return s;
}

TEST(Ics2115Render, EachSampleFormat) {
    const struct {
        const char* name;
        uint8_t wave_conf;
        uint16_t frequency;
        std::vector<uint8_t> bytes;
        std::vector<int> left;
    } cases[] = {
        {"16-bit", 0x00, 0x800,
         {0xE8, 0x03, 0x30, 0xF8, 0xB8, 0x0B, 0xFF, 0x7F, 0x00, 0x80, 0x40, 0x00, 0xC0, 0xFF, 0x00, 0x00,
          0x00, 0x00},
         {15, -32, 46, 511, -512, 1, -1, 0}},
        {"8-bit", ICS_WAVE_8BIT, 0x400,
         {0x10, 0x80, 0x7F, 0xFF, 0x01, 0x00, 0x40, 0xC0, 0x00},
         {64, -512, 508, -4, 4, 0, 256, -256}},
        {"mu-law", ICS_WAVE_ULAW, 0x400,
         {0x00, 0x80, 0x7F, 0x0F, 0x8F, 0x10, 0xFF, 0x70, 0x7F},
         {501, -502, 0, 261, -262, 249, 0, 1}},
        // Mu-law wins over the 8-bit bit.
        {"mu-law and 8-bit", ICS_WAVE_ULAW | ICS_WAVE_8BIT, 0x400,
         {0x00, 0x80, 0x7F, 0x0F, 0x8F, 0x10, 0xFF, 0x70, 0x7F},
         {501, -502, 0, 261, -262, 249, 0, 1}},
    };
    for (const auto& c : cases) {
        for (int chunk : {1, 8}) {  // one sample per update, and one update
            chip_rig rig;
            for (size_t i = 0; i < c.bytes.size(); ++i) rig.rom[0x1000 + i] = c.bytes[i];
            voice_setup s;
            s.position = 0x1000u << 12;
            s.frequency = c.frequency;
            s.wave_conf = c.wave_conf;
            rig.play(0, s);
            std::vector<int> left, right;
            for (int done = 0; done < 8; done += chunk) {
                auto out = rig.render(chunk);
                left.insert(left.end(), out.left.begin(), out.left.end());
                right.insert(right.end(), out.right.begin(), out.right.end());
            }
            EXPECT_EQ(left, c.left) << c.name << ", " << chunk;
            EXPECT_EQ(right, zeros(8)) << c.name << ", " << chunk;
            EXPECT_EQ(rig.position(), (0x1000u << 12) + 8u * c.frequency * 4) << c.name;
        }
    }
}

TEST(Ics2115Render, InterpolationFraction) {
    {
        // Half-byte steps through 8-bit samples 0x00, 0x40, 0x10, 0x00.
        chip_rig rig;
        rig.put8(0x3000, {0x00, 0x40, 0x10, 0x00});
        voice_setup s;
        s.position = 0x3000u << 12;
        s.frequency = 0x200;
        rig.play(0, s);
        EXPECT_EQ(rig.render(6).left, (std::vector<int>{0, 128, 256, 160, 64, 32}));
    }
    {
        // A standing 16-bit voice whose fraction comes from register 0x0B:
        // bits 0-2 are dropped, so 0x0A3F gives a fraction of 0x147 (327).
        chip_rig rig;
        rig.put16(0x4000, {0, 32000});
        rig.put16(0x5000, {-32768, 32767});
        voice_setup s;
        s.position = (0x4000u << 12) | 0x0A3F;
        s.frequency = 0;
        s.wave_conf = 0x00;
        rig.play(0, s);
        rig.setup_voice(1, s);
        rig.write(0x0A, 0x0500);  // voice 1 at 0x5000
        rig.key_on(1);
        rig.write_high(0x0C, 0xFF);  // voice 1 to the right
        auto out = rig.render(20);
        EXPECT_EQ(out.left, std::vector<int>(20, 319));
        EXPECT_EQ(out.right, std::vector<int>(20, 141));
    }
}

TEST(Ics2115Render, PanLevels) {
    const struct {
        uint16_t volume;
        uint8_t pan;
        int left, right;
    } cases[] = {
        {0xF090, 0x00, 256, 0},   {0xF090, 0x01, 256, 252}, {0xF090, 0x02, 256, 253}, {0xF090, 0x04, 256, 253},
        {0xF090, 0x40, 256, 255}, {0xF090, 0x7F, 256, 255}, {0xF090, 0x80, 255, 256}, {0xF090, 0xFE, 252, 256},
        {0xF090, 0xFF, 0, 256},   {0xFFF0, 0x7F, 502, 501}, {0x0090, 0x00, 0, 0},     {0x00A0, 0x80, 0, 0},
    };
    for (const auto& c : cases) {
        chip_rig rig;
        voice_setup s = steady_voice(rig);
        s.volume = c.volume;
        s.pan = c.pan;
        rig.play(0, s);
        auto out = rig.render(32);
        EXPECT_EQ(out.left, std::vector<int>(32, c.left)) << "volume " << c.volume << " pan " << int(c.pan);
        EXPECT_EQ(out.right, std::vector<int>(32, c.right)) << "volume " << c.volume << " pan " << int(c.pan);
    }
}

TEST(Ics2115Render, ForwardLoopWrapsByTheOvershoot) {
    chip_rig rig;
    rig.put8(0x1FF, {0x40, 0x40});
    rig.put8(0x100, {0x20, 0x20, 0x20});
    voice_setup s;
    s.loop_start = 0x00100000;
    s.loop_end = 0x00200000;
    s.position = 0x001FF018;  // the first step overshoots the end by 0x18
    s.wave_conf = ICS_WAVE_8BIT | ICS_WAVE_LOOP;
    rig.play(0, s);
    EXPECT_EQ(rig.render(1).left, std::vector<int>{256});
    EXPECT_EQ(rig.position(), 0x00100018u);
    EXPECT_EQ(rig.chip.voices[0].wave_left, int32_t(0x00200000 - 0x00100018));
    EXPECT_EQ(rig.render(2).left, (std::vector<int>{128, 128}));
    EXPECT_TRUE(rig.chip.voices[0].playing());

    // A loop one sample long keeps playing that sample.
    chip_rig tight;
    tight.put8(0x200, {0x30, 0x30});
    s.loop_start = 0x00200000;
    s.loop_end = 0x00201000;
    s.position = 0x00200000;
    tight.play(0, s);
    EXPECT_EQ(tight.render(100).left, std::vector<int>(100, 192));
    EXPECT_EQ(tight.position(), 0x00200000u);
}

TEST(Ics2115Render, BidirectionalLoopTurnsAtBothEnds) {
    chip_rig rig;
    for (uint32_t a = 0x100; a <= 0x201; ++a) rig.rom[a] = 0x40;
    voice_setup s;
    s.loop_start = 0x00100000;
    s.loop_end = 0x00200000;
    s.position = 0x001FF018;
    s.wave_conf = ICS_WAVE_8BIT | ICS_WAVE_LOOP | ICS_WAVE_BIDIR;
    rig.play(0, s);
    rig.render(1);
    EXPECT_EQ(rig.position(), 0x001FFFE8u);  // loop end - 0x18
    EXPECT_EQ(rig.read_high(0x00), ICS_WAVE_8BIT | ICS_WAVE_LOOP | ICS_WAVE_BIDIR | ICS_WAVE_BACKWARDS);
    // Backwards to the start: 0x1FFFE8 - k * 0x1000 passes 0x100000 after
    // 0x100 more steps, by 0x18, and turns forwards at start + 0x18.
    EXPECT_EQ(rig.render(0x100).left, std::vector<int>(0x100, 256));
    EXPECT_EQ(rig.position(), 0x00100018u);
    EXPECT_EQ(rig.read_high(0x00), ICS_WAVE_8BIT | ICS_WAVE_LOOP | ICS_WAVE_BIDIR);
    rig.render(2);
    EXPECT_EQ(rig.position(), 0x00102018u);
}

TEST(Ics2115Render, NonLoopingSampleEndsAndFades) {
    for (bool backwards : {false, true}) {
        chip_rig rig;
        voice_setup s;
        if (!backwards) {
            // Bytes 0x00, 0x04, ... 0x3C at 0x300, then 0x40 at the end.
            for (uint32_t i = 0; i < 16; ++i) rig.rom[0x300 + i] = uint8_t(4 * i);
            rig.put8(0x310, {0x40, 0x40});
            s.position = 0x00300000;
            s.loop_start = 0x00100000;
            s.loop_end = 0x00310000;
            s.wave_conf = ICS_WAVE_8BIT;
        } else {
            for (uint32_t i = 0; i < 16; ++i) rig.rom[0x30F - i] = uint8_t(4 * i);
            rig.rom[0x2FF] = 0x40;
            s.position = 0x0030F000;
            s.loop_start = 0x002FF000;
            s.loop_end = 0x00400000;
            s.wave_conf = ICS_WAVE_8BIT | ICS_WAVE_BACKWARDS;
        }
        rig.play(0, s);
        auto out = rig.render(100);
        std::vector<int> expect;
        for (int i = 0; i < 16; ++i) expect.push_back(16 * i);
        for (int r = 64; r >= 1; --r) expect.push_back(4 * r);  // the last sample through the ramp
        expect.resize(100, 0);
        EXPECT_EQ(out.left, expect) << (backwards ? "backwards" : "forwards");
        const ics2115_voice& v = rig.chip.voices[0];
        EXPECT_FALSE(v.on);
        EXPECT_TRUE(v.wave_conf & ICS_WAVE_STOP);
        EXPECT_EQ(v.ramp, 0);
        EXPECT_EQ(rig.position(), backwards ? 0x002FF000u : 0x00310000u);
    }
}

TEST(Ics2115Render, SixteenBitLoopInterpolatesTowardsTheLoopStart) {
    chip_rig rig;
    rig.put16(0x500, {-8000, -6000});
    rig.put16(0x508, {1000, 2000, 3000, 4000, 30000});
    voice_setup s;
    s.loop_start = 0x00500000;
    s.loop_end = 0x00510000;
    s.position = 0x00508800;  // half way between samples
    s.frequency = 0x800;
    s.wave_conf = ICS_WAVE_LOOP;
    rig.play(0, s);
    // The first sample still sees the distance left from before key-on (0),
    // so it too leans towards the loop start; the sample before the wrap
    // takes the loop start (-8000) instead of 30000 past the end.
    EXPECT_EQ(rig.render(5).left, (std::vector<int>{-55, 39, 54, -32, -110}));
    EXPECT_EQ(rig.position(), 0x00502800u);

    // A bidirectional loop turns instead and never uses the loop start.
    chip_rig bidir;
    bidir.put16(0x508, {1000, 2000, 3000, 4000, 30000});
    s.wave_conf = ICS_WAVE_LOOP | ICS_WAVE_BIDIR;
    bidir.play(0, s);
    auto out = bidir.render(4);
    EXPECT_EQ(out.left[0], (1500 >> 6));
    EXPECT_EQ(out.left[3], (17000 >> 6));
}

TEST(Ics2115Render, EnvelopeSteps) {
    const struct {
        const char* name;
        uint8_t volume_ctl;
        uint8_t start, end;
        std::vector<int> left;
        uint8_t final_ctl;
    } cases[] = {
        {"up, stops at the end", 0x00, 0x00, 0xF1, {256, 257, 258, 259, 260, 261, 262, 263, 263, 263, 263, 263}, 0x01},
        {"up, looping", 0x08, 0xF0, 0xF1, {256, 257, 258, 259, 260, 261, 262, 251, 252, 252, 253, 253}, 0x08},
        // A bidirectional loop reflects off the end and keeps its direction.
        {"up, bidirectional", 0x18, 0xF0, 0xF1, {256, 257, 258, 259, 260, 261, 262, 262, 262, 262, 262, 262}, 0x18},
        {"down, stops at the start", 0x40, 0xF0, 0xFF, {256, 255, 255, 254, 254, 253, 253, 252, 252, 251, 251, 251}, 0x41},
        {"done", 0x01, 0x00, 0x01, std::vector<int>(12, 256), 0x01},
        {"stopped", 0x02, 0x00, 0x01, std::vector<int>(12, 256), 0x02},
    };
    for (const auto& c : cases) {
        chip_rig rig;
        voice_setup s = steady_voice(rig);
        s.volume_ctl = c.volume_ctl;
        s.increment = 0x20;  // rate 0: 0x20 << 9, one volume-table step a sample
        s.volume_start = c.start;
        s.volume_end = c.end;
        rig.play(0, s);
        EXPECT_EQ(rig.render(12).left, c.left) << c.name;
        EXPECT_EQ(rig.chip.voices[0].volume_ctl, c.final_ctl) << c.name;
        EXPECT_EQ(rig.chip.voices[0].volume_step, 0x4000u) << c.name;
    }
}

TEST(Ics2115Render, EnvelopeRates) {
    const struct {
        uint8_t increment;
        uint32_t step;
    } cases[] = {{0x3F, 0x3Fu << 9}, {0x41, 1u << 2}, {0x7F, 0x3Fu << 2}, {0x81, 1u << 10}, {0xC2, 2u << 10}};
    for (const auto& c : cases) {
        chip_rig rig;
        voice_setup s;
        s.volume = 0x1000;
        s.volume_ctl = 0x00;
        s.increment = c.increment;
        s.volume_end = 0xFF;
        rig.play(0, s);
        rig.render(100);
        EXPECT_EQ(rig.chip.voices[0].volume, (0x1000u << 10) + 100 * c.step) << int(c.increment);
        EXPECT_EQ(rig.read(0x09), uint16_t(((0x1000u << 10) + 100 * c.step) >> 10)) << int(c.increment);
    }
}

TEST(Ics2115Render, EightBitVoicesIgnoreTheEnvelopeBoundary) {
    chip_rig rig;
    voice_setup s;
    s.volume = 0x10F0;
    s.volume_ctl = 0x00;
    s.increment = 0x20;
    s.volume_end = 0x11;  // 0x11 << 18 is 0x10F0 << 10 plus one step
    rig.play(0, s);
    rig.render(10);
    EXPECT_EQ(rig.chip.voices[0].volume, (0x10F0u << 10) + 10 * 0x4000u);
    EXPECT_EQ(rig.chip.voices[0].volume_ctl, 0);
}

TEST(Ics2115Render, StopFadesOverSixtyFourSamples) {
    for (int mode : {0, 1}) {
        chip_rig rig;
        voice_setup s = steady_voice(rig);
        rig.play(0, s);
        rig.write_high(0x12, uint8_t(mode));
        EXPECT_EQ(rig.render(10).left, std::vector<int>(10, 256));
        const uint32_t stopped_at = rig.position();
        rig.write_high(0x10, 0x0F);
        auto out = rig.render(80);
        std::vector<int> expect;
        if (mode == 0) {
            for (int r = 64; r >= 1; --r) expect.push_back(4 * r);
        }
        expect.resize(80, 0);
        EXPECT_EQ(out.left, expect) << "voice mode " << mode;
        EXPECT_EQ(rig.position(), stopped_at);
    }
}

TEST(Ics2115Render, RampClimbsBackWhenAStoppedVoiceRestarts) {
    chip_rig rig;
    voice_setup s = steady_voice(rig);
    rig.play(0, s);
    rig.render(3);
    rig.write_high(0x00, ICS_WAVE_STOP);  // stopped but still on
    EXPECT_EQ(rig.render(10).left, (std::vector<int>{256, 252, 248, 244, 240, 236, 232, 228, 224, 220}));
    rig.write_high(0x00, 0x00);
    std::vector<int> expect;
    for (int r = 54; r <= 64; ++r) expect.push_back(4 * r);
    expect.resize(30, 256);
    EXPECT_EQ(rig.render(30).left, expect);
    EXPECT_EQ(rig.position(), (0x1000u << 12) + 33 * 0x2000u);
}

TEST(Ics2115Render, SeveralVoicesMix) {
    // Voices 0, 7, 14 and 21, one of each kind; mask picks which are keyed on.
    auto build = [](chip_rig& rig, unsigned mask) {
        for (uint32_t i = 0; i < 0x4000; ++i) rig.rom[i] = uint8_t(i * 7 + (i >> 5));
        voice_setup s;
        const struct {
            uint8_t wave_conf, volume_ctl, pan;
            uint16_t frequency, volume;
        } voices[] = {
            {0x00, 0x01, 0x00, 0x731, 0xE800},
            {ICS_WAVE_8BIT | ICS_WAVE_LOOP, 0x08, 0xFF, 0x3FE, 0xD123},
            {ICS_WAVE_ULAW | ICS_WAVE_LOOP | ICS_WAVE_BIDIR, 0x18, 0x7F, 0x9A2, 0xF000},
            {ICS_WAVE_8BIT, 0x00, 0x30, 0x222, 0xC000},
        };
        for (int n = 0; n < 4; ++n) {
            if (!(mask & (1u << n))) continue;
            s.wave_conf = voices[n].wave_conf;
            s.volume_ctl = voices[n].volume_ctl;
            s.pan = voices[n].pan;
            s.frequency = voices[n].frequency;
            s.volume = voices[n].volume;
            s.position = uint32_t(n) * 0x00800000;
            s.loop_start = s.position + 0x00100000;
            s.loop_end = s.position + 0x00600000;
            s.increment = uint8_t(0x18 + n);
            s.volume_start = 0xC0;
            s.volume_end = 0xF8;
            rig.play(n * 7, s);
        }
    };
    chip_rig all;
    build(all, 0xF);
    auto mixed = all.render(3000);
    std::vector<int> left(3000, 0), right(3000, 0);
    for (int n = 0; n < 4; ++n) {
        chip_rig one;
        build(one, 1u << n);
        auto out = one.render(3000);
        EXPECT_NE(out.left == zeros(3000) ? out.right : out.left, zeros(3000)) << n;
        for (size_t i = 0; i < 3000; ++i) {
            left[i] += out.left[i];
            right[i] += out.right[i];
        }
    }
    EXPECT_EQ(mixed.left, left);
    EXPECT_EQ(mixed.right, right);

    // Voices above the active count are left alone.
    chip_rig fewer;
    build(fewer, 0xF);
    fewer.write_high(0x0E, 20);
    const uint32_t position = fewer.chip.voices[21].position;
    chip_rig first3;
    build(first3, 0x7);
    auto a = fewer.render(500);
    auto b = first3.render(500);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(fewer.chip.voices[21].position, position);
}

TEST(Ics2115Render, SaveMidNoteContinuesIdentically) {
    auto fill = [](chip_rig& rig) {
        for (uint32_t i = 0; i < rig.rom.size(); ++i) rig.rom[i] = uint8_t((i * 2654435761u) >> 13);
    };
    chip_rig a(0x40000);
    fill(a);
    voice_setup s;
    for (int n = 0; n < 32; ++n) {
        s.wave_conf = uint8_t((n % 3 == 0 ? 0 : n % 3 == 1 ? ICS_WAVE_8BIT : ICS_WAVE_ULAW) |
                              (n & 4 ? ICS_WAVE_LOOP : 0) | (n & 8 ? ICS_WAVE_BIDIR : 0));
        s.volume_ctl = uint8_t((n & 16) ? 0x08 : (n & 2) ? 0x18 : 0x40);
        s.increment = uint8_t(n * 9);
        s.volume_start = 0x80;
        s.volume_end = 0xF0;
        s.volume = uint16_t(0xC000 + n * 0x111);
        s.frequency = uint16_t(0x100 + n * 0x53);
        s.pan = uint8_t(n * 8);
        s.position = uint32_t(n) << 24 >> 4;
        s.loop_start = s.position + 0x00010000;
        s.loop_end = s.position + 0x00A00000;
        a.play(n, s);
    }
    a.write_low(0x4A, 1);
    a.render(4321);
    a.write_low(0x4F, 3);
    a.write_high(0x10, 0x0F);  // one voice fading at the moment of the save
    a.render(17);

    std::vector<uint8_t> blob = save_bytes(a.chip);
    chip_rig b(0x40000);
    fill(b);
    state_reader r(blob.data(), blob.size());
    b.chip.load(r);
    ASSERT_TRUE(r.finished_cleanly());
    for (int block : {1, 7, 600, 2000}) {
        auto x = a.render(block);
        auto y = b.render(block);
        EXPECT_EQ(x.left, y.left) << block;
        EXPECT_EQ(x.right, y.right) << block;
        EXPECT_NE(x.left, zeros(size_t(block))) << block;
    }
    EXPECT_EQ(save_bytes(a.chip), save_bytes(b.chip));
}

TEST(Ics2115Render, ReadsBeyondTheRomGiveZero) {
    {
        chip_rig rig(0x1000);
        rig.put8(0xFFE, {0x40, 0x40});
        voice_setup s;
        s.position = 0x00FFE000;
        rig.play(0, s);
        EXPECT_EQ(rig.render(6).left, (std::vector<int>{256, 256, 0, 0, 0, 0}));
        // Half way between the last byte and the first missing one.
        s.position = 0x00FFF800;
        rig.play(0, s);
        EXPECT_EQ(rig.render(1).left, std::vector<int>{128});
        // A bank the ROM does not reach.
        s.position = 0x00FFE000;
        s.bank = 3;
        rig.play(0, s);
        EXPECT_EQ(rig.render(6).left, zeros(6));
    }
    {
        // Addresses wrap inside their 1 MB bank, and only bank bits 0-3
        // count.
        chip_rig rig(0x200000);
        rig.rom[0xFFFFF] = 0x40;
        rig.rom[0x00000] = 0x10;
        rig.rom[0x100000] = 0x7F;
        rig.rom[0x1FFFFF] = 0x20;
        voice_setup s;
        s.position = 0xFFFFF800;
        s.bank = 0xF0;
        rig.play(0, s);
        EXPECT_EQ(rig.render(2).left, (std::vector<int>{(0x4000 + 0x1000) / 2 >> 6, 0x1000 / 2 >> 6}));
        s.bank = 0x11;
        rig.play(0, s);
        EXPECT_EQ(rig.render(2).left, (std::vector<int>{(0x2000 + 0x7F00) / 2 >> 6, 0x7F00 / 2 >> 6}));
        // A 16-bit sample whose high byte wraps to the bank start.
        s.bank = 0;
        s.position = 0xFFFFF000;
        s.wave_conf = 0x00;
        s.frequency = 0;
        rig.play(0, s);
        EXPECT_EQ(rig.render(1).left, std::vector<int>{int16_t(0x1040) >> 6});
    }
}

}  // namespace
