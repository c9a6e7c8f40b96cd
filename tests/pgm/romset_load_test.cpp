// Loading a set into the ROM regions: every file read from the set lands
// where it belongs, the fingerprint, the Arrange program built by its patch,
// and failures that leave the regions as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pgm/pgm_rom_regions.h"
#include "tests/support/romset_fixture.h"

namespace {

bool all_zero(const uint8_t* p, size_t n) {
    static const std::vector<uint8_t> zeros(1 << 20, 0);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, zeros.size());
        if (memcmp(p + done, zeros.data(), k) != 0) return false;
        done += k;
    }
    return true;
}

// One region seen as bytes in file order: `pieces` are (byte offset, file)
// in placement order, and every byte no piece covers is zero.
struct piece {
    size_t at;
    const std::vector<uint8_t>* file;
    size_t length;  // the part of the file that stays visible
};
void expect_region(const char* name, const uint8_t* region, size_t size, const std::vector<piece>& pieces) {
    SCOPED_TRACE(name);
    size_t pos = 0;
    for (const piece& p : pieces) {
        EXPECT_TRUE(all_zero(region + pos, p.at - pos));
        EXPECT_EQ(memcmp(region + p.at, p.file->data(), p.length), 0);
        pos = p.at + p.length;
    }
    EXPECT_TRUE(all_zero(region + pos, size - pos));
}

const uint8_t* bytes(const std::vector<uint16_t>& words) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words are compared as little-endian pairs");
    return reinterpret_cast<const uint8_t*>(words.data());
}

// What a load of `game` must give: the set's files placed by row, the rest zero.
void expect_loaded(const rom_regions& r, int game, int program_game) {
    auto file = [&](int row) { return &set_file(row == 0 ? program_game : game, row); };
    EXPECT_EQ(r.game, game);
    EXPECT_EQ(r.crc, table_row(game, 0).crc);
    ASSERT_EQ(r.maincpu.size(), 0x300000u);
    ASSERT_EQ(r.tiles.size(), 0xA00000u);
    ASSERT_EQ(r.sprcol.size(), 0x800000u);
    ASSERT_EQ(r.sprmask.size(), 0x400000u);
    ASSERT_EQ(r.ics.size(), 0x800000u);
    expect_region("maincpu", bytes(r.maincpu), 0x600000, {{0, file(0), 0x200000}});
    expect_region("tiles", r.tiles.data(), 0xA00000, {{0, file(1), 0x180000}, {0x180000, file(2), 0x800000}});
    expect_region("sprcol", bytes(r.sprcol), 0x1000000, {{0, file(3), 0x800000}, {0x800000, file(4), 0x800000}});
    expect_region("sprmask", bytes(r.sprmask), 0x800000, {{0, file(5), 0x800000}});
    expect_region("ics", r.ics.data(), 0x800000, {{0x400000, file(6), 0x400000}});
    if (game == 2)
        EXPECT_TRUE(r.sram.empty());
    else
        EXPECT_TRUE(r.sram == *file(7));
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
    // The directory promises the right file; the data is something else
    // (the text tiles are the first file read after the program).
    std::vector<test_zip_entry> damaged = claimed_set(0);
    damaged[1].data.assign(table_row(0, 1).size, 0);
    const struct {
        const char* what;
        int game;
        std::string path;
        std::string sentence;
    } cases[] = {
        {"damaged data", 0, write_zip(dir / "damaged.zip", damaged),
         "\"" + dir / "damaged.zip" + "\" is damaged: tav_text.rom fails its CRC check."},
        {"short data", 2, write_zip(dir / "short.zip", claimed_set(2)),
         "\"" + dir / "short.zip" + "\" is damaged: corvan_text.rom fails its CRC check."},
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
        std::string sentence;
    } cases[] = {
        {"tav_nvram.bin", true, ""},
        {"tav_text.rom", false, "\"" + dir / "s.zip" + "\" is damaged: tav_text.rom fails its CRC check."},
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
