// MULU, MULS and the shifts and rotates of a data register against models
// written here (result, condition codes, clocks), and the constant these
// instructions take from the end of the instruction before them, also when
// that was a reset or an exception.
#include <gtest/gtest.h>

#include <string>

#include "m68k_states.h"
#include "tests/m68000/test_machine.h"

namespace {

constexpr u32 PC = 0x1000;
constexpr u16 NOP_FILL = 0x4e71;

int ones(u32 v) {
    int n = 0;
    for (; v; v &= v - 1) n++;
    return n;
}

// What an instruction leaves: the register it writes, the condition codes
// and its clock.
struct Outcome {
    u32 value;
    u16 ccr;
    int cycles;
};

// Runs the opcode at PC on D1 and D2, entered as the instruction before
// leaves the next one, and checks the outcome in register dest, the other
// register unchanged and the end of the instruction.
void expect_run(test_machine& m, u16 opcode, u32 d1, u32 d2, u16 sr, int dest, const Outcome& want,
                const std::string& what) {
    m.poke16(PC, opcode);
    m.poke16(PC + 2, NOP_FILL);
    m.cpu.m_da[1] = d1;
    m.cpu.m_da[2] = d2;
    m.enter(PC, sr);
    m68k_set_ftu_const(&m.cpu);
    EXPECT_EQ(m.step(), want.cycles) << what;
    EXPECT_EQ(m.cpu.m_da[dest], want.value) << what;
    EXPECT_EQ(m.cpu.m_da[3 - dest], dest == 1 ? d2 : d1) << what;
    EXPECT_EQ(m.cpu.m_sr & SR_CCR, want.ccr) << what;
    EXPECT_EQ(m.cpu.m_pc, PC + 4) << what;
    EXPECT_EQ(m.cpu.m_au, PC + 6) << what;
    EXPECT_EQ(m.cpu.m_inst_state, m.cpu.decode_table[NOP_FILL]) << what;
}

// MULU and MULS from the definition: the 32-bit product and a clock of
// 38 + 2n, n the 1 bits of the multiplier (MULU) or the places where its
// bit pairs change, with a 0 below bit 0 (MULS, Booth's recoding).
Outcome model_multiply(bool sign, u16 multiplicand, u16 multiplier, u16 x) {
    u32 p = sign ? u32(s32(s16(multiplicand)) * s32(s16(multiplier))) : u32(multiplicand) * multiplier;
    int n = sign ? ones((multiplier ^ (u32(multiplier) << 1)) & 0xffff) : ones(multiplier);
    return {p, u16(x | (p == 0 ? SR_Z : 0) | (p & 0x80000000u ? SR_N : 0)), 38 + 2 * n};
}

TEST(M68kMultiply, MatchesTheModel) {
    const u16 values[] = {0x0000, 0x0001, 0xffff, 0x5555, 0xaaaa, 0x8000, 0x7fff, 0x0002, 0x1234, 0xfedc, 0x8001};
    test_machine m;
    for (bool sign : {false, true})
        for (u16 a : values)
            for (u16 b : values)
                for (u16 x : {u16(0), u16(SR_X)}) {
                    std::string what = std::string(sign ? "MULS " : "MULU ") + std::to_string(a) + " x " + std::to_string(b);
                    // MULx.W D2,D1
                    expect_run(m, sign ? 0xc3c2 : 0xc2c2, 0xabcd0000u | a, 0x5a5a0000u | b,
                               u16(0x2700 | x | SR_V | SR_C), 1, model_multiply(sign, a, b, x), what);
                }
}

// MULU.W D0,D0 squares the low word: the multiplier is taken before the
// low word of the destination is cleared.
TEST(M68kMultiply, SameRegisterTwice) {
    test_machine m;
    m.poke16(PC, 0xc0c0);
    m.cpu.m_da[0] = 0x77770003;
    m.enter(PC);
    m68k_set_ftu_const(&m.cpu);
    EXPECT_EQ(m.step(), 38 + 2 * 2);
    EXPECT_EQ(m.cpu.m_da[0], 9u);
}

enum ShiftOp { ASx, LSx, ROXx, ROx };

// One bit at a time, from the operations' definitions; bits 8, 16 or 32.
Outcome model_shift(ShiftOp op, bool left, int bits, u32 reg, int count, u16 ccr) {
    u32 mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1, top = 1u << (bits - 1);
    u32 v = reg & mask;
    bool x = ccr & SR_X, c = false, overflow = false;
    for (int i = 0; i < count; i++) {
        bool out = left ? (v & top) != 0 : (v & 1) != 0;
        u32 in = 0;
        if (op == ROXx) in = x;
        if (op == ROx) in = out;
        if (left) {
            u32 r = ((v << 1) | in) & mask;
            if (op == ASx && ((r ^ v) & top)) overflow = true;
            v = r;
        } else {
            u32 fill = op == ASx ? (v & top) : in ? top : 0;
            v = (v >> 1) | fill;
        }
        c = out;
        if (op != ROx) x = out;
    }
    if (count == 0 && op == ROXx) c = x;
    u16 f = u16((x ? SR_X : 0) | (c ? SR_C : 0) | (overflow ? SR_V : 0) | (v == 0 ? SR_Z : 0) | (v & top ? SR_N : 0));
    return {(reg & ~mask) | v, f, (bits == 32 ? 8 : 6) + 2 * count};
}

// Every operation, size and direction with register counts around the
// byte, word and long widths and the modulo-64 wrap, and every immediate
// count (a field of 0 meaning 8), on operands that catch sign fill, the
// carry out and the X bit rotating through.
TEST(M68kShift, MatchesTheModel) {
    const u32 operands[] = {0x00000000, 0x80000001, 0x40004081, 0xfffffffe, 0x12345678, 0xc0008000};
    const u32 register_counts[] = {0, 1, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 0xffffffc1u, 0x10000};
    test_machine m;
    for (int op = ASx; op <= ROx; op++)
        for (bool left : {false, true})
            for (int size = 0; size < 3; size++)
                for (bool immediate : {true, false})
                    for (u32 operand : operands)
                        for (u16 ccr : {u16(0), u16(SR_X | SR_V | SR_C | SR_Z | SR_N)}) {
                            int n = immediate ? 8 : int(sizeof register_counts / sizeof register_counts[0]);
                            for (int k = 0; k < n; k++) {
                                u32 count = immediate ? u32(k) : register_counts[k];
                                // The count in the opcode or in D1, D2 shifted.
                                u16 opcode = u16(0xe000 | (immediate ? (count & 7) << 9 : 1u << 9) | u32(left) << 8 |
                                                 u32(size) << 6 | (immediate ? 0 : 0x20) | u32(op) << 3 | 2);
                                int steps = immediate ? (count ? int(count) : 8) : int(count & 63);
                                char what[96];
                                snprintf(what, sizeof what, "opcode %04x on %08x by %u, ccr %02x", opcode, operand,
                                         count, ccr);
                                expect_run(m, opcode, count, operand, u16(0x2700 | ccr), 2,
                                           model_shift(ShiftOp(op), left, 8 << size, operand, steps, ccr), what);
                            }
                        }
}

// A register-count form whose count register is the one shifted reads the
// count first: LSL.W D0,D0 with 3 gives 24.
TEST(M68kShift, CountRegisterIsTheOperand) {
    test_machine m;
    m.poke16(PC, 0xe168);
    m.cpu.m_da[0] = 3;
    m.enter(PC);
    EXPECT_EQ(m.step(), 6 + 2 * 3);
    EXPECT_EQ(m.cpu.m_da[0], 24u);
}

// MULU and an immediate shift take a constant that the end of the
// instruction before them sets from their opcode. The first instruction
// after a reset or an exception finds it too: the special state ends as an
// instruction does. The constant is spoiled before the special state runs.
struct After {
    const char* what;
    u32 vector;  // where the new program counter is read
    void (*raise)(test_machine& m);  // makes the special state the next to run
};

void reset_now(test_machine& m) {
    m.poke32(0, 0x8000);
    m.cpu.reset();
}
void illegal_opcode(test_machine& m) {
    m.poke16(PC, 0x4afc);
    m.enter(PC, 0x2000);
}
void line_a(test_machine& m) {
    m.poke16(PC, 0xa123);
    m.enter(PC, 0x2000);
}
void privilege(test_machine& m) {
    m.poke16(PC, 0x027c);  // ANDI #<data>,SR in user mode
    m.enter(PC, 0x0000);
    m.step();
}
// ORI.B #0,D0 (zeroed memory) with the trace bit set.
void trace_after_ori(test_machine& m) {
    m.enter(PC, 0xa000);
    m.cpu.m_next_state = S_TRACE;  // T was set before this instruction
    m.step();
}
void interrupt(test_machine& m) {
    m.enter(PC, 0x2000);
    m.ack_without_wait = true;
    m.cpu.set_input(4, 1);
    m.step();
}
void address_error(test_machine& m) {
    m.poke16(PC, 0x3010);  // MOVE.W (A0),D0 at an odd address
    m.cpu.m_da[8] = 0x2001;
    m.enter(PC, 0x2000);
    m.step();
}

TEST(M68kSpecial, FirstInstructionAfterResetOrExceptionFindsItsConstant) {
    const After cases[] = {
        {"reset", 4, reset_now},
        {"illegal instruction", 0x10, illegal_opcode},
        {"line A", 0x28, line_a},
        {"privilege violation", 0x20, privilege},
        {"trace", 0x24, trace_after_ori},
        {"interrupt", 0x70, interrupt},
        {"address error", 0x0c, address_error},
    };
    struct First {
        u16 opcode;
        u32 operand;  // in D1 (D2 holds 255 for MULU)
        u32 want;
        int cycles;
    } firsts[] = {
        {0xc2c2, 0x12340003, 3 * 255, 38 + 2 * 8},  // MULU.W D2,D1
        {0xe749, 0x00010001, 0x00010008, 6 + 2 * 3},  // LSL.W #3,D1
        {0xe081, 0x80000000, 0xff800000, 8 + 2 * 8},  // ASR.L #8,D1
    };
    for (const After& a : cases)
        for (const First& f : firsts) {
            test_machine m;
            m.cpu.m_da[16] = 0x8000;
            m.poke32(a.vector, 0x4000);
            m.poke16(0x4000, f.opcode);
            m.poke16(0x4002, NOP_FILL);
            m.cpu.m_ftu = 0;
            a.raise(m);
            std::string what = std::string(a.what) + ", opcode " + std::to_string(f.opcode);
            ASSERT_LE(m.cpu.m_inst_state, S_LINEF) << what;
            m.cpu.m_ftu = 0;  // what an earlier instruction could have left
            m.step();
            ASSERT_EQ(m.cpu.m_pc, 0x4002u) << what;
            m.cpu.m_da[1] = f.operand;
            m.cpu.m_da[2] = 255;
            EXPECT_EQ(m.step(), f.cycles) << what;
            EXPECT_EQ(m.cpu.m_da[1], f.want) << what;
        }
}

}  // namespace
