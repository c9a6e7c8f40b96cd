// Directed operands of lines C-E (a zero shift count, ...): the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"LSL.W D1,D0 by a count of 0", 0xe368, [](hash_machine& m) { m.cpu->m_da[1] &= ~0x3fu; }},
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand> directed_linesc_e = {};
