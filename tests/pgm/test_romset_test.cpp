// The fixtures every later test builds on: the CRC forger, the test zip
// writer's exact sizes, and the synthetic sets (forged CRCs, the generated
// patch, the program parameter, the documented patterns, determinism).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "pgm/pgm_patch.h"
#include "pgm/pgm_rom_regions.h"
#include "pgm/pgm_romset.h"
#include "tests/support/romset_fixture.h"
#include "tools/make_test_romset/crc_forge.h"

TEST(TestFixtures, ForgedCrcIsExact) {
    std::mt19937 rng(7);
    const struct {
        size_t size;
        uint32_t target;
    } cases[] = {{4, 0}, {4, 0xFFFFFFFF}, {5, 0x12345678}, {64, 0xDEADBEEF}, {4096, 0x7E0A1100}, {1 << 20, 0x80000001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> v(c.size);
        for (uint8_t& b : v) b = uint8_t(rng());
        const std::vector<uint8_t> before = v;
        forge_crc32(v.data(), v.size(), c.target);
        EXPECT_EQ(rom_crc32(v.data(), v.size()), c.target);
        EXPECT_TRUE(std::equal(v.begin(), v.end() - 4, before.begin()));  // only the last four bytes change
    }
}

TEST(TestFixtures, ZipPaddedToAnExactSize) {
    temp_dir dir;
    const std::vector<test_zip_entry> entries = {text_entry("a/b.bin", "hello"), text_entry("c\\d.bin", "world")};
    const struct {
        uint64_t size;
        bool ok;
    } cases[] = {{4096, true}, {1000, true}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir / ("p" + std::to_string(c.size) + ".zip");
        ASSERT_EQ(write_test_zip(path, entries, c.size), c.ok);
        if (!c.ok) continue;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(uint64_t(st.st_size), c.size);
        rom_source_list list;
        add_rom_source(list, path.c_str());
        ASSERT_EQ(list.size(), 1u);
        ASSERT_EQ(list[0]->entries.size(), 3u);
        std::vector<uint8_t> out;
        EXPECT_TRUE(list[0]->read(list[0]->entries[2], out));  // the padding reads back as zeros with its CRC
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
    }
    // Without padding the file holds exactly the bytes made in memory.
    const std::string path = write_zip(dir / "plain.zip", entries);
    rom_source src;
    src.open(path.c_str());
    EXPECT_TRUE(std::equal(src.zip_data.begin(), src.zip_data.end(), test_zip_bytes(entries).begin()));
}

TEST(TestFixtures, SetFilesCarryTheTablesCrcsAndThePatchMakesTheArrangeProgram) {
    for (int game = 0; game < 3; game++)
        for (int row = 0; row < table_rows(game); row++) {
            const std::vector<uint8_t>& f = set_file(game, row);
            EXPECT_EQ(f.size(), table_row(game, row).size);
            EXPECT_EQ(rom_crc32(f.data(), f.size()), table_row(game, row).crc) << table_row(game, row).file;
        }
    EXPECT_EQ(set_file(2, 1), set_file(0, 1));  // the shared text tiles
    // The generated patch turns Tavrel's program into exactly the Arrange program.
    std::vector<uint8_t> image = set_file(0, 0);
    const std::string patch = test_romset_patch(test_romset_options());
    std::string err;
    ASSERT_TRUE(apply_arrange_patch(reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), image, err)) << err;
    EXPECT_EQ(image, set_file(1, 0));
    EXPECT_EQ(rom_crc32(image.data(), image.size()), table_row(1, 0).crc);
}

TEST(TestFixtures, PatternsAreTheDocumentedOnes) {
    const std::vector<uint8_t>& text = set_file(0, 1);
    const std::vector<uint8_t>& bg = set_file(0, 2);
    const std::vector<uint8_t>& sprcol_b = set_file(0, 4);
    const std::vector<uint8_t>& mask = set_file(0, 5);
    const std::vector<uint8_t>& samples = set_file(0, 6);
    const std::vector<uint8_t>& nvram = set_file(0, 7);
    EXPECT_EQ(text[0], 0x00);
    EXPECT_EQ(text[32 * 5 + 7], 0x55);  // tile 5: solid pen 5
    EXPECT_EQ(text[32 * 31], 0xFF);     // tile 31: solid pen 15
    // Background tile n (from region byte 0) is solid pen n & 31: 5-bit fields,
    // least significant bit first. Region byte 0x180000 is byte 384 of tile 2457.
    auto bg_pen = [&](size_t region_byte, int pixel) {
        const size_t bit = (region_byte - 0x180000) * 8 + 5 * pixel;
        return (bg[bit / 8] | bg[bit / 8 + 1] << 8) >> (bit % 8) & 31;
    };
    EXPECT_EQ(bg_pen(0x180000 + 1, 0), 2457 & 31);    // byte 385 of tile 2457 starts pixel 616
    EXPECT_EQ(bg_pen(0x180000 + 256, 0), 2458 & 31);  // byte 640: the next tile starts
    EXPECT_EQ(bg_pen(640 * 2460, 3), 2460 & 31);
    EXPECT_EQ(bg_pen(640 * 2460 + 5, 0), 2460 & 31);
    // Sprite colour word w holds pens 3w, 3w+1, 3w+2 (mod 32); the second half starts at word 0x400000.
    const uint16_t w0 = uint16_t(sprcol_b[0] | sprcol_b[1] << 8);
    const size_t w = 0x400000;
    EXPECT_EQ(w0, ((3 * w) & 31) | ((3 * w + 1) & 31) << 5 | ((3 * w + 2) & 31) << 10);
    EXPECT_EQ(mask[2 * 3] | mask[2 * 3 + 1] << 8, 0xF00F);
    EXPECT_EQ(mask[2 * 4] | mask[2 * 4 + 1] << 8, 0);
    EXPECT_EQ(int8_t(samples[0]), -128);
    EXPECT_EQ(int8_t(samples[128]), 127);
    EXPECT_EQ(int8_t(samples[256 + 64]), 0);
    EXPECT_EQ(nvram[0x1234], uint8_t(0x1234 * 13 + 0x12));
}

TEST(TestFixtures, ProgramParameterAndWholeSets) {
    temp_dir dir;
    test_romset_options o;
    o.program[0] = {0x00, 0x82, 0x00, 0x00, 0x12, 0x34, 0x56};  // big-endian, an odd last byte
    o.program[1] = {0x00, 0x82, 0x00, 0x00, 0xAB, 0xCD};
    o.games = 3;  // Tavrel and its Arrange
    std::string err;
    ASSERT_TRUE(make_test_romset(dir.path, o, err)) << err;

    const struct {
        const char* what;
        int game;
        const char* path;
        uint16_t word2, word3;
    } cases[] = {
        {"Tavrel zip", 0, "tav.zip", 0x1234, 0x5600},
        {"the Arrange program from its set", 1, "tavarr.zip", 0xABCD, 0},
        {"the Arrange program from the patch folder beside tav.zip", 1, "tavarr17", 0xABCD, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_regions r;
        ASSERT_TRUE(load_rom_regions(c.game, (dir / c.path).c_str(), &r, err)) << err;
        EXPECT_EQ(r.maincpu[0], 0x0082);  // the 68000 reads the words it was given
        EXPECT_EQ(r.maincpu[1], 0x0000);
        EXPECT_EQ(r.maincpu[2], c.word2);
        EXPECT_EQ(r.maincpu[3], c.word3);
        EXPECT_EQ(r.crc, table_row(c.game, 0).crc);
    }
    for (const char* path : {"tav", "tavarr", "tavarr17.zip"}) {
        const int game = path[3] == 'a' ? 1 : 0;
        EXPECT_TRUE(verify_rom_set(game, (dir / path).c_str(), err)) << path << ": " << err;
    }
    struct stat st;
    EXPECT_NE(stat((dir / "corvan.zip").c_str(), &st), 0);  // not selected

    // The same options write the same bytes.
    temp_dir again;
    o.games = 2;
    o.folders = false;
    ASSERT_TRUE(make_test_romset(again.path, o, err)) << err;
    for (const char* name : {"tavarr.zip", "tavarr17.zip"})
        EXPECT_TRUE(read_bytes(dir / name) == read_bytes(again / name)) << name;

    o.program[2].assign(0x200000 - 3, 0);
    EXPECT_FALSE(make_test_romset(again.path, o, err));
    EXPECT_EQ(err, "The program for Corvane is longer than 0x1FFFFC bytes.");
}
