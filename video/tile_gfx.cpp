// Graphics elements: lazy per-tile decoding of planar tile ROMs into pens.
#include "video/tile_gfx.h"

#include <algorithm>
#include <cstring>

namespace {

// Decode the fields that gfx_fraction packs: bit 31 marks a fraction, bits 27 to 30 hold the
// numerator, bits 23 to 26 the denominator, and the low 23 bits the addend.
constexpr bool is_fraction(uint32_t v) { return (v & 0x80000000u) != 0; }
constexpr uint32_t fraction_numerator(uint32_t v) { return (v >> 27) & 15; }
constexpr uint32_t fraction_denominator(uint32_t v) { return (v >> 23) & 15; }

// An offset in fraction form becomes its addend plus that share of the source.
uint32_t resolve_offset(uint32_t v, uint32_t bits) {
    if (!is_fraction(v)) return v;
    uint32_t den = fraction_denominator(v);
    // A zero denominator would divide by zero, so only the addend is kept.
    if (den == 0) return v & 0x7FFFFF;
    // The multiply comes before the divide. For example, gfx_fraction(1, 2, 8) on a 0x10000-byte
    // source gives bits = 0x80000, so the result is 8 + 1 * 0x80000 / 2 = 0x40008.
    return (v & 0x7FFFFF) + fraction_numerator(v) * bits / den;
}

}  // namespace

void tile_gfx::init(const tile_layout& layout, const uint8_t* src, uint32_t length, uint32_t colours,
                    uint32_t base, uint32_t xor_bits) {
    *this = tile_gfx{};
    // A nonzero sequence differs from the 0 that a tilemap's recorded set_sequences start at.
    dirty_sequence = 1;
    // unpack_tile compares bit positions against this. It decides whether the unchecked fast loop
    // may run and which bits read as 0.
    source_bits_ = uint64_t(length) * 8;

    tile_layout l = layout;
    const uint32_t bits = length * 8;  // the source size in bits, as 32-bit arithmetic
    if (is_fraction(l.total)) {
        uint32_t den = fraction_denominator(l.total);
        // The tile count is a share of the tiles that fit. For example, with 0x80000 bits, a
        // 128-bit increment and fraction 1/2: 0x80000 / 128 = 4096, then * 1 / 2 = 2048 tiles. A
        // zero increment or denominator gives 0 tiles.
        l.total = (l.tile_increment && den) ? (bits / l.tile_increment) * fraction_numerator(l.total) / den : 0;
    }
    // Raw layouts are left as given, because y_offsets[0] and tile_increment there are plain bit
    // strides.
    if (l.plane_offsets[0] != GFX_RAW) {
        for (int p = 0; p < std::min<int>(l.planes, 8); ++p) l.plane_offsets[p] = resolve_offset(l.plane_offsets[p], bits);
        for (int x = 0; x < std::min<int>(l.width, 32); ++x) l.x_offsets[x] = resolve_offset(l.x_offsets[x], bits);
        for (int y = 0; y < std::min<int>(l.height, 32); ++y) l.y_offsets[y] = resolve_offset(l.y_offsets[y], bits);
    }
    colour_count = colours;
    colour_base = base;
    apply_layout(l, src);
    bit_xor = xor_bits;
}

void tile_gfx::apply_layout(const tile_layout& l, const uint8_t* src) {
    source = src;
    // The clamps keep the loops inside the fixed arrays of tile_layout: 8 planes and 32 columns
    // and rows.
    const uint16_t w = std::min<uint16_t>(l.width, 32);
    const uint16_t h = std::min<uint16_t>(l.height, 32);
    const uint8_t nplanes = uint8_t(std::min<uint16_t>(l.planes, 8));
    width = layout_width = w;
    height = layout_height = h;
    x_start = y_start = 0;
    tile_count = l.total;
    tile_increment = l.tile_increment;
    planes = nplanes;
    // Each plane doubles the pens per colour. Four planes give 16, so palette_base steps 16
    // entries per colour code.
    colour_depth = colour_granularity = uint16_t(1u << nplanes);
    raw = l.plane_offsets[0] == GFX_RAW;

    if (raw) {
        plane_offsets.clear();
        x_offsets.clear();
        y_offsets.clear();
        std::vector<uint8_t>().swap(storage);
        // Raw strides are given in bits and kept in bytes. pens then points straight into the
        // source, so nothing is decoded or stored.
        line_modulo = l.y_offsets[0] / 8;
        tile_modulo = l.tile_increment / 8;
        pens = src;
    } else {
        plane_offsets.assign(l.plane_offsets, l.plane_offsets + nplanes);
        x_offsets.assign(l.x_offsets, l.x_offsets + w);
        y_offsets.assign(l.y_offsets, l.y_offsets + h);
        // Decoded tiles are packed at one byte per pixel: w bytes per row and w*h bytes per tile.
        line_modulo = w;
        tile_modulo = uint32_t(w) * h;
        storage.assign(size_t(tile_modulo) * tile_count, 0);
        pens = storage.data();
    }
    // Every tile starts undecoded; tile_pens decodes each one on first use.
    dirty.assign(tile_count, 1);
    // A 32-bit mask has room for one bit per pen only up to 32 pens. With 8 planes (256 pens) the
    // usage list stays empty, so blit never skips a whole tile.
    if (colour_depth <= 32)
        pen_usage.assign(tile_count, 0);
    else
        pen_usage.clear();
}

void tile_gfx::apply_raw_layout(const uint8_t* src, uint16_t w, uint16_t h, uint32_t count,
                                uint32_t line_modulo_bits, uint32_t increment_bits) {
    tile_layout l{};
    l.width = w;
    l.height = h;
    l.total = count;
    l.planes = 8;
    // GFX_RAW in the first plane offset is what apply_layout tests to pick the raw path.
    // y_offsets[0] carries the line modulo in bits.
    l.plane_offsets[0] = GFX_RAW;
    l.y_offsets[0] = line_modulo_bits;
    l.tile_increment = increment_bits;
    apply_layout(l, src);
}

void tile_gfx::change_source(const uint8_t* src) {
    source = src;
    // Decoded pens came from the old data, so every tile is decoded again on its next use.
    std::fill(dirty.begin(), dirty.end(), uint8_t(1));
    if (raw) pens = src;
}

void tile_gfx::unpack_tile(uint32_t n) {
    // Codes outside the set are ignored and stay dirty.
    if (n >= tile_count) return;
    const size_t tile_start = size_t(n) * tile_modulo;
    if (!raw) {
        uint8_t* out = storage.data() + tile_start;
        // The planes are ORed into each pen below, so the tile must start at zero.
        std::memset(out, 0, tile_modulo);
        const uint64_t base = uint64_t(n) * tile_increment;
        // When every bit of the tile lies inside the source the reads need no
        // check (x ^ k <= x + k).
        uint64_t reach = base + bit_xor;
        reach += plane_offsets.empty() ? 0 : *std::max_element(plane_offsets.begin(), plane_offsets.end());
        reach += x_offsets.empty() ? 0 : *std::max_element(x_offsets.begin(), x_offsets.end());
        reach += y_offsets.empty() ? 0 : *std::max_element(y_offsets.begin(), y_offsets.end());
        // Exactly one of the two loops below runs. The fast one runs when the furthest bit the
        // tile can touch lies inside the source and fits in 32 bits.
        const bool checked = reach >= source_bits_ || reach > 0xFFFFFFFFu;
        for (int p = 0; p < planes && !checked; ++p) {
            // The first plane supplies the highest pen bit. With 4 planes, plane 0 sets 8 and
            // plane 3 sets 1.
            const uint8_t plane_bit = uint8_t(1u << (planes - 1 - p));
            for (int y = 0; y < layout_height; ++y) {
                uint8_t* row = out + size_t(y) * line_modulo;
                const uint32_t row_base = uint32_t(base) + plane_offsets[p] + y_offsets[y];
                for (int x = 0; x < layout_width; ++x) {
                    const uint32_t bit = (row_base + x_offsets[x]) ^ bit_xor;
                    // Reads bit 7 of the byte first, since ~bit & 7 is 7 - (bit & 7). The 0 or 1
                    // is negated into 0x00 or 0xFF, which then selects plane_bit without a branch.
                    row[x] |= uint8_t(-((source[bit >> 3] >> (~bit & 7)) & 1) & plane_bit);
                }
            }
        }
        for (int p = 0; p < planes && checked; ++p) {
            const uint8_t plane_bit = uint8_t(1u << (planes - 1 - p));
            for (int y = 0; y < layout_height; ++y) {
                uint8_t* row = out + size_t(y) * line_modulo;
                for (int x = 0; x < layout_width; ++x) {
                    // Bit offsets are taken as 32-bit values, as the layout holds them.
                    uint32_t bit = uint32_t(base + plane_offsets[p] + y_offsets[y] + x_offsets[x]) ^ bit_xor;
                    // Bits past the end of the source are skipped, so they read as 0.
                    if (bit >= source_bits_) continue;
                    if (source[bit >> 3] & (0x80 >> (bit & 7))) row[x] |= plane_bit;
                }
            }
        }
    }
    // This runs for raw tiles too, reading their pens straight from the source. A tile with pens 0
    // and 3 gives usage 0b1001.
    if (n < pen_usage.size()) {
        uint32_t usage = 0;
        const uint8_t* t = pens + tile_start;
        for (int y = 0; y < layout_height; ++y)
            for (int x = 0; x < layout_width; ++x) usage |= 1u << (t[size_t(y) * line_modulo + x] & 31);
        pen_usage[n] = usage;
    }
    dirty[n] = 0;
}

void tile_gfx::blit(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
                    uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy, int32_t transparent_pen,
                    uint8_t prio_value) {
    if (tile_count == 0) return;
    // Out-of-range codes wrap. For example, code 5000 in a 4096-tile set draws tile 904.
    code %= tile_count;
    const uint8_t* t = tile_pens(code);
    // A tile whose only pen is the transparent one draws nothing, so the clipping and pixel loops
    // are skipped. This is possible only when pen usage is kept and the pen is below 32.
    if (transparent_pen >= 0 && code < pen_usage.size() && pen_usage[code] == 1u << (transparent_pen & 31) &&
        transparent_pen < 32)
        return;
    // Bounds are inclusive, which is why the rows and columns below skip only coordinates strictly
    // outside them.
    const clip_rect c = clip.intersect(dest.clip).intersect(prio.clip);
    // For example, with a base of 0, granularity 16 and colour 5, pens map to palette entries 80
    // to 95.
    const uint32_t base = palette_base(colour);
    for (int y = 0; y < height; ++y) {
        const int32_t dy = sy + y;
        if (dy < c.top || dy > c.bottom) continue;
        const uint8_t* src = t + size_t(flip_y ? height - 1 - y : y) * line_modulo;
        uint16_t* d = dest.row(dy);
        uint8_t* pr = prio.row(dy);
        for (int x = 0; x < width; ++x) {
            const int32_t dx = sx + x;
            if (dx < c.left || dx > c.right) continue;
            const uint8_t pen = src[flip_x ? width - 1 - x : x];
            // A transparent_pen of -1 matches no pen byte, so every pixel is drawn.
            if (int32_t(pen) == transparent_pen) continue;
            d[dx] = uint16_t(base + pen);
            pr[dx] |= prio_value;
        }
    }
}

void tile_gfx::blit_opaque_prio(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
                                uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy,
                                uint8_t prio_value) {
    blit(dest, prio, clip, code, colour, flip_x, flip_y, sx, sy, -1, prio_value);
}

void tile_gfx::blit_masked_prio(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, uint32_t code,
                                uint32_t colour, bool flip_x, bool flip_y, int32_t sx, int32_t sy,
                                uint32_t transparent_pen, uint8_t prio_value) {
    // Only the low byte of the pen is compared. For example, 0x10F makes pen 0x0F transparent.
    blit(dest, prio, clip, code, colour, flip_x, flip_y, sx, sy, int32_t(transparent_pen & 0xFF), prio_value);
}
