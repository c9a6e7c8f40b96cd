// IGS023 sprites: the list in main RAM, the mask and colour ROM streams, and
// plain and zoomed drawing against the priority bitmap.
#include <algorithm>

#include "video/pgm_video.h"

namespace {

// Sprite list words (five per entry, ten bytes apart).
constexpr int32_t SPRITE_WORDS = 5;

// Source lines (or columns) 0..count-1 whose mask bit (index mod 32) is set.
uint32_t masked_count(uint32_t mask, int32_t count) {
    if (count <= 0) return 0;
    uint32_t n = uint32_t(__builtin_popcount(mask)) * uint32_t(count / 32);
    const int32_t rest = count % 32;
    if (rest) n += uint32_t(__builtin_popcount(mask & ((1u << rest) - 1)));
    return n;
}

// Drawn size minus one: set bits count twice with grow, not at all without.
int32_t zoomed_extent(uint32_t mask, uint8_t grow, int32_t count) {
    const int32_t set = int32_t(masked_count(mask, count));
    return (grow ? count + set : count - set) - 1;
}

}  // namespace

void pgm_video::collect_sprites() {
    sprite_count = 0;
    if (!main_ram) return;
    for (int32_t i = 0; i < MAX_SPRITES; ++i) {
        const uint16_t* w = main_ram + SPRITE_WORDS * i;
        if (w[4] == 0) break;
        sprite_entry& e = sprites[i];
        e.x_grow = uint8_t(w[0] >> 15);
        e.x = int32_t(w[0] & 0x3FF) - int32_t(w[0] & 0x400);
        e.y_grow = uint8_t(w[1] >> 15);
        e.y = int32_t(w[1] & 0x1FF) - int32_t(w[1] & 0x200);
        const uint32_t xz = (w[0] >> 11) & 15;
        const uint32_t yz = (w[1] >> 11) & 15;
        e.x_zoom = zoom_mask(e.x_grow ? 16 - xz : xz);
        e.y_zoom = zoom_mask(e.y_grow ? 16 - yz : yz);
        e.flip = uint8_t((w[2] >> 13) & 3);
        e.colour = (w[2] >> 8) & 31;
        e.priority = uint8_t((w[2] >> 7) & 1);
        e.mask_address = uint32_t(w[2] & 0x7F) << 16 | w[3];
        e.width = (w[4] >> 9) & 0x3F;
        e.height = w[4] & 0x1FF;
        sprite_count = i + 1;
    }
}

uint16_t pgm_video::mask_word(uint32_t address) const {
    address &= mask_span - 1;
    return address < mask_words ? sprite_mask_rom[address] : 0;
}

uint16_t pgm_video::colour_word(uint32_t address) const {
    address &= colour_span - 1;
    return address < colour_words ? sprite_colour_rom[address] : 0;
}

void pgm_video::start_streams() {
    const uint32_t a = mask_word(mask_cursor);
    const uint32_t b = mask_word(mask_cursor + 1);
    colour_cursor = (b << 16 | a) >> 2;
    colour_bit = 0;
    mask_cursor += 2;
}

void pgm_video::skip_line(int32_t width) {
    uint32_t pens = 0;
    for (int32_t m = 0; m < width; ++m) pens += uint32_t(__builtin_popcount(~uint32_t(mask_word(mask_cursor++)) & 0xFFFF));
    // Three pens to a colour word.
    const uint32_t slot = uint32_t(std::min<uint8_t>(colour_bit, 10) / 5) + pens;
    colour_cursor += slot / 3;
    colour_bit = uint8_t((slot % 3) * 5);
}

pgm_video::line_target pgm_video::target(pen_bitmap& dest, flag_bitmap& prio, const clip_rect& clip, int32_t row,
                                         int32_t colour, uint8_t sprite_priority) const {
    return {dest.row(row), prio.row(row), clip.left, clip.right, uint8_t(sprite_priority ? 3 : 1),
            uint16_t(colour * 32)};
}

// A sprite pixel is hidden by any sprite pixel drawn before it (bit 0) and,
// for a sprite behind the background, by opaque background (bit 1); it hides
// the pixel from the sprites drawn after it in either case.
#define PLOT_SPRITE_PIXEL(t, px, pen)                                     \
    do {                                                                  \
        uint8_t& p_ = (t).prio[px];                                       \
        if (!(p_ & (t).blocked)) (t).pens[px] = uint16_t((t).colour + (pen)); \
        p_ |= 1;                                                          \
    } while (0)

void pgm_video::render_sprite_line(int32_t width, int32_t x, bool flip_x, const line_target& t) {
    const int32_t last = 16 * width - 1;
    const bool inside = x >= t.left && x + last <= t.right;
    uint32_t cc = colour_cursor;
    uint32_t cb = std::min<uint8_t>(colour_bit, 10);
    uint32_t cw = colour_word(cc);
    for (int32_t m = 0; m < width; ++m) {
        uint32_t opaque = ~uint32_t(mask_word(mask_cursor++)) & 0xFFFF;
        const int32_t k0 = 16 * m;
        while (opaque) {
            const int32_t k = k0 + __builtin_ctz(opaque);
            opaque &= opaque - 1;
            const uint32_t pen = (cw >> cb) & 31;
            cb += 5;
            if (cb >= 15) {
                cb = 0;
                cw = colour_word(++cc);
            }
            const int32_t px = flip_x ? x + last - k : x + k;
            if (!inside && (px < t.left || px > t.right)) continue;
            PLOT_SPRITE_PIXEL(t, px, pen);
        }
    }
    colour_cursor = cc;
    colour_bit = uint8_t(cb);
}

void pgm_video::render_sprite_line_zoomed(int32_t width, int32_t x, int32_t rx, bool flip_x, const line_target& t) {
    const bool inside = x >= t.left && x + rx <= t.right;
    uint32_t cc = colour_cursor;
    uint32_t cb = std::min<uint8_t>(colour_bit, 10);
    uint32_t cw = colour_word(cc);
    for (int32_t m = 0; m < width; ++m) {
        uint32_t opaque = ~uint32_t(mask_word(mask_cursor++)) & 0xFFFF;
        const int32_t j0 = 16 * m;
        while (opaque) {
            const int32_t j = j0 + __builtin_ctz(opaque);
            opaque &= opaque - 1;
            // Dropped columns still use up their pen.
            const uint32_t pen = (cw >> cb) & 31;
            cb += 5;
            if (cb >= 15) {
                cb = 0;
                cw = colour_word(++cc);
            }
            const int32_t k = zoom_column_[j];
            for (int32_t c = 0; c < zoom_copies_[j]; ++c) {
                const int32_t px = flip_x ? x + rx - (k + c) : x + k + c;
                if (!inside && (px < t.left || px > t.right)) continue;
                PLOT_SPRITE_PIXEL(t, px, pen);
            }
        }
    }
    colour_cursor = cc;
    colour_bit = uint8_t(cb);
}

#undef PLOT_SPRITE_PIXEL

void pgm_video::render_sprite(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour, uint8_t flip,
                              pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio, uint8_t sprite_priority) {
    const clip_rect c = clip.intersect(dest.clip).intersect(prio.clip);
    start_streams();
    if (c.empty() || width <= 0) return;
    const bool flip_y = flip & 2;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t row = flip_y ? y + height - 1 - r : y + r;
        if (row >= c.top && row <= c.bottom) {
            render_sprite_line(width, x, flip & 1, target(dest, prio, c, row, colour, sprite_priority));
        } else {
            if (flip_y ? row < c.top : row > c.bottom) return;  // the rest lies outside too
            skip_line(width);
        }
    }
}

void pgm_video::render_sprite_zoomed(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour,
                                     uint8_t flip, pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio,
                                     uint8_t sprite_priority, uint32_t x_zoom, uint8_t x_grow, uint32_t y_zoom,
                                     uint8_t y_grow) {
    const clip_rect c = clip.intersect(dest.clip).intersect(prio.clip);
    start_streams();
    if (c.empty() || width <= 0) return;
    const bool flip_x = flip & 1;
    const bool flip_y = flip & 2;
    const int32_t columns = 16 * width;
    const int32_t ry = zoomed_extent(y_zoom, y_grow, height);

    // Where each source column lands; the same for every line.
    zoom_column_.resize(size_t(columns));
    zoom_copies_.resize(size_t(columns));
    int32_t k = 0;
    for (int32_t j = 0; j < columns; ++j) {
        const bool b = x_zoom >> (j & 31) & 1;
        const uint8_t copies = b ? (x_grow ? 2 : 0) : 1;
        zoom_column_[j] = k;
        zoom_copies_[j] = copies;
        k += copies;
    }
    const int32_t rx = k - 1;

    auto in_rows = [&](int32_t row) { return row >= c.top && row <= c.bottom; };
    auto past_clip = [&](int32_t row) { return flip_y ? row < c.top : row > c.bottom; };
    auto draw_line = [&](int32_t row) {
        render_sprite_line_zoomed(width, x, rx, flip_x, target(dest, prio, c, row, colour, sprite_priority));
    };

    int32_t d = 0;
    for (int32_t i = 0; i < height; ++i) {
        const bool b = y_zoom >> (i & 31) & 1;
        if (b && y_grow) {
            // The line is drawn twice from the same stream position.
            const uint32_t saved_colour = colour_cursor;
            const uint8_t saved_bit = colour_bit;
            const uint32_t saved_mask = mask_cursor;
            const int32_t row = flip_y ? y + ry - d : y + d;
            if (in_rows(row)) draw_line(row);
            colour_cursor = saved_colour;
            colour_bit = saved_bit;
            mask_cursor = saved_mask;
            const int32_t row2 = flip_y ? y + ry - d - 1 : y + d + 1;
            if (in_rows(row2)) {
                draw_line(row2);
            } else {
                skip_line(width);
                if (past_clip(row2)) return;
            }
            d += 2;
        } else if (b) {
            skip_line(width);
        } else {
            const int32_t row = flip_y ? y + ry - d : y + d;
            if (in_rows(row)) {
                draw_line(row);
            } else {
                skip_line(width);
                if (past_clip(row)) return;
            }
            d += 1;
        }
    }
}

void pgm_video::render_sprites(pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio) {
    // Entry 0 is drawn last, so it ends up behind every other sprite.
    for (int32_t i = sprite_count - 1; i >= 0; --i) {
        const sprite_entry& e = sprites[i];
        mask_cursor = e.mask_address;
        if (e.x_zoom || e.y_zoom)
            render_sprite_zoomed(e.width, e.height, e.x, e.y, e.colour, e.flip, dest, clip, prio, e.priority,
                                 e.x_zoom, e.x_grow, e.y_zoom, e.y_grow);
        else
            render_sprite(e.width, e.height, e.x, e.y, e.colour, e.flip, dest, clip, prio, e.priority);
    }
}
