// The front-end context of the real program for the targets that read its
// settings and profiles: the three PGM versions as one application, with
// Tavrel Arrange 1.7 (the version with the most inputs) current.
#pragma once

#include <cstring>

#include "frontend/fe_context.h"
#include "pgm/pgm_adapter.h"

// The versions' own records (index 1 is current), built once; `fe` is cleared.
inline const fe_adapter* fuzz_pgm_app() {
    static fe_adapter versions[3];
    static fe_app app;
    for (int g = 0; g < 3; ++g) build_pgm_adapter(&versions[g], g);
    app = fe_app{"tavrel", "Tavrel Recomp", "", versions, 3, "Game", "Select Game"};
    memset(&fe, 0, sizeof fe);
    fe.app = &app;
    fe_select_version(1);
    return versions;
}
