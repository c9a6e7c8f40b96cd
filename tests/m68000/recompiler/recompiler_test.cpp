// The recompiler record: what a compile walks and registers, the lookup and
// its misses, the limits, the module dump, the failure paths (through the
// TinyCC seam) and the guards of compiled code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "m68000/recompiler/m68k_templates.h"
#include "tests/m68000/recompiler/recomp_machine.h"

namespace {

constexpr u16 MOVE_L_D0_D1 = 0x2200;   // 2 bytes, 4 cycles
constexpr u16 MOVE_L_IMM_D0 = 0x203c;  // 6 bytes
constexpr u16 ILLEGAL = 0x4afc;
constexpr u16 ANDI_SR = 0x027c;        // ANDI #imm,SR
constexpr u32 START = 0x400;

// ---- a TinyCC that fails on request

struct tcc_faults {
    bool no_start = false;
    bool compile_fails = false;
    bool relocate_fails = false;
    const char* missing_symbol = nullptr;
    int diagnostics = 0;  // messages of 100 bytes sent to the sink when compiling fails
    bool pretend = false; // compile nothing, hand out stub entry points
    int creates = 0;
};
tcc_faults faults;

s32 stub_block(m68k_regs*, s32) { return 0; }
void stub_setup(const m68k_module_dispatch*, m68k_insn_link*, const unsigned short*, unsigned) {}

void* (*real_create)() = m68k_libtcc.create;
void (*error_sink)(void*, const char*) = nullptr;
void* error_opaque = nullptr;

const m68k_tcc_api faulty_tcc = {
    [](void) -> void* {
        faults.creates++;
        if (faults.no_start) return nullptr;
        if (faults.pretend) return reinterpret_cast<void*>(1);
        return real_create();
    },
    [](void* s, void* opaque, void (*sink)(void*, const char*)) {
        error_sink = sink;
        error_opaque = opaque;
        if (!faults.pretend) m68k_libtcc.set_error_func(s, opaque, sink);
    },
    [](void* s, const char* o) {
        if (!faults.pretend) m68k_libtcc.set_options(s, o);
    },
    [](void* s, int t) { return faults.pretend ? 0 : m68k_libtcc.set_output_type(s, t); },
    [](void* s, const char* name, const void* address) {
        if (!faults.pretend) m68k_libtcc.add_symbol(s, name, address);
    },
    [](void* s, const char* src) {
        if (faults.compile_fails) {
            std::string line(99, 'x');
            for (int i = 0; i < faults.diagnostics; i++) {
                line[0] = char('A' + i % 26);
                error_sink(error_opaque, line.c_str());
            }
            return -1;
        }
        return faults.pretend ? 0 : m68k_libtcc.compile_string(s, src);
    },
    [](void* s) { return faults.relocate_fails ? -1 : faults.pretend ? 0 : m68k_libtcc.relocate(s); },
    [](void* s, const char* name) -> void* {
        if (faults.missing_symbol && std::string(name) == faults.missing_symbol) return nullptr;
        if (faults.pretend)
            return std::string(name) == "m" ? reinterpret_cast<void*>(stub_block) : reinterpret_cast<void*>(stub_setup);
        return m68k_libtcc.get_symbol(s, name);
    },
    [](void* s) {
        if (!faults.pretend) m68k_libtcc.destroy(s);
    },
};

struct Recompiler : ::testing::Test {
    recomp_machine m;
    char err[4096] = "";
    void SetUp() override {
        faults = tcc_faults();
        m.rec.tcc = &faulty_tcc;
        m.set_vector(0, recomp_machine::RAM_BASE + 0x1fff0);
        m.set_vector(1, START);
        m.rec.reset(m.rom.data(), recomp_machine::ROM_BYTES, m.cpu->decode_table);
    }
    bool compile(std::vector<u32> starts) { return m.rec.compile(starts.data(), starts.size(), err, sizeof err); }
    u16 mods(u32 a) const { return m.rec.MODS[a >> 1]; }
};

TEST_F(Recompiler, WhatAWalkTakes) {
    m.put_rom(START, {MOVE_L_D0_D1, MOVE_L_IMM_D0, MOVE_L_D0_D1, 0x1234, MOVE_L_D0_D1, ILLEGAL, MOVE_L_D0_D1});
    // Starts that are odd, beyond the ROM or on no instruction: nothing.
    ASSERT_TRUE(compile({START + 1, recomp_machine::ROM_BYTES, 0x200000, START + 10}));
    EXPECT_TRUE(m.rec.modules.empty());

    ASSERT_TRUE(compile({START}));
    ASSERT_EQ(m.rec.modules.size(), 1u);
    EXPECT_EQ(m.rec.compiled_insns, 3u);
    EXPECT_EQ(mods(START), 1);
    EXPECT_EQ(mods(START + 2), 1);
    EXPECT_EQ(mods(START + 4), 0) << "an extension word carries no module";
    EXPECT_EQ(mods(START + 8), 1);
    EXPECT_EQ(mods(START + 10), 0) << "the walk stops before ILLEGAL";
    EXPECT_EQ(mods(START + 12), 0);
    EXPECT_EQ(m.rec.ENTS[(START + 8) >> 1], 2u);

    // Again from the same start, and from a compiled one: nothing new.
    ASSERT_TRUE(compile({START, START + 2}));
    EXPECT_EQ(m.rec.modules.size(), 1u);

    // A start inside an instruction of an earlier module is an instruction
    // of its own in a new module: MOVE.L D0,D1 at the immediate's first
    // word, then MOVE.B d8(A4,Xn),D1 (0x1234 and the next word), then ILLEGAL.
    ASSERT_TRUE(compile({START + 4}));
    EXPECT_EQ(m.rec.modules.size(), 2u);
    EXPECT_EQ(mods(START + 4), 2);
    EXPECT_EQ(mods(START + 6), 2);
    EXPECT_EQ(mods(START + 8), 1);
    EXPECT_EQ(m.rec.compiled_insns, 3u + 2u);
}

TEST_F(Recompiler, AnInstructionRunningPastTheRomEndIsNotCompiled) {
    const u32 end = recomp_machine::ROM_BYTES;
    m.put_rom(end - 8, {MOVE_L_D0_D1, MOVE_L_D0_D1, MOVE_L_IMM_D0, 0x0001});
    ASSERT_TRUE(compile({end - 8}));
    EXPECT_EQ(m.rec.compiled_insns, 2u);
    EXPECT_EQ(mods(end - 4), 0);
    // Ending exactly at the ROM end is fine.
    m.put_rom(end - 6, {MOVE_L_IMM_D0, 0x0001, 0x0002});
    m.rec.reset(m.rom.data(), recomp_machine::ROM_BYTES, m.cpu->decode_table);
    ASSERT_TRUE(compile({end - 6}));
    EXPECT_EQ(mods(end - 6), 1);
}

TEST_F(Recompiler, SeedsAddTheExceptionVectorsThatLeadIntoTheRom) {
    m.put_rom(0x600, {MOVE_L_D0_D1, ILLEGAL});
    m.put_rom(0x700, {MOVE_L_D0_D1, ILLEGAL});
    m.put_rom(0x800, {MOVE_L_D0_D1, ILLEGAL});
    for (int n = 0; n < 64; n++) m.set_vector(n, recomp_machine::RAM_BASE);  // RAM: no start
    m.set_vector(0, 0x600);      // the initial stack pointer is no start
    m.set_vector(3, 0x701);      // odd
    m.set_vector(5, 0xff000700); // top byte dropped
    m.set_vector(63, 0x800);
    m.set_vector(64, 0x600);     // beyond vector 63
    ASSERT_TRUE(m.rec.compile_seeds(nullptr, 0, err, sizeof err));
    EXPECT_EQ(mods(0x600), 0);
    EXPECT_EQ(mods(0x700), 1);
    EXPECT_EQ(mods(0x800), 1);
    EXPECT_EQ(m.rec.compiled_insns, 2u);
}

TEST_F(Recompiler, LookupAndMisses) {
    m.put_rom(START, {MOVE_L_IMM_D0, MOVE_L_D0_D1, MOVE_L_D0_D1, MOVE_L_D0_D1, ILLEGAL});
    ASSERT_TRUE(compile({START}));
    s32 entry = -1;
    EXPECT_NE(m68k_recompiler::lookup(&m.rec, START + 6, &entry), nullptr);
    EXPECT_EQ(entry, 1);
    EXPECT_TRUE(m.rec.misses.empty());

    // Odd, beyond the ROM: nothing recorded.
    for (u32 pc : {START + 1, recomp_machine::ROM_BYTES, recomp_machine::RAM_BASE, 0xfffffeu})
        EXPECT_EQ(m68k_recompiler::lookup(&m.rec, pc, &entry), nullptr);
    EXPECT_TRUE(m.rec.misses.empty());

    // The immediate's first word, missed 100 times, and the ILLEGAL word.
    for (int i = 0; i < 100; i++) EXPECT_EQ(m68k_recompiler::lookup(&m.rec, START + 2, &entry), nullptr);
    EXPECT_EQ(m68k_recompiler::lookup(&m.rec, START + 8, &entry), nullptr);
    EXPECT_EQ(m.rec.misses.size(), 101u);
    ASSERT_TRUE(m.rec.compile_misses(err, sizeof err));
    EXPECT_TRUE(m.rec.misses.empty());
    EXPECT_EQ(m.rec.modules.size(), 2u);
    EXPECT_EQ(mods(START + 2), 2);
    EXPECT_EQ(m.rec.compiled_insns, 2u + 2u) << "compiled once, its walk ending at the compiled MOVE";
    EXPECT_EQ(m.rec.given_up[(START + 8) >> 1], 1);

    // Given up: never recorded again until the next reset.
    EXPECT_EQ(m68k_recompiler::lookup(&m.rec, START + 8, &entry), nullptr);
    EXPECT_TRUE(m.rec.misses.empty());
    m.rec.reset(m.rom.data(), recomp_machine::ROM_BYTES, m.cpu->decode_table);
    EXPECT_EQ(m68k_recompiler::lookup(&m.rec, START + 8, &entry), nullptr);
    EXPECT_EQ(m.rec.misses.size(), 1u);

    // An odd ROM length ends at the last whole word.
    m.rec.reset(m.rom.data(), 0x11, m.cpu->decode_table);
    EXPECT_EQ(m.rec.rom_length, 0x10u);
    EXPECT_EQ(m68k_recompiler::lookup(&m.rec, 0x10, &entry), nullptr);
    EXPECT_TRUE(m.rec.misses.empty());
    m.rec.reset(m.rom.data(), recomp_machine::ROM_BYTES, m.cpu->decode_table);

    // The list holds at most 4,096 addresses per frame.
    for (u32 i = 0; i < 5000; i++) m68k_recompiler::lookup(&m.rec, 0x2000 + 2 * i, &entry);
    EXPECT_EQ(m.rec.misses.size(), M68K_MAX_MISSES);
}

// The failures, each with its sentence; the tables stay as they were.
TEST_F(Recompiler, FailuresLeaveTheTablesAlone) {
    m.put_rom(START, {MOVE_L_D0_D1, ILLEGAL});
    struct {
        const char* what;
        void (*arm)();
        std::string sentence;
    } cases[] = {
        {"no TinyCC", [] { faults.no_start = true; }, "TinyCC could not start"},
        {"compile error", [] { faults.compile_fails = true; faults.diagnostics = 2; },
         "TinyCC: A" + std::string(98, 'x') + "\nB" + std::string(98, 'x') + "\n"},
        {"relocation", [] { faults.relocate_fails = true; }, "TinyCC: "},
        {"no m", [] { faults.missing_symbol = "m"; }, "TinyCC: no entry symbol"},
        {"no setup", [] { faults.missing_symbol = "setup"; }, "TinyCC: no entry symbol"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        faults = tcc_faults();
        c.arm();
        strcpy(err, "old text");
        EXPECT_FALSE(compile({START}));
        EXPECT_EQ(std::string(err), c.sentence);
        EXPECT_TRUE(m.rec.modules.empty());
        EXPECT_EQ(mods(START), 0);
        EXPECT_EQ(m.rec.compiled_insns, 0u);
    }
}

TEST_F(Recompiler, DiagnosticsAreKeptUpToJustOverTheLimit) {
    m.put_rom(START, {MOVE_L_D0_D1, ILLEGAL});
    faults.compile_fails = true;
    faults.diagnostics = 40;
    ASSERT_FALSE(compile({START}));
    std::string text = err;
    ASSERT_EQ(text.compare(0, 8, "TinyCC: "), 0);
    std::string kept = text.substr(8);
    EXPECT_EQ(kept.size(), 20u * 100u) << "19 messages fit in 1,999 bytes; the 20th is the last";
    EXPECT_EQ(kept.back(), '\n');
    EXPECT_EQ(kept[19 * 100], 'T');
}

TEST_F(Recompiler, TheModuleLimitHolds) {
    // Pretend compiles: each start below is one instruction of its own.
    faults.pretend = true;
    std::vector<u16> rom(0x40000, 0);
    for (size_t i = 0; i < rom.size(); i += 2) {
        rom[i] = MOVE_L_D0_D1;
        rom[i + 1] = ILLEGAL;
    }
    m.rec.reset(rom.data(), u32(rom.size() * 2), m.cpu->decode_table);
    u32 a = 0x400;
    for (size_t n = 0; n < M68K_MAX_MODULES; n++, a += 4) ASSERT_TRUE(compile({a})) << n;
    EXPECT_EQ(m.rec.modules.size(), M68K_MAX_MODULES);
    EXPECT_EQ(m.rec.MODS[(a - 4) >> 1], u16(M68K_MAX_MODULES));
    int creates = faults.creates;
    EXPECT_FALSE(compile({a}));
    EXPECT_STREQ(err, "too many modules");
    EXPECT_EQ(faults.creates, creates) << "refused before anything else";
    EXPECT_EQ(m.rec.MODS[a >> 1], 0);
    m.rec.reset(nullptr, 0, nullptr);
}

TEST_F(Recompiler, DumpWritesEachModuleBeforeCompiling) {
    char dir[] = "/tmp/recomp_dumpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("PGM_RECOMP_DUMP", dir, 1);
    constexpr u16 MOVEQ_1_D2 = 0x7401;
    m.put_rom(START, {MOVE_L_D0_D1, ILLEGAL, MOVEQ_1_D2, ILLEGAL});
    ASSERT_TRUE(compile({START}));
    faults.no_start = true;  // the dump is written even when TinyCC then fails
    ASSERT_FALSE(compile({START + 4}));
    setenv("PGM_RECOMP_DUMP", "/nonexistent/folder", 1);
    faults.no_start = false;
    EXPECT_TRUE(compile({START + 4})) << "a dump that cannot be written is skipped";
    unsetenv("PGM_RECOMP_DUMP");

    for (int n : {0, 1}) {
        std::string path = std::string(dir) + "/module" + std::to_string(n) + ".c";
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::stringstream ss;
        ss << in.rdbuf();
        std::string src = ss.str();
        EXPECT_EQ(src.compare(0, strlen(m68k_prelude), m68k_prelude), 0);
        // Each module holds the function of the opcode it walked, and only that.
        const char* walked = n == 0 ? "static void O2200(void)" : "static void O7401(void)";
        const char* other = n == 0 ? "static void O7401(void)" : "static void O2200(void)";
        EXPECT_NE(src.find(walked), std::string::npos);
        EXPECT_EQ(src.find(other), std::string::npos);
        EXPECT_NE(src.find("int m(R *p, int k)"), std::string::npos);
        unlink(path.c_str());
    }
    rmdir(dir);
}

// A block goes on from instruction to instruction of its module without
// returning to the core: to the instruction that follows, to a static
// target, to itself, and through a computed jump to any instruction of the
// module; it returns when the cycles are used up.
TEST_F(Recompiler, ABlockRunsOnThroughItsModuleUntilTheCyclesAreUsedUp) {
    constexpr u16 BRA_S_SELF = 0x60fe;
    constexpr u16 LEA_ABS_W_A0 = 0x41f8;  // LEA (xxx).W,A0
    constexpr u16 JMP_A0 = 0x4ed0;
    constexpr u16 MOVEQ_9_D2 = 0x7409;
    constexpr u16 DBRA_D2 = 0x51ca;
    const struct {
        const char* what;
        std::vector<u16> code;
        u32 end_pc;  // m_pc after the run (the prefetch: the instruction's address + 2), 0: not checked
    } rows[] = {
        {"a branch to itself", {BRA_S_SELF}, START + 2},
        {"a computed jump back to the start", {LEA_ABS_W_A0, u16(START), MOVE_L_D0_D1, JMP_A0}, 0},
        {"a DBRA loop, then the instruction after it, a branch to itself",
         {MOVEQ_9_D2, MOVE_L_D0_D1, DBRA_D2, 0xfffc, BRA_S_SELF},
         START + 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::fill(m.rom.begin() + START / 2, m.rom.begin() + START / 2 + 16, ILLEGAL);
        u32 a = START;
        for (u16 w : row.code) {
            m.rom[a >> 1] = w;
            a += 2;
        }
        ASSERT_TRUE(m.power_on(true, {START}));
        m.cpu->insns_compiled = m.cpu->insns_interpreted = m.cpu->block_calls = 0;
        m.run_cycles(20000);
        EXPECT_EQ(m.cpu->insns_interpreted, 0u);
        EXPECT_GT(m.cpu->insns_compiled, 1000u);
        EXPECT_LE(m.cpu->block_calls, 4u) << m.cpu->insns_compiled << " instructions";
        if (row.end_pc) {
            EXPECT_EQ(m.cpu->m_pc, row.end_pc);
        }
        EXPECT_EQ(m.rec.modules.size(), 1u) << "nothing was missed";
    }
}

// A compiled instruction entered while the record holds another state (an
// exception is due) returns to the interpreter at once, changing nothing.
TEST_F(Recompiler, AFailedStateGuardChangesNothing) {
    m.put_rom(START, {MOVE_L_D0_D1, ILLEGAL});
    ASSERT_TRUE(compile({START}));
    s32 entry = -1;
    compiled_block_fn block = m68k_recompiler::lookup(&m.rec, START, &entry);
    ASSERT_NE(block, nullptr);
    m68k_regs& r = *m.cpu;
    r.m_pc = START + 2;
    r.m_ird = r.m_ir = MOVE_L_D0_D1;
    r.m_inst_state = S_INTERRUPT;
    r.m_da[0] = 0x12345678;
    r.m_icount = 100;
    m68k_regs before;
    memcpy(static_cast<void*>(&before), &r, sizeof before);
    EXPECT_EQ(block(&r, entry), 0);
    EXPECT_EQ(memcmp(&before, &r, sizeof before), 0);
}

// A bus may ask for an access to be made again and leave the cycles as they
// are: the access's 4 cycles are given back and its instruction stops at
// the access's redo point with cycles left. The block returns there, and
// the core makes the access again when it resumes the instruction; nothing
// runs in between.
TEST_F(Recompiler, AnAccessToBeRedoneEndsTheBlockThoughCyclesRemain) {
    constexpr u16 MOVEQ_1_D0 = 0x7001, MOVEQ_2_D1 = 0x7202, BRA_S_SELF = 0x60fe;
    m.put_rom(START, {MOVEQ_1_D0, MOVEQ_2_D1, BRA_S_SELF});
    ASSERT_TRUE(m.power_on(true, {START}));
    // At START, as the instruction before leaves the record.
    m68k_regs& r = *m.cpu;
    r.m_sr = 0x2700;
    m68k_update_user_super(&r);
    r.m_ir = r.m_ird = MOVEQ_1_D0;
    m68k_set_ftu_const(&r);
    r.m_irc = r.m_dbin = MOVEQ_2_D1;
    r.m_pc = START + 2;
    r.m_au = START + 4;
    r.m_inst_state = m.cpu->decode_table[MOVEQ_1_D0];
    r.m_inst_substate = 0;
    r.m_next_state = r.m_int_next_state = 0;
    r.m_count_before_instruction_step = 0;
    s32 entry = -1;
    compiled_block_fn block = m68k_recompiler::lookup(&m.rec, START, &entry);
    ASSERT_NE(block, nullptr);
    m.redo_read = START + 4;  // MOVEQ #1,D0's prefetch, its one access (redo point 1)
    m.tracing = true;
    r.m_icount = 4;
    EXPECT_EQ(block(&r, entry), 1);
    EXPECT_EQ(r.m_inst_substate, 1);
    EXPECT_EQ(r.m_icount, 4) << "the access's cycles given back";
    EXPECT_EQ(r.m_da[0], 1u);
    EXPECT_EQ(r.m_da[1], 0u) << "MOVEQ #2,D1 ran behind the stopped instruction";

    r.m_icount = 8;  // the prefetch again, then MOVEQ #2,D1 up to its own
    m.cpu->run();
    EXPECT_EQ(r.m_da[1], 2u);
    std::vector<u32> reads;
    for (const bus_event& e : m.trace) reads.push_back(e.address);
    EXPECT_EQ(reads, (std::vector<u32>{START + 4, START + 4, START + 6}));
}

// A program for the tests below: START enables interrupts and runs a few
// instructions into ILLEGAL, whose handler is START again; an interrupt
// answered with vector 64 (not a seed) leads to HANDLER.
constexpr u32 HANDLER = 0x1000;
void interrupt_program(recomp_machine& m, int handler_length) {
    m.put_rom(START, {ANDI_SR, 0xf8ff, MOVE_L_D0_D1, MOVE_L_D0_D1, ILLEGAL});
    m.set_vector(4, START);
    m.set_vector(64, HANDLER);
    for (int i = 0; i < handler_length; i++) m.rom[(HANDLER >> 1) + i] = MOVE_L_D0_D1;
    m.rom[(HANDLER >> 1) + handler_length] = ILLEGAL;
    m.user_vector = 64;
}

TEST_F(Recompiler, AnAddressReachedOnlyThroughAComputedJumpIsCompiledAfterTheFrame) {
    interrupt_program(m, 4);
    ASSERT_TRUE(m.power_on(true, {START}));
    EXPECT_EQ(mods(HANDLER), 0);
    m.slot.set_line_state(3, LINE_HOLD);
    m.run_cycles(2000);
    EXPECT_NE(std::find(m.rec.misses.begin(), m.rec.misses.end(), HANDLER), m.rec.misses.end());
    m.end_of_frame();
    EXPECT_EQ(mods(HANDLER), 2);
    u64 compiled = m.cpu->insns_compiled;
    m.slot.set_line_state(3, LINE_HOLD);
    m.run_cycles(2000);
    EXPECT_GE(m.cpu->insns_compiled, compiled + 4 + 3);
    EXPECT_EQ(std::find(m.rec.misses.begin(), m.rec.misses.end(), HANDLER), m.rec.misses.end());
}

TEST_F(Recompiler, FourThousandMissesInOneFrameDoNotLoseTheRun) {
    recomp_machine plain;
    for (recomp_machine* x : {&m, &plain}) {
        x->set_vector(0, recomp_machine::RAM_BASE + 0x1fff0);
        x->set_vector(1, START);
        interrupt_program(*x, 5000);
        x->tracing = true;
    }
    ASSERT_TRUE(m.power_on(true, {START}));
    plain.power_on(false);
    for (recomp_machine* x : {&m, &plain}) {
        x->slot.set_line_state(3, LINE_HOLD);
        x->run_cycles(30000);
    }
    EXPECT_EQ(m.rec.misses.size(), M68K_MAX_MISSES);
    m.end_of_frame();
    EXPECT_NE(mods(HANDLER + 2 * 4999), 0) << "the walk from the misses runs on to the end";
    for (recomp_machine* x : {&m, &plain}) {
        x->slot.set_line_state(3, LINE_HOLD);
        x->run_frame(30000);
    }
    EXPECT_GT(m.cpu->insns_compiled, 5000u);
    EXPECT_TRUE(m.trace == plain.trace);
    EXPECT_EQ(memcmp(static_cast<m68k_regs*>(m.cpu.get()), static_cast<m68k_regs*>(plain.cpu.get()),
                     offsetof(m68k_regs, m_decode_table)),
              0);
}

// A board may give the CPU its plain ROM and a RAM window to reach without
// the bus callbacks, in compiled code and in the interpreter. Everything else
// on the bus (CPU space, writes to ROM, RAM outside the window) stays where
// it was, at the same cycle, and the run ends in the same state as on a bus
// that names no plain memory.
void direct_memory_run(recomp_machine& m, bool compiled) {
    constexpr u32 WINDOW = 0x100000, SELECT = 0x1f00000;
    recomp_machine plain;
    for (recomp_machine* x : {&m, &plain}) {
        x->set_vector(0, 0x21fff0);
        x->set_vector(1, START);
        interrupt_program(*x, 4);
        x->put_rom(START, {ANDI_SR, 0xf8ff,
                           0x3038, 0x0800,          // MOVE.W $0800.W,D0        ROM in the window
                           0x33c0, 0x0010, 0x0010,  // MOVE.W D0,$100010.L      RAM in the window
                           0xd079, 0x0012, 0x0010,  // ADD.W $120010.L,D0       its mirror
                           0x13c0, 0x0010, 0x0031,  // MOVE.B D0,$100031.L      one lane
                           0x33c0, 0x0020, 0x0020,  // MOVE.W D0,$200020.L      RAM outside it
                           0xd079, 0x0020, 0x0020,  // ADD.W $200020.L,D0
                           0x31c0, 0x0900,          // MOVE.W D0,$0900.W        a write to ROM
                           ILLEGAL});
        x->rom[0x800 >> 1] = 0x1234;
        x->tracing = true;
    }
    m.cpu->bus.direct_rom = m.rom.data();
    m.cpu->bus.direct_rom_bytes = recomp_machine::ROM_BYTES;
    m.cpu->bus.direct_ram = m.ram.data();
    m.cpu->bus.direct_ram_base = WINDOW;
    m.cpu->bus.direct_ram_select = SELECT;
    m.cpu->bus.direct_ram_mask = recomp_machine::RAM_MASK & ~1u;
    m.cpu->start();
    m.rec.plain_memory = true;
    ASSERT_TRUE(m.power_on(compiled, {START}));
    plain.power_on(false);
    for (int frame = 0; frame < 3; frame++)
        for (recomp_machine* x : {&m, &plain}) {
            x->slot.set_line_state(3, LINE_HOLD);
            x->run_frame(30000);
        }
    if (compiled) EXPECT_GT(m.cpu->insns_compiled, 1000u);
    else EXPECT_EQ(m.cpu->insns_compiled, 0u);
    auto in_window = [](const bus_event& e) {
        return e.kind != 3 && ((e.kind == 1 && e.address < recomp_machine::ROM_BYTES) || (e.address & SELECT) == WINDOW);
    };
    std::vector<bus_event> rest_compiled, rest_plain;
    std::remove_copy_if(m.trace.begin(), m.trace.end(), std::back_inserter(rest_compiled), in_window);
    std::remove_copy_if(plain.trace.begin(), plain.trace.end(), std::back_inserter(rest_plain), in_window);
    EXPECT_TRUE(rest_compiled == rest_plain);
    EXPECT_LT(m.trace.size() - rest_compiled.size(), (plain.trace.size() - rest_plain.size()) / 2)
        << "the window is reached without the bus";
    EXPECT_EQ(memcmp(static_cast<m68k_regs*>(m.cpu.get()), static_cast<m68k_regs*>(plain.cpu.get()),
                     offsetof(m68k_regs, m_decode_table)),
              0);
    EXPECT_TRUE(m.ram == plain.ram);
    EXPECT_EQ(plain.ram[0x10 >> 1], 0x1234);
}

TEST_F(Recompiler, DirectMemoryIsReachedWithoutTheBusAndChangesNothingElse) { direct_memory_run(m, true); }
TEST_F(Recompiler, DirectMemoryInTheInterpreterChangesNothingElse) { direct_memory_run(m, false); }

// What the board does: a seed compile that fails leaves the hook out (the
// interpreter runs) and is tried again at the next power-on.
TEST_F(Recompiler, ASeedCompileThatFailsRunsTheInterpreterUntilTheNextPowerOn) {
    interrupt_program(m, 4);
    faults.no_start = true;
    std::string why;
    EXPECT_FALSE(m.power_on(true, {START}, &why));
    EXPECT_EQ(why, "TinyCC could not start");
    EXPECT_FALSE(m.hook);
    m.run_frame(2000);
    EXPECT_EQ(m.cpu->insns_compiled, 0u);
    EXPECT_GT(m.cpu->insns_interpreted, 50u);

    faults.no_start = false;
    ASSERT_TRUE(m.power_on(true, {START}, &why));
    EXPECT_TRUE(m.hook);
    m.run_frame(2000);
    EXPECT_GT(m.cpu->insns_compiled, 50u);
}

// A miss compile that fails stops the recompiler until the next load, with
// the frame's misses dropped and nothing given up.
TEST_F(Recompiler, AMissCompileThatFailsStopsTheRecompiler) {
    interrupt_program(m, 4);
    ASSERT_TRUE(m.power_on(true, {START}));
    m.slot.set_line_state(3, LINE_HOLD);
    faults.compile_fails = true;
    faults.diagnostics = 1;
    m.run_frame(2000);
    EXPECT_TRUE(m.stopped);
    EXPECT_EQ(m.stop_reason.compare(0, 9, "TinyCC: A"), 0);
    EXPECT_FALSE(m.hook);
    EXPECT_TRUE(m.rec.misses.empty());
    EXPECT_EQ(m.rec.given_up[HANDLER >> 1], 0);
    u64 compiled = m.cpu->insns_compiled;
    m.run_frame(2000);
    EXPECT_EQ(m.cpu->insns_compiled, compiled);
}

// A bus callback that changes a field compiled code does not hand over
// would lose the change: the check stops the program and names the place.
TEST_F(Recompiler, TheHandOverCheckCatchesABusCallbackThatChangesTheRecord) {
    m.put_rom(START, {0x2081, MOVE_L_D0_D1, ILLEGAL});  // MOVE.L D1,(A0)
    ASSERT_TRUE(m.power_on(true, {START}));
    m.rec.check_handover = true;
    m.cpu->m_da[8] = recomp_machine::RAM_BASE;
    m.run_cycles(40);  // reset, then the MOVE through the check: fine
    EXPECT_GT(m.cpu->insns_compiled, 0u);
    EXPECT_DEATH(
        {
            m.cpu->bus.write16 = m.cpu->m_bus_write16 = [](void* ctx, u32, u16, u16) {
                static_cast<recomp_machine*>(ctx)->cpu->m_sr ^= SR_X;
            };
            m.power_on(true, {START});
            m.rec.check_handover = true;
            m.run_cycles(200);
        },
        "bus callback changed byte");
}

}  // namespace
