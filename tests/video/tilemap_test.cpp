// The tilemap engine against a per-pixel model over random maps, scrolls,
// clips, flips, categories, transparency and draw flags, before and after
// tiles change.
#include <gtest/gtest.h>

#include <random>

#include "video/tilemap.h"

namespace {

// Tiles owned by the test, addressed by memory index.
struct tile_source {
    // Per memory index: pens row-major, tw * th of them; flags whose bits 0 and 1 flip x and y and
    // whose 0x70 bits join each pixel's layer test; a category; and a palette base added to each
    // pen.
    int tw = 8, th = 8;
    std::vector<std::vector<uint8_t>> pens;
    std::vector<uint8_t> flags;
    std::vector<uint8_t> category;
    std::vector<uint32_t> base;
};

// `blank` is the pen the model treats as transparent: it alone lacks the 0x10 layer bit.
struct map_setup {
    tile_source src;
    uint32_t cols = 4, rows = 4;
    bool column_scan = false;
    int blank = 15;
};

// The callback holds `src` by reference, so a tile rewritten in `src` reaches the engine the next
// time that tile is rendered; the code reported is the memory index itself.
mv::tile_info_fn info_from(tile_source& src) {
    return [&src](mv::tilemap_t&, mv::tile_data& t, uint32_t m) {
        t.pen_data = src.pens[m].data();
        t.palette_base = src.base[m];
        t.flags = src.flags[m];
        t.category = src.category[m];
        t.code = m;
    };
}

// Row scan counts across then down, column scan down then across: in a 4x3 column-scanned map,
// column 1, row 0 is 1 * 3 + 0 = 3.
uint32_t memory_index(const map_setup& s, uint32_t col, uint32_t row) {
    return s.column_scan ? col * s.rows + row : row * s.cols + col;
}

// A true modulo for negatives, taken in 64 bits so scroll plus position cannot overflow: wrap(-10,
// 512) = (-10 + 512) % 512 = 502.
int wrap(int64_t v, int64_t n) { return int(((v % n) + n) % n); }

struct frame {
    int w, h;
    std::vector<uint16_t> pen;
    std::vector<uint8_t> prio;
};

// What a draw should leave in the frame, pixel by pixel.
void model_draw(const map_setup& s, const mv::tilemap_t& m, frame& f, const clip_rect& clip, uint32_t flags,
                uint8_t pvalue, uint8_t pmask) {
    const int W = int(s.cols) * s.src.tw, H = int(s.rows) * s.src.th;
    // A pixel is drawn when (pf & mask) equals value. The low flag nibble asks for a category, and
    // the 0x70 bits ask for layers, layer 0 (0x10) when none is given; 0x80 drops the layer test
    // and 0x200 the category test. With flags 0, mask 0x1F and value 0x10 pass only category-0
    // pixels whose layer bit is set.
    uint8_t mask = 0x0F, value = uint8_t(flags & 0x0F);
    const uint8_t layers = (flags & 0x70) ? uint8_t(flags & 0x70) : 0x10;
    mask |= layers, value |= layers;
    if (flags & 0x80) mask &= 0x0F, value &= 0x0F;
    if (flags & 0x200) mask &= 0x70, value &= 0x70;
    if (m.scroll_rows > 1 && m.scroll_cols > 1) return;
    for (int y = clip.top; y <= clip.bottom; ++y)
        for (int x = clip.left; x <= clip.right; ++x) {
            int mx, my;
            if (m.scroll_rows > 1) {
                my = wrap(int64_t(y) + m.column_scroll[0], H);
                // Row groups split the scrolled y into H / scroll_rows lines each, and leftover
                // lines are skipped: H 24 in 5 groups of 4 puts y 20-23 in group 5, which is not
                // drawn. With groups of both rows and columns the model draws nothing at all.
                const int g = my / (H / m.scroll_rows);
                if (g >= m.scroll_rows) continue;
                mx = wrap(int64_t(x) + m.row_scroll[g], W);
            } else if (m.scroll_cols > 1) {
                mx = wrap(int64_t(x) + m.row_scroll[0], W);
                const int g = mx / (W / m.scroll_cols);
                if (g >= m.scroll_cols) continue;
                my = wrap(int64_t(y) + m.column_scroll[g], H);
            } else {
                mx = wrap(int64_t(x) + m.row_scroll[0], W);
                my = wrap(int64_t(y) + m.column_scroll[0], H);
            }
            const uint32_t idx = memory_index(s, uint32_t(mx / s.src.tw), uint32_t(my / s.src.th));
            int tx = mx % s.src.tw, ty = my % s.src.th;
            // Tile flag bits 0 and 1 mirror the position inside the tile before the pen is read.
            if (s.src.flags[idx] & 1) tx = s.src.tw - 1 - tx;
            if (s.src.flags[idx] & 2) ty = s.src.th - 1 - ty;
            const uint8_t pen = s.src.pens[idx][size_t(ty) * s.src.tw + tx];
            // A pixel carries its tile's 0x70 bits and category, plus 0x10 when its pen is not
            // blank, so a tile flagged 0x10 passes layer 0 even where it is blank.
            const uint8_t pf = uint8_t((s.src.flags[idx] & 0x70) | s.src.category[idx] | (pen == s.blank ? 0 : 0x10));
            if ((pf & mask) != value) continue;
            f.pen[size_t(y) * f.w + x] = uint16_t(s.src.base[idx] + pen);
            f.prio[size_t(y) * f.w + x] = uint8_t((f.prio[size_t(y) * f.w + x] & pmask) | pvalue);
        }
}

// The frame's pens and priorities are copied in and back out, so engine and model start from the
// same contents and the comparison covers untouched pixels too.
void engine_draw(mv::tilemap_t& m, frame& f, const clip_rect& clip, uint32_t flags, uint8_t pvalue, uint8_t pmask) {
    pen_bitmap dest;
    flag_bitmap prio;
    dest.allocate(f.w, f.h);
    prio.allocate(f.w, f.h);
    dest.pixels = f.pen;
    prio.pixels = f.prio;
    m.draw(dest, prio, clip, flags, pvalue, pmask);
    f.pen = dest.pixels;
    f.prio = prio.pixels;
}

void random_tile(std::mt19937& rng, map_setup& s, uint32_t idx) {
    const size_t n = size_t(s.src.tw) * s.src.th;
    std::vector<uint8_t>& p = s.src.pens[idx];
    p.assign(n, 0);
    const int style = int(rng() % 5);  // all blank, all opaque, or mixed
    for (auto& v : p) {
        uint8_t opaque = uint8_t(rng() % 15);
        // Draws 0-14 and steps past the blank pen, so any pen but the blank can appear: with blank
        // 5, a draw of 5 gives 6 and a draw of 4 stays 4.
        if (opaque >= s.blank) ++opaque;
        v = style == 0 ? uint8_t(s.blank) : (style == 1 || rng() % 3) ? opaque : uint8_t(s.blank);
    }
    static const uint8_t forced[] = {0, 0, 0, 0x20, 0x10};
    // Flip bits are random; one tile in five also gets 0x20 and one in five gets 0x10, which makes
    // its blank pixels count as layer 0.
    s.src.flags[idx] = uint8_t(rng() % 4 | forced[rng() % 5]);
    s.src.category[idx] = rng() % 6 == 0 ? 1 : 0;
    s.src.base[idx] = (rng() % 64) * 16;
}

int32_t random_scroll(std::mt19937& rng, int size) {
    // Zero, a small step, exact multiples of the map size either way, past two maps, -1, and wide
    // values on both sides, to exercise the wrap.
    const int32_t picks[] = {0, 10, size, -size, 2 * size + 3, -1, int32_t(rng() % 4096) - 2048, int32_t(rng() % 200)};
    return picks[rng() % 8];
}

TEST(TilemapModel, RandomMapsMatchThePerPixelModelBeforeAndAfterTileChanges) {
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        map_setup s;
        const int tws[] = {8, 16, 32}, ths[] = {8, 16, 1, 4};
        s.src.tw = tws[rng() % 3];
        s.src.th = ths[rng() % 4];
        s.cols = 2 + rng() % 8;
        s.rows = 2 + rng() % 8;
        s.column_scan = rng() % 2;
        s.blank = int(rng() % 16);
        const uint32_t count = s.cols * s.rows;
        s.src.pens.resize(count);
        s.src.flags.resize(count);
        s.src.category.resize(count);
        s.src.base.resize(count);
        for (uint32_t i = 0; i < count; ++i) random_tile(rng, s, i);

        mv::tilemap_t m;
        m.init(nullptr, info_from(s.src), s.column_scan ? mv::TILEMAP_SCAN_COLS : mv::TILEMAP_SCAN_ROWS,
               uint16_t(s.src.tw), uint16_t(s.src.th), s.cols, s.rows);
        m.set_blank_pen(uint32_t(s.blank));
        const int W = int(m.width), H = int(m.height);

        frame f{int(40 + rng() % 120), int(30 + rng() % 90), {}, {}};
        f.pen.resize(size_t(f.w) * f.h);
        f.prio.resize(size_t(f.w) * f.h);

        // Three passes on one tilemap: after each, rewritten tiles are marked dirty, so later
        // passes check that marked tiles come back changed.
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(testing::Message() << "pass " << pass);
            // Scroll: one value, one per group of rows, or one per group of columns.
            const int mode = int(rng() % 3);
            m.set_scroll_rows(1);
            m.set_scroll_cols(1);
            if (mode == 1) {
                // Two groups, one per pixel row, a random count up to H, or one per tile row.
                const int32_t choices[] = {2, H, int32_t(rng() % H) + 1, int32_t(s.rows)};
                m.set_scroll_rows(choices[rng() % 4]);
            } else if (mode == 2) {
                const int32_t choices[] = {2, W, int32_t(rng() % W) + 1, int32_t(s.cols)};
                m.set_scroll_cols(choices[rng() % 4]);
            }
            const int32_t shared_x = random_scroll(rng, W);
            // Two entries in three share one value and the rest get their own; all H row and W
            // column entries are set, enough for one group per pixel.
            for (int i = 0; i < H; ++i) m.set_row_scroll(i, rng() % 3 ? shared_x : random_scroll(rng, W));
            const int32_t shared_y = random_scroll(rng, H);
            for (int i = 0; i < W; ++i) m.set_column_scroll(i, rng() % 3 ? shared_y : random_scroll(rng, H));

            clip_rect clip{0, f.w - 1, 0, f.h - 1};
            if (rng() % 2) {
                clip.left = int32_t(rng() % f.w);
                clip.right = clip.left + int32_t(rng() % (f.w - clip.left));
                clip.top = int32_t(rng() % f.h);
                clip.bottom = clip.top + int32_t(rng() % (f.h - clip.top));
            }
            // No test, category only (0x80), layer only (0x200), category 1, layer 1 (0x20), and
            // both layers (0x30), which needs a tile flagged 0x20.
            static const uint32_t draw_flags[] = {0, 0, 0x80, 0x200, 1, 0x20, 0x30};
            const uint32_t flags = draw_flags[rng() % 7];
            const uint8_t pvalue = rng() % 2 ? 0 : uint8_t(rng() % 8);
            const uint8_t pmask = rng() % 2 ? 0xFF : uint8_t(rng());
            // Fill pens start at 0xF000, above any base plus pen (at most 1008 + 15), so a pixel
            // drawn where the model skips it, or the reverse, shows as a mismatch.
            for (auto& p : f.pen) p = uint16_t(0xF000 | (rng() & 0xFFF));
            for (auto& p : f.prio) p = uint8_t(rng());

            frame want = f;
            model_draw(s, m, want, clip, flags, pvalue, pmask);
            engine_draw(m, f, clip, flags, pvalue, pmask);
            ASSERT_EQ(f.pen, want.pen) << "tile " << s.src.tw << "x" << s.src.th << " mode " << mode << " rows "
                                       << m.scroll_rows << " cols " << m.scroll_cols << " flags " << flags;
            ASSERT_EQ(f.prio, want.prio);

            // Change a few tiles as a RAM write would, each marked dirty.
            for (int k = 0; k < 4; ++k) {
                // Rewrites a tile in the source as a RAM write would, then marks it dirty; an
                // index may be picked twice.
                const uint32_t idx = rng() % count;
                random_tile(rng, s, idx);
                m.dirty_tile(idx);
            }
        }
    }
}

TEST(TilemapModel, AChangedTileShowsOnlyAfterItIsMarkedDirty) {
    map_setup s;
    s.cols = s.rows = 2;
    for (int i = 0; i < 4; ++i) {
        s.src.pens.push_back(std::vector<uint8_t>(64, uint8_t(i + 1)));
        s.src.flags.push_back(0);
        s.src.category.push_back(0);
        s.src.base.push_back(0x100);
    }
    mv::tilemap_t m;
    m.init(nullptr, info_from(s.src), mv::TILEMAP_SCAN_ROWS, 8, 8, 2, 2);
    m.set_blank_pen(15);
    frame f{16, 16, std::vector<uint16_t>(256), std::vector<uint8_t>(256)};
    const clip_rect all{0, 15, 0, 15};
    engine_draw(m, f, all, 0, 0, 0xFF);
    // Column 8 of row 0 lies in tile 1, whose pens are all 2, over base 0x100.
    EXPECT_EQ(f.pen[8], 0x102);  // tile 1 at column 8 of row 0

    s.src.pens[1].assign(64, 7);
    engine_draw(m, f, all, 0, 0, 0xFF);
    EXPECT_EQ(f.pen[8], 0x102) << "the cached pixel map keeps the old tile";
    m.dirty_tile(1);
    m.dirty_tile(4);       // beyond the map: ignored
    m.dirty_tile(1u << 30);
    engine_draw(m, f, all, 0, 0, 0xFF);
    EXPECT_EQ(f.pen[8], 0x107);
}

TEST(TilemapEngine, TileFlagsTellUniformTilesFromMixedOnes) {
    map_setup s;
    s.cols = 3;
    s.rows = 1;
    s.src.pens = {std::vector<uint8_t>(64, 15), std::vector<uint8_t>(64, 3), std::vector<uint8_t>(64, 3)};
    s.src.pens[2][5] = 15;
    s.src.flags = {0, 0, 0};
    s.src.category = {0, 0, 0};
    s.src.base = {0, 0, 0};
    mv::tilemap_t m;
    m.init(nullptr, info_from(s.src), mv::TILEMAP_SCAN_ROWS, 8, 8, 3, 1);
    m.set_blank_pen(15);
    for (uint32_t i = 0; i < 3; ++i) m.render_tile(i);
    EXPECT_EQ(m.tile_flags[0], 0);     // all transparent
    EXPECT_EQ(m.tile_flags[1], 0);     // all opaque
    EXPECT_EQ(m.tile_flags[2], 0x10);  // the layer bit varies
}

TEST(TilemapEngine, EffectiveScrollKeepsTheWholeMapForNegativeMultiples) {
    struct { int32_t value, want; } cases[] = {{0, 0}, {10, 502}, {512, 512}, {-512, 0}, {-10, 10}, {1034, 502},
                                               {INT32_MIN, 0}};
    // From the cases: 10 and 1034 (two maps more) both give 502, and -10 gives 10. A positive
    // multiple keeps 512, while a negative one, -512 or INT32_MIN, gives 0.
    for (auto c : cases) EXPECT_EQ(mv::tilemap_t::effective_scroll(c.value, 512), c.want) << c.value;
}

TEST(TilemapEngine, ARowScrollRunOfOneRowDrawsThatRow) {
    // One pixel row per scroll group; only row 5 scrolls by a tile.
    map_setup s;
    s.cols = 2;
    s.rows = 1;
    s.src.pens = {std::vector<uint8_t>(64, 1), std::vector<uint8_t>(64, 2)};
    s.src.flags = {0, 0};
    s.src.category = {0, 0};
    s.src.base = {0, 0};
    mv::tilemap_t m;
    m.init(nullptr, info_from(s.src), mv::TILEMAP_SCAN_ROWS, 8, 8, 2, 1);
    m.set_blank_pen(15);
    // Eight groups over an 8-line map gives one line each; row 5 scrolls 8 pixels, so its column 0
    // reads tile 1 (pen 2) while rows 4 and 6 read tile 0.
    m.set_scroll_rows(8);
    m.set_row_scroll(5, 8);
    frame f{16, 8, std::vector<uint16_t>(128, 0xEEEE), std::vector<uint8_t>(128)};
    engine_draw(m, f, clip_rect{0, 15, 0, 7}, 0, 0, 0xFF);
    EXPECT_EQ(f.pen[4 * 16], 1);
    EXPECT_EQ(f.pen[5 * 16], 2);
    EXPECT_EQ(f.pen[6 * 16], 1);
    for (uint16_t p : f.pen) EXPECT_NE(p, 0xEEEE);
}

TEST(TilemapEngine, PenFlagSettersMarkTheMapDirty) {
    mv::tilemap_t m;
    m.init(nullptr, nullptr, mv::TILEMAP_SCAN_ROWS, 8, 8, 2, 2);
    m.all_dirty = false;
    m.set_pen_flags(3, mv::TILEMAP_LAYER0);  // unchanged
    EXPECT_FALSE(m.all_dirty);
    m.set_pen_range_flags(0x12, 0xF0, 0);  // pens 0x10-0x1F
    EXPECT_TRUE(m.all_dirty);
    EXPECT_EQ(m.pen_to_flags[0x0F], mv::TILEMAP_LAYER0);
    EXPECT_EQ(m.pen_to_flags[0x10], 0);
    EXPECT_EQ(m.pen_to_flags[0x1F], 0);
    EXPECT_EQ(m.pen_to_flags[0x20], mv::TILEMAP_LAYER0);
    // Bit p of each mask makes pen p transparent in that layer: pen 0 leaves layer 0, pen 1 leaves
    // layer 1, and pen 2 stays in both.
    m.set_transparency_masks(0x1, 0x2);
    EXPECT_EQ(m.pen_to_flags[0], mv::TILEMAP_LAYER1);
    EXPECT_EQ(m.pen_to_flags[1], mv::TILEMAP_LAYER0);
    EXPECT_EQ(m.pen_to_flags[2], mv::TILEMAP_LAYER0 | mv::TILEMAP_LAYER1);
}

TEST(TilemapEngine, ATilemapWithoutTileInformationDrawsNothing) {
    mv::tilemap_t m;
    m.init(nullptr, nullptr, mv::TILEMAP_SCAN_ROWS, 8, 8, 2, 2);
    frame f{16, 16, std::vector<uint16_t>(256, 9), std::vector<uint8_t>(256)};
    engine_draw(m, f, clip_rect{0, 15, 0, 15}, 0, 2, 0xFF);
    for (uint16_t p : f.pen) EXPECT_EQ(p, 9);
    for (uint8_t p : f.prio) EXPECT_EQ(p, 0);
}

TEST(TilemapEngine, ColumnScanAndMappedIndicesReachTheRightTiles) {
    mv::tilemap_t cols, mapped;
    cols.init(nullptr, nullptr, mv::TILEMAP_SCAN_COLS, 8, 8, 4, 3);
    EXPECT_EQ(cols.logical_to_memory[1], 3u);  // column 1, row 0
    EXPECT_EQ(cols.memory_to_logical[3], 1u);
    // The mapping uses only even indices: the largest, column 3, row 2, gives 2 * 11 = 22, so the
    // reverse table has 23 slots and the odd ones hold NO_TILE.
    mapped.init_mapped(nullptr, nullptr, [](uint32_t c, uint32_t r, uint32_t, uint32_t) { return 2 * (r * 4 + c); },
                       8, 8, 4, 3);
    EXPECT_EQ(mapped.memory_to_logical.size(), 23u);
    EXPECT_EQ(mapped.memory_to_logical[1], mv::tilemap_t::NO_TILE);
    EXPECT_EQ(mapped.memory_to_logical[22], 11u);
    mapped.dirty_tile(1);  // no tile there: ignored
}

}  // namespace
