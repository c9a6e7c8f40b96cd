// Test side of the board tests: a board over synthetic ROM regions, powered
// on at a fixed host time so every run is the same.
#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include "pgm/pgm_board.h"

namespace board_test {

// Friday 14 March 2025, 15:09:26.
inline void fixed_host_time(std::tm* out) {
    *out = std::tm{};
    out->tm_year = 125;
    out->tm_mon = 2;
    out->tm_mday = 14;
    out->tm_wday = 5;
    out->tm_hour = 15;
    out->tm_min = 9;
    out->tm_sec = 26;
}

// Regions for a test: the program region covers all of 0x000000-0x3FFFFF,
// with the program ROM file (its words stored low byte first, as a set holds
// them) from word 0; the sample region reaches just past bank 4, where a
// set's samples begin; the graphics regions are small. The board takes any
// sizes, and small ones keep a power-on cheap.
inline rom_regions make_regions(int32_t game, const std::vector<uint8_t>& program = {}) {
    rom_regions r;
    r.game = game;
    r.maincpu.assign(0x200000, 0);
    for (size_t i = 0; i + 1 < program.size() && i / 2 < r.maincpu.size(); i += 2)
        r.maincpu[i / 2] = uint16_t(program[i] | program[i + 1] << 8);
    r.tiles.assign(0x20000, 0);
    r.sprcol.assign(0x8000, 0);
    r.sprmask.assign(0x8000, 0);
    r.ics.assign(0x410000, 0);
    if (game != 2) r.sram.assign(0x20000, 0);
    return r;
}

inline std::unique_ptr<pgm_board> make_board(rom_regions regions, const uint8_t* nvram = nullptr, size_t size = 0) {
    auto b = std::make_unique<pgm_board>();
    b->roms = std::move(regions);
    b->host_time = fixed_host_time;
    b->recompile_enabled = false;
    b->power_on(nvram, size);
    return b;
}

inline constexpr emu_time at(int64_t attoseconds) { return emu_time{0, attoseconds}; }

}  // namespace board_test
