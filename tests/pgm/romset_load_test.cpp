// Loading a set into the ROM regions: every file read from the set lands
// where it belongs, the fingerprint, the Arrange program built by its patch,
// and failures that leave the regions as they were.
#include <gtest/gtest.h>

#include "pgm/pgm_rom_regions.h"
#include "tests/pgm/romset_fixture.h"

namespace {

// What a load of `game` must give: the set's files placed by row.
void expect_loaded(const rom_regions& r, int game, int program_game) {
    rom_regions want;
    rom_regions_allocate(want, game);
    for (int row = 0; row < table_rows(game); row++) {
        const std::vector<uint8_t>& f = set_file(row == 0 ? program_game : game, row);
        rom_regions_place(want, row, f.data(), f.size());
    }
    EXPECT_EQ(r.game, game);
    EXPECT_EQ(r.crc, table_row(game, 0).crc);
    EXPECT_TRUE(r.maincpu == want.maincpu);
    EXPECT_TRUE(r.tiles == want.tiles);
    EXPECT_TRUE(r.sprcol == want.sprcol);
    EXPECT_TRUE(r.sprmask == want.sprmask);
    EXPECT_TRUE(r.ics == want.ics);
    EXPECT_TRUE(r.sram == want.sram);
    EXPECT_EQ(r.sram.size(), game == 2 ? 0u : 0x20000u);
}

}  // namespace

TEST(LoadRomRegions, EveryGameFromArchivesAndFolders) {
    temp_dir dir;
    write_zip(dir / "tav.zip", real_set(0));
    write_folder(dir / "corvan", real_set(2));
    write_zip(dir / "tavarr17.zip", {text_entry("patch.cpp", test_romset_patch(test_romset_options()))});
    const struct {
        const char* what;
        int game;
        std::string path;
        int program_game;  // whose program file the image equals
    } cases[] = {
        {"Tavrel from a zip", 0, dir / "tav.zip", 0},
        {"Corvane from a folder", 2, dir / "corvan", 2},
        {"the Arrange version from its patch", 1, dir / "tavarr17.zip", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_regions r;
        std::string err;
        ASSERT_TRUE(load_rom_regions(c.game, c.path.c_str(), &r, err)) << err;
        expect_loaded(r, c.game, c.program_game);
    }
}

TEST(LoadRomRegions, FailuresLeaveTheRegionsAlone) {
    temp_dir dir;
    // The directory promises the right file; the data is something else.
    std::vector<test_zip_entry> damaged = real_set(0);
    damaged[5].data.assign(damaged[5].data.size(), 0);
    damaged[5].crc = table_row(0, 5).crc;
    std::vector<test_zip_entry> short_data = real_set(2);
    short_data[6] = claim_entry(2, 6);
    const struct {
        const char* what;
        int game;
        std::string path;
        const char* sentence;
    } cases[] = {
        {"damaged data", 0, write_zip(dir / "damaged.zip", damaged), "tav_sprmask.rom: read error or CRC mismatch."},
        {"short data", 2, write_zip(dir / "short.zip", short_data), "corvan_samples.rom: read error or CRC mismatch."},
        {"a set that does not verify", 2, write_zip(dir / "tav.zip", claimed_set(0)),
         "This holds Tavrel: Velmaroth (2003/01/01. Master Ver.) (reference set 'tav'), not Corvane. Choose it under "
         "Tavrel, or pick the 'corvan' set here."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_regions r;
        r.game = 1;
        r.crc = 0xDEADBEEF;
        r.maincpu.assign(4, 0x1234);
        std::string err;
        EXPECT_FALSE(load_rom_regions(c.game, c.path.c_str(), &r, err));
        EXPECT_EQ(err, c.sentence);
        EXPECT_EQ(r.game, 1);
        EXPECT_EQ(r.crc, 0xDEADBEEFu);
        EXPECT_EQ(r.maincpu, std::vector<uint16_t>(4, 0x1234));
        EXPECT_TRUE(r.tiles.empty());
    }
}

TEST(LoadRomRegions, ReadRomFileChecksTheBytesRead) {
    temp_dir dir;
    std::vector<test_zip_entry> set = real_set(0);
    set[1] = claim_entry(0, 1);  // right directory, wrong data
    rom_source_list sources;
    add_rom_source(sources, write_zip(dir / "s.zip", set).c_str());
    int rows = 0;
    const rom_file_spec* table = rom_file_table(0, &rows);
    const struct {
        const char* name;
        bool ok;
        const char* sentence;
    } cases[] = {
        {"tav_nvram.bin", true, ""},
        {"tav_text.rom", false, "tav_text.rom: read error or CRC mismatch."},
        {"TAV_NVRAM.BIN", false, "TAV_NVRAM.BIN: not part of this set."},  // table names match exactly
        {"corvan_bg.rom", false, "corvan_bg.rom: not part of this set."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        std::string err;
        EXPECT_EQ(read_rom_file(table, rows, sources, err, c.name, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, set_file(0, 7));
        } else {
            EXPECT_EQ(err, c.sentence);
        }
    }
}
