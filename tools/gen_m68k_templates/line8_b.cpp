// Lines 8-B: OR, DIVU, DIVS, SBCD, SUB, SUBA, SUBX, CMP, CMPA, CMPM and EOR.
// States 1014-1263.
#include "blocks.h"
#include "registry.h"

namespace gen {

// Not built yet: its states decode to S_ILLEGAL.
void add_lines8_b(Registry&) {}

}  // namespace gen
