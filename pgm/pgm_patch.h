// The game's 68000 program image, and for Tavrel Arrange 1.7 the image built
// from Tavrel's program and the XOR patch in "patch.cpp".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pgm/pgm_rom_source.h"

// The largest patch file read, per byte of the Arrange program: room to
// change every byte of it, each written "0xNN". A larger file is refused
// from its size, unread.
constexpr uint64_t PATCH_TEXT_PER_BYTE = 4;
// The largest patch file read, in bytes.
uint64_t patch_max_bytes();

// Fills `image` with game `game`'s program image from `sources`; for game 1
// without its own program file, Tavrel's program patched by the first
// "patch.cpp" of the sources. On failure `err` holds one sentence.
bool read_program_rom(int game, rom_source_list& sources, std::vector<uint8_t>& image, std::string& err);

// XORs the patch text (the patch file's bytes, taken whole) into `image`. On
// failure `err` holds one sentence and `image` may be partly patched.
bool apply_arrange_patch(const uint8_t* text, size_t size, std::vector<uint8_t>& image, std::string& err);
