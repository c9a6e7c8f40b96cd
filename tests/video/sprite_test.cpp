// IGS023 sprites on synthetic mask and colour ROMs: the list, plain, flipped,
// shrunk and grown sprites, clipping at every edge, list order and priority
// against the background, compared with the per-pixel model.
#include <gtest/gtest.h>

#include <random>

#include "tests/video/video_expect.h"

namespace {

using vref::board;

// Writes one sprite image at `address` in the mask ROM: the colour start
// (in colour words, times four as the chip reads it), then width * height
// mask words of the given density of transparent pixels.
void write_image(board& b, uint32_t address, uint32_t colour_start, int width, int height, std::mt19937& rng,
                 int density) {
    const uint32_t start = colour_start << 2;
    auto put = [&](uint32_t a, uint16_t v) {
        a &= b.mask_span - 1;
        if (a < b.sprmask.size()) b.sprmask[a] = v;
    };
    put(address, uint16_t(start));
    put(address + 1, uint16_t(start >> 16));
    for (int i = 0; i < width * height; ++i) {
        uint16_t m = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (int(rng() % 8) < density) m |= uint16_t(1u << bit);
        put(address + 2 + uint32_t(i), m);
    }
}

uint16_t word0(int x, int zoom, bool grow) { return uint16_t((grow ? 0x8000 : 0) | (zoom & 15) << 11 | (x & 0x7FF)); }
uint16_t word1(int y, int zoom, bool grow) { return uint16_t((grow ? 0x8000 : 0) | (zoom & 15) << 11 | (y & 0x3FF)); }
uint16_t word2(bool flipx, bool flipy, int colour, bool behind, uint32_t address) {
    return uint16_t((flipy ? 0x4000 : 0) | (flipx ? 0x2000 : 0) | (colour & 31) << 8 | (behind ? 0x80 : 0) |
                    ((address >> 16) & 0x7F));
}
uint16_t word4(int width, int height) { return uint16_t((width & 63) << 9 | (height & 0x1FF)); }

void random_zoom_table(board& b, std::mt19937& rng) {
    for (uint32_t byte = 0x1000; byte < 0x1044; byte += 2) b.reg(byte) = uint16_t(rng() % 3 ? rng() : 0);
}

void random_colours(board& b, std::mt19937& rng) {
    for (auto& w : b.sprcol) w = uint16_t(rng());
}

// The background: random tiles with transparent ones among them; the text
// layer left transparent so that the sprites show.
void background_only(board& b, std::mt19937& rng) {
    vref::fill_tiles(b, rng);
    b.clear_layers();
    for (uint32_t t = 0; t < 0x400; ++t)
        if (rng() % 2) b.vram[2 * t] = uint16_t(rng()), b.vram[2 * t + 1] = uint16_t(rng());
}

TEST(PgmSprites, RandomListsMatchTheModel) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        board b(0x20000, 0x4000, 0x8000);
        if (seed % 5 == 0) {
            // Spans shorter than the ROMs: addresses wrap inside them.
            b.colour_span = 0x1000;
            b.mask_span = 0x4000;
        }
        background_only(b, rng);
        random_zoom_table(b, rng);
        random_colours(b, rng);
        const int count = seed % 4 == 0 ? 256 : int(rng() % 120);
        for (int i = 0; i < count; ++i) {
            const int w = int(rng() % 5), h = int(rng() % 70);
            // Mostly inside the mask ROM; some reading past its end, some
            // wrapping at the mask address span.
            const uint32_t addresses[] = {uint32_t(rng() % 0x7000), uint32_t(rng() % 0x7000),
                                          0x7FF0u + uint32_t(rng() % 64), 0x3FFFFEu, 0x400000u + uint32_t(rng() % 0x100)};
            const uint32_t address = addresses[rng() % 5];
            write_image(b, address, uint32_t(rng() % 0x4400), w, h, rng, int(rng() % 8));
            b.set_sprite(i, word0(int(rng() % 640) - 100, int(rng() % 16), rng() % 2),
                         word1(int(rng() % 400) - 100, int(rng() % 16), rng() % 2),
                         word2(rng() % 2, rng() % 2, int(rng() % 32), rng() % 3 == 0, address), uint16_t(address),
                         word4(w, h ? h : 1));
        }
        if (count < 256) b.set_sprite(count, 0, 0, 0, 0, 0);  // the end of a short list
        b.start();
        b.video->end_of_frame();
        ASSERT_EQ(b.video->sprite_count, count);
        b.video->render_frame();
        vref::expect_frame(b);
    }
}

// Draws the collected list into a frame whose priority has bit 1 on a
// checkerboard of 8x8 blocks, with and without the chip's clip.
struct sprite_scene {
    board b{0x1000, 0x4000, 0x4000};
    vref::picture want;
    pen_bitmap frame;
    flag_bitmap prio;

    void draw(const clip_rect& clip) {
        b.start();
        b.video->end_of_frame();
        frame.allocate(vref::SW, vref::SH);
        prio.allocate(vref::SW, vref::SH);
        for (int y = 0; y < vref::SH; ++y)
            for (int x = 0; x < vref::SW; ++x) {
                const uint8_t bg = ((x / 8 + y / 8) % 2) ? 2 : 0;
                prio.at(x, y) = bg;
                want.prio[size_t(y) * vref::SW + x] = bg;
                frame.at(x, y) = 0x7777;
                want.pen[size_t(y) * vref::SW + x] = 0x7777;
            }
        b.video->render_sprites(frame, clip, prio);
        vref::draw_sprites(b, vref::read_list(b), want, clip.left, clip.right, clip.top, clip.bottom);
    }
};

TEST(PgmSprites, SpritesAcrossEveryClipEdgeMatchTheModel) {
    const clip_rect clips[] = {{0, vref::SW - 1, 0, vref::SH - 1}, {50, 300, 40, 180}};
    struct { int x, y; } places[] = {
        {-20, 60}, {40, 60}, {280, 60}, {430, 60},   // across the left and right edges
        {100, -30}, {100, 25}, {100, 170}, {100, 210}, // across the top and bottom edges
        {-30, -30}, {430, 210},                      // corners
        {-200, 60}, {500, 60}, {100, -300}, {100, 300}, // wholly outside
    };
    struct { int zoom; bool grow; } zooms[] = {{0, false}, {3, false}, {3, true}, {15, false}, {1, true}, {0, true}};
    std::mt19937 rng(99);
    for (const clip_rect& clip : clips)
        for (auto z : zooms)
            for (int flip = 0; flip < 4; ++flip) {
                sprite_scene s;
                s.b.reg(0x1000 + 4 * 3) = 0x8421;  // zoom table entry 3
                s.b.reg(0x1002 + 4 * 3) = 0x0842;
                s.b.reg(0x1000 + 4 * 13) = 0x1111;  // entry 13 (grow with zoom 3)
                s.b.reg(0x1002 + 4 * 13) = 0x2222;
                s.b.reg(0x1040) = 0xF0F0;  // entry 16 (grow with zoom 0)
                s.b.reg(0x1042) = 0x0F0F;
                random_colours(s.b, rng);
                int i = 0;
                for (auto p : places) {
                    const uint32_t address = uint32_t(i * 200);
                    write_image(s.b, address, uint32_t(rng() % 0x4000), 3, 40, rng, 3);
                    s.b.set_sprite(i, word0(p.x, z.zoom, z.grow), word1(p.y, z.zoom, z.grow),
                                   word2(flip & 1, flip & 2, i, i % 3 == 0, address), uint16_t(address), word4(3, 40));
                    ++i;
                }
                SCOPED_TRACE(testing::Message() << "clip " << clip.left << " zoom " << z.zoom << " grow " << z.grow
                                                << " flip " << flip);
                s.draw(clip);
                ASSERT_EQ(s.frame.pixels, s.want.pen);
                ASSERT_EQ(s.prio.pixels, s.want.prio);
            }
}

TEST(PgmSprites, ListWordsDecode) {
    board b;
    b.reg(0x1040) = 0xABCD;  // entry 16: grow with zoom index 0
    b.reg(0x1042) = 0x1234;
    b.reg(0x1000 + 4 * 2) = 0x0001;
    b.reg(0x1002 + 4 * 2) = 0x0002;
    b.set_sprite(0, 0x07FF, 0x03FF, 0x7FFF, 0xBEEF, 0xFFFF);
    b.set_sprite(1, 0x7800, 0x8800, 0x0000, 0x0000, 0x0001);  // zoom 15 plain; grow with zoom 1
    b.set_sprite(2, 0x8000, 0x1000, 0x0000, 0x0000, 0x0200);  // grow with zoom 0; zoom 2 plain
    b.start();
    b.video->end_of_frame();
    ASSERT_EQ(b.video->sprite_count, 3);
    const sprite_entry& e = b.video->sprites[0];
    EXPECT_EQ(e.x, -1);
    EXPECT_EQ(e.y, -1);
    EXPECT_EQ(e.flip, 3);
    EXPECT_EQ(e.colour, 31);
    EXPECT_EQ(e.priority, 1);
    EXPECT_EQ(e.mask_address, 0x7FBEEFu);
    EXPECT_EQ(e.width, 63);
    EXPECT_EQ(e.height, 511);
    EXPECT_EQ(b.video->sprites[1].x_zoom, 1u);
    EXPECT_EQ(b.video->sprites[1].y_zoom, 1u);
    EXPECT_EQ(b.video->sprites[1].y_grow, 1);
    EXPECT_EQ(b.video->sprites[2].x_zoom, 0xABCD1234u);
    EXPECT_EQ(b.video->sprites[2].y_zoom, 0x00010002u);
}

TEST(PgmSprites, TheListEndsAtAZeroSizeWordOrAfter256Entries) {
    board b;
    for (int i = 0; i < 256; ++i) b.set_sprite(i, 0, 0, 0, 0, 0x0201);
    b.set_sprite(256, 0, 0, 0, 0, 0x0201);  // beyond the list: not read
    b.start();
    b.video->end_of_frame();
    EXPECT_EQ(b.video->sprite_count, 256);
    b.set_sprite(0, 0, 0, 0, 0, 0);
    b.video->end_of_frame();
    EXPECT_EQ(b.video->sprite_count, 0);
}

// A 16x1 sprite fully opaque, pens 1, 2, 3, ... from colour word 0.
struct strip {
    board b{0x1000, 0x100, 0x100};
    strip() {
        for (auto& t : b.tiles) t = 0xFF;  // both layers transparent
        for (int w = 0; w < 8; ++w) b.sprcol[w] = uint16_t((3 * w + 1) | (3 * w + 2) << 5 | (3 * w + 3) << 10);
    }
};

TEST(PgmSprites, HorizontalFlipStartsAtTheFarEnd) {
    strip s;
    s.b.set_sprite(0, 100, 10, word2(true, false, 0, false, 0x10), 0x10, word4(1, 1));
    s.b.start();
    s.b.video->end_of_frame();
    s.b.video->render_frame();
    EXPECT_EQ(s.b.video->frame.at(115, 10), 1);
    EXPECT_EQ(s.b.video->frame.at(100, 10), 16);
    EXPECT_EQ(s.b.video->frame.at(116, 10), 0x3FF);
}

TEST(PgmSprites, TheFirstTwoMaskWordsGiveTheColourStart) {
    strip s;
    s.b.sprmask[0x20] = 0x0004;  // colour start 4 >> 2 = word 1
    s.b.sprmask[0x21] = 0x0000;
    s.b.set_sprite(0, 0, 0, 0, 0x20, word4(1, 1));
    s.b.start();
    s.b.video->end_of_frame();
    s.b.video->render_frame();
    EXPECT_EQ(s.b.video->frame.at(0, 0), 4);
    EXPECT_EQ(s.b.video->frame.at(1, 0), 5);
}

TEST(PgmSprites, LaterEntriesAreInFrontAndBehindSpritesYieldToTheBackground) {
    board b;
    b.clear_layers();
    // Background tile 0 all pen 0 (opaque) at map tile (1, 0): screen x 32-63.
    b.vram[2 * 1] = 0;
    for (auto& w : b.sprcol) w = 0;  // every sprite pen 0
    b.set_sprite(0, 10, 0, word2(false, false, 1, false, 0), 0, word4(1, 1));  // x 10-25
    b.set_sprite(1, 20, 0, word2(false, false, 2, false, 0), 0, word4(1, 1));  // x 20-35, in front of 0
    b.set_sprite(2, 40, 0, word2(false, false, 3, false, 0), 0, word4(1, 1));  // x 40-55, back of 3
    b.set_sprite(3, 40, 0, word2(false, false, 4, true, 0), 0, word4(1, 1));   // behind the background
    b.start();
    b.video->end_of_frame();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.at(15, 0), 1 * 32);
    EXPECT_EQ(b.video->frame.at(22, 0), 2 * 32);
    EXPECT_EQ(b.video->frame.at(33, 0), 2 * 32);  // a front sprite over the background
    EXPECT_EQ(b.video->frame.at(45, 0), 0x400);   // the behind sprite hides, and blocks entry 2 there
    EXPECT_EQ(b.video->priority.at(45, 0), 3);
}

TEST(PgmSprites, TextCoversSpritesWhateverTheirPriority) {
    board b;
    b.clear_layers();
    b.vram[0x2000] = 0;  // text tile 0: all pen 0
    for (auto& w : b.sprcol) w = 0;
    b.set_sprite(0, 0, 0, 0, 0, word4(1, 8));
    b.start();
    b.video->end_of_frame();
    b.video->render_frame();
    EXPECT_EQ(b.video->frame.at(3, 3), 0x800);
    EXPECT_EQ(b.video->frame.at(12, 3), 0);
}

TEST(PgmSprites, AFrameShowsTheListCollectedAtThePreviousVblank) {
    strip s;
    s.b.set_sprite(0, 0, 0, 0, 0x10, word4(1, 1));
    s.b.start();
    s.b.video->render_frame();
    EXPECT_EQ(s.b.video->frame.at(0, 0), 0x3FF);  // nothing collected yet
    s.b.video->end_of_frame();
    s.b.set_sprite(0, 0, 0, 0, 0, 0);
    s.b.video->render_frame();
    EXPECT_EQ(s.b.video->frame.at(0, 0), 1);
}

// The stream fields are kept in the machine state: a sprite whose next row
// has left the clip takes that line from the streams and only then stops.
TEST(PgmSprites, ASpriteLeavingTheClipTakesTheSkippedLineBeforeStopping) {
    struct {
        const char* what;
        uint16_t w0, w1;
        bool flipy;
    } cases[] = {
        {"plain, below the bottom", 0, 230, false},
        {"plain flipped, above the top", 0, uint16_t(-10 & 0x3FF), true},
        {"zoomed line kept once, below the bottom", 1 << 11, 230, false},        // entry 1: bit 31 only
        {"zoomed line doubled, below the bottom", 0x8000 | 15 << 11, 230, false},  // grow, index 1
        {"zoomed flipped, above the top", 1 << 11, uint16_t(-10 & 0x3FF), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        strip s;  // opaque mask words, colour start 0
        s.b.reg(0x1004) = 0x8000;  // zoom table entry 1: 0x80000000
        s.b.reg(0x1006) = 0x0000;
        s.b.set_sprite(0, c.w0, c.w1, word2(false, c.flipy, 0, false, 0x10), 0x10, word4(2, 4));
        s.b.start();
        s.b.video->end_of_frame();
        s.b.video->render_frame();
        // One line of two opaque mask words: 32 pens, ten colour words and two pens.
        EXPECT_EQ(s.b.video->mask_cursor, 0x10u + 2 + 2);
        EXPECT_EQ(s.b.video->colour_cursor, 10u);
        EXPECT_EQ(s.b.video->colour_bit, 10);
    }
}

TEST(PgmSprites, StreamsReadingPastTheRomsGiveOpaquePenZero) {
    board b(0x1000, 0, 4);  // no colour ROM; the mask address lies past the mask ROM
    for (auto& t : b.tiles) t = 0xFF;
    b.set_sprite(0, 5, 5, word2(false, false, 7, false, 0x123456), 0x3456, word4(2, 3));
    b.start();
    b.video->end_of_frame();
    b.video->render_frame();
    for (int y = 5; y < 8; ++y)
        for (int x = 5; x < 37; ++x) ASSERT_EQ(b.video->frame.at(x, y), 7 * 32) << x << "," << y;
}

TEST(PgmSprites, SizesTheListCannotHoldAreNotDrawn) {
    // Direct calls beyond 63 units of width or 511 lines draw nothing (and
    // must neither overrun the line buffers nor walk millions of lines).
    strip s;
    s.b.start();
    pgm_video& v = *s.b.video;
    const clip_rect all{0, vref::SW - 1, 0, vref::SH - 1};
    v.mask_cursor = 0x10;
    v.render_sprite(200, 4, 0, 0, 1, 0, v.frame, all, v.priority, 0);
    v.mask_cursor = 0x10;
    v.render_sprite_zoomed(1, 1 << 30, 0, 0, 1, 0, v.frame, all, v.priority, 0, 0, 0, 0xFFFFFFFF, 0);
    for (uint16_t p : v.frame.pixels) ASSERT_EQ(p, 0);
}

}  // namespace
