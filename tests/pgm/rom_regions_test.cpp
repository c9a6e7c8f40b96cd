// ROM regions: every row lands at its fixed place, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_rom_regions.h"

namespace {

// Bytes vary with position and seed, and the OR with 1 keeps every byte odd and never zero, so a
// byte left at the zero fill can't pass for placed data. The term i >> 9 shifts the 256-byte cycle
// of i * 131 by one every 512 bytes. For example, i = 0 with seed 1 gives 57.
std::vector<uint8_t> pattern(size_t size, int seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) v[i] = uint8_t((i * 131 + (i >> 9) + seed * 57) | 1);
    return v;
}

// Byte i of a region in file order (16-bit regions as little-endian pairs).
struct region_view {
    const uint8_t* bytes;
    const uint16_t* words;
    size_t size;
    // For a word region, byte i is the low byte of word i / 2 when i is even and the high byte
    // when it is odd. For example, word 0x3412 reads as 0x12 then 0x34, which is the order of the
    // file.
    uint8_t operator[](size_t i) const { return bytes ? bytes[i] : uint8_t(words[i / 2] >> (i & 1) * 8); }
};
region_view view(const std::vector<uint8_t>& v) { return {v.data(), nullptr, v.size()}; }
// Size is counted in bytes, so a word vector counts twice its length.
region_view view(const std::vector<uint16_t>& v) { return {nullptr, v.data(), v.size() * 2}; }

}  // namespace

TEST(RomRegions, EveryRowLandsAtItsPlaceAndTheRestIsZero) {
    rom_regions r;
    // Allocation leaves sram empty; it only gets its 0x20000 bytes when the NVRAM row is placed.
    rom_regions_allocate(r, 0);
    EXPECT_EQ(r.game, 0);
    EXPECT_EQ(r.crc, 0u);
    EXPECT_TRUE(r.sram.empty());

    int rows = 0;
    const rom_file_spec* table = rom_file_table(0, &rows);
    // Eight slots hold the longest table; game 0 has eight rows.
    std::vector<uint8_t> files[8];
    for (int row = 0; row < rows; row++) {
        // Each row is seeded with its row number, so no two rows carry the same bytes.
        files[row] = pattern(table[row].size, row);
        rom_regions_place(r, row, files[row].data(), files[row].size());
    }
    // Region, its size, and the rows it holds in placement order: later rows
    // overwrite earlier ones (the background tiles cover the text tiles' last
    // 0x80000 bytes); bytes no row covers are zero.
    struct segment {
        int row;
        size_t at;
    };
    struct region_case {
        const char* name;
        region_view region;
        size_t size;
        std::vector<segment> segments;
    };
    // Tiles: 0x200000 text bytes at 0, then 0x800000 background bytes from 0x180000 to 0x97FFFF,
    // so 0x980000 to 0x9FFFFF stays zero. Ics: 0x400000 sample bytes land in the upper half and
    // the lower half stays zero. Maincpu: 2 MiB of program in 6 MiB.
    const region_case cases[] = {
        {"maincpu", view(r.maincpu), 6u << 20, {{ROM_ROW_PROGRAM, 0}}},
        {"tiles", view(r.tiles), 0xA00000, {{ROM_ROW_TEXT, 0}, {ROM_ROW_BG, 0x180000}}},
        {"sprcol", view(r.sprcol), 16u << 20, {{ROM_ROW_SPRCOL_A, 0}, {ROM_ROW_SPRCOL_B, 0x800000}}},
        {"sprmask", view(r.sprmask), 8u << 20, {{ROM_ROW_SPRMASK, 0}}},
        {"ics", view(r.ics), 0x800000, {{ROM_ROW_SAMPLES, 0x400000}}},
        {"sram", view(r.sram), 0x20000, {{ROM_ROW_NVRAM, 0}}},
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.region.size, c.size);
        std::vector<uint8_t> expected(c.size, 0);
        // Segments are copied in listed order, so a later row overwrites an earlier one just as
        // placement does.
        for (const segment& s : c.segments)
            std::copy(files[s.row].begin(), files[s.row].end(), expected.begin() + s.at);
        // Every mismatch is counted, but only the first three are reported one by one.
        size_t bad = 0;
        for (size_t i = 0; i < c.size; i++)
            if (c.region[i] != expected[i] && bad++ < 3)
                ADD_FAILURE() << "byte 0x" << std::hex << i << ": 0x" << int(c.region[i]) << " expected 0x"
                              << int(expected[i]);
        EXPECT_EQ(bad, 0u);
    }
    // The boundaries the board depends on.
    EXPECT_EQ(r.tiles[0x17FFFF], files[ROM_ROW_TEXT][0x17FFFF]);
    EXPECT_EQ(r.tiles[0x180000], files[ROM_ROW_BG][0]);
    EXPECT_EQ(r.ics[0x3FFFFF], 0);
    EXPECT_EQ(r.ics[0x400000], files[ROM_ROW_SAMPLES][0]);
}

TEST(RomRegions, WordsAreLittleEndianPairsAndExcessIsDropped) {
    rom_regions r;
    rom_regions_allocate(r, 2);
    // Game 2 is allocated here.
    const uint8_t program[5] = {0x12, 0x34, 0xAB, 0xCD, 0xEE};  // the odd last byte is dropped
    rom_regions_place(r, ROM_ROW_PROGRAM, program, sizeof program);
    // Bytes 0x12, 0x34 form word 0x3412. Because the odd trailing byte 0xEE is dropped, word 2
    // stays 0 rather than becoming 0x00EE.
    EXPECT_EQ(r.maincpu[0], 0x3412);
    EXPECT_EQ(r.maincpu[1], 0xCDAB);
    EXPECT_EQ(r.maincpu[2], 0);

    std::vector<uint8_t> big(0x900000, 0x5A);
    // Samples start at byte 0x400000 of an 0x800000-byte region, so only the first 0x400000 of the
    // 0x900000 bytes fit. The rest is dropped and the region does not grow.
    rom_regions_place(r, ROM_ROW_SAMPLES, big.data(), big.size());
    ASSERT_EQ(r.ics.size(), 0x800000u);
    EXPECT_EQ(r.ics[0x3FFFFF], 0);
    EXPECT_EQ(r.ics[0x7FFFFF], 0x5A);
    // Colour row B starts at byte 0x800000, which is word 0x400000 of this 0x800000-word region.
    // So words 0x400000-0x7FFFFF take 0x5A5A and word 0x3FFFFF stays zero.
    rom_regions_place(r, ROM_ROW_SPRCOL_B, big.data(), big.size());
    ASSERT_EQ(r.sprcol.size(), 0x800000u);
    EXPECT_EQ(r.sprcol[0x3FFFFF], 0);
    EXPECT_EQ(r.sprcol[0x7FFFFF], 0x5A5A);
    rom_regions_place(r, 99, big.data(), big.size());  // no such row: nothing happens
    EXPECT_TRUE(r.sram.empty());
}

TEST(RomRegions, MovingKeepsTheBuffers) {
    rom_regions a;
    a.game = 1;
    a.crc = 0x12345678;
    a.maincpu.assign(16, 7);
    a.tiles.assign(16, 8);
    const uint16_t* words = a.maincpu.data();
    const uint8_t* tiles = a.tiles.data();
    rom_regions b;
    b = std::move(a);
    // After the move, b owns the very buffers a had, as the same data pointers show, and keeps a's
    // game and CRC.
    EXPECT_EQ(b.maincpu.data(), words);
    EXPECT_EQ(b.tiles.data(), tiles);
    EXPECT_EQ(b.game, 1);
    EXPECT_EQ(b.crc, 0x12345678u);
}
