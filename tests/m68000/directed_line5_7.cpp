// Directed operands of lines 5-7: the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"DBRA D0 with the count run out", 0x51c8, [](hash_machine& m) { m.cpu->m_da[0] &= 0xffff0000; }},
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand> directed_lines5_7 = {};
