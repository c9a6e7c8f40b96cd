// Verifying a game's ROM set against its expected files, adding Tavrel's set
// as the parent of an Arrange archive, and recognising which game a set holds.
// Every failure is one English sentence for the player; nothing is logged.
#pragma once

#include <string>

#include "pgm/pgm_games.h"
#include "pgm/pgm_rom_source.h"

// True when the set at `path` (archive or folder; may be null) is complete and
// correct for `game`. On failure `err` holds the sentence and, when `detected`
// is given and the path holds another hosted game's set, *detected is that
// game's row (else null). `parent_path` is used for game 1 only: the path
// configured for Tavrel; without one, tav.zip or tav beside the archive.
bool verify_rom_set(int game, const char* path, std::string& err, const game_info** detected = nullptr,
                    const char* parent_path = nullptr);

// The checks of verify_rom_set over sources already opened (for game 1 with
// Tavrel's set among them).
bool verify_rom_sources(int game, rom_source_list& list, std::string& err, const game_info** detected = nullptr);

// Adds Tavrel's set to an Arrange version's source list: the configured
// `parent_path` when it is not empty (whether or not it opens), otherwise
// "tav.zip" or else "tav" in the folder of `arrange_path`.
void add_parent_source(rom_source_list& list, const char* arrange_path, const char* parent_path);

// The first game, in index order, whose set verifies at `path`, or null.
const game_info* detect_game(const char* path);
