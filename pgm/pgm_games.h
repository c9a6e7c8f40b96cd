// The catalogue of the three hosted games: one constant row per game index.
#pragma once

#include <cstdint>

// Game indices.
enum { GAME_TAVREL = 0, GAME_TAVREL_ARRANGE = 1, GAME_CORVANE = 2, GAME_COUNT = 3 };

struct game_info {
    int32_t index;            // equal to the row's position
    const char* id;           // version id: descriptor, profile, file-name prefix
    const char* set_id;       // short id of the ROM set, used in messages
    const char* title;        // display title
    const char* description;  // full description of the set, used in messages
    const char* archive;      // expected archive name (the descriptor's ROM hint)
    uint8_t extra_buttons;    // 1: the game reads button D of both players
};

// The row of game `index`; callers pass 0, 1 or 2 only.
const game_info* game_info_at(int index);

// The row whose id or set id equals `text` exactly, or null.
const game_info* find_game_info(const char* text);
