// Directed operands of lines 8-B (a zero divisor, ...): the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"DIVU.W D1,D0 by zero", 0x80c1, [](hash_machine& m) { m.cpu->m_da[1] &= 0xffff0000; }},
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand> directed_lines8_b = {};
