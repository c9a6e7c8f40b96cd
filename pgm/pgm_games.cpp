// The catalogue rows of the three hosted games and their look-ups.
#include "pgm/pgm_games.h"

#include <cstring>

namespace {

// One constant row per game, in index order, so each row's index field equals its position; the
// Arrange and Corvane rows set extra_buttons to 1.
const game_info catalogue[GAME_COUNT] = {
    {GAME_TAVREL, "tavrel", "tav", "Tavrel", "Tavrel: Velmaroth (2003/01/01. Master Ver.)", "tav.zip", 0},
    {GAME_TAVREL_ARRANGE, "tavrel_arrange", "tavarr", "Tavrel Arrange 1.7",
     "Tavrel: Velmaroth (2014/07/16 ARRANGE 1.7 VER) (hack)", "tavarr17.zip", 1},
    {GAME_CORVANE, "corvane", "corvan", "Corvane", "Corvane (2003/10/15 Master Ver)", "corvan.zip", 1},
};

}  // namespace

// The array is indexed directly, so the caller must keep to 0, 1 or 2.
const game_info* game_info_at(int index) { return &catalogue[index]; }

const game_info* find_game_info(const char* text) {
    if (!text) return nullptr;
    // Matches by exact, case-sensitive comparison against either id; rows are tried in index order
    // and the first hit is returned.
    for (const game_info& g : catalogue)
        if (strcmp(g.id, text) == 0 || strcmp(g.set_id, text) == 0) return &g;
    return nullptr;
}
