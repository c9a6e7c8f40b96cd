// The expected-file tables and the game catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pgm/pgm_games.h"
#include "pgm/pgm_rom_files.h"

TEST(RomFiles, SizesRegionsAndOrder) {
    struct row_shape {
        uint32_t size;
        const char* region;
    };
    const row_shape shape[8] = {{0x200000, "maincpu"}, {0x200000, "tiles"},  {0x800000, "tiles"},
                                {0x800000, "sprcol"},  {0x800000, "sprcol"}, {0x800000, "sprmask"},
                                {0x400000, "ics"},     {0x20000, "sram"}};
    // Row r of every game is compared with shape[r], so Corvane's seven rows must match the first
    // seven shapes and it lacks only the trailing 0x20000-byte sram row.
    const int expected_rows[3] = {8, 8, 7};
    for (int game = 0; game < 3; game++) {
        int rows = 0;
        // rom_file_table returns the game's rows and reports how many through its second argument.
        const rom_file_spec* t = rom_file_table(game, &rows);
        ASSERT_EQ(rows, expected_rows[game]);
        for (int r = 0; r < rows; r++) {
            SCOPED_TRACE(t[r].file);
            EXPECT_EQ(t[r].size, shape[r].size);
            EXPECT_STREQ(t[r].region, shape[r].region);
        }
    }
    int rows = 0;
    // Only the program file names of the first two games are pinned; rows is just the required
    // out-argument.
    EXPECT_STREQ(rom_file_table(0, &rows)[0].file, "tavrel_v100.u38");
    EXPECT_STREQ(rom_file_table(1, &rows)[0].file, "tavarr17_v100.u38");
}

TEST(RomFiles, SharedFilesAreEqualAndAllOthersDistinct) {
    int rows0 = 0, rows1 = 0, rows2 = 0;
    const rom_file_spec* t0 = rom_file_table(0, &rows0);
    const rom_file_spec* t1 = rom_file_table(1, &rows1);
    const rom_file_spec* t2 = rom_file_table(2, &rows2);
    // Tavrel and its Arrange share rows 1-7; Corvane shares the text tiles under another name.
    for (int r = 1; r < 8; r++) {
        EXPECT_STREQ(t0[r].file, t1[r].file);
        EXPECT_EQ(t0[r].size, t1[r].size);
        EXPECT_EQ(t0[r].crc, t1[r].crc);
    }
    EXPECT_EQ(t2[1].size, t0[1].size);
    EXPECT_EQ(t2[1].crc, t0[1].crc);
    EXPECT_STRNE(t2[1].file, t0[1].file);

    // Any other two rows of equal size must differ in CRC, or the lookup by
    // content would take one file for the other.
    struct ref {
        int game, row;
        const rom_file_spec* spec;
    };
    std::vector<ref> all;
    for (int r = 0; r < rows0; r++) all.push_back({0, r, &t0[r]});
    for (int r = 0; r < rows1; r++) all.push_back({1, r, &t1[r]});
    for (int r = 0; r < rows2; r++) all.push_back({2, r, &t2[r]});
    // Tells whether two rows are meant to hold one file, so their CRCs may match. For example,
    // game 0 row 3 with game 1 row 3 gives true, and game 0 row 0 with game 1 row 0 gives false.
    // Game 2 row 1 with game 0 row 1 gives true, and game 2 row 2 with game 0 row 2 gives false.
    // Rows of one game always differ in row number, so they are never shared.
    auto shared = [](const ref& a, const ref& b) {
        if (a.row != b.row) return false;
        if (a.game != 2 && b.game != 2) return a.row >= 1;  // Tavrel / Arrange rows 1-7
        return a.row == 1;                                   // the text tiles
    };
    for (size_t i = 0; i < all.size(); i++)
        for (size_t j = i + 1; j < all.size(); j++) {
            const ref &a = all[i], &b = all[j];
            // Rows of unequal size are skipped, since only rows of equal size could be confused.
            if (a.spec->size != b.spec->size || shared(a, b)) continue;
            EXPECT_NE(a.spec->crc, b.spec->crc) << a.spec->file << " and " << b.spec->file;
        }
}

// A name matches only exactly. "Tavrel" with a capital and the file prefix "tavarr17" find
// nothing, and an empty string or nullptr gives nullptr.
TEST(GameCatalogue, LookupByIdOrSetId) {
    const struct {
        const char* text;
        int index;  // -1: none
    } cases[] = {
        {"tavrel", 0}, {"tav", 0},        {"tavrel_arrange", 1}, {"tavarr", 1}, {"corvane", 2},
        {"corvan", 2}, {"Tavrel", -1},    {"tavarr17", -1},      {"", -1},      {nullptr, -1},
    };
    for (const auto& c : cases) {
        const game_info* g = find_game_info(c.text);
        if (c.index < 0)
            EXPECT_EQ(g, nullptr) << (c.text ? c.text : "(null)");
        else
            EXPECT_EQ(g, game_info_at(c.index)) << c.text;
    }
    // Each catalogue entry records its own position as its index.
    for (int i = 0; i < GAME_COUNT; i++) EXPECT_EQ(game_info_at(i)->index, i);
}
