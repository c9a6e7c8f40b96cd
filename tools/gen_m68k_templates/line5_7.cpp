// Lines 5-7: ADDQ, SUBQ, Scc, DBcc, BRA, BSR, Bcc and MOVEQ. States 785-1013.
#include "blocks.h"
#include "registry.h"

namespace gen {

// Not built yet: its states decode to S_ILLEGAL.
void add_lines5_7(Registry&) {}

}  // namespace gen
