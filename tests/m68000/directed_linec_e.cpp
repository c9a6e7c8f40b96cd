// Directed operands of lines C-E (a zero shift count, ...): the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"LSL.W D1,D0 by a count of 0", 0xe368, [](hash_machine& m) { m.cpu->m_da[1] &= ~0x3fu; }},
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand> directed_linesc_e = {
    {"LSL.W D1,D0 by a count of 0", 0xe368, [](hash_machine& m) { m.cpu->m_da[1] &= ~0x3fu; }},
    {"ROXR.B D1,D0 by a count of 0", 0xe230, [](hash_machine& m) { m.cpu->m_da[1] &= ~0x3fu; }},
    {"ASR.L D1,D0 by a count of 0", 0xe2a0, [](hash_machine& m) { m.cpu->m_da[1] &= ~0x3fu; }},
    {"ROL.L D1,D0 by a count of 63", 0xe3b8, [](hash_machine& m) { m.cpu->m_da[1] |= 0x3fu; }},
    {"MULU.W D1,D0 by 0xffff", 0xc0c1, [](hash_machine& m) { m.cpu->m_da[1] |= 0xffffu; }},
    {"MULS.W D1,D0 by 0x5555", 0xc1c1, [](hash_machine& m) { m.cpu->m_da[1] = 0x5555u; }},
};
