// Graphics elements: planar tile data from a ROM decoded lazily, tile by tile,
// into one byte per pixel ("pens"), plus how a colour code becomes a palette
// index.
#pragma once

#include <cstdint>
#include <vector>

#include "video/bitmap.h"

// Bit positions of every plane, column and row of one tile inside the source.
// A total or offset with bit 31 set is a fraction of the source size (see
// gfx_fraction); a first plane offset of GFX_RAW marks a source that already
// holds one byte per pixel.
struct tile_layout {
    uint16_t width;
    uint16_t height;
    uint32_t total;
    uint16_t planes;
    uint32_t plane_offsets[8];
    uint32_t x_offsets[32];
    uint32_t y_offsets[32];
    uint32_t tile_increment;
};

constexpr uint32_t GFX_RAW = 0x12345678;

// numerator / denominator of the source size in bits, plus an addend (for
// offsets only).
constexpr uint32_t gfx_fraction(uint32_t numerator, uint32_t denominator, uint32_t addend = 0) {
    return 0x80000000u | (numerator & 15) << 27 | (denominator & 15) << 23 | (addend & 0x7FFFFF);
}

class tile_gfx {
public:
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t x_start = 0;
    uint16_t y_start = 0;
    uint16_t layout_width = 0;
    uint16_t layout_height = 0;
    uint32_t tile_count = 0;
    uint32_t colour_base = 0;
    uint16_t colour_depth = 0;
    uint16_t colour_granularity = 0;
    uint32_t colour_count = 0;
    uint32_t line_modulo = 0;
    uint32_t tile_modulo = 0;
    const uint8_t* source = nullptr;
    uint32_t dirty_sequence = 0;
    const uint8_t* pens = nullptr;
    std::vector<uint8_t> storage;
    std::vector<uint8_t> dirty;        // 1 = tile not decoded yet
    std::vector<uint32_t> pen_usage;   // bit p: pen p occurs in the tile
    bool raw = false;
    uint8_t planes = 0;
    uint32_t bit_xor = 0;
    uint32_t tile_increment = 0;
    std::vector<uint32_t> plane_offsets;
    std::vector<uint32_t> x_offsets;
    std::vector<uint32_t> y_offsets;

    // Sets the element set up over `length` bytes of `source`; every tile
    // starts undecoded. Fractions in the layout are resolved against the
    // source size.
    void init(const tile_layout& layout, const uint8_t* src, uint32_t length, uint32_t colours,
              uint32_t base, uint32_t xor_bits);
    // Fills the set from a layout whose fractions are resolved already.
    void apply_layout(const tile_layout& layout, const uint8_t* src);
    // A layout of 8 planes whose source already holds one byte per pixel.
    void apply_raw_layout(const uint8_t* src, uint16_t w, uint16_t h, uint32_t count,
                          uint32_t line_modulo_bits, uint32_t increment_bits);
    // Points the set at new source data and marks every tile undecoded.
    void change_source(const uint8_t* src);

    // Decodes tile n (n < tile_count).
    void unpack_tile(uint32_t n);
    // Decodes tile n when it has not been decoded yet; returns its pens.
    const uint8_t* tile_pens(uint32_t n) {
        if (dirty[n]) unpack_tile(n);
        return pens + size_t(n) * tile_modulo;
    }
    uint32_t palette_base(uint32_t colour) const {
        return colour_base + colour_granularity * (colour_count ? colour % colour_count : 0);
    }

    // Draws tile `code` (reduced modulo the tile count) with colour code
    // `colour` at (sx, sy), flipped as asked and clipped, ORing `prio_value`
    // into the priority bitmap under every pixel drawn. The masked blit leaves
    // out the pixels of `transparent_pen`.
    void blit_opaque_prio(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
                          uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy,
                          uint8_t prio_value);
    void blit_masked_prio(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
                          uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy,
                          uint32_t transparent_pen, uint8_t prio_value);

private:
    uint64_t source_bits_ = UINT64_MAX;  // bits readable from the source; beyond reads as 0

    void blit(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
              uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy, int32_t transparent_pen,
              uint8_t prio_value);
};
