/*
 * Builds, once, the application record that lists the three PGM games as its versions, each
 * adapter filled by build_pgm_adapter from its game index, 0 to 2.
 */
#include "app/pgm_app.h"

#include "pgm/pgm_adapter.h"

static const char about_text[] =
    "Tavrel Recomp 0.1.0 plays Tavrel, Tavrel Arrange 1.7 and Corvane, three games of the IGS PGM board.\n"
    "The board is emulated: MC68000 and Z80 processors, ICS2115 wavetable sound, IGS023 video and clock.\n"
    "The 68000 program is recompiled to native code through TinyCC, with a cycle-exact interpreter behind it.\n"
    "No game data is included: you supply the ROM sets.\n"
    "Components: SDL2 (zlib licence), zlib (zlib licence), TinyCC (LGPL), DejaVu Sans font (Bitstream Vera licence).";

const fe_app* pgm_app() {
    static fe_adapter versions[3];
    static fe_app app;
    // A null versions pointer marks the record as not yet built, so later calls return the same
    // static record unchanged.
    if (!app.versions) {
        for (int g = 0; g < 3; ++g) build_pgm_adapter(&versions[g], g);
        app.id = "tavrel";
        app.name = "Tavrel Recomp";
        app.about = about_text;
        app.versions = versions;
        app.count = 3;
        app.term = "Game";
        app.list_title = "Select Game";
    }
    return &app;
}
