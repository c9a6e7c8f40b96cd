// The program's application record: the three PGM games as the versions of
// one application, as main runs them (and the tests that run the front-end
// with the games in their own process).
#pragma once

#include "host/game_descriptor.h"

// Built at the first call; the same record after.
const fe_app* pgm_app();
