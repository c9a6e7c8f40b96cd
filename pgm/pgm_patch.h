// The game's 68000 program image, and for Tavrel Arrange 1.7 the image built
// from Tavrel's program and the XOR patch in "patch.cpp".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pgm/pgm_rom_source.h"

// Fills `image` with game `game`'s program image from `sources`; for game 1
// without its own program file, Tavrel's program patched by the first
// "patch.cpp" of the sources. On failure `err` holds one sentence.
bool read_program_rom(int game, rom_source_list& sources, std::vector<uint8_t>& image, std::string& err);

// XORs the patch text (the patch file's bytes, taken whole) into `image`. On
// failure `err` holds one sentence and `image` may be partly patched.
bool apply_arrange_patch(const uint8_t* text, size_t size, std::vector<uint8_t>& image, std::string& err);
