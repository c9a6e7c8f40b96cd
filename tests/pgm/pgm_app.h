// The three games as the program's main builds them, for tests that run
// the front-end in their own process.
#pragma once

#include "host/frontend.h"
#include "pgm/pgm_adapter.h"

inline const fe_app* pgm_app() {
    static fe_adapter versions[3];
    static fe_app app;
    if (!app.versions) {
        for (int g = 0; g < 3; g++) build_pgm_adapter(&versions[g], g);
        app.id = "tavrel";
        app.name = "Tavrel Recomp";
        app.about = "";
        app.versions = versions;
        app.count = 3;
        app.term = "Game";
        app.list_title = "Select Game";
    }
    return &app;
}
