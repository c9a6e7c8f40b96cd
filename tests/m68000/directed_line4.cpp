// Directed operands of line 4 (an empty MOVEM mask, CHK out of bounds, ...): the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"MOVEM.L to (A0) with an empty mask", 0x48d0, [](hash_machine& m) { m.set_extension(0, 0); }},
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand> directed_line4 = {};
