// Lines 8-B on the test machine: DIVU.W and DIVS.W against a reference
// model of the restoring division (results, flags and clocks) over random
// operands and the documented worked rows; the zero-divide exception (frame,
// user mode, odd stack, odd vector, trace, the stack pointer lowered once
// however often it stops); a division entered with one clock left;
// instructions stopped at every access and finished by their twins
// (read-modify-write longs between their writes, SUBX and SBCD whose X must
// be read once); registers used on both sides.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/m68000/test_machine.h"

namespace {

const u32 PC = 0x1000;
const u32 SSP = 0x8000;
const u32 HANDLER = 0x2000;  // vector 5 (zero divide)
const u16 DIVU_D1_D0 = 0x80c1, DIVS_D1_D0 = 0x81c1;

// ---- The reference model ------------------------------------------------------

struct Division {
    bool zero = false, overflow = false;
    u32 result = 0;   // remainder:quotient
    u16 nzvc = 0;     // N, Z, V, C after the division
    s32 clocks = 0;   // from the register source
};

Division zero_divisor() {
    Division r;
    r.zero = true;
    r.clocks = 38;
    return r;
}

// DIVU: a restoring division of 16 steps on a 17-bit partial remainder. An
// iteration costs 4 clocks when the remainder's top bit was set before its
// shift, 6 when it was clear and the subtraction succeeded, 8 when it was
// restored; the sixteenth always 6.
Division divu_model(u32 dividend, u16 d) {
    if (d == 0) return zero_divisor();
    Division r;
    if ((dividend >> 16) >= d) {
        r.overflow = true;
        r.nzvc = SR_N | SR_V;
        r.clocks = 10;
        return r;
    }
    u32 rem = dividend >> 16, low = dividend & 0xffff, q = 0;
    s32 clocks = 6 + 4;  // the set-up steps and the final prefetch
    for (int i = 1; i <= 16; i++) {
        bool top = rem & 0x8000;
        rem = rem << 1 | low >> 15;
        low = (low << 1) & 0xffff;
        bool fits = rem >= d;
        if (fits) rem -= d;
        q = q << 1 | (fits ? 1 : 0);
        clocks += i == 16 ? 6 : top ? 4 : fits ? 6 : 8;
    }
    r.result = rem << 16 | q;
    r.nzvc = u16((q & 0x8000 ? SR_N : 0) | (q == 0 ? SR_Z : 0));
    r.clocks = clocks;
    return r;
}

// DIVS: the same division on the magnitudes; an iteration costs 6 clocks
// when it subtracts and 8 when it restores (the sixteenth always 6); the
// steps before and after the loop depend on the signs.
Division divs_model(u32 dividend, u16 d) {
    if (d == 0) return zero_divisor();
    Division r;
    bool neg_dividend = dividend & 0x80000000u, neg_d = d & 0x8000;
    u32 m = neg_dividend ? 0u - dividend : dividend;
    u32 md = neg_d ? 0x10000u - d : d;
    if ((m >> 16) >= md) {
        r.overflow = true;
        r.nzvc = SR_N | SR_V;
        r.clocks = neg_dividend ? 18 : 16;
        return r;
    }
    u32 q = m / md, rem = m % md;
    int zeros = 0;
    for (int bit = 1; bit <= 15; bit++) zeros += !(q >> bit & 1);
    r.clocks = 2 * zeros + (neg_d ? (neg_dividend ? 124 : 122) : (neg_dividend ? 126 : 120));
    bool neg_q = neg_d != neg_dividend;
    if (neg_q ? q > 0x8000 : q >= 0x8000) {
        r.overflow = true;
        r.nzvc = SR_N | SR_V;
        return r;
    }
    u16 sq = u16(neg_q ? 0u - q : q), sr = u16(neg_dividend ? 0u - rem : rem);
    r.result = u32(sr) << 16 | sq;
    r.nzvc = u16((sq & 0x8000 ? SR_N : 0) | (sq == 0 ? SR_Z : 0));
    return r;
}

// ---- Running divisions -------------------------------------------------------------

struct machine {
    std::unique_ptr<test_machine> m = std::make_unique<test_machine>();

    // Places the words at PC, two NOP-like words behind them, and vector 5.
    void code(const std::vector<u16>& words) {
        u32 a = PC;
        for (u16 w : words) {
            m->poke16(a, w);
            a += 2;
        }
        m->poke16(a, 0x1000);  // MOVE.B D0,D0
        m->poke16(a + 2, 0x1000);
        m->poke32(0x14, HANDLER);
        m->poke16(HANDLER, 0x1200);  // MOVE.B D0,D1
        m->poke16(HANDLER + 2, 0x1400);
    }
    void enter(u16 sr = 0x2700) {
        m->enter(PC, sr);
        m->cpu.m_da[16] = SSP;
        m->cpu.m_int_next_state = 0;
    }
};

struct Outcome {
    u32 dx;
    u16 sr;
    s32 clocks;
    u16 state;
};

Outcome divide(machine& x, bool is_signed, u32 dividend, u16 divisor, u16 sr) {
    x.code({is_signed ? DIVS_D1_D0 : DIVU_D1_D0});
    x.enter(sr);
    x.m->cpu.m_da[0] = dividend;
    x.m->cpu.m_da[1] = 0xabcd0000u | divisor;  // the high word takes no part
    s32 clocks = x.m->step();
    return {x.m->cpu.m_da[0], x.m->cpu.m_sr, clocks, x.m->cpu.m_inst_state};
}

void expect_division(machine& x, bool is_signed, u32 dividend, u16 d, const Division& want, const std::string& what) {
    for (u16 sr : {u16(0x2700), u16(0x271f)}) {  // X and the other flags clear, then set
        Outcome o = divide(x, is_signed, dividend, d, sr);
        std::string w = what + (sr & SR_X ? " (flags set before)" : "");
        EXPECT_EQ(o.clocks, want.clocks) << w;
        if (want.zero) continue;
        EXPECT_EQ(o.dx, want.overflow ? dividend : want.result) << w;
        EXPECT_EQ(o.sr, u16((sr & ~0xf) | want.nzvc)) << w << ": X and the system byte unchanged";
        EXPECT_EQ(o.state, x.m->cpu.decode_table[0x1000]) << w;
    }
}

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

TEST(M68kDivide, RandomOperandsMatchTheReferenceModel) {
    machine x;
    std::mt19937 rng(8);
    for (int i = 0; i < 20000; i++) {
        u32 dividend = rng();
        u16 d = u16(rng());
        switch (i % 4) {  // fitting quotients as often as overflows
            case 0: d |= 1; dividend = u32(rng() % (u32(d) << 16)); break;
            case 1: d = u16(d >> (rng() % 16)) | 1; dividend = u32(rng() % (u32(d & 0x7fff) << 16 | 1)); break;
            case 2: dividend = u32(s32(s16(rng()))) * u32(s32(s16(d))) + (rng() % 3); break;
            default: break;
        }
        if (d == 0) d = 1;
        std::string what = hex(dividend) + " / " + hex(d);
        expect_division(x, false, dividend, d, divu_model(dividend, d), "DIVU " + what);
        expect_division(x, true, dividend, d, divs_model(dividend, d), "DIVS " + what);
    }
}

TEST(M68kDivide, WorkedRowsAndLimits) {
    struct Row {
        bool is_signed;
        u32 dividend;
        u16 d;
        u32 result;  // remainder:quotient, or the dividend where it overflows
        u16 nzvc;
        s32 clocks;
    };
    const u16 N = SR_N, Z = SR_Z, V = SR_V;
    const Row rows[] = {
        {false, 0x00000000, 0x0001, 0x00000000, Z, 136},
        {false, 0x0000ffff, 0xffff, 0x00000001, 0, 136},
        {false, 0x00010000, 0x0002, 0x00008000, N, 134},
        {false, 100000, 0x0007, 0x000537cd, 0, 118},
        {false, 0x12345678, 0x1235, 0x0c8afff6, N, 108},
        {false, 0x0000ffff, 0x0001, 0x0000ffff, N, 106},
        {false, 0x80000000, 0x8001, 0x0002fffe, N, 104},
        {false, 0xfffeffff, 0xffff, 0xfffeffff, N, 76},
        {false, 0x00001234, 0x8000, 0x12340000, Z, 136},
        {false, 0xffffffff, 0xffff, 0xffffffff, N | V, 10},   // overflow
        {false, 0x00010000, 0x0001, 0x00010000, N | V, 10},   // overflow
        {true, 100, 0x0007, 0x0002000e, 0, 144},
        {true, u32(-100), 0x0007, 0xfffefff2, N, 150},
        {true, 100, u16(-7), 0x0002fff2, N, 146},
        {true, u32(-100), u16(-7), 0xfffe000e, 0, 148},
        {true, 0x00000000, 0x0001, 0x00000000, Z, 150},
        {true, 0x00007fff, 0x0001, 0x00007fff, 0, 122},
        {true, 0xffff8000, 0x0001, 0x00008000, N, 154},
        {true, 0x00008000, 0xffff, 0x00008000, N, 150},
        {true, u32(-7), 0x0002, 0xfffffffd, N, 154},
        {true, 7, u16(-2), 0x0001fffd, N, 150},
        {true, 0xffffffff, 0x0002, 0xffff0000, Z, 156},
        {true, 0x3fff8000, 0x8000, 0x00008001, N, 124},
        {true, 0x00008000, 0x0001, 0x00008000, N | V, 148},  // overflow after the loop
        {true, 0xc0000000, 0x8000, 0xc0000000, N | V, 152},  // overflow after the loop
        {true, 0x7fffffff, 0x0001, 0x7fffffff, N | V, 16},   // overflow before it
        {true, 0x80000000, 0x0001, 0x80000000, N | V, 18},   // overflow before it
        {true, 0x80000000, 0x8000, 0x80000000, N | V, 18},   // overflow before it
    };
    machine x;
    for (const Row& r : rows) {
        std::string what = std::string(r.is_signed ? "DIVS " : "DIVU ") + hex(r.dividend) + " / " + hex(r.d);
        Division want;
        want.overflow = false;
        want.result = r.result;
        want.nzvc = r.nzvc;
        want.clocks = r.clocks;
        expect_division(x, r.is_signed, r.dividend, r.d, want, what);
        Division model = r.is_signed ? divs_model(r.dividend, r.d) : divu_model(r.dividend, r.d);
        EXPECT_EQ(model.clocks, r.clocks) << what << ": the model";
        EXPECT_EQ(model.overflow ? r.dividend : model.result, r.result) << what << ": the model";
    }
    // DIVS Dx,Dx divides the register by its own low word and writes it last.
    x.code({0x81c0});  // DIVS.W D0,D0
    x.enter();
    x.m->cpu.m_da[0] = 2;
    EXPECT_EQ(x.m->step(), 150);
    EXPECT_EQ(x.m->cpu.m_da[0], 1u);
}

// ---- The zero-divide exception -------------------------------------------------------

TEST(M68kDivide, ZeroDivideFromUserModeUsesTheSupervisorStack) {
    for (bool is_signed : {false, true}) {
        machine x;
        x.code({is_signed ? DIVS_D1_D0 : DIVU_D1_D0});
        x.enter(0x8011);  // user mode, trace, X and C
        x.m->cpu.m_da[15] = 0x5000;
        x.m->cpu.m_da[0] = 0x80001234;
        x.m->cpu.m_da[1] = 0xffff0000;
        x.m->cpu.m_next_state = S_TRACE;  // the trace of the instruction before
        x.m->keep_log = true;
        EXPECT_EQ(x.m->step(), 38);
        const char* what = is_signed ? "DIVS" : "DIVU";
        // DIVU stacks N and Z of the dividend's high word, DIVS Z alone.
        u16 stacked = u16(0x8010 | (is_signed ? SR_Z : SR_N));
        std::vector<u64> want = {
            u64(1) << 56 | u64(0xffff) << 40 | u64(PC + 2) << 24 | (SSP - 2),  // low word of the next PC
            u64(1) << 56 | u64(0xffff) << 40 | u64(stacked) << 24 | (SSP - 6),
            u64(1) << 56 | u64(0xffff) << 40 | u64(0) << 24 | (SSP - 4),  // its high word
            u64(0xffff) << 40 | u64(0) << 24 | 0x14,
            u64(0xffff) << 40 | u64(HANDLER) << 24 | 0x16,
            u64(0xffff) << 40 | u64(0x1200) << 24 | HANDLER,
            u64(0xffff) << 40 | u64(0x1400) << 24 | (HANDLER + 2),
        };
        EXPECT_EQ(x.m->log, want) << what;
        m68000_cpu& c = x.m->cpu;
        EXPECT_EQ(c.m_da[16], SSP - 6) << what;
        EXPECT_EQ(c.m_da[15], 0x5000u) << what << ": the user stack pointer is untouched";
        EXPECT_EQ(c.m_sp, 16u) << what;
        EXPECT_EQ(c.m_sr, u16(0x2000 | (stacked & 0xff))) << what << ": S set, T clear";
        EXPECT_EQ(c.m_da[0], 0x80001234u) << what;
        EXPECT_EQ(c.m_pc, HANDLER + 2) << what;
        EXPECT_EQ(c.m_ird, 0x1200) << what;
        EXPECT_EQ(c.m_irc, 0x1400) << what;
        EXPECT_EQ(c.m_inst_state, S_TRACE) << what << ": the trace latched before the exception is kept";
    }
}

TEST(M68kDivide, ZeroDivideFramePointsAfterTheInstructionInEveryMode) {
    struct Case {
        const char* what;
        std::vector<u16> code;
    };
    // Divisor 0 at 0x3000; A0 = 0x3000 (0x3002 for -(A0)).
    const Case cases[] = {
        {"DIVU.W D1,D0", {0x80c1}},
        {"DIVU.W (A0),D0", {0x80d0}},
        {"DIVS.W -(A0),D0", {0x81e0}},
        {"DIVU.W 0(A0),D0", {0x80e8, 0x0000}},
        {"DIVS.W 0(A0,D1.W),D0", {0x81f0, 0x1000}},
        {"DIVU.W $3000.W,D0", {0x80f8, 0x3000}},
        {"DIVS.W $3000.L,D0", {0x81f9, 0x0000, 0x3000}},
        {"DIVU.W $3000(PC),D0", {0x80fa, 0x1ffe}},
        {"DIVS.W #0,D0", {0x81fc, 0x0000}},
    };
    for (const Case& c : cases) {
        machine x;
        x.code(c.code);
        x.enter();
        x.m->cpu.m_da[1] = 0;
        x.m->cpu.m_da[8] = (c.code[0] & 0x38) == 0x20 ? 0x3002 : 0x3000;
        x.m->poke16(0x3000, 0);
        x.m->step();
        u32 next = PC + 2 * u32(c.code.size());
        EXPECT_EQ(x.m->peek16(SSP - 2), u16(next)) << c.what;
        EXPECT_EQ(x.m->peek16(SSP - 4), u16(next >> 16)) << c.what;
        EXPECT_EQ(x.m->cpu.m_da[16], SSP - 6) << c.what;
        EXPECT_EQ(x.m->cpu.m_pc, HANDLER + 2) << c.what;
    }
}

TEST(M68kDivide, ZeroDivideWithAnOddStackOrVector) {
    {
        machine x;
        x.code({DIVU_D1_D0});
        x.enter(0x0004);  // user mode
        x.m->cpu.m_da[1] = 0;
        x.m->cpu.m_da[16] = SSP + 1;
        x.m->keep_log = true;
        EXPECT_EQ(x.m->step(), 16) << "the division's steps, the exception's, the write and the error";
        EXPECT_EQ(x.m->cpu.m_inst_state, S_ADDRESS_ERROR);
        EXPECT_EQ(x.m->cpu.m_da[16], SSP + 1) << "the stack pointer is unchanged";
        EXPECT_EQ(x.m->cpu.m_sr & (SR_S | SR_T), SR_S);
        EXPECT_EQ(x.m->cpu.m_ftu, 0x0004) << "the saved status register";
        EXPECT_EQ(x.m->cpu.m_aob, SSP - 1);
        ASSERT_EQ(x.m->log.size(), 1u);
        EXPECT_EQ(u32(x.m->log[0] & 0xffffff), SSP - 2) << "the write reaches the even address below";
    }
    {
        machine x;
        x.code({DIVS_D1_D0});
        x.enter();
        x.m->cpu.m_da[1] = 0;
        x.m->poke32(0x14, HANDLER + 1);
        x.m->step();
        EXPECT_EQ(x.m->cpu.m_inst_state, S_ADDRESS_ERROR);
        EXPECT_EQ(x.m->cpu.m_da[16], SSP - 6) << "the frame is complete";
        EXPECT_EQ(x.m->cpu.m_aob, HANDLER + 1);
        EXPECT_EQ(x.m->cpu.m_pc, 0x14u);
    }
}

// ---- Stopped at every access ---------------------------------------------------------------

#define SAME_FIELDS(X)                                                                                         \
    X(m_pc) X(m_au) X(m_at) X(m_aob) X(m_dt) X(m_sp) X(m_movems) X(m_isr) X(m_sr) X(m_dbin) X(m_dbout) X(m_edb) \
        X(m_irc) X(m_ir) X(m_ird) X(m_ftu) X(m_aluo) X(m_alue) X(m_alub) X(m_movemr) X(m_base_ssw) X(m_dcr)      \
            X(m_inst_state) X(m_inst_substate) X(m_next_state)

void expect_same(const m68k_regs& a, const m68k_regs& b, const std::string& what) {
    for (int i = 0; i < 17; i++) EXPECT_EQ(a.m_da[i], b.m_da[i]) << what << " register " << i;
#define X(f) EXPECT_EQ(a.f, b.f) << what << " " #f;
    SAME_FIELDS(X)
#undef X
}

using prepare_fn = std::function<void(machine&)>;

struct Traced {
    m68k_regs regs;
    std::vector<u64> log;
    s32 clocks;
    std::vector<u16> memory;  // 0x0000-0x7fff
};

Traced run(const prepare_fn& prepare, int stop_at, bool redo, u16* substate = nullptr) {
    machine x;
    prepare(x);
    x.m->keep_log = true;
    x.m->stop_at = stop_at;
    x.m->stop_redo = redo;
    s32 clocks = x.m->step() - s32(x.m->removed_cycles);
    if (substate) *substate = x.m->cpu.m_inst_substate;
    if (x.m->cpu.m_inst_substate) {
        x.m->cpu.m_icount = 1000;
        resumable_handlers[x.m->cpu.m_inst_state](x.m->cpu);
        clocks += 1000 - x.m->cpu.m_icount;
    }
    return {x.m->cpu, x.m->log, clocks, std::vector<u16>(x.m->mem.begin(), x.m->mem.begin() + 0x4000)};
}

// Stopped at each access (the slice ending there, or the bus asking for it
// again) and finished by the twin: the same record, memory and cycles, and
// the same bus traffic with a redone access once more.
void expect_stops_change_nothing(const std::string& what, const prepare_fn& prepare) {
    Traced ref = run(prepare, -1, false);
    ASSERT_EQ(ref.regs.m_inst_substate, 0) << what;
    for (int j = 0; j < int(ref.log.size()); j++)
        for (bool redo : {false, true}) {
            std::string w = what + (redo ? " redone at access " : " stopped at access ") + std::to_string(j);
            u16 substate = 0;
            Traced r = run(prepare, j, redo, &substate);
            EXPECT_NE(substate, 0) << w;
            expect_same(r.regs, ref.regs, w);
            EXPECT_EQ(r.clocks, ref.clocks) << w;
            EXPECT_TRUE(r.memory == ref.memory) << w;
            std::vector<u64> log = ref.log;
            if (redo) log.insert(log.begin() + j + 1, ref.log[size_t(j)]);
            EXPECT_EQ(r.log, log) << w;
        }
}

// The zero-divide exception stopped at each of its accesses (and at the
// divisor's read): one frame, the supervisor stack pointer lowered once.
TEST(M68kDivide, ZeroDivideStoppedAtEveryAccessLowersTheStackOnce) {
    struct Case {
        const char* what;
        std::vector<u16> code;
        u16 sr;
    };
    const Case cases[] = {
        {"DIVU.W D1,D0 from user mode", {DIVU_D1_D0}, 0x0011},
        {"DIVS.W (A0),D0", {0x81d0}, 0x2700},
        {"DIVU.W #0,D0 traced", {0x80fc, 0x0000}, 0xa700},
    };
    for (const Case& c : cases) {
        prepare_fn prepare = [&](machine& x) {
            x.code(c.code);
            x.enter(c.sr);
            x.m->cpu.m_da[1] = 0xffff0000;
            x.m->cpu.m_da[8] = 0x3000;
            x.m->cpu.m_da[15] = 0x5000;
            x.m->poke16(0x3000, 0);
        };
        Traced ref = run(prepare, -1, false);
        EXPECT_EQ(ref.regs.m_da[16], SSP - 6) << c.what;
        EXPECT_EQ(ref.regs.m_pc, HANDLER + 2) << c.what;
        expect_stops_change_nothing(c.what, prepare);
    }
}

// A division has no access between its source and its last prefetch: with
// one clock left it runs the whole loop, stops at the end (or overflow)
// prefetch that far below zero, and its twin ends it as the uninterrupted
// run does.
TEST(M68kDivide, OneClockLeftRunsTheLoopAndStopsAtTheEndPrefetch) {
    struct Case {
        const char* what;
        u16 opcode;
        u32 dividend;
        u16 divisor;
        s32 left;      // m_icount at the stop
        u16 substate;  // after the end prefetch (2 after the overflow prefetch)
        u32 result;
    };
    const Case cases[] = {
        {"DIVU.W 0 / 1", DIVU_D1_D0, 0, 1, -135, 4, 0x00000000},
        {"DIVS.W 0xffffffff / 2", DIVS_D1_D0, 0xffffffff, 2, -155, 4, 0xffff0000},
        {"DIVU.W overflow", DIVU_D1_D0, 0x00010000, 1, -9, 2, 0x00010000},
        {"DIVS.W overflow after the loop", DIVS_D1_D0, 0x00008000, 1, -147, 2, 0x00008000},
    };
    for (const Case& c : cases) {
        machine x;
        x.code({c.opcode});
        x.enter();
        x.m->cpu.m_da[0] = c.dividend;
        x.m->cpu.m_da[1] = c.divisor;
        x.m->cpu.m_irdi = x.m->cpu.m_ird;
        x.m->cpu.m_ipc = PC;
        x.m->cpu.m_icount = 1;
        full_handlers[x.m->cpu.m_inst_state](x.m->cpu);
        EXPECT_EQ(x.m->cpu.m_icount, c.left) << c.what;
        EXPECT_EQ(x.m->cpu.m_inst_substate, c.substate) << c.what << ": stopped after the last prefetch";
        EXPECT_EQ(x.m->cpu.m_da[0], c.result) << c.what << ": the register is written before the stop";
        x.m->cpu.m_icount = 1000;
        resumable_handlers[x.m->cpu.m_inst_state](x.m->cpu);
        EXPECT_EQ(x.m->cpu.m_inst_substate, 0) << c.what;
        EXPECT_EQ(x.m->cpu.m_da[0], c.result) << c.what;

        machine y;
        Outcome whole = divide(y, c.opcode == DIVS_D1_D0, c.dividend, c.divisor, 0x2700);
        EXPECT_EQ(x.m->cpu.m_sr, whole.sr) << c.what;
        EXPECT_EQ(1 - c.left + 1000 - x.m->cpu.m_icount, whole.clocks) << c.what;
        EXPECT_EQ(x.m->cpu.m_inst_state, whole.state) << c.what;
        EXPECT_EQ(x.m->cpu.m_pc, y.m->cpu.m_pc) << c.what;
        EXPECT_EQ(x.m->cpu.m_ird, y.m->cpu.m_ird) << c.what;
    }
}

TEST(M68kLines8B, ReadModifyWriteLongsStoppedBetweenTheirWrites) {
    struct Case {
        const char* what;
        u16 opcode;
        u16 low_word;  // written first, at A0 + 2
    };
    // (A0) = 0x0001_0000, D1 = 1.
    const Case cases[] = {
        {"SUB.L D1,(A0)", 0x9390, 0xffff},
        {"OR.L D1,(A0)", 0x8390, 0x0001},
        {"EOR.L D1,(A0)", 0xb390, 0x0001},
    };
    for (const Case& c : cases) {
        prepare_fn prepare = [&](machine& x) {
            x.code({c.opcode});
            x.enter(0x2704);
            x.m->cpu.m_da[1] = 1;
            x.m->cpu.m_da[8] = 0x3000;
            x.m->poke32(0x3000, 0x00010000);
        };
        Traced ref = run(prepare, -1, false);
        ASSERT_EQ(ref.log.size(), 5u) << c.what;
        // read, read, prefetch, low write, high write
        EXPECT_EQ(ref.log[3], u64(1) << 56 | u64(0xffff) << 40 | u64(c.low_word) << 24 | 0x3002) << c.what;
        EXPECT_EQ(ref.log[4] & 0xffffff, 0x3000u) << c.what;
        expect_stops_change_nothing(c.what, prepare);
    }
}

TEST(M68kLines8B, ExtendedOperationsReadXOnceAcrossEveryStop) {
    struct Case {
        const char* what;
        u16 opcode;
        u16 sr;
        u32 a0, a1, a7;
    };
    const Case cases[] = {
        {"SUBX.L -(A0),-(A1)", 0x9388, 0x2010, 0x2000, 0x3000, SSP},
        {"SUBX.W -(A0),-(A1)", 0x9348, 0x2014, 0x2000, 0x3000, SSP},
        {"SUBX.B -(A7),-(A7)", 0x9f0f, 0x2014, 0x2000, 0x3000, 0x2000},
        {"SBCD -(A7),-(A7)", 0x8f0f, 0x2014, 0x2000, 0x3000, 0x2000},
        {"SBCD -(A0),-(A1)", 0x8308, 0x2010, 0x2001, 0x3001, SSP},
    };
    for (const Case& c : cases)
        expect_stops_change_nothing(c.what, [&](machine& x) {
            x.code({c.opcode});
            x.enter(c.sr);
            x.m->cpu.m_da[8] = c.a0;
            x.m->cpu.m_da[9] = c.a1;
            x.m->cpu.m_da[16] = c.a7;
            x.m->poke32(0x1ffc, 0x00000001);
            x.m->poke32(0x2ffc, 0x00010000);
        });
    // The documented SUBX.L: X set, 0x00010000 - 1 - X.
    machine x;
    x.code({0x9388});
    x.enter(0x2010);
    x.m->cpu.m_da[8] = 0x2000;
    x.m->cpu.m_da[9] = 0x3000;
    x.m->poke32(0x1ffc, 1);
    x.m->poke32(0x2ffc, 0x00010000);
    EXPECT_EQ(x.m->step(), 30);
    EXPECT_EQ(x.m->peek16(0x2ffe), 0xfffe);
    EXPECT_EQ(x.m->peek16(0x2ffc), 0x0000);
    EXPECT_EQ(x.m->cpu.m_sr, 0x2000);
    EXPECT_EQ(x.m->cpu.m_da[8], 0x1ffcu);
    EXPECT_EQ(x.m->cpu.m_da[9], 0x2ffcu);
}

// Z of SUBX, SUBX.L and SBCD: cleared by a result that is not zero, kept
// otherwise, over both halves of a long.
TEST(M68kLines8B, ExtendedZIsStickyOverHalves) {
    struct Case {
        const char* what;
        u16 opcode;
        u32 d1, d2;
        u16 sr, want_d2_low, want_sr;
    };
    const Case cases[] = {
        {"SUBX.L D1,D2 low half zero, high half not", 0x9581, 1, 0x00010001, 0x2004, 0x0000, 0x2000},
        {"SUBX.L D1,D2 zero, Z set before", 0x9581, 1, 1, 0x2004, 0x0000, 0x2004},
        {"SUBX.L D1,D2 zero, Z clear before", 0x9581, 1, 1, 0x2000, 0x0000, 0x2000},
        {"SUBX.L D1,D2 with X", 0x9581, 0x00010000, 0x00010000, 0x2014, 0xffff, 0x2019},
        {"SUBX.B D1,D2 with X", 0x9501, 5, 5, 0x2014, 0x00ff, 0x2019},
        {"SBCD D1,D2 0 - 0 keeps Z", 0x8501, 0, 0, 0x2004, 0x0000, 0x2004},
        {"SBCD D1,D2 0x45 - 0x21 - X", 0x8501, 0x21, 0x45, 0x2014, 0x0023, 0x2000},
    };
    for (const Case& c : cases) {
        machine x;
        x.code({c.opcode});
        x.enter(c.sr);
        x.m->cpu.m_da[1] = c.d1;
        x.m->cpu.m_da[2] = c.d2;
        x.m->step();
        EXPECT_EQ(u16(x.m->cpu.m_da[2]), c.want_d2_low) << c.what;
        EXPECT_EQ(x.m->cpu.m_sr, c.want_sr) << c.what;
    }
}

// A register on both sides: the source's step is in the register when the
// destination uses it.
TEST(M68kLines8B, SameRegisterOnBothSides) {
    struct Case {
        const char* what;
        u16 opcode;
        u32 a0, a7;
        u32 want_a0, want_a7;
        u16 want_sr;  // N Z V C
        s32 clocks;
    };
    // Memory from 0x1ff8: the bytes 0x10, 0x20, ... 0x80; 0x2000 holds the
    // long word 1.
    const Case cases[] = {
        {"SUBA.L (A0)+,A0", 0x91d8, 0x2000, SSP, 0x2003, SSP, 0x2700, 14},
        {"CMPM.B (A0)+,(A0)+", 0xb108, 0x2000, SSP, 0x2002, SSP, 0x2704, 12},  // 0x00 - 0x00
        {"CMPM.W (A0)+,(A0)+", 0xb148, 0x1ffe, SSP, 0x2002, SSP, 0x2709, 12},  // 0x0000 - 0x7080
        {"CMPM.B (A7)+,(A7)+", 0xbf0f, 0x2000, 0x1ff8, 0x2000, 0x1ffc, 0x2700, 12},  // 0x30 - 0x10
        {"SBCD -(A7),-(A7)", 0x8f0f, 0x2000, 0x2000, 0x2000, 0x1ffc, 0x2719, 18},  // 0x50 - 0x70
    };
    for (const Case& c : cases) {
        machine x;
        x.code({c.opcode});
        x.enter(0x2700);
        for (u32 a = 0x1ff8; a < 0x2000; a += 2) {
            u32 b = (a - 0x1ff8) * 0x10 + 0x10;
            x.m->poke16(a, u16(b << 8 | (b + 0x10)));
        }
        x.m->poke32(0x2000, 1);
        x.m->cpu.m_da[8] = c.a0;
        x.m->cpu.m_da[16] = c.a7;
        x.m->keep_log = true;
        EXPECT_EQ(x.m->step(), c.clocks) << c.what;
        EXPECT_EQ(x.m->cpu.m_da[8], c.want_a0) << c.what;
        EXPECT_EQ(x.m->cpu.m_da[16], c.want_a7) << c.what;
        EXPECT_EQ(x.m->cpu.m_sr, c.want_sr) << c.what;
    }
}

}  // namespace
