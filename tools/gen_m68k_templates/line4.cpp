// Line 4: NEGX, CLR, NEG, NOT, NBCD, TST, TAS, the status-register moves, CHK,
// LEA, PEA, SWAP, EXT, MOVEM, TRAP, TRAPV, LINK, UNLK, MOVE USP, RESET, NOP,
// STOP, RTE, RTS, RTR, JSR and JMP. States 537-784.
#include "blocks.h"
#include "registry.h"

namespace gen {

// Not built yet: its states decode to S_ILLEGAL.
void add_line4(Registry&) {}

}  // namespace gen
