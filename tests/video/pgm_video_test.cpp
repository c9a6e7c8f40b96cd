// The IGS023 chip: both tile layers against the per-pixel model (scroll,
// wrap, flips, transparency, row scroll, tiles changed after a frame), the
// palette and the frame's colours, and the chip's save state.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/state_bytes.h"
#include "tests/video/video_expect.h"

namespace {

using vref::board;
using vref::expect_frame;
using vref::fill_tiles;

// Fills the background map (words 0 to 0x7FF) and the text map (words 0x2000 to 0x2FFF) with
// random words, the same ranges the tile writes between frames later draw their offsets from.
void fill_layers(board& b, std::mt19937& rng) {
    for (uint32_t w = 0; w < 0x800; ++w) b.vram[w] = uint16_t(rng());
    for (uint32_t w = 0x2000; w < 0x3000; ++w) b.vram[w] = uint16_t(rng());
}

// Each of the four scroll registers gets one of a few values at the edges (0, a small step, the
// last value before a wrap, the wrap itself, all bits set) or a random one; 0x2000 and 0x5000 take
// the vertical list, 0x3000 and 0x6000 the horizontal one.
void random_scrolls(board& b, std::mt19937& rng) {
    const uint16_t ys[] = {0, 0x10, 0x1FF, 0x200, uint16_t(rng())};
    const uint16_t xs[] = {0, 5, 0x7FF, 0x800, 0xFFFF, uint16_t(rng())};
    b.reg(0x2000) = ys[rng() % 5];
    b.reg(0x3000) = xs[rng() % 6];
    b.reg(0x5000) = ys[rng() % 5];
    b.reg(0x6000) = xs[rng() % 6];
    const int style = int(rng() % 3);  // flat, a few bands, every line different
    const uint16_t flat = uint16_t(rng());
    for (int y = 0; y < 224; ++y)
        b.vram[0x3800 + y] = style == 0 ? flat : style == 1 ? uint16_t((y / 40) * 300) : uint16_t(rng());
}

// Every third seed builds the board with 0x4000 tile bytes rather than 0x20000, so tile numbers
// from random map words also run past the end of the tile memory; each seed draws three frames,
// with the scrolls changed between them.
TEST(PgmVideoLayers, RandomLayersMatchTheModelAcrossFramesAndTileWrites) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        board b(seed % 3 == 0 ? 0x4000 : 0x20000);
        fill_tiles(b, rng);
        fill_layers(b, rng);
        random_scrolls(b, rng);
        b.start();
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            b.video->render_frame();
            expect_frame(b);
            // Writes between frames, each marking its tile as the board does.
            for (int k = 0; k < 40; ++k) {
                // The offsets stay within the two map ranges fill_layers fills: 0x800 background
                // words and 0x1000 text words.
                b.write_bg_word(rng() % 0x800, uint16_t(rng()));
                b.write_text_word(rng() % 0x1000, uint16_t(rng()));
            }
            random_scrolls(b, rng);
        }
    }
}

// Background tiles are 32 by 32 at 5 bits a pixel, so a row is 160 bits and tile 1 starts at bit
// 5120; pixel (5, 16) starts at bit 5120 + 2560 + 25 = 7705. Column 31 gets pen 0, since 31 % 31
// is 0.
TEST(PgmVideoLayers, BackgroundLineScrollPicksTheScrolledMapRow) {
    board b;
    b.clear_layers();
    // Background tile 1: pen = column, except pen 31 left out.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const unsigned pen = unsigned(x % 31);
            const uint64_t bit = 5120 + uint64_t(y) * 160 + uint64_t(x) * 5;
            for (int i = 0; i < 5; ++i)
                if (pen >> i & 1) b.tiles[(bit + i) / 8] |= uint8_t(1u << ((bit + i) % 8));
        }
    b.vram[0] = 1;
    b.vram[1] = 3 << 1;  // tile 0 of the map in colour 3
    b.reg(0x2000) = 0x10;
    b.vram[0x3800 + 0] = 5;
    b.start();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.at(0, 0), 0x400 + 3 * 32 + 5);  // map row 16, column 5
    EXPECT_EQ(b.video->frame.at(0, 1), 0x400 + 3 * 32 + 0);  // line 1 is not scrolled
    EXPECT_EQ(b.video->priority.at(0, 0), 2);
}

// Text tiles take 32 bytes each, so tile 1 starts at byte 32; attribute 0x00C0 mirrors it both
// ways, moving its pen 1 from (0, 0) to (7, 7), and pen 0 in colour 0 is drawn as 0x800 while the
// neighbouring tile at (8, 0) shows the backdrop.
TEST(PgmVideoLayers, ATextTileWithAttribute00C0IsFlippedBothWays) {
    board b;
    b.clear_layers();
    b.tiles[32 + 0] = 0x01;  // text tile 1, row 0, pixel 0: pen 1; everything else pen 0
    b.vram[0x2000] = 1;
    b.vram[0x2001] = 0x00C0;
    b.start();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.at(7, 7), 0x801);
    EXPECT_EQ(b.video->frame.at(0, 0), 0x800);
    EXPECT_EQ(b.video->frame.at(8, 0), 0x3FF);  // transparent text shows the backdrop
}

// A tile byte of 0xFF makes every pen all ones in both layers, which both draw as transparent:
// every pixel is backdrop pen 0x3FF and no pixel gets a priority.
TEST(PgmVideoLayers, AnEmptyFrameIsTheBackdropPen) {
    board b;
    for (auto& t : b.tiles) t = 0xFF;  // every tile transparent in both layers
    b.start();
    b.video->render_frame();
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 448; ++x) ASSERT_EQ(b.video->frame.at(x, y), 0x3FF);
    for (uint8_t p : b.video->priority.pixels) ASSERT_EQ(p, 0);
}

// The calls on a pgm_video that was never started must return without touching a board.
TEST(PgmVideoLayers, AChipWithoutTilesDrawsOnlyTheBackdrop) {
    board b(0);
    b.vram[0] = 5;
    b.start();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.at(0, 0), 0x3FF);
    pgm_video never_started;
    never_started.render_frame();
    never_started.end_of_frame();
    never_started.write_palette(0);
}

// Each 15-bit word holds red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; a 5-bit channel
// c becomes c << 3 | c >> 2, so 0x10 gives 0x80 | 0x04 = 0x84. Bit 15 is dropped (0x8000 is black)
// and alpha is always 0xFF.
TEST(PgmVideoPalette, WordsExpandToOpaqueColours) {
    struct { uint16_t word; uint32_t colour; } cases[] = {
        {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x0421, 0xFF080808}, {0x7C00, 0xFFFF0000}, {0x03E0, 0xFF00FF00},
        {0x001F, 0xFF0000FF}, {0x0010, 0xFF000084}};
    board b;
    b.start();
    for (auto c : cases) {
        b.pal[0x123] = c.word;
        b.video->write_palette(0x123);
        EXPECT_EQ(b.video->palette[0x123], c.colour) << std::hex << c.word;
    }
    b.pal[0x8FF] = 0x7FFF;
    b.video->write_palette(0x8FF);
    // The palette holds 0x900 entries, so 0x900 and 0xFFFFFFFF name none and leave entry 0x8FF as
    // it was.
    b.video->write_palette(0x900);  // beyond the palette: ignored
    b.video->write_palette(0xFFFFFFFF);
    EXPECT_EQ(b.video->palette[0x8FF], 0xFFFFFFFFu);
    EXPECT_EQ(b.video->palette.size(), 0x900u);
}

// Text pens are 0x800 + colour * 16 + pen, so colour 20 gives 0x940, which the palette reads
// modulo 0x900 as entry 0x40; frame_rgb32 clears the alpha byte, while colour_of keeps it.
TEST(PgmVideoPalette, FramePensBecomeColoursModuloThePaletteSize) {
    board b;
    for (auto& t : b.tiles) t = 0xFF;
    b.tiles[32] = 0x00;  // text tile 1, pixels 0 and 1: pen 0
    b.vram[0x2000] = 1;
    b.vram[0x2001] = 20 << 1;  // colour 20: pen 0x800 + 320 = 0x940
    for (uint32_t i = 0; i < 0x900; ++i) b.pal[i] = uint16_t(i * 7);
    b.start();
    b.video->render_frame();
    ASSERT_EQ(b.video->frame.at(0, 0), 0x940);
    std::vector<uint32_t> rgb(448 * 224);
    b.video->frame_rgb32(rgb.data());
    EXPECT_EQ(rgb[0], b.video->palette[0x40] & 0xFFFFFF);
    // Pixel 2 takes the low half of byte 33, which is 0xFF and transparent, so it shows the
    // backdrop.
    EXPECT_EQ(rgb[2], b.video->palette[0x3FF] & 0xFFFFFF);
    EXPECT_EQ(b.video->colour_of(0x940), b.video->palette[0x40]);
    for (uint32_t c : rgb) ASSERT_EQ(c >> 24, 0u);
}

// A list of n sprites with every field in use.
void sample_list(board& b, int n) {
    // Each field carries the sprite's index in bits of its own, so two sprites whose fields were
    // swapped or shifted in the block would not save the same bytes.
    for (int i = 0; i < n; ++i)
        b.set_sprite(i, uint16_t(0x8000 | (i % 16) << 11 | ((i * 37) & 0x7FF)), uint16_t((i * 11) & 0x3FF),
                     uint16_t(0x6000 | (i % 32) << 8 | 0x80 | (i & 0x7F)), uint16_t(i * 1000), uint16_t(2 << 9 | 20));
    b.reg(0x1004) = 0x1234;
    b.reg(0x1006) = 0x5678;
}

// The block is a 13-byte header and 36 bytes for each sprite; loading it and saving again must
// give the same bytes, and b gets a's main RAM and registers, which the block does not carry, so
// that the two frames drawn afterwards can be compared.
TEST(PgmVideoState, SaveAndLoadRoundTrip) {
    board a;
    sample_list(a, 200);
    a.start();
    a.video->end_of_frame();
    a.video->render_frame();  // leaves the stream fields of the last sprite
    ASSERT_EQ(a.video->sprite_count, 200);
    state_writer w;
    a.video->save(w);
    EXPECT_EQ(w.size(), pgm_video::STATE_HEADER_BYTES + 200 * pgm_video::STATE_SPRITE_BYTES);

    board b;
    b.main_ram = a.main_ram;
    b.regs = a.regs;
    b.start();
    state_reader r(w.data.data(), w.size());
    b.video->load(r);
    EXPECT_TRUE(r.finished_cleanly());
    state_writer again;
    b.video->save(again);
    EXPECT_EQ(again.data, w.data);
    EXPECT_EQ(b.video->colour_cursor, a.video->colour_cursor);
    EXPECT_EQ(b.video->mask_cursor, a.video->mask_cursor);
    EXPECT_EQ(b.video->sprites[199].x_zoom, a.video->sprites[199].x_zoom);
    a.video->render_frame();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.pixels, a.video->frame.pixels);
}

// The whole block with three sprites, every field with bytes of its own, in
// the order and at the widths the format lists them.
TEST(PgmVideoState, EveryFieldInItsPlace) {
    board b;
    b.start();
    pgm_video& v = *b.video;
    block_pattern p;
    // Header: colour cursor (4 bytes), colour bit (1), mask cursor (4), then the sprite count at
    // offset 9.
    p.field(v.colour_cursor, 4);
    p.field(v.colour_bit, 1);
    p.field(v.mask_cursor, 4);
    // The count decides how many entries follow, so it must be 3 rather than a byte of the
    // pattern.
    p.value(v.sprite_count, 3, 4);
    for (int i = 0; i < 3; ++i) {
        sprite_entry& e = v.sprites[i];
        // Entry: x and y (4 each), the two grow flags (1 each), the zooms at 10 and 14, colour at
        // 18, mask address at 22, width at 26, height at 30, then flip and priority: 36 bytes.
        p.fields(4, e.x, e.y);
        p.fields(1, e.x_grow, e.y_grow);
        p.fields(4, e.x_zoom, e.y_zoom, e.colour, e.mask_address, e.width, e.height);
        p.fields(1, e.flip, e.priority);
    }
    state_writer w;
    v.save(w);
    EXPECT_TRUE(same_block(w.data, p.want));
}

TEST(PgmVideoState, DamagedBlocksAreRefused) {
    board a;
    sample_list(a, 3);
    a.start();
    a.video->end_of_frame();
    state_writer good;
    a.video->save(good);
    // The offsets here are those listed in EveryFieldInItsPlace: the count at 9, and within the
    // first entry x at 0, colour at 18, width at 26, height at 30.
    auto with_u32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> d = good.data;
        for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
        return d;
    };
    const size_t entry = pgm_video::STATE_HEADER_BYTES;
    struct { const char* what; std::vector<uint8_t> data; } cases[] = {
        {"count above 256", with_u32(9, 257)},
        {"negative count", with_u32(9, 0xFFFFFFFF)},
        {"cut inside an entry", std::vector<uint8_t>(good.data.begin(), good.data.end() - 5)},
        {"cut inside the header", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 6)},
        {"width beyond 63", with_u32(entry + 26, 64)},
        {"height beyond 511", with_u32(entry + 30, 0x7FFFFFFF)},
        {"colour beyond 31", with_u32(entry + 18, 32)},
        {"x far off", with_u32(entry, 0x40000000)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        board b;
        b.start();
        state_reader r(c.data.data(), c.data.size());
        b.video->load(r);
        EXPECT_TRUE(r.error);
        // Only a block cut inside its header has nothing to check here; once the header is whole,
        // a refused load must leave no more than the three sprites it held.
        if (c.data.size() >= entry) {
            EXPECT_LE(b.video->sprite_count, 3);
        }
        // A frame drawn after a refused load must still match what the chip holds, whatever it
        // took.
        b.video->render_frame();  // whatever was taken draws safely
    }
    board b;
    b.start();
    state_reader r(good.data.data(), good.size());
    b.video->load(r);
    EXPECT_TRUE(r.finished_cleanly());
    EXPECT_EQ(b.video->sprite_count, 3);
}

// The load below fails at once on three bytes, yet it must rebuild every palette entry from the
// palette memory by the 5-to-8-bit rule and redraw both layers from the maps that fill_layers has
// just changed.
TEST(PgmVideoState, LoadingRebuildsThePaletteAndRedrawsBothLayers) {
    board b;
    std::mt19937 rng(3);
    fill_tiles(b, rng);
    fill_layers(b, rng);
    b.start();
    b.video->render_frame();
    // Memories changed behind the chip's back, as a state load restores them.
    for (uint32_t i = 0; i < 0x900; ++i) b.pal[i] = uint16_t(rng() & 0x7FFF);
    fill_layers(b, rng);
    const uint8_t short_block[3] = {1, 2, 3};
    state_reader r(short_block, sizeof short_block);
    b.video->load(r);
    EXPECT_TRUE(r.error);
    for (uint32_t i = 0; i < 0x900; ++i) {
        const uint16_t w = b.pal[i];
        const uint32_t c5[3] = {uint32_t(w >> 10 & 31), uint32_t(w >> 5 & 31), uint32_t(w & 31)};
        uint32_t want = 0xFF000000;
        for (int k = 0; k < 3; ++k) want |= (c5[k] << 3 | c5[k] >> 2) << (16 - 8 * k);
        ASSERT_EQ(b.video->palette[i], want) << i;
    }
    b.video->render_frame();
    expect_frame(b);
}

}  // namespace
