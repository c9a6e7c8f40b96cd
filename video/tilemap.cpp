// Tilemap engine: dirty-tile rendering and scrolled, clipped drawing with priority.
#include "video/tilemap.h"

#include <algorithm>
#include <cstring>

namespace mv {

namespace {

// Copies the pens whose flags match, written without branches so that the
// compiler can keep it in vector registers.
void copy_masked(uint16_t* __restrict dst, const uint16_t* __restrict src, const uint8_t* __restrict flags,
                 int32_t n, uint8_t mask, uint8_t value) {
    for (int32_t i = 0; i < n; ++i) {
        // A match turns into -1, which is 0xFFFF and takes the source pen; a mismatch gives 0 and
        // keeps the destination.
        const uint16_t take = uint16_t(-uint16_t((flags[i] & mask) == value));
        dst[i] = uint16_t((src[i] & take) | (dst[i] & ~take));
    }
}

// How draw_placement treats a span of tiles. Transparent spans are skipped, opaque spans are
// copied whole, and masked spans are tested pixel by pixel. RUN_NONE is the state before the first
// tile and the sentinel that ends the last run.
enum run_kind { RUN_TRANSPARENT = 0, RUN_OPAQUE = 1, RUN_MASKED = 2, RUN_NONE = -1 };
constexpr uint16_t PRIO_UNTOUCHED = 0xFF00;  // value 0 under mask 0xFF changes nothing
}  // namespace

void tilemap_t::init(tile_gfx* const* gfx_set, tile_info_fn info, uint32_t scan, uint16_t tw, uint16_t th,
                     uint32_t cols, uint32_t nrows) {
    // Any other scan value means row order.
    column_scan = scan == TILEMAP_SCAN_COLS;
    memory_index = nullptr;
    init_common(gfx_set, std::move(info), tw, th, cols, nrows);
}

void tilemap_t::init_mapped(tile_gfx* const* gfx_set, tile_info_fn info, memory_index_fn mapper, uint16_t tw,
                            uint16_t th, uint32_t cols, uint32_t nrows) {
    column_scan = false;
    // The mapper replaces both built-in orders in memory_index_of.
    memory_index = std::move(mapper);
    init_common(gfx_set, std::move(info), tw, th, cols, nrows);
}

void tilemap_t::init_common(tile_gfx* const* gfx_set, tile_info_fn info, uint16_t tw, uint16_t th, uint32_t cols,
                            uint32_t nrows) {
    rows = nrows;
    columns = cols;
    tile_width = tw;
    tile_height = th;
    width = cols * tw;
    height = nrows * th;
    tile_info = std::move(info);
    all_dirty = true;
    sets_used = 0;
    std::fill(std::begin(set_sequences), std::end(set_sequences), 0u);
    scroll_rows = 1;
    scroll_cols = 1;
    row_scroll.assign(height, 0);
    column_scroll.assign(width, 0);
    // Rows are padded to a multiple of 8 pixels; for example, a width of 250 gets a pitch of 256.
    const int32_t pitch = int32_t((width + 7) & ~7u);
    pixmap.allocate(int32_t(width), int32_t(height), pitch);
    flagsmap.allocate(int32_t(width), int32_t(height), pitch);
    // There are 256 groups of 256 pens each, and every pen starts opaque in layer 0.
    pen_to_flags.assign(256 * 256, TILEMAP_LAYER0);
    // This needs rows and columns set above, since the maps are sized from them.
    build_index_maps();
    // The tile record is cleared first and gfx_set stored after, or the reset would drop it.
    tile = tile_data{};
    tile.gfx_set = gfx_set;
}

uint32_t tilemap_t::memory_index_of(uint32_t col, uint32_t row) const {
    if (memory_index) return memory_index(col, row, columns, rows);
    // For 64 columns and 32 rows, column 3 of row 2 is 131 in row order and 98 in column order.
    return column_scan ? col * rows + row : row * columns + col;
}

void tilemap_t::build_index_maps() {
    const uint32_t count = rows * columns;
    uint32_t largest = 0;
    // A mapper may return indexes larger than the tile count, so the reverse map is sized from the
    // largest one.
    for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, memory_index_of(i % columns, i / columns));
    // Memory indexes no tile maps to stay NO_TILE, which dirty_tile ignores. If two tiles share a
    // memory index, the later one wins.
    memory_to_logical.assign(count ? size_t(largest) + 1 : 0, NO_TILE);
    logical_to_memory.assign(count, 0);
    tile_flags.assign(count, DIRTY);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = memory_index_of(i % columns, i / columns);
        memory_to_logical[m] = i;
        logical_to_memory[i] = m;
    }
    all_dirty = true;
}

void tilemap_t::set_group_flags(uint8_t group, uint32_t pen, uint8_t flags) {
    uint8_t& entry = pen_to_flags[size_t(group) * 256 + (pen & 0xFF)];
    if (entry != flags) {
        entry = flags;
        // Only a real change forces a full re-render, so setting the same flags again costs
        // nothing.
        all_dirty = true;
    }
}

void tilemap_t::set_blank_pen(uint32_t pen) {
    // Acts on group 0 only. The chosen pen gets no layer and the rest are opaque in layer 0; a pen
    // above 255 blanks nothing.
    for (uint32_t p = 0; p < 256; ++p) set_group_flags(0, p, p == pen ? 0 : TILEMAP_LAYER0);
}

void tilemap_t::set_pen_flags(uint32_t pen, uint8_t flags, uint8_t group) {
    // Pens above 255 have no table entry and are ignored.
    if (pen <= 0xFF) set_group_flags(group, pen, flags);
}

void tilemap_t::set_pen_range_flags(uint32_t pen, uint32_t mask, uint8_t flags, uint8_t group) {
    // For example, pen 0x10 with mask 0xF0 sets pens 0x10 to 0x1F.
    for (uint32_t p = 0; p < 256; ++p)
        if ((p & mask) == (pen & mask)) set_group_flags(group, p, flags);
}

void tilemap_t::set_transparency_masks(uint32_t layer0_transparent, uint32_t layer1_transparent) {
    for (uint32_t p = 0; p < 32; ++p) {
        uint8_t f = 0;
        // A set bit p makes pen p transparent in that layer. Only pens 0 to 31 of group 0 are
        // touched.
        if (!(layer0_transparent >> p & 1)) f |= TILEMAP_LAYER0;
        if (!(layer1_transparent >> p & 1)) f |= TILEMAP_LAYER1;
        set_group_flags(0, p, f);
    }
}

void tilemap_t::set_scroll_rows(int32_t n) {
    // The count is kept between 1 and the number of scroll entries, which is one per pixel row.
    // draw_groups divides the map by it.
    scroll_rows = std::clamp<int32_t>(n, 1, std::max<int32_t>(int32_t(row_scroll.size()), 1));
}

void tilemap_t::set_scroll_cols(int32_t n) {
    scroll_cols = std::clamp<int32_t>(n, 1, std::max<int32_t>(int32_t(column_scroll.size()), 1));
}

void tilemap_t::set_row_scroll(int32_t i, int32_t value) {
    if (i >= 0 && size_t(i) < row_scroll.size()) row_scroll[i] = value;
}

void tilemap_t::set_column_scroll(int32_t i, int32_t value) {
    if (i >= 0 && size_t(i) < column_scroll.size()) column_scroll[i] = value;
}

void tilemap_t::dirty_tile(uint32_t index) {
    // Takes a memory index, as the tile info callback sees it. Unknown or unmapped indexes are
    // ignored.
    if (index >= memory_to_logical.size()) return;
    const uint32_t logical = memory_to_logical[index];
    if (logical != NO_TILE) tile_flags[logical] = DIRTY;
}

// Returns the negated scroll wrapped into the map. For example, a value of 10 with size 256 gives
// -10 % 256 = -10, plus 256 = 246; drawing starts at 246 - 256 = -10, which moves the map 10
// pixels left.
int32_t tilemap_t::effective_scroll(int32_t value, int32_t size) {
    if (size <= 0) return 0;
    const int64_t s = -int64_t(value);
    int64_t off = s % size;
    if (s < 0) off += size;
    return int32_t(off);
}

void tilemap_t::refresh_dirty() {
    bool changed = all_dirty;
    for (int i = 0; i < 8; ++i) {
        // Only sets that tiles drew from since the last refresh are checked.
        if (!(sets_used >> i & 1) || !tile.gfx_set || !tile.gfx_set[i]) continue;
        if (tile.gfx_set[i]->dirty_sequence != set_sequences[i]) {
            set_sequences[i] = tile.gfx_set[i]->dirty_sequence;
            changed = true;
        }
    }
    if (!changed) return;
    // A change to the pen flags or to any used set invalidates every tile, because none of them
    // records which set it came from.
    std::fill(tile_flags.begin(), tile_flags.end(), DIRTY);
    all_dirty = false;
    // render_tile sets these bits again and re-records the sequences as tiles are redrawn.
    sets_used = 0;
}

void tilemap_t::render_tile(uint32_t i) {
    if (i >= tile_flags.size()) return;
    const uint32_t col = i % columns;
    const uint32_t row = i / columns;
    // The callback fills `tile` (pens, flags, group, palette base) for this tile's memory index.
    if (tile_info) tile_info(*this, tile, logical_to_memory[i]);
    // With no height there is nothing to draw; the tile stays dirty.
    if (tile_height == 0) {
        tile_flags[i] = DIRTY;
        return;
    }
    const int32_t x0 = int32_t(col * tile_width);
    const int32_t y0 = int32_t(row * tile_height);
    // An empty tile clears its pixels and flags to 0. Its flags are then uniform, so
    // draw_placement treats it as one plain run.
    if (!tile_info || !tile.pen_data) {
        // Nothing to show: the tile is transparent in every layer.
        for (int32_t y = 0; y < tile_height; ++y) {
            std::memset(pixmap.row(y0 + y) + x0, 0, sizeof(uint16_t) * tile_width);
            std::memset(flagsmap.row(y0 + y) + x0, 0, tile_width);
        }
        tile_flags[i] = 0;
        return;
    }
    const uint8_t f = tile.flags;
    const int32_t xstep = (f & TILE_FLIPX) ? -1 : 1;
    const int32_t xstart = (f & TILE_FLIPX) ? x0 + tile_width - 1 : x0;
    const int32_t ystep = (f & TILE_FLIPY) ? -1 : 1;
    int32_t y = (f & TILE_FLIPY) ? y0 + tile_height - 1 : y0;
    const uint8_t* pen_row = tile.pen_data;
    const uint8_t* table = pen_to_flags.data() + size_t(tile.group) * 256;
    // The tile's own layer bits and category are added to every pixel, whatever its pen.
    const uint8_t forced = uint8_t((f & TILEMAP_LAYERS) | tile.category);
    const uint8_t pen_mask = tile.pen_mask;
    const uint32_t base = tile.palette_base;
    // any collects the flag bits set in some pixel and all those set in every pixel. Their XOR
    // marks the bits that vary within the tile.
    uint8_t any = 0, all = 0xFF;
    for (int32_t r = 0; r < tile_height; ++r, y += ystep, pen_row += tile_width) {
        uint16_t* pix = pixmap.row(y);
        uint8_t* fl = flagsmap.row(y);
        int32_t x = xstart;
        for (int32_t c = 0; c < tile_width; ++c, x += xstep) {
            const uint8_t p = pen_row[c] & pen_mask;
            const uint8_t pf = uint8_t(forced | table[p]);
            // Flips are done by writing to mirrored destination pixels while the pens are read in
            // order.
            pix[x] = uint16_t(base + p);
            fl[x] = pf;
            any |= pf;
            all &= pf;
        }
    }
    // For example, a tile mixing pixels flagged LAYER0 and 0 stores LAYER0: the tile varies in
    // that bit and needs a per-pixel copy when it is drawn.
    tile_flags[i] = uint8_t(any ^ all);
    // Records the set's sequence at first use, so refresh_dirty can later notice that the set
    // changed.
    if (tile.gfx_index < 8 && !(sets_used >> tile.gfx_index & 1)) {
        sets_used |= 1u << tile.gfx_index;
        if (tile.gfx_set && tile.gfx_set[tile.gfx_index])
            set_sequences[tile.gfx_index] = tile.gfx_set[tile.gfx_index]->dirty_sequence;
    }
}

void tilemap_t::draw(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t flags, uint8_t prio_value,
                     uint8_t prio_mask) {
    if (width == 0 || height == 0) return;
    blit_params bp;
    uint32_t mask = TILEMAP_CATEGORY_MASK;
    uint32_t value = flags & TILEMAP_CATEGORY_MASK;
    uint32_t layers = flags & TILEMAP_LAYERS;
    // With no layer asked for, layer 0 is drawn.
    if (!layers) layers = TILEMAP_LAYER0;
    mask |= layers;
    value |= layers;
    // Opaque drawing ignores the layer bits, so every pixel of the chosen category is copied.
    if (flags & TILEMAP_DRAW_OPAQUE) {
        mask &= ~uint32_t(TILEMAP_LAYERS);
        value &= ~uint32_t(TILEMAP_LAYERS);
    }
    if (flags & TILEMAP_DRAW_ALL_CATEGORIES) {
        mask &= ~uint32_t(TILEMAP_CATEGORY_MASK);
        value &= ~uint32_t(TILEMAP_CATEGORY_MASK);
    }
    bp.mask = uint8_t(mask);
    bp.value = uint8_t(value);
    // The low byte is ORed into the priority bitmap and the high byte is the mask kept from its
    // old value.
    bp.prio_code = uint16_t(prio_value | prio_mask << 8);

    // Must come before any tile is read, so that stale tiles are redrawn by draw_placement.
    refresh_dirty();

    const int32_t W = int32_t(width);
    const int32_t H = int32_t(height);
    if (scroll_rows == 1 && scroll_cols == 1) {
        const int32_t sx = effective_scroll(row_scroll[0], W);
        const int32_t sy = effective_scroll(column_scroll[0], H);
        // The map repeats every W by H pixels. Placements start one map size before the wrapped
        // offset and step until they pass the clip, which fills the clip with wrapped copies.
        for (int32_t y = sy - H; y <= clip.bottom; y += H)
            for (int32_t x = sx - W; x <= clip.right; x += W) draw_placement(dest, prio, clip, x, y, bp);
    } else if (scroll_cols == 1) {
        // Row scroll with a single column scroll is drawn as horizontal bands; the next branch is
        // its transpose.
        draw_groups(dest, prio, clip, bp, true);
    } else if (scroll_rows == 1) {
        draw_groups(dest, prio, clip, bp, false);
    }
}

void tilemap_t::draw_groups(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, const blit_params& bp,
                            bool by_rows) {
    // "Along" is the axis cut into groups (rows for row scroll), "across" the
    // axis that each group scrolls on its own.
    const int32_t along = int32_t(by_rows ? height : width);
    const int32_t across = int32_t(by_rows ? width : height);
    const int32_t groups = by_rows ? scroll_rows : scroll_cols;
    const std::vector<int32_t>& group_scroll = by_rows ? row_scroll : column_scroll;
    // The scroll on the other axis is shared by all groups and moves them together along the cut
    // axis.
    const int32_t shared = effective_scroll(by_rows ? column_scroll[0] : row_scroll[0], along);
    const int32_t lo = by_rows ? clip.top : clip.left;
    const int32_t hi = by_rows ? clip.bottom : clip.right;
    const int32_t across_hi = by_rows ? clip.right : clip.bottom;
    // Each group spans this many pixels; for example, a 256-pixel height in 8 groups gives bands
    // of 32.
    const int32_t size = along / groups;
    for (int32_t a = shared - along; a <= hi; a += along) {
        // Only groups that overlap the clip in this repeat of the map are visited.
        const int32_t first = std::max((lo - a) / size, 0);
        const int32_t last = std::min((hi - a) / size, groups - 1);
        for (int32_t g = first; g <= last;) {
            // A run of neighbouring groups with the same scroll is drawn at once;
            // its end is exclusive.
            const int32_t s = effective_scroll(group_scroll[g], across);
            int32_t end = g + 1;
            while (end <= last && effective_scroll(group_scroll[end], across) == s) ++end;
            // The clip is narrowed to the run's band, so wrapped copies on the across axis cannot
            // draw outside it.
            clip_rect bc = clip;
            (by_rows ? bc.top : bc.left) = std::max(lo, g * size + a);
            (by_rows ? bc.bottom : bc.right) = std::min(hi, end * size + a - 1);
            // Each band wraps on its own axis, as the whole map does in draw.
            for (int32_t b = s - across; b <= across_hi; b += across) {
                if (by_rows)
                    draw_placement(dest, prio, bc, b, a, bp);
                else
                    draw_placement(dest, prio, bc, a, b, bp);
            }
            // The loop jumps past the whole merged run.
            g = end;
        }
    }
}

void tilemap_t::draw_placement(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& bc, int32_t xp, int32_t yp,
                               const blit_params& bp) {
    // The clip is cut to this placement of the map in destination coordinates; the differences
    // that follow turn it into map coordinates.
    int32_t x1 = std::max(xp, bc.left);
    int32_t x2 = std::min(xp + int32_t(width), bc.right + 1);
    int32_t y1 = std::max(yp, bc.top);
    int32_t y2 = std::min(yp + int32_t(height), bc.bottom + 1);
    if (x1 >= x2 || y1 >= y2) return;
    x1 -= xp;
    x2 -= xp;
    y1 -= yp;
    y2 -= yp;
    const int32_t tw = tile_width;
    const int32_t th = tile_height;
    const int32_t col_first = x1 / tw;
    const int32_t col_close = (x2 + tw - 1) / tw;
    // Works one strip at a time, a strip being the part of a tile row inside the clip, so each
    // column's tile flags hold for the whole strip.
    for (int32_t ys = y1; ys < y2;) {
        const int32_t r = ys / th;
        const int32_t ye = std::min((r + 1) * th, y2);
        // For a tile with uniform flags, the first pixel in the strip's first row stands for every
        // pixel of that tile.
        const uint8_t* strip_flags = flagsmap.row(ys);
        const uint8_t* tflags = tile_flags.data() + size_t(r) * columns;
        int kind = RUN_NONE;
        int32_t run_start = x1;
        // The column loop runs one past the last tile. The RUN_NONE it yields there differs from
        // any open run and flushes it.
        for (int32_t c = col_first; c <= col_close; ++c) {
            int k = RUN_NONE;
            if (c < col_close) {
                // Tiles are rendered lazily, only when a placement reaches them.
                if (tflags[c] == DIRTY) render_tile(uint32_t(r) * columns + uint32_t(c));
                // A tile whose varying flag bits touch the mask needs a per-pixel test.
                if (tflags[c] & bp.mask)
                    k = RUN_MASKED;
                else
                    k = (strip_flags[c * tw] & bp.mask) == bp.value ? RUN_OPAQUE : RUN_TRANSPARENT;
            }
            if (k != kind) {
                // The run edge is clamped into the visible span, so partly clipped tiles at either
                // end draw only their visible part.
                const int32_t start = std::min(std::max(x1, c * tw), x2);
                if (kind != RUN_NONE && start > run_start)
                    draw_run(dest, prio, kind, run_start, start, ys, ye, xp, yp, bp);
                kind = k;
                run_start = start;
            }
        }
        ys = ye;
    }
}

void tilemap_t::draw_run(pen_bitmap& dest, flag_bitmap& prio, int kind, int32_t x_begin, int32_t x_end,
                         int32_t y_begin, int32_t y_end, int32_t xp, int32_t yp, const blit_params& bp) {
    if (kind == RUN_TRANSPARENT) return;
    const int32_t n = x_end - x_begin;
    // The untouched code would leave every priority byte as it was, so the per-pixel loop is
    // skipped.
    const bool touch_prio = bp.prio_code != PRIO_UNTOUCHED;
    const uint8_t pvalue = uint8_t(bp.prio_code & 0xFF);
    const uint8_t pmask = uint8_t(bp.prio_code >> 8);
    for (int32_t y = y_begin; y < y_end; ++y) {
        const uint16_t* src = pixmap.row(y) + x_begin;
        uint16_t* dst = dest.row(yp + y) + xp + x_begin;
        uint8_t* pr = prio.row(yp + y) + xp + x_begin;
        if (kind == RUN_OPAQUE) {
            std::memcpy(dst, src, sizeof(uint16_t) * size_t(n));
            if (touch_prio)
                for (int32_t i = 0; i < n; ++i) pr[i] = uint8_t((pr[i] & pmask) | pvalue);
        } else {
            const uint8_t* fl = flagsmap.row(y) + x_begin;
            // The same flag test picks pens here and priority pixels below, so priority changes
            // only where a pixel was drawn.
            copy_masked(dst, src, fl, n, bp.mask, bp.value);
            if (touch_prio)
                for (int32_t i = 0; i < n; ++i) {
                    const bool take = (fl[i] & bp.mask) == bp.value;
                    pr[i] = take ? uint8_t((pr[i] & pmask) | pvalue) : pr[i];
                }
        }
    }
}

}  // namespace mv
