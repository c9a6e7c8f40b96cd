// The ROM regions of a loaded set: one block per region of the board, each
// of the size the board's address decoding expects, with the set's files at
// fixed places, and the fingerprint of the loaded program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pgm/pgm_rom_source.h"

// Region sizes (the same for every game) and the fixed placements.
constexpr size_t ROM_MAINCPU_WORDS = 0x300000;   // 6 MiB, the program from word 0
constexpr size_t ROM_TILES_BYTES = 0xA00000;     // text tiles at 0, background tiles after
constexpr size_t ROM_SPRCOL_WORDS = 0x800000;    // 16 MiB, two halves
constexpr size_t ROM_SPRMASK_WORDS = 0x400000;   // 8 MiB
constexpr size_t ROM_ICS_BYTES = 0x800000;       // the sample ROM in the upper half
constexpr size_t ROM_SRAM_BYTES = 0x20000;       // default NVRAM image
constexpr size_t ROM_BG_TILES_AT = 0x180000;     // byte offset of the background tiles
constexpr size_t ROM_SPRCOL_B_AT = 0x400000;     // word offset of the second colour half
constexpr size_t ROM_ICS_SAMPLES_AT = 0x400000;  // byte offset of the sample ROM

// Every 16-bit region holds a file's bytes in little-endian pairs:
// word i = byte 2i + 256 * byte 2i+1. An empty record stands for nothing
// loaded. The video chip and the sound chip keep plain pointers into the
// regions, so a region is never resized while a board exists; moving the
// record keeps the buffers where they are.
struct rom_regions {
    int32_t game = 0;                // game index 0 to 2
    std::vector<uint16_t> maincpu;   // ROM_MAINCPU_WORDS words
    std::vector<uint8_t> tiles;      // ROM_TILES_BYTES bytes
    std::vector<uint16_t> sprcol;    // ROM_SPRCOL_WORDS words
    std::vector<uint16_t> sprmask;   // ROM_SPRMASK_WORDS words
    std::vector<uint8_t> ics;        // ROM_ICS_BYTES bytes, lower half zero
    std::vector<uint8_t> sram;       // ROM_SRAM_BYTES bytes for games 0 and 1; empty for game 2
    uint32_t crc = 0;                // CRC-32 of the program image as loaded (the fingerprint)

    rom_regions() = default;
    rom_regions(rom_regions&&) = default;
    rom_regions& operator=(rom_regions&&) = default;
    rom_regions(const rom_regions&) = delete;
    rom_regions& operator=(const rom_regions&) = delete;
};

// Gives every region its full size, zero-filled (sram empty), and sets the
// game; the fingerprint is 0 until set.
void rom_regions_allocate(rom_regions& regions, int game);

// Copies one file of the expected-file table to the place its row position
// (ROM_ROW_*) fixes: row 0 the program from word 0; row 1 the tiles from byte 0;
// row 2 the tiles from byte ROM_BG_TILES_AT (over the end of row 1); rows 3
// and 4 the sprite colour halves; row 5 the sprite mask; row 6 the samples
// from ROM_ICS_SAMPLES_AT; row 7 becomes sram. Data beyond the region is
// dropped, as is the odd last byte of a 16-bit region.
void rom_regions_place(rom_regions& regions, int row, const uint8_t* data, size_t size);

// Verifies the set at `path` for `game` and reads it into fresh regions, which
// then replace *regions. On failure `err` holds one sentence and *regions is
// unchanged. `parent_path` as for verify_rom_set (game 1 only).
bool load_rom_regions(int game, const char* path, rom_regions* regions, std::string& err,
                      const char* parent_path = nullptr);

// Reads the expected file named `name` (a row of `table`, compared exactly)
// into `out` and checks the bytes read against the row's size and CRC-32.
bool read_rom_file(const rom_file_spec* table, int rows, rom_source_list& sources, std::string& err,
                   const char* name, std::vector<uint8_t>& out);
