// The front-end context of the real program for the targets that read its
// settings and profiles: the program's own application record (the three PGM
// versions), with Tavrel Arrange 1.7 (the version with the most inputs)
// current.
#pragma once

#include <cstring>

#include "app/pgm_app.h"
#include "frontend/fe_context.h"

// Clears `fe`, sets the program's application record and makes index 1
// current; returns the versions' records.
inline const fe_adapter* fuzz_pgm_app() {
    memset(&fe, 0, sizeof fe);
    fe.app = pgm_app();
    fe_select_version(1);
    return fe.app->versions;
}
