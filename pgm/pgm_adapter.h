// The PGM board's side of the game descriptors: one fe_adapter per game.
#pragma once

#include "frontend/frontend.h"

// Set by main from --interpreter and TAVREL_INTERPRETER; read at every load.
extern bool force_interpreter;

// Fills the descriptor of game 0 (Tavrel), 1 (Tavrel Arrange 1.7) or
// 2 (Corvane) and returns it.
fe_adapter* build_pgm_adapter(fe_adapter* descriptor, int game);

// Destroys the board that is still loaded, if any (main calls it at exit).
void pgm_release_machine();
