// Complete synthetic ROM sets for the three games, so that every test runs
// the real loading path without game data: the files of the expected-file
// tables with their CRC-32s forged to the tables' values, written as zip
// archives and as folders, and the Arrange version also as a patch-only
// archive whose generated patch.cpp turns Tavrel's program into its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct test_romset_options {
    // The 68000 program of each game as the CPU reads it (big-endian words,
    // as objcopy writes a binary), placed at address 0; at most 0x200000 - 4
    // bytes (the last four carry the forged CRC). Empty: game 0's program;
    // empty for game 0 too: a program that sets its vectors and loops.
    std::vector<uint8_t> program[3];
    unsigned games = 7;           // bit g: write game g's sets
    bool zips = true;             // write the sets as zip archives
    bool folders = true;          // write the sets as folders
    bool incompressible = false;  // fill the files with pseudo-random bytes instead of patterns
    bool deflate = false;         // deflate the zip entries instead of storing them
};

// File names written into the output folder.
extern const char* const test_romset_arrange_set;  // "tavarr": the complete Arrange set
extern const char* const test_romset_patch_set;    // "tavarr17": patch.cpp only

// The bytes of row `row` of game `game`'s expected-file table, as written:
//   program   the game's program, each 16-bit word stored low byte first;
//   text      text tile t (32 bytes) is solid pen t & 15;
//   bg        placed at tile-region byte 0x180000 (ROM_BG_TILES_AT), over
//             the text ROM's last quarter; background tile n, the 640 bytes
//             from region byte 640n, is solid pen n & 31 (Corvane:
//             (n + 16) & 31) from tile 2458, the first wholly in the file,
//             to tile 15563. The tiles below read the text ROM's bytes
//             (tile 2457 up to its byte 384, where region byte 0x180000 is);
//   sprcol    colour word w of the region holds pens 3w, 3w+1, 3w+2 (mod 32);
//   sprmask   words 0 and 1 zero (colour start 0), then every fourth word
//             0xF00F (transparent edges), the rest 0 (opaque);
//   samples   a triangle wave of 256 bytes per period, signed 8-bit;
//   nvram     byte i = (i * 13 + (i >> 8)) & 0xFF;
// the last four bytes of every file forged to the table's CRC-32. With
// `incompressible` every file is pseudo-random instead (still forged).
std::vector<uint8_t> test_romset_file(int game, int row, const test_romset_options& options);

// The text of the patch.cpp that turns Tavrel's program file into the
// Arrange program file.
std::string test_romset_patch(const test_romset_options& options);

// Writes into `dir` (created when missing), for each game selected:
//   game 0: tav.zip and tav/;
//   game 1: tavarr.zip and tavarr/ (complete), tavarr17.zip and tavarr17/
//           (patch.cpp only; Tavrel's set beside them supplies the rest);
//   game 2: corvan.zip and corvan/.
// False with a sentence in `err` when a file cannot be written.
bool make_test_romset(const std::string& dir, const test_romset_options& options, std::string& err);
