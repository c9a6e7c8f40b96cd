// Process entry: the three PGM games as the versions of one application.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_run.h"
#include "pgm/pgm_adapter.h"

static const char about_text[] =
    "Tavrel Recomp 0.1.0 plays Tavrel, Tavrel Arrange 1.7 and Corvane, three games of the IGS PGM board.\n"
    "The board is emulated: MC68000 and Z80 processors, ICS2115 wavetable sound, IGS023 video and clock.\n"
    "The 68000 program is recompiled to native code through TinyCC, with a cycle-exact interpreter behind it.\n"
    "No game data is included: you supply the ROM sets.\n"
    "Components: SDL2 (zlib licence), zlib (zlib licence), TinyCC (LGPL), DejaVu Sans font (Bitstream Vera licence).";

int main(int argc, char** argv) {
    bool interpreter_arg = false;
    int n = 1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--interpreter") == 0) {
            interpreter_arg = true;
            force_interpreter = true;
            continue;
        }
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
            puts("Tavrel Recomp 0.1.0\n  --interpreter     run the 68000 program on the cycle-exact interpreter "
                 "instead of the recompiled code");
        argv[n++] = argv[i];
    }
    argc = n;
    argv[argc] = nullptr;
    if (const char* v = getenv("TAVREL_INTERPRETER"))
        if (!interpreter_arg) force_interpreter = v[0] != 0 && v[0] != '0';

    static fe_adapter versions[3];
    static bool built = false;
    if (!built) {
        for (int g = 0; g < 3; ++g) build_pgm_adapter(&versions[g], g);
        built = true;
    }
    fe_app app;
    app.id = "tavrel";
    app.name = "Tavrel Recomp";
    app.about = about_text;
    app.versions = versions;
    app.count = 3;
    app.term = "Game";
    app.list_title = "Select Game";
    int rc = frontend_run_app(&app, argc, argv);
    pgm_destroy_machine();
    return rc;
}
