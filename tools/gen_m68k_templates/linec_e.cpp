// Lines C-E: AND, MULU, MULS, ABCD, EXG, ADD, ADDA, ADDX and the shifts and
// rotates. States 1264-1534.
#include "blocks.h"
#include "registry.h"

namespace gen {

// Not built yet: its states decode to S_ILLEGAL.
void add_linesc_e(Registry&) {}

}  // namespace gen
