// Line 4, the address, flow and system instructions: LEA, PEA, SWAP, EXT,
// MOVEM, TRAP, TRAPV, LINK, UNLK, MOVE USP, RESET, NOP, STOP, RTE, RTS, RTR,
// JSR and JMP.
#include "line4.h"

namespace gen {
namespace line4 {

// Not built yet: their states decode to S_ILLEGAL.
void add_flow_families(Registry&) {}

}  // namespace line4
}  // namespace gen
