// Graphics elements: the two tile formats of the chip decoded against a
// direct reading of the ROM bits, fraction layouts, raw layouts and blits.
#include <gtest/gtest.h>

#include <random>

#include "tests/video/video_reference.h"
#include "video/pgm_video.h"
#include "video/tile_gfx.h"

namespace {

// Seeded draws give every run the same bytes, so a failing tile can be reproduced; each byte keeps
// the low eight bits of a draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The counts follow from bytes per tile: 0xA00000 / 32 gives 327680 text tiles of 64 four-bit
// pens, and 0xA00000 / 640 gives 16384 background tiles of 1024 five-bit pens.
TEST(TileGfx, TheFullTileRomHoldsTheExpectedTileCounts) {
    std::vector<uint8_t> rom(0xA00000);
    tile_gfx text, bg;
    text.init(pgm_text_layout, rom.data(), uint32_t(rom.size()), 32, 0x800, 0);
    bg.init(pgm_bg_layout, rom.data(), uint32_t(rom.size()), 32, 0x400, 7);
    EXPECT_EQ(text.tile_count, 327680u);
    EXPECT_EQ(bg.tile_count, 16384u);
    EXPECT_EQ(text.tile_modulo, 64u);
    EXPECT_EQ(bg.tile_modulo, 1024u);
    EXPECT_EQ(bg.colour_granularity, 32);
    EXPECT_EQ(text.dirty_sequence, 1u);
    EXPECT_EQ(bg.dirty[16383], 1);
}

// Text pens are nibbles, low one first: 0x21 gives 1 then 2. Background pens here read five bits
// from the lowest up: bytes E0 03 form 0x03E0, which is 0 in bits 0-4 and 31 in bits 5-9.
TEST(TileGfx, KnownBytesGiveKnownPens) {
    struct {
        const tile_layout* layout;
        uint32_t xor_bits;
        std::vector<uint8_t> head;
        uint8_t pen0, pen1;
    } cases[] = {
        {&pgm_text_layout, 0, {0x21}, 1, 2},
        {&pgm_bg_layout, 7, {0x1F, 0x00}, 31, 0},
        {&pgm_bg_layout, 7, {0xE0, 0x03}, 0, 31},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> rom(4096);
        std::copy(c.head.begin(), c.head.end(), rom.begin());
        tile_gfx g;
        g.init(*c.layout, rom.data(), uint32_t(rom.size()), 32, 0, c.xor_bits);
        const uint8_t* p = g.tile_pens(0);
        EXPECT_EQ(p[0], c.pen0);
        EXPECT_EQ(p[1], c.pen1);
        // Reading the pens decoded the tile and cleared its dirty mark.
        EXPECT_EQ(g.dirty[0], 0);
    }
}

// Checks the first tile, some inner ones and the very last against a direct reading of the ROM
// bits.
TEST(TileGfx, DecodedTilesMatchTheRomBitsAndTheirPenUsage) {
    const std::vector<uint8_t> rom = random_bytes(0x8000, 7);
    tile_gfx text, bg;
    text.init(pgm_text_layout, rom.data(), uint32_t(rom.size()), 32, 0x800, 0);
    bg.init(pgm_bg_layout, rom.data(), uint32_t(rom.size()), 32, 0x400, 7);
    for (uint32_t n : {0u, 1u, 17u, text.tile_count - 1}) {
        const uint8_t* p = text.tile_pens(n);
        uint32_t usage = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(p[y * 8 + x], vref::text_pen(rom, n, x, y)) << n << " " << x << "," << y;
                usage |= 1u << p[y * 8 + x];
            }
        EXPECT_EQ(text.pen_usage[n], usage);
    }
    for (uint32_t n : {0u, 3u, bg.tile_count - 1}) {
        const uint8_t* p = bg.tile_pens(n);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(p[y * 32 + x], vref::bg_pen(rom, n, x, y)) << n << " " << x << "," << y;
    }
    // Decoding again yields the same pens.
    std::vector<uint8_t> once(bg.tile_pens(3), bg.tile_pens(3) + 1024);
    // A second decode of tile 3 must give back the pens saved from the first.
    bg.unpack_tile(3);
    EXPECT_EQ(std::vector<uint8_t>(bg.tile_pens(3), bg.tile_pens(3) + 1024), once);
}

// 640 zero bytes hold one background tile of pen 0 only. Code 33 wraps to 1 against the count of
// 32, giving 0x400 + 1 * 32.
TEST(TileGfx, ABlankTileUsesOnlyPenZero) {
    std::vector<uint8_t> rom(640);
    tile_gfx bg;
    bg.init(pgm_bg_layout, rom.data(), uint32_t(rom.size()), 32, 0x400, 7);
    ASSERT_EQ(bg.tile_count, 1u);
    bg.unpack_tile(0);
    EXPECT_EQ(bg.pen_usage[0], 1u);
    EXPECT_EQ(bg.palette_base(33), 0x400u + 32);  // colour codes wrap at the count
}

// Half the source is 16 bits and each tile advances 8, so there are two tiles. Plane 0, at half
// (0xCC), gives the high pen bit and plane 1 (0xF0) the low one, each read from the top bit down:
// x = 2 reads 0 and 1, pen 1; x = 4 reads 1 and 0, pen 2.
TEST(TileGfx, FractionOffsetsAreResolvedAgainstTheSourceSize) {
    // Two planes, the second half of the source holding plane 1.
    tile_layout l{};
    l.width = 8;
    l.height = 1;
    l.total = gfx_fraction(1, 2);
    l.planes = 2;
    l.plane_offsets[0] = gfx_fraction(1, 2);
    l.plane_offsets[1] = 0;
    for (uint32_t x = 0; x < 8; ++x) l.x_offsets[x] = x;
    l.y_offsets[0] = 0;
    l.tile_increment = 8;
    const std::vector<uint8_t> rom = {0xF0, 0x00, 0xCC, 0x00};
    tile_gfx g;
    g.init(l, rom.data(), uint32_t(rom.size()), 4, 0, 0);
    ASSERT_EQ(g.tile_count, 2u);
    const uint8_t* p = g.tile_pens(0);
    const uint8_t want[8] = {3, 3, 1, 1, 2, 2, 0, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p[x], want[x]) << x;
}

TEST(TileGfx, RawLayoutsUseTheSourceAsPens) {
    std::vector<uint8_t> raw(2 * 16);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i);
    tile_gfx g;
    // Tile 1 starts at byte 16 (128 bits on); pen 5 is row 1, column 1 with rows 4 bytes apart, so
    // 16 + 4 + 1 = 21, the source byte itself.
    g.apply_raw_layout(raw.data(), 4, 4, 2, 4 * 8, 16 * 8);
    EXPECT_TRUE(g.raw);
    EXPECT_TRUE(g.pen_usage.empty());
    EXPECT_EQ(g.tile_pens(1)[5], 21);
    std::vector<uint8_t> other(raw.size(), 9);
    g.change_source(other.data());
    EXPECT_EQ(g.dirty[0], 1);
    EXPECT_EQ(g.tile_pens(1)[5], 9);
}

TEST(TileGfx, BlitsClipFlipAndSkipTheTransparentPen) {
    std::vector<uint8_t> rom(32 * 2);
    rom[0] = 0x21;        // tile 0 row 0: pens 1, 2, then 0s
    for (int i = 32; i < 64; ++i) rom[i] = 0xFF;  // tile 1: all pen 15
    tile_gfx g;
    g.init(pgm_text_layout, rom.data(), uint32_t(rom.size()), 32, 0x800, 0);
    pen_bitmap dest;
    flag_bitmap prio;
    dest.allocate(16, 16);
    prio.allocate(16, 16);
    // Flipped in x, column 0 lands at 2 + 7 = 9 and is coloured 0x800 + 1 * 16 + 1 = 0x811.
    g.blit_masked_prio(dest, prio, clip_rect{0, 15, 0, 15}, 0, 1, true, false, 2, 3, 0, 4);
    EXPECT_EQ(dest.at(9, 3), 0x811);  // pen 1 at the flipped end of the row
    EXPECT_EQ(dest.at(8, 3), 0x812);
    EXPECT_EQ(dest.at(7, 3), 0);      // pen 0 left out
    EXPECT_EQ(prio.at(9, 3), 4);
    EXPECT_EQ(prio.at(7, 3), 0);

    g.blit_masked_prio(dest, prio, clip_rect{0, 15, 0, 15}, 1, 0, false, false, 0, 0, 15, 1);
    EXPECT_EQ(dest.at(0, 0), 0);  // a tile of only the transparent pen draws nothing

    // Flipped in y, row 0 lands at 8 + 7 = 15; at x -1, screen x 0 shows column 1, which holds pen
    // 2.
    g.blit_opaque_prio(dest, prio, clip_rect{0, 3, 0, 15}, 2, 0, false, true, -1, 8, 8);  // code 2 wraps to 0
    EXPECT_EQ(dest.at(0, 15), 0x802);  // row 0 at the bottom, pen 2 of column 1
    EXPECT_EQ(dest.at(1, 15), 0x800);  // the opaque blit draws pen 0 too
    EXPECT_EQ(dest.at(4, 15), 0);      // outside the clip
    EXPECT_EQ(prio.at(3, 8), 8);
}

}  // namespace
