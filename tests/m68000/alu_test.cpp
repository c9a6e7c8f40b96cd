// ALU operations, flag copies and the small micro-operations, through the
// same functions the handlers and the template prelude use.
#include <gtest/gtest.h>

#include "m68000/m68k_regs.h"

namespace {

// One row per ALU operation: the operands a and b, the SR and ISR the record starts with, and the
// m_aluo and m_isr expected after the call.
struct AluCase {
    const char* what;
    void (*op)(m68k_regs*, u32, u32);
    u32 a, b;
    // isr_before carries an incoming carry into the operation, as the subc row shows: 0 - 0 - C
    // gives 0xffff with N, X and C.
    u16 sr_before, isr_before;
    u16 aluo, isr;
};

TEST(M68kAlu, OperationsGiveResultAndFlags) {
    // The result is b op a, with the carry kept above the operand size: the sub V row takes 0x8000
    // - 1 = 0x7fff, where the sign flips with no borrow, so only V is set.
    const AluCase cases[] = {
        {"add8 0xff+1", m68k_alu_add8, 0x01, 0xff, 0, 0, 0x100, SR_Z | SR_X | SR_C},
        {"sub 0-1", m68k_alu_sub, 1, 0, 0, 0, 0xffff, SR_N | SR_X | SR_C},
        {"subc 0-0-C", m68k_alu_subc, 0, 0, 0, SR_C, 0xffff, SR_N | SR_X | SR_C},
        {"sub8 0-1", m68k_alu_sub8, 1, 0, 0, 0, 0xffff, SR_N | SR_X | SR_C},
        {"and8 pass", m68k_alu_and8, 0x1280, 0xffff, 0, 0, 0x1280, SR_N},
        {"and8 keeps X", m68k_alu_and8, 0x0100, 0xffff, SR_X, 0, 0x0100, SR_X | SR_Z},
        {"abcd 99+01", m68k_alu_abcd8, 0x01, 0x99, 0, 0, 0x100, SR_X | SR_C | SR_Z},
        {"sbcd 00-01", m68k_alu_sbcd8, 0x01, 0x00, 0, 0, 0xff99, SR_X | SR_C | SR_N},
        {"add V", m68k_alu_add, 0x8000, 0x8000, 0, 0, 0, SR_X | SR_Z | SR_V | SR_C},
        {"sub V", m68k_alu_sub, 1, 0x8000, 0, 0, 0x7fff, SR_V},
        {"addx uses X", m68k_alu_addx, 1, 1, SR_X, 0, 3, 0},
        {"subx8 uses X", m68k_alu_subx8, 0, 0, SR_X, 0, 0xffff, SR_N | SR_X | SR_C},
        {"or8 is 8 bits", m68k_alu_or8, 0x180, 0x001, 0, 0, 0x81, SR_N},
        {"eor", m68k_alu_eor, 0xffff, 0xffff, SR_X, 0, 0, SR_X | SR_Z},
        {"andx", m68k_alu_andx, 0x8000, 0xffff, SR_X, 0, 0x8000, SR_X | SR_C | SR_N},
    };
    for (const AluCase& c : cases) {
        // A fresh zeroed record for each row, so no flags carry over from the row before.
        m68k_regs r = {};
        r.m_sr = c.sr_before;
        r.m_isr = c.isr_before;
        c.op(&r, c.a, c.b);
        EXPECT_EQ(r.m_aluo, c.aluo) << c.what;
        EXPECT_EQ(r.m_isr, c.isr) << c.what;
        // Operations write their flags to m_isr only; moving them into SR is the job of the
        // flag-copy functions tested below.
        EXPECT_EQ(r.m_sr, c.sr_before) << c.what << ": an ALU operation changed SR";
    }
}

TEST(M68kAlu, ShiftsAndRotates) {
    m68k_regs r = {};
    m68k_asl_w(&r, 0x4000, 16);
    EXPECT_EQ(r.m_aluo, 0x8000);
    // 0x4000 shifted left once changes the sign bit, so ASL sets V as well as N.
    EXPECT_EQ(r.m_isr, SR_N | SR_V);
    m68k_asl_w(&r, 0x8000, 16);
    EXPECT_EQ(r.m_aluo, 0);
    EXPECT_EQ(r.m_isr, SR_Z | SR_X | SR_C | SR_V);
    r.m_sr = SR_V;
    m68k_asl_w(&r, 0x0001, 16);
    EXPECT_EQ(r.m_isr, SR_V) << "ASL keeps a V already in SR";
    r.m_sr = 0;
    m68k_ror_w(&r, 0x0001, 16);
    EXPECT_EQ(r.m_aluo, 0x8000);
    EXPECT_EQ(r.m_isr, SR_X | SR_C | SR_N);
    r.m_alue = 0x8000;
    // With width 32, m_alue is the high word: 0x8000_0001 >> 1 = 0x4000_0000, so the low word is 0
    // and the bit shifted out sets X and C, while Z stays clear.
    m68k_lsr_w(&r, 0x0001, 32);
    EXPECT_EQ(r.m_alue, 0x4000);
    EXPECT_EQ(r.m_aluo, 0x0000);
    EXPECT_EQ(r.m_isr, SR_X | SR_C);
    // ROXR with X set: 0x02 >> 1 = 0x01, and X enters bit 7, giving 0x81; the bit shifted out is
    // 0, so only N is left.
    r.m_sr = SR_X;
    m68k_roxr_w(&r, 0x02, 8);
    EXPECT_EQ(r.m_aluo, 0x81);
    EXPECT_EQ(r.m_isr, SR_N);
}

TEST(M68kAlu, MultiplyAndDivideSteps) {
    m68k_regs r = {};
    r.m_alue = 0;
    m68k_alu_sla(&r, 0, 1);
    EXPECT_FALSE(r.m_isr & SR_Z) << "sla1 never sets Z";
    r.m_alue = 0;
    m68k_alu_sla(&r, 0x8000, 0);
    EXPECT_EQ(r.m_isr, SR_Z | SR_C) << "sla0: bit 15 dropped into C, the 32-bit result is 0";
    r.m_isr = SR_C;
    r.m_alue = 0x0002;
    m68k_alu_roxr32mu(&r, 0x0001);
    EXPECT_EQ(r.m_aluo, 0x8000);
    EXPECT_EQ(r.m_alue, 0x8001);
    EXPECT_EQ(r.m_isr, SR_X | SR_N);
}

TEST(M68kAlu, FlagCopies) {
    m68k_regs r = {};
    r.m_sr = 0x2700 | SR_X;
    r.m_isr = SR_N | SR_Z | SR_V | SR_C;
    // Copies N, Z, V and C from m_isr, leaving X and the upper byte of SR as they were.
    m68k_sr_nzvc(&r);
    EXPECT_EQ(r.m_sr, 0x2700 | SR_X | SR_N | SR_Z | SR_V | SR_C);
    r.m_sr = 0x2700;  // low word was non-zero: Z clear
    r.m_isr = SR_Z;
    m68k_sr_nzvc_u(&r);
    EXPECT_EQ(r.m_sr, 0x2700) << "Z stays clear after a non-zero low word";
    r.m_sr = SR_Z;
    r.m_isr = SR_Z | SR_X;
    // This variant also copies X, and Z stays set because it was set in both SR and ISR.
    m68k_sr_xnzvc_u(&r);
    EXPECT_EQ(r.m_sr, SR_Z | SR_X);
    r.m_sr = SR_N | SR_Z;
    r.m_isr = 0;
    // A clear Z in m_isr clears SR's Z and leaves N alone.
    m68k_sr_z(&r);
    EXPECT_EQ(r.m_sr, SR_N);
}

TEST(M68kMicroOps, FtuConstantByLine) {
    struct {
        // The constant depends on the opcode's line: a quick field of 0 stands for 8, and the
        // branch and MOVEQ bytes are sign-extended.
        u16 ird, ftu;
    } cases[] = {{0x5000, 8}, {0x5200, 1}, {0x70ff, 0xffff}, {0x4e71, 0x80}, {0x80c0, 0x000f},
                 {0xc0c0, 0x000f}, {0x0000, 0}, {0xe000, 8}, {0x607f, 0x007f}};
    for (auto& c : cases) {
        m68k_regs r = {};
        r.m_ird = c.ird;
        m68k_set_ftu_const(&r);
        EXPECT_EQ(r.m_ftu, c.ftu) << std::hex << c.ird;
    }
}

TEST(M68kMicroOps, MovemStepping) {
    m68k_regs r = {};
    r.m_sp = 16;
    r.m_movemr = 0x8000;
    // Bit 15 in normal order, and bit 0 in predecrement order, resolve to m_sp (16 here) and not
    // to 15.
    m68k_step_movem(&r);
    EXPECT_EQ(r.m_movems, 16u);
    EXPECT_EQ(r.m_movemr, 0);
    r.m_movemr = 0x0001;
    m68k_step_movem_predec(&r);
    EXPECT_EQ(r.m_movems, 16u);
    r.m_movemr = 0;
    m68k_step_movem(&r);
    EXPECT_EQ(r.m_movems, 0u);
    m68k_step_movem_predec(&r);
    EXPECT_EQ(r.m_movems, 16u);
    // 0x0006 selects index 1, its lowest set bit, and clears that bit, leaving 0x0004.
    r.m_movemr = 0x0006;
    m68k_step_movem(&r);
    EXPECT_EQ(r.m_movems, 1u);
    EXPECT_EQ(r.m_movemr, 0x0004);
}

TEST(M68kMicroOps, YieldGivesCyclesBackOnlyForARedo) {
    m68k_regs r = {};
    r.m_icount = 0;
    // Without a pending redo, the last argument becomes the substate and m_icount is untouched.
    m68k_yield(&r, 4, 5, 6);
    EXPECT_EQ(r.m_inst_substate, 6);
    EXPECT_EQ(r.m_icount, 0);
    r.m_access_to_be_redone = 1;
    // With a redo pending, the middle argument becomes the substate, the 4 cycles are given back
    // and the flag is cleared.
    m68k_yield(&r, 4, 5, 6);
    EXPECT_EQ(r.m_inst_substate, 5);
    EXPECT_EQ(r.m_icount, 4);
    EXPECT_EQ(r.m_access_to_be_redone, 0);
}

TEST(M68kMicroOps, ValueHelpers) {
    EXPECT_EQ(m68k_ext32(0x8000), 0xffff8000u);
    // Only the low 16 bits are sign-extended, so 0x12347fff gives 0x7fff.
    EXPECT_EQ(m68k_ext32(0x12347fff), 0x7fffu);
    // The low word only: every value against the bit-by-bit count.
    for (u32 v = 0; v < 0x20000; v += 1) {
        u32 want = 0;
        while (want < 16 && !((v >> want) & 1)) want++;
        if (m68k_countr_zero(v) != want) {
            ADD_FAILURE() << "countr_zero(" << v << ") = " << m68k_countr_zero(v) << ", not " << want;
            // Stops after the first mismatch instead of reporting thousands of them.
            break;
        }
    }
    EXPECT_EQ(m68k_merge_16_32(0x1234, 0x5678), 0x12345678u);
}

}  // namespace
