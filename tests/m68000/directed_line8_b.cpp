// Directed operands of lines 8-B: the rows that the noise of the hash bus
// reaches too rarely. A row is an opcode and a setup that runs after the
// noise. Here: a zero divisor in every source mode of DIVU.W and DIVS.W
// (into D1, register or address register 0 as the source), with an even
// supervisor stack and an even vector 5, so that the whole exception runs.
#include "tests/m68000/hash_bus.h"

namespace {

constexpr u32 DIVISOR_AT = 0x3000;

void zero_divide_frame(hash_machine& m) {
    m.cpu->m_da[16] = 0x8000;
    m.bus.written[0x14] = 0x0000;
    m.bus.written[0x16] = 0x2000;
}

void divisor_in_d0(hash_machine& m) {
    zero_divide_frame(m);
    m.cpu->m_da[0] &= 0xffff0000;
}

void divisor_at(hash_machine& m, u32 a0) {
    zero_divide_frame(m);
    m.cpu->m_da[8] = a0;
    m.bus.written[DIVISOR_AT] = 0;
}

void divisor_at_a0(hash_machine& m) { divisor_at(m, DIVISOR_AT); }
void divisor_below_a0(hash_machine& m) { divisor_at(m, DIVISOR_AT + 2); }

void divisor_d16_a0(hash_machine& m) {
    divisor_at(m, DIVISOR_AT - 0x10);
    m.set_extension(0, 0x0010);
}

// d8(A0,D0.W) with D0 and the displacement 0.
void divisor_d8_a0(hash_machine& m) {
    divisor_at(m, DIVISOR_AT);
    m.cpu->m_da[0] = 0;
    m.set_extension(0, 0x0000);
}

void divisor_absolute_word(hash_machine& m) {
    divisor_at(m, 0);
    m.set_extension(0, u16(DIVISOR_AT));
}

void divisor_absolute_long(hash_machine& m) {
    divisor_at(m, 0);
    m.set_extension(0, 0x0000);
    m.set_extension(1, u16(DIVISOR_AT));
}

// d16(PC) and d8(PC,D0.W): the extension word stands at HASH_PC + 2.
void divisor_d16_pc(hash_machine& m) {
    zero_divide_frame(m);
    m.set_extension(0, 0x0100);
    m.bus.written[HASH_PC + 2 + 0x100] = 0;
}

void divisor_d8_pc(hash_machine& m) {
    zero_divide_frame(m);
    m.cpu->m_da[0] = 0;
    m.set_extension(0, 0x0010);
    m.bus.written[HASH_PC + 2 + 0x10] = 0;
}

void divisor_immediate(hash_machine& m) {
    zero_divide_frame(m);
    m.set_extension(0, 0x0000);
}

}  // namespace

const std::vector<directed_operand> directed_lines8_b = {
    {"DIVU.W D0,D1 by zero", 0x82c0, divisor_in_d0},
    {"DIVU.W (A0),D1 by zero", 0x82d0, divisor_at_a0},
    {"DIVU.W (A0)+,D1 by zero", 0x82d8, divisor_at_a0},
    {"DIVU.W -(A0),D1 by zero", 0x82e0, divisor_below_a0},
    {"DIVU.W d16(A0),D1 by zero", 0x82e8, divisor_d16_a0},
    {"DIVU.W d8(A0,D0.W),D1 by zero", 0x82f0, divisor_d8_a0},
    {"DIVU.W (xxx).W,D1 by zero", 0x82f8, divisor_absolute_word},
    {"DIVU.W (xxx).L,D1 by zero", 0x82f9, divisor_absolute_long},
    {"DIVU.W d16(PC),D1 by zero", 0x82fa, divisor_d16_pc},
    {"DIVU.W d8(PC,D0.W),D1 by zero", 0x82fb, divisor_d8_pc},
    {"DIVU.W #0,D1", 0x82fc, divisor_immediate},
    {"DIVS.W D0,D1 by zero", 0x83c0, divisor_in_d0},
    {"DIVS.W (A0),D1 by zero", 0x83d0, divisor_at_a0},
    {"DIVS.W (A0)+,D1 by zero", 0x83d8, divisor_at_a0},
    {"DIVS.W -(A0),D1 by zero", 0x83e0, divisor_below_a0},
    {"DIVS.W d16(A0),D1 by zero", 0x83e8, divisor_d16_a0},
    {"DIVS.W d8(A0,D0.W),D1 by zero", 0x83f0, divisor_d8_a0},
    {"DIVS.W (xxx).W,D1 by zero", 0x83f8, divisor_absolute_word},
    {"DIVS.W (xxx).L,D1 by zero", 0x83f9, divisor_absolute_long},
    {"DIVS.W d16(PC),D1 by zero", 0x83fa, divisor_d16_pc},
    {"DIVS.W d8(PC,D0.W),D1 by zero", 0x83fb, divisor_d8_pc},
    {"DIVS.W #0,D1", 0x83fc, divisor_immediate},
};
