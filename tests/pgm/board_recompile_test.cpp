// The board's use of the 68000 recompiler: the first compilation at
// power-on and when it is tried again, the end-of-frame compilation of
// missed addresses and the switch to the interpreter for good when it
// fails, and the program words the recompiler reads against the bus.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.h"

namespace {

using board_test::make_regions;

// A program the walk covers in a few instructions: every vector leads to
// 0x400, which stores 1 and runs into ILLEGAL (whose vector leads back).
// 0x500 and 0x510 each hold one instruction that only a miss reaches.
std::vector<uint8_t> tiny_program() {
    std::vector<uint8_t> p(0x600, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(0, 0x820000);
    for (size_t v = 1; v < 256; v++) put32(4 * v, 0x400);
    const uint8_t code[] = {0x23, 0xFC, 0x00, 0x00, 0x00, 0x01, 0x00, 0x81, 0x00, 0x00,  // move.l #1,$810000
                            0x4A, 0xFC};                                                // illegal
    std::copy(std::begin(code), std::end(code), p.begin() + 0x400);
    const uint8_t missed[] = {0x00, 0x00, 0x00, 0x00, 0x4A, 0xFC};  // ori.b #0,d0; illegal
    std::copy(std::begin(missed), std::end(missed), p.begin() + 0x500);
    std::copy(std::begin(missed), std::end(missed), p.begin() + 0x510);
    return p;
}

std::unique_ptr<pgm_board> compiling_board() {
    auto b = std::make_unique<pgm_board>();
    b->roms = make_regions(0, tiny_program());
    b->host_time = board_test::fixed_host_time;
    return b;
}

int failing_compile(void*, const char*) { return -1; }

// The real TinyCC calls except that every compilation fails.
const m68k_tcc_api* failing_tcc() {
    static m68k_tcc_api api = m68k_libtcc;
    api.compile_string = failing_compile;
    return &api;
}

TEST(BoardRecompile, FirstPowerOnCompilesLaterOnesOnlyInstallTheHook) {
    auto b = compiling_board();
    b->power_on(nullptr, 0);
    ASSERT_TRUE(b->recompiler_ready) << b->stop_reason;
    EXPECT_TRUE(b->stop_reason.empty());
    EXPECT_EQ(b->m68k.compiled_lookup, &m68k_recompiler::lookup);
    EXPECT_EQ(b->m68k.compiled_lookup_context, &b->recompiler);
    const size_t modules = b->recompiler.modules.size();
    EXPECT_EQ(modules, 1u);

    b->power_on(nullptr, 0);
    EXPECT_EQ(b->recompiler.modules.size(), modules) << "compiled again";
    EXPECT_EQ(b->m68k.compiled_lookup, &m68k_recompiler::lookup);

    b->run_frame();
    EXPECT_GT(b->m68k.insns_compiled, 0u);
    EXPECT_EQ(b->recompiler.modules.size(), modules) << "a frame without misses compiled";

    b->recompile_enabled = false;
    b->power_on(nullptr, 0);
    EXPECT_EQ(b->m68k.compiled_lookup, nullptr);
    b->run_frame();
    EXPECT_EQ(b->main_ram[0x8000] << 16 | b->main_ram[0x8001], 1);
}

TEST(BoardRecompile, FailedFirstCompilationRunsTheInterpreterAndIsTriedAgain) {
    auto b = compiling_board();
    b->recompiler.tcc = failing_tcc();
    b->power_on(nullptr, 0);
    EXPECT_FALSE(b->recompiler_ready);
    EXPECT_FALSE(b->stop_reason.empty());
    EXPECT_EQ(b->m68k.compiled_lookup, nullptr);
    b->run_frame();
    EXPECT_EQ(b->m68k.insns_compiled, 0u);
    EXPECT_GT(b->m68k.insns_interpreted, 0u);

    b->recompiler.tcc = &m68k_libtcc;
    b->power_on(nullptr, 0);
    EXPECT_TRUE(b->recompiler_ready) << b->stop_reason;
    EXPECT_TRUE(b->stop_reason.empty());
    EXPECT_NE(b->m68k.compiled_lookup, nullptr);
}

TEST(BoardRecompile, MissesCompileAfterTheFrameAndAFailureStopsTheRecompilerForGood) {
    auto b = compiling_board();
    b->power_on(nullptr, 0);
    ASSERT_TRUE(b->recompiler_ready) << b->stop_reason;

    b->recompiler.misses.push_back(0x500);
    b->run_frame();
    EXPECT_EQ(b->recompiler.modules.size(), 2u);
    EXPECT_TRUE(b->recompiler.misses.empty());

    b->recompiler.tcc = failing_tcc();
    b->recompiler.misses.push_back(0x510);  // not compiled yet
    const uint64_t frames = b->frame_count;
    b->run_frame();
    EXPECT_EQ(b->frame_count, frames + 1) << "the frame still ran";
    EXPECT_FALSE(b->stop_reason.empty());
    EXPECT_FALSE(b->recompiler_ready);
    EXPECT_FALSE(b->recompile_enabled);
    EXPECT_EQ(b->m68k.compiled_lookup, nullptr);

    // No further compilation on this board, even at a power-on.
    b->recompiler.tcc = &m68k_libtcc;
    b->recompiler.misses.push_back(0x510);
    b->run_frame();
    b->power_on(nullptr, 0);
    b->run_frame();
    EXPECT_EQ(b->recompiler.modules.size(), 2u);
    EXPECT_EQ(b->m68k.compiled_lookup, nullptr);
}

// Compiled code takes register numbers from the words the recompiler reads,
// so they must be what the bus returns at every address it covers.
TEST(BoardRecompile, RecompilerReadsTheWordsTheBusReturns) {
    auto b = compiling_board();
    b->power_on(nullptr, 0);
    ASSERT_EQ(b->recompiler.rom_length, PGM_PROGRAM_BYTES);
    for (uint32_t i = 0x300; i < b->roms.maincpu.size(); i++) b->roms.maincpu[i] = uint16_t(i * 0x9E37 + 1);
    for (uint32_t a = 0; a < b->recompiler.rom_length; a += 2)
        ASSERT_EQ(b->main_read16(a, 0xFFFF), b->recompiler.rom_words[a >> 1]) << std::hex << "address " << a;
    // Writes cannot change them.
    b->main_write16(0x000400, 0x1234, 0xFFFF);
    EXPECT_EQ(b->recompiler.rom_words[0x200], b->main_read16(0x400, 0xFFFF));
}

}  // namespace
