// The whole board running real programs on both CPUs (tests/pgm/programs):
// interrupt counts, the latch round trip with its NMIs, the Z80 keying an
// ICS2115 voice, the inputs, DIP switches and clock as the 68000 reads them,
// and the picture the 68000 drew, each checked against what the programs
// were written to do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/pgm/program_picture.h"
#include "tests/support/board_fixture.h"

namespace {

// The synthetic set's samples (tools/make_test_romset) are a triangle wave of
// 256 bytes a period, peak 127; the picture is modelled in program_picture.h.
constexpr int SAMPLE_PEAK = 127;
constexpr int KEYOFF_FRAME = 8;

enum run_mode { INTERPRETED, COMPILED };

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

// Loads the test program's set and runs `frames`.
program_run run_program(run_mode mode, int frames, uint32_t inputs, uint8_t dsw) {
    program_run run;
    const board_test::program_set set(PGM_TEST_ROM);
    std::string err;
    run.board = board_test::load_program_board(set, mode == COMPILED, err);
    if (!run.board) {
        ADD_FAILURE() << err;
        return run;
    }
    pgm_board& b = *run.board;
    EXPECT_EQ(b.m68k.compiled_lookup != nullptr, mode == COMPILED) << b.stop_reason;
    b.inputs = inputs;
    b.dsw = dsw;
    for (int f = 0; f < frames; f++) {
        b.run_frame();
        run.audio.insert(run.audio.end(), b.audio_out.begin(), b.audio_out.end());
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

void check_interrupts(const program_run& r) {
    // Level 4 comes at line 0 inside each frame; the vblank that ends a frame
    // is taken at the start of the next one.
    EXPECT_EQ(r.ram_long(VARS + 0x04), uint32_t(r.frames));
    EXPECT_EQ(r.ram_long(VARS + 0x00), uint32_t(r.frames - 1));
    EXPECT_EQ(r.ram_long(VARS + 0x08), 0u) << "an exception other than the two autovectors";
    EXPECT_EQ(r.board->frame_count, uint64_t(r.frames));
}

void check_latches(const program_run& r) {
    const int handled = r.frames - 1;
    EXPECT_EQ(r.z80_word(0x0E02), handled) << "NMIs taken by the Z80";
    EXPECT_EQ(r.board->sound_ram[0x0E08], handled) << "the last latch 1 byte";
    // Each vblank reads the reply to the byte sent at the one before.
    EXPECT_EQ(r.ram_byte(VARS + 0x100), 0);
    for (int i = 1; i < handled; i++) EXPECT_EQ(r.ram_byte(VARS + 0x100 + i), uint8_t(~i)) << "reply " << i;
    EXPECT_EQ(r.board->latch3, uint8_t(~handled));
    EXPECT_GT(r.z80_word(0x0E06), 100) << "the Z80's main loop hardly ran";
}

void check_chip_timer(const program_run& r) {
    // Timer 0 every 32768 chip clocks from the Z80's start, which the
    // 68000's set-up (about 4 ms) delays.
    const double period = 32768.0 / PGM_ICS_CLOCK;
    const int most = int(r.frames * (PGM_FRAME_PERIOD / 1e18) / period);
    EXPECT_LE(r.z80_word(0x0E04), most - 3);
    EXPECT_GE(r.z80_word(0x0E04), most - 6);
}

void check_inputs_and_clock(const program_run& r) {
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

void check_picture(const program_run& r) {
    std::vector<uint32_t> pixels(448 * 224);
    r.board->video->frame_rgb32(pixels.data());
    EXPECT_EQ(program_picture::mismatch([&](int x, int y) { return pixels[size_t(y) * 448 + size_t(x)]; }), "");
}

void check_audio(const program_run& r) {
    const double rate = PGM_AUDIO_RATE;
    // Ticks every 20 ms up to the end of the last frame.
    const double end = r.frames * (PGM_FRAME_PERIOD / 1e18);
    EXPECT_EQ(r.audio.size(), size_t(std::ceil(std::floor(end / 0.02) * 0.02 * rate - 1e-6)));

    // From a few ms in until the key-off: a triangle of one 256-byte period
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

// Everything the programs were written to do, in one run.
void check_run(const program_run& r) {
    ASSERT_NE(r.board, nullptr);
    {
        SCOPED_TRACE("interrupts");
        check_interrupts(r);
    }
    {
        SCOPED_TRACE("latches");
        check_latches(r);
    }
    {
        SCOPED_TRACE("chip timer");
        check_chip_timer(r);
    }
    {
        SCOPED_TRACE("inputs and clock");
        check_inputs_and_clock(r);
    }
    {
        SCOPED_TRACE("picture");
        check_picture(r);
    }
    {
        SCOPED_TRACE("audio");
        check_audio(r);
    }
}

const uint32_t test_inputs = 0x010080;  // coin 1 and player 1 start
const uint8_t test_dips = 0xFE;

TEST(BoardProgram, InterpretedRunDoesWhatTheProgramsWereWrittenToDo) {
    check_run(run_program(INTERPRETED, 12, test_inputs, test_dips));
}

// The recompiled run is the interpreted run: same RAM, picture, sound and
// cycles, only faster.
TEST(BoardProgram, CompiledRunEqualsInterpretedRun) {
    const program_run a = run_program(INTERPRETED, 12, test_inputs, test_dips);
    const program_run c = run_program(COMPILED, 12, test_inputs, test_dips);
    check_run(c);
    EXPECT_GT(c.board->m68k.insns_compiled, c.board->m68k.insns_interpreted);
    EXPECT_EQ(a.board->m68k.insns_compiled, 0u);
    EXPECT_EQ(a.board->maincpu_slot.total_cycles, c.board->maincpu_slot.total_cycles);
    EXPECT_EQ(a.board->soundcpu_slot.total_cycles, c.board->soundcpu_slot.total_cycles);
    state_writer sa, sc;
    a.board->m68k.save_state(sa);
    c.board->m68k.save_state(sc);
    EXPECT_EQ(sa.data, sc.data) << "68000 registers";
    EXPECT_EQ(0, std::memcmp(a.board->main_ram, c.board->main_ram, sizeof a.board->main_ram));
    EXPECT_EQ(0, std::memcmp(a.board->video_ram, c.board->video_ram, sizeof a.board->video_ram));
    EXPECT_EQ(0, std::memcmp(a.board->palette_ram, c.board->palette_ram, sizeof a.board->palette_ram));
    EXPECT_EQ(0, std::memcmp(a.board->sound_ram, c.board->sound_ram, sizeof a.board->sound_ram));
    EXPECT_EQ(a.board->video->frame.pixels, c.board->video->frame.pixels);
    EXPECT_EQ(a.audio, c.audio);
}

}  // namespace
