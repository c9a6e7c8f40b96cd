// Test side of the board tests and bench_board: a board over small
// synthetic ROM regions, or over a synthetic set built around a test
// program; powered on at a fixed host time so every run is the same.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pgm/pgm_board.h"
#include "tests/support/test_files.h"
#include "tools/make_test_romset/test_romset.h"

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

// Small regions for tests that need no set: the program region covers all
// of 0x000000-0x3FFFFF, with `program` (big-endian words, as the CPU reads
// them) from word 0; the sample region reaches just past bank 4, where a
// set's samples begin; the graphics regions are small. The board takes any
// sizes, and small ones keep a power-on cheap.
inline rom_regions make_regions(int32_t game, const std::vector<uint8_t>& program = {}) {
    rom_regions r;
    r.game = game;
    r.maincpu.assign(0x200000, 0);
    for (size_t i = 0; i + 1 < program.size() && i / 2 < r.maincpu.size(); i += 2)
        r.maincpu[i / 2] = uint16_t(program[i] << 8 | program[i + 1]);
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

inline std::vector<uint8_t> read_binary_file(const char* path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// Game 0's synthetic set, as a folder in a temporary folder, with the
// program file (a binary as the 68000 reads it) as its program.
struct program_set {
    temp_dir dir;
    std::string path;   // the set's folder
    std::string error;  // why it could not be written; empty when it was

    explicit program_set(const char* program_file) : path(dir / "tav") {
        test_romset_options options;
        options.program[0] = read_binary_file(program_file);
        options.games = 1;
        options.zips = false;
        if (options.program[0].empty())
            error = std::string("cannot read ") + program_file;
        else
            make_test_romset(dir.path, options, error);
    }
};

// A board loaded from the set and powered on, on the interpreter or with
// the recompiler; null with the reason in `err` when the set does not load.
inline std::unique_ptr<pgm_board> load_program_board(const program_set& set, bool compiled, std::string& err) {
    auto b = std::make_unique<pgm_board>();
    if (!set.error.empty()) {
        err = set.error;
        return nullptr;
    }
    if (!b->load_roms(0, set.path.c_str(), err)) return nullptr;
    b->host_time = fixed_host_time;
    b->recompile_enabled = compiled;
    b->power_on(nullptr, 0);
    return b;
}

}  // namespace board_test
