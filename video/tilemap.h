// Tilemap engine: a scrolling grid of tiles kept rendered in a private pixel
// map. A tile is re-rendered only after it was marked dirty; drawing copies the
// pixel map into a frame with wrap-around scrolling (one value for the whole
// map, or one per group of pixel rows or columns), a clip rectangle, per-pixel
// transparency and a priority bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "video/bitmap.h"
#include "video/tile_gfx.h"

namespace mv {

// tile_data::flags
constexpr uint8_t TILE_FLIPX = 0x01;
constexpr uint8_t TILE_FLIPY = 0x02;

// Pixel flags: category in the low nibble, then one bit per layer. A pixel
// with no layer bit is transparent.
constexpr uint8_t TILEMAP_CATEGORY_MASK = 0x0F;
constexpr uint8_t TILEMAP_LAYER0 = 0x10;
constexpr uint8_t TILEMAP_LAYER1 = 0x20;
constexpr uint8_t TILEMAP_LAYER2 = 0x40;
constexpr uint8_t TILEMAP_LAYERS = 0x70;

// tilemap_t::draw flags, besides a category and layer bits.
constexpr uint32_t TILEMAP_DRAW_OPAQUE = 0x80;
constexpr uint32_t TILEMAP_DRAW_ALL_CATEGORIES = 0x200;

constexpr uint32_t TILEMAP_SCAN_ROWS = 0;
constexpr uint32_t TILEMAP_SCAN_COLS = 1;

// What a tile-information callback fills for one tile.
struct tile_data {
    tile_gfx* const* gfx_set = nullptr;  // the owner's element sets
    const uint8_t* pen_data = nullptr;   // the tile's pens, tile width bytes per row
    const void* mask_data = nullptr;     // not used
    uint32_t palette_base = 0;           // added to every pen
    uint8_t category = 0;                // ORed into every pixel's flags
    uint8_t group = 0;                   // row of the pen-to-flags table
    uint8_t flags = 0;                   // TILE_FLIPX, TILE_FLIPY, forced layer bits
    uint8_t pen_mask = 0xFF;             // ANDed with each pen
    uint8_t gfx_index = 0xFF;            // element set used, 0xFF none
    uint32_t code = 0;                   // tile number used
};

class tilemap_t;
using tile_info_fn = std::function<void(tilemap_t&, tile_data&, uint32_t)>;
using memory_index_fn = std::function<uint32_t(uint32_t column, uint32_t row, uint32_t columns, uint32_t rows)>;

class tilemap_t {
public:
    bool column_scan = false;
    memory_index_fn memory_index;
    int32_t scroll_rows = 1;
    int32_t scroll_cols = 1;
    std::vector<int32_t> row_scroll;
    std::vector<int32_t> column_scroll;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint16_t tile_width = 0;
    uint16_t tile_height = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    tile_info_fn tile_info;
    tile_data tile;
    bool all_dirty = true;
    uint32_t sets_used = 0;
    uint32_t set_sequences[8] = {};
    std::vector<uint32_t> memory_to_logical;
    std::vector<uint32_t> logical_to_memory;
    std::vector<uint8_t> tile_flags;  // 0xFF: dirty; else the flag bits that vary inside the tile
    pen_bitmap pixmap;
    flag_bitmap flagsmap;
    std::vector<uint8_t> pen_to_flags;  // 256 groups x 256 pens

    static constexpr uint32_t NO_TILE = 0xFFFFFFFFu;
    static constexpr uint8_t DIRTY = 0xFF;

    // scan: TILEMAP_SCAN_ROWS (index = row * columns + column) or
    // TILEMAP_SCAN_COLS (index = column * rows + row).
    void init(tile_gfx* const* gfx_set, tile_info_fn info, uint32_t scan, uint16_t tw, uint16_t th,
              uint32_t cols, uint32_t nrows);
    void init_mapped(tile_gfx* const* gfx_set, tile_info_fn info, memory_index_fn mapper, uint16_t tw,
                     uint16_t th, uint32_t cols, uint32_t nrows);

    // Every pen of group 0 drawn in layer 0 except `pen`, which becomes transparent.
    void set_blank_pen(uint32_t pen);
    void set_pen_flags(uint32_t pen, uint8_t flags, uint8_t group = 0);
    // Every pen p of the group with (p & mask) == (pen & mask).
    void set_pen_range_flags(uint32_t pen, uint32_t mask, uint8_t flags, uint8_t group = 0);
    // Pens 0-31 of group 0: a set bit of layer0_transparent (layer1_transparent)
    // leaves the pen out of layer 0 (layer 1).
    void set_transparency_masks(uint32_t layer0_transparent, uint32_t layer1_transparent);

    // n is brought into 1..height (1..width for columns).
    void set_scroll_rows(int32_t n);
    void set_scroll_cols(int32_t n);
    void set_row_scroll(int32_t i, int32_t value);
    void set_column_scroll(int32_t i, int32_t value);

    void dirty_tile(uint32_t memory_index);
    void mark_all_dirty() { all_dirty = true; }

    // clip must lie inside both bitmaps, which share their geometry.
    void draw(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t flags, uint8_t prio_value,
              uint8_t prio_mask);

    // Steps of draw(), usable on their own.
    // Marks every tile dirty when all_dirty is set or a used element set changed.
    void refresh_dirty();
    // Renders logical tile i into the pixel map.
    void render_tile(uint32_t logical_index);
    // Horizontal offset of the map for a scroll value, in 1..size for
    // negative values and 0..size-1 otherwise.
    static int32_t effective_scroll(int32_t value, int32_t size);

private:
    struct blit_params {
        uint8_t mask;
        uint8_t value;
        uint16_t prio_code;
    };
    void init_common(tile_gfx* const* gfx_set, tile_info_fn info, uint16_t tw, uint16_t th, uint32_t cols,
                     uint32_t nrows);
    void build_index_maps();
    uint32_t memory_index_of(uint32_t col, uint32_t row) const;
    void set_group_flags(uint8_t group, uint32_t pen, uint8_t flags);
    // Several scroll groups of pixel rows (by_rows) or columns, one scroll
    // value on the other axis.
    void draw_groups(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, const blit_params& bp, bool by_rows);
    void draw_placement(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& bc, int32_t xp, int32_t yp,
                        const blit_params& bp);
    void draw_run(pen_bitmap& dest, flag_bitmap& prio, int kind, int32_t x_begin, int32_t x_end, int32_t y_begin,
                  int32_t y_end, int32_t xp, int32_t yp, const blit_params& bp);
};

}  // namespace mv
