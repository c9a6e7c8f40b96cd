// The expected files of each game's ROM set: one row per file, in the order
// that fixes where the file is placed in the ROM regions.
#pragma once

#include <cstdint>

struct rom_file_spec {
    const char* file;    // name in the reference 0.264 set
    uint32_t size;       // exact size in bytes
    uint32_t crc;        // CRC-32 (zlib polynomial) of the whole file
    const char* region;  // receiving region, descriptive only
};

// Row positions; a row's position decides its placement in the regions.
enum {
    ROM_ROW_PROGRAM = 0,   // 68000 program
    ROM_ROW_TEXT = 1,      // the board's text-layer tile ROM
    ROM_ROW_BG = 2,        // background tile ROM
    ROM_ROW_SPRCOL_A = 3,  // sprite colour ROM, first half
    ROM_ROW_SPRCOL_B = 4,  // sprite colour ROM, second half
    ROM_ROW_SPRMASK = 5,   // sprite mask ROM
    ROM_ROW_SAMPLES = 6,   // ICS2115 sample ROM
    ROM_ROW_NVRAM = 7,     // default NVRAM image (Tavrel and its Arrange only)
    ROM_ROWS_MAX = 8
};

// The expected-file table of game 0, 1 or 2 (any other index: game 2's) and
// its number of rows in *rows.
const rom_file_spec* rom_file_table(int game, int* rows);

// The CRC-32 values of the table are stand-ins until the reference sets'
// values are filled in; while this is set, no real set can verify.
extern const bool rom_file_crcs_are_placeholders;
