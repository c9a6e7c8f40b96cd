// The whole board running real programs on both CPUs (tests/pgm/programs):
// interrupt counts, the latch round trip with its NMIs, the Z80 keying an
// ICS2115 voice, the inputs, DIP switches and clock as the 68000 reads them,
// and the picture the 68000 drew, each checked against what the programs
// were written to do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/pgm/board_fixture.h"

namespace {

using board_test::make_board;
using board_test::make_regions;

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// What the test program draws with (see board_test.s).
constexpr uint32_t TEXT_TILE = 0x100;
constexpr uint32_t BG_TILE = 2;
constexpr uint8_t TEXT_PEN = 3;
constexpr uint8_t BG_PEN = 5;
constexpr uint8_t SPRITE_PEN = 7;
constexpr uint32_t SPRITE_MASK_WORD = 0x100;
constexpr uint32_t SPRITE_COLOUR_WORD = 0x100;
// The sample the Z80 plays: 256 bytes of one sine period from bank 4.
constexpr uint32_t SAMPLE_START = 0x400000;
constexpr int SAMPLE_PEAK = 100;
constexpr int KEYOFF_FRAME = 8;

// The pen of pixel (x, y) of a 32x32 background tile: 5 bits, least
// significant first, from bit 5120 n + 160 y + 5 x of the tile ROM.
void set_bg_pen(std::vector<uint8_t>& rom, uint32_t n, int x, int y, uint8_t pen) {
    const uint64_t start = uint64_t(n) * 5120 + uint64_t(y) * 160 + uint64_t(x) * 5;
    for (int i = 0; i < 5; i++) {
        const uint64_t bit = start + i;
        const uint8_t m = uint8_t(1u << (bit % 8));
        rom[bit / 8] = uint8_t((pen >> i & 1) ? rom[bit / 8] | m : rom[bit / 8] & ~m);
    }
}

rom_regions program_regions(const std::vector<uint8_t>& program) {
    rom_regions r = make_regions(0, program);
    // Every tile transparent (text pen 15, background pen 31) but the two drawn.
    std::fill(r.tiles.begin(), r.tiles.end(), 0xFF);
    for (uint32_t i = 0; i < 32; i++) r.tiles[TEXT_TILE * 32 + i] = TEXT_PEN * 0x11;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) set_bg_pen(r.tiles, BG_TILE, x, y, BG_PEN);
    // The sprite: its colour stream starts at word (b << 16 | a) >> 2 of the
    // colour ROM; 16 opaque lines of one mask word each follow a and b.
    r.sprmask[SPRITE_MASK_WORD] = uint16_t(SPRITE_COLOUR_WORD << 2);
    r.sprmask[SPRITE_MASK_WORD + 1] = 0;
    for (uint32_t w = 0; w < 90; w++)
        r.sprcol[SPRITE_COLOUR_WORD + w] = uint16_t(SPRITE_PEN | SPRITE_PEN << 5 | SPRITE_PEN << 10);
    for (int i = 0; i <= 256; i++)
        r.ics[SAMPLE_START + uint32_t(i)] =
            uint8_t(int8_t(std::lround(SAMPLE_PEAK * std::sin(2 * M_PI * (i % 256) / 256.0))));
    return r;
}

struct program_run {
    std::unique_ptr<pgm_board> board;
    std::vector<float> audio;
    int frames = 0;

    uint32_t ram_long(uint32_t address) const {
        const uint32_t w = (address & 0x1FFFF) >> 1;
        return uint32_t(board->main_ram[w]) << 16 | board->main_ram[w + 1];
    }
    uint16_t ram_word(uint32_t address) const { return board->main_ram[(address & 0x1FFFF) >> 1]; }
    uint8_t ram_byte(uint32_t address) const {
        const uint16_t w = ram_word(address);
        return uint8_t(address & 1 ? w : w >> 8);
    }
    uint16_t z80_word(uint16_t address) const {
        return uint16_t(board->sound_ram[address] | board->sound_ram[address + 1] << 8);
    }
};

program_run run_program(int frames, uint32_t inputs, uint8_t dsw) {
    program_run run;
    const std::vector<uint8_t> program = read_file(PGM_TEST_ROM);
    EXPECT_EQ(program.size(), 0x100000u) << PGM_TEST_ROM;
    run.board = make_board(program_regions(program));
    run.board->inputs = inputs;
    run.board->dsw = dsw;
    for (int f = 0; f < frames; f++) {
        run.board->run_frame();
        run.audio.insert(run.audio.end(), run.board->audio_out.begin(), run.board->audio_out.end());
    }
    run.frames = frames;
    return run;
}

constexpr uint32_t VARS = 0x810000;

// Bits read one by one from the clock: each byte's bit 0, least significant first.
std::vector<uint8_t> clock_bytes(const program_run& run, uint32_t address) {
    std::vector<uint8_t> out;
    for (int r = 0; r < 7; r++) {
        uint8_t v = 0;
        for (int i = 0; i < 8; i++) v = uint8_t(v | (run.ram_byte(address + 8 * r + i) & 1) << i);
        out.push_back(v);
    }
    return out;
}

class BoardProgram : public testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new program_run(run_program(12, 0x010080, 0xFE)); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static program_run* run_;
};
program_run* BoardProgram::run_ = nullptr;

TEST_F(BoardProgram, EveryInterruptIsTakenOnce) {
    const program_run& r = *run_;
    // Level 4 comes at line 0 inside each frame; the vblank that ends a frame
    // is taken at the start of the next one.
    EXPECT_EQ(r.ram_long(VARS + 0x04), uint32_t(r.frames));
    EXPECT_EQ(r.ram_long(VARS + 0x00), uint32_t(r.frames - 1));
    EXPECT_EQ(r.ram_long(VARS + 0x08), 0u) << "an exception other than the two autovectors";
    EXPECT_EQ(r.board->frame_count, uint64_t(r.frames));
}

TEST_F(BoardProgram, LatchesRoundTripThroughTheZ80) {
    const program_run& r = *run_;
    const int handled = r.frames - 1;
    EXPECT_EQ(r.z80_word(0x0E02), handled) << "NMIs taken by the Z80";
    EXPECT_EQ(r.board->sound_ram[0x0E08], handled) << "the last latch 1 byte";
    // Each vblank reads the reply to the byte sent at the one before.
    EXPECT_EQ(r.ram_byte(VARS + 0x100), 0);
    for (int i = 1; i < handled; i++) EXPECT_EQ(r.ram_byte(VARS + 0x100 + i), uint8_t(~i)) << "reply " << i;
    EXPECT_EQ(r.board->latch3, uint8_t(~handled));
    EXPECT_GT(r.z80_word(0x0E06), 100) << "the Z80's main loop hardly ran";
}

TEST_F(BoardProgram, ChipTimerInterruptsReachTheZ80) {
    const program_run& r = *run_;
    // Timer 0 every 32768 chip clocks from the Z80's first microseconds.
    const double period = 32768.0 / PGM_ICS_CLOCK;
    const int most = int(r.frames * (PGM_FRAME_PERIOD / 1e18) / period);
    EXPECT_LE(r.z80_word(0x0E04), most);
    EXPECT_GE(r.z80_word(0x0E04), most - 2);
}

TEST_F(BoardProgram, InputsDipsAndClockAsTheProgramRead) {
    const program_run& r = *run_;
    EXPECT_EQ(r.ram_word(VARS + 0x10), 0xFFFE) << "players: player 1 start";
    EXPECT_EQ(r.ram_word(VARS + 0x12), 0xFFFE) << "system: coin 1";
    EXPECT_EQ(r.ram_word(VARS + 0x14), 0x00FE) << "DIP switches";
    // Friday 14 March 2025, 15:09:26 from the host; then set by the program.
    EXPECT_EQ(clock_bytes(r, VARS + 0x20), (std::vector<uint8_t>{0x26, 0x09, 0x15, 0x14, 0x03, 0x25, 0x06}));
    EXPECT_EQ(clock_bytes(r, VARS + 0x60), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x04, 0x07, 0x31, 0x06}));
    const serial_rtc& c = r.board->rtc;
    EXPECT_EQ(c.year, 31);
    EXPECT_EQ(c.month, 7);
    EXPECT_EQ(c.day, 4);
    EXPECT_EQ(c.weekday, 6);
    EXPECT_EQ(c.hour, 12);
    EXPECT_EQ(c.minute, 34);
    EXPECT_EQ(c.second, 56);  // the run is shorter than a second
}

// 0xFFRRGGBB of an xRGB555 word: each channel's five bits widened to eight.
uint32_t colour(uint16_t w) {
    auto c = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return 0xFF000000u | c(w >> 10 & 31) << 16 | c(w >> 5 & 31) << 8 | c(w & 31);
}

TEST_F(BoardProgram, PictureShowsWhatTheProgramDrew) {
    const program_run& r = *run_;
    std::vector<uint32_t> pixels(448 * 224);
    r.board->video->frame_rgb32(pixels.data());
    const uint32_t grey = colour(0x4210) & 0xFFFFFF, red = colour(0x7C00) & 0xFFFFFF;
    const uint32_t green = colour(0x03E0) & 0xFFFFFF, blue = colour(0x001F) & 0xFFFFFF;
    struct area {
        const char* what;
        int x0, y0, x1, y1;  // inclusive
        uint32_t rgb;
    };
    const area areas[] = {
        {"background tile, left of the text", 64, 32, 79, 63, red},
        {"background tile, below the text", 80, 48, 95, 63, red},
        {"text tile over the background", 80, 40, 87, 47, green},
        {"sprite", 200, 150, 215, 165, blue},
        {"backdrop left of the tile", 0, 32, 63, 63, grey},
        {"backdrop right of the sprite", 216, 150, 447, 165, grey},
        {"backdrop below the sprite", 200, 166, 215, 223, grey},
        {"backdrop top rows", 0, 0, 447, 31, grey},
    };
    for (const area& a : areas)
        for (int y = a.y0; y <= a.y1; y++)
            for (int x = a.x0; x <= a.x1; x++)
                ASSERT_EQ(pixels[size_t(y) * 448 + size_t(x)], a.rgb) << a.what << " at (" << x << ", " << y << ")";
}

TEST_F(BoardProgram, AudioIsTheKeyedVoiceUntilKeyOff) {
    const program_run& r = *run_;
    const double rate = PGM_AUDIO_RATE;
    // Ticks every 20 ms up to the end of the last frame.
    const double end = r.frames * (PGM_FRAME_PERIOD / 1e18);
    EXPECT_EQ(r.audio.size(), size_t(std::ceil(std::floor(end / 0.02) * 0.02 * rate - 1e-6)));

    // From a few ms in until the key-off: a sine of one 256-byte period
    // stepped two bytes a sample, so a period of exactly 128 samples. The
    // chip is brought up to date only at the audio ticks (and at the Z80
    // control word), so the key-off, made at the vblank that ends frame
    // KEYOFF_FRAME, is heard from the tick before it on.
    const size_t tone_from = size_t(0.005 * rate);
    const double keyoff = KEYOFF_FRAME * (PGM_FRAME_PERIOD / 1e18);
    const size_t tone_to = size_t(std::ceil(std::floor(keyoff / 0.02) * 0.02 * rate - 1e-6));
    std::vector<size_t> rising;
    float peak = 0;
    for (size_t i = tone_from; i < tone_to && i < r.audio.size(); i++) {
        if (r.audio[i - 1] < 0 && r.audio[i] >= 0) rising.push_back(i);
        peak = std::max(peak, std::fabs(r.audio[i]));
    }
    ASSERT_GE(rising.size(), 25u);
    for (size_t i = 1; i < rising.size(); i++) ASSERT_EQ(rising[i] - rising[i - 1], 128u) << "crossing " << i;
    // Full volume on both channels: each is sample x ~0.98 / 32.
    const double expected = 2 * (SAMPLE_PEAK / 128.0) * 0.98 / 32;
    EXPECT_NEAR(peak, expected, expected * 0.03);

    // Silence once the key-off's 64-sample release has run out.
    EXPECT_NE(r.audio[tone_to + 32], 0.0f) << "no release";
    const size_t silent_from = tone_to + 64;
    ASSERT_LT(silent_from, r.audio.size());
    for (size_t i = silent_from; i < r.audio.size(); i++) ASSERT_EQ(r.audio[i], 0.0f) << "sample " << i;
}

}  // namespace
