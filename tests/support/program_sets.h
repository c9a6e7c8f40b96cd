// The three games' synthetic sets around the board test program (Corvane's
// build of it for game 2), written by the build and shared by the tests;
// and boards over copies of a loaded set's regions, which are much cheaper
// than reading the set again.
#pragma once

#include <memory>
#include <string>

#include "host/files.h"
#include "pgm/pgm_board.h"
#include "tests/support/board_fixture.h"

namespace program_sets {

// The sets the build wrote into PGM_TEST_SETS (tests/pgm/programs.cmake):
// Tavrel's, the complete and the patch-only Arrange sets, Corvane's, as
// zips and as folders. Game 1's path is the patch-only set beside Tavrel's.
inline std::string path(int game, bool zipped = false) {
    static const char* const names[2][3] = {{"tav", "tavarr17", "corvan"}, {"tav.zip", "tavarr17.zip", "corvan.zip"}};
    return std::string(PGM_TEST_SETS) + "/" + names[zipped ? 1 : 0][game];
}

// Empty when the sets are there; else what is missing.
inline std::string missing() {
    for (int g = 0; g < 3; g++)
        for (bool zipped : {false, true})
            if (!path_is_file(path(g, zipped).c_str()) && !path_is_dir(path(g, zipped).c_str()))
                return path(g, zipped) + " is missing";
    return std::string();
}

// A copy of every region, the fingerprint and the game.
inline rom_regions copy_regions(const rom_regions& r) {
    rom_regions c;
    c.game = r.game;
    c.maincpu = r.maincpu;
    c.tiles = r.tiles;
    c.sprcol = r.sprcol;
    c.sprmask = r.sprmask;
    c.ics = r.ics;
    c.sram = r.sram;
    c.crc = r.crc;
    return c;
}

// The regions of `game`'s set, read once.
inline const rom_regions& regions(int game) {
    static rom_regions loaded[3];
    static bool tried[3] = {};
    if (!tried[game]) {
        tried[game] = true;
        std::string err;
        load_rom_regions(game, path(game).c_str(), &loaded[game], err);
    }
    return loaded[game];
}

// A board over a copy of `game`'s regions, powered on at the fixed host
// time, on the interpreter or with the recompiler.
inline std::unique_ptr<pgm_board> board(int game, bool compiled) {
    auto b = std::make_unique<pgm_board>();
    b->roms = copy_regions(regions(game));
    b->host_time = board_test::fixed_host_time;
    b->recompile_enabled = compiled;
    b->power_on(nullptr, 0);
    return b;
}

}  // namespace program_sets
