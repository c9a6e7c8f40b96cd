// IGS023 sprites: the list in main RAM, the mask and colour ROM streams, and
// plain and zoomed drawing against the priority bitmap.
#include <algorithm>
#include <climits>
#include <cstring>

#include "video/pgm_video.h"

namespace {

// Sprite list words (five per entry, ten bytes apart).
constexpr int32_t SPRITE_WORDS = 5;

// Set bits of a 32-bit value, without relying on a population-count instruction.
inline uint32_t bit_count(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// Source lines (or columns) 0..count-1 whose mask bit (index mod 32) is set.
uint32_t masked_count(uint32_t mask, int32_t count) {
    if (count <= 0) return 0;
    uint32_t n = bit_count(mask) * uint32_t(count / 32);
    const int32_t rest = count % 32;
    if (rest) n += bit_count(mask & ((1u << rest) - 1));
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
    for (int32_t m = 0; m < width; ++m) pens += bit_count(~uint32_t(mask_word(mask_cursor++)) & 0xFFFF);
    // Three pens to a colour word.
    const uint32_t slot = uint32_t(std::min<uint8_t>(colour_bit, 10) / 5) + pens;
    colour_cursor += slot / 3;
    colour_bit = uint8_t((slot % 3) * 5);
}

int32_t pgm_video::map_columns(int32_t width, uint32_t x_zoom, uint8_t x_grow, bool flip_x) {
    const int32_t columns = 16 * width;
    int32_t drawn = 0;
    for (int32_t j = 0; j < columns; ++j) drawn += (x_zoom >> (j & 31) & 1) ? (x_grow ? 2 : 0) : 1;
    column_first_.resize(size_t(columns));
    column_second_.resize(size_t(columns));
    const uint16_t spare = uint16_t(drawn);
    int32_t k = 0;
    for (int32_t j = 0; j < columns; ++j) {
        const int copies = (x_zoom >> (j & 31) & 1) ? (x_grow ? 2 : 0) : 1;
        uint16_t first = spare, second = spare;
        if (copies) {
            const int32_t k2 = k + copies - 1;
            first = uint16_t(flip_x ? drawn - 1 - k : k);
            second = uint16_t(flip_x ? drawn - 1 - k2 : k2);
        }
        column_first_[j] = first;
        column_second_[j] = second;
        k += copies;
    }
    if (line_pens_.size() < size_t(drawn) + 1) line_pens_.resize(size_t(drawn) + 1);
    drawn_last_ = drawn - 1;
    if (drawn == columns)  // no column dropped, so none doubled either
        column_mode_ = flip_x ? COLUMNS_REVERSED : COLUMNS_IN_ORDER;
    else
        column_mode_ = x_grow ? COLUMNS_DOUBLED : COLUMNS_MAPPED;
    return drawn;
}

template <int Mode>
void pgm_video::scatter_line(const uint16_t* masks, int32_t width, const uint8_t* pen, pgm_video& v) {
    uint8_t* out = v.line_pens_.data();
    const uint16_t* first = v.column_first_.data();
    const uint16_t* second = v.column_second_.data();
    const int32_t last = v.drawn_last_;
    auto put = [&](int32_t j, uint8_t value) {
        if (Mode == COLUMNS_IN_ORDER) out[j] = value;
        if (Mode == COLUMNS_REVERSED) out[last - j] = value;
        if (Mode == COLUMNS_MAPPED || Mode == COLUMNS_DOUBLED) out[first[j]] = value;
        if (Mode == COLUMNS_DOUBLED) out[second[j]] = value;
    };
    for (int32_t m = 0; m < width; ++m) {
        const uint32_t mw = masks[m];
        const int32_t j0 = 16 * m;
        if (mw == 0) {
            for (int b = 0; b < 16; ++b) put(j0 + b, pen[b]);
            pen += 16;
        } else if (mw == 0xFFFF) {
            for (int b = 0; b < 16; ++b) put(j0 + b, NO_PEN);
        } else {
            for (int b = 0; b < 16; ++b) {
                const uint32_t transparent = mw >> b & 1;
                put(j0 + b, uint8_t(*pen | uint8_t(0u - transparent)));  // pens are below 32
                pen += transparent ^ 1;
            }
        }
    }
}

void pgm_video::decode_line(int32_t width) {
    uint16_t masks[64];
    uint32_t needed = 0;
    for (int32_t m = 0; m < width; ++m) {
        masks[m] = mask_word(mask_cursor++);
        needed += bit_count(~uint32_t(masks[m]) & 0xFFFF);
    }
    // Three pens to a colour word; unpack whole words, starting at the pen the
    // stream is at.
    const uint32_t skip = std::min<uint8_t>(colour_bit, 10) / 5;
    const uint32_t total = skip + needed;
    const uint32_t words = (total + 2) / 3;
    // One spare pen: the last transparent columns read it without using it.
    if (stream_pens_.size() < size_t(words) * 3 + 1) stream_pens_.resize(size_t(words) * 3 + 1);
    uint8_t* sp = stream_pens_.data();
    const uint32_t wrap = colour_span - 1;
    const uint32_t start = colour_cursor & wrap;
    // The words can be read straight when they neither wrap at the span nor
    // run past the end of the ROM.
    const bool direct = words > 0 && words - 1 <= wrap && start <= wrap - (words - 1) &&
                        uint64_t(start) + words <= colour_words;
    const uint16_t* rom = sprite_colour_rom + (direct ? start : 0);
    for (uint32_t w = 0; w < words; ++w) {
        const uint16_t c = direct ? rom[w] : colour_word(colour_cursor + w);
        sp[3 * w] = uint8_t(c & 31);
        sp[3 * w + 1] = uint8_t((c >> 5) & 31);
        sp[3 * w + 2] = uint8_t((c >> 10) & 31);
    }
    colour_cursor += total / 3;
    colour_bit = uint8_t((total % 3) * 5);

    // Every source column lands in its drawn columns, transparent ones as NO_PEN.
    const uint8_t* pen = sp + skip;
    switch (column_mode_) {
    case COLUMNS_IN_ORDER: scatter_line<COLUMNS_IN_ORDER>(masks, width, pen, *this); break;
    case COLUMNS_REVERSED: scatter_line<COLUMNS_REVERSED>(masks, width, pen, *this); break;
    case COLUMNS_MAPPED: scatter_line<COLUMNS_MAPPED>(masks, width, pen, *this); break;
    default: scatter_line<COLUMNS_DOUBLED>(masks, width, pen, *this); break;
    }
}

namespace {

// Blends one line of sprite pens (0xFF: transparent) into the frame. A sprite
// pixel is hidden by any sprite pixel drawn before it (priority bit 0) and, for
// a sprite behind the background, by opaque background (bit 1); it hides the
// pixel from the sprites drawn after it in either case. Written without
// branches so that the compiler can keep it in vector registers.
void blend_span(uint16_t* __restrict dst, uint8_t* __restrict pr, const uint8_t* __restrict pens, int32_t n,
                uint8_t blocked, uint16_t colour) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t pen = pens[i];
        const uint8_t pv = pr[i];
        const uint8_t opaque = uint8_t(pen != 0xFF);
        const uint16_t show = uint16_t(-uint16_t(opaque & ((pv & blocked) == 0)));
        dst[i] = uint16_t((uint16_t(colour + pen) & show) | (dst[i] & ~show));
        pr[i] = uint8_t(pv | opaque);
    }
}

}  // namespace

void pgm_video::output_line(const sprite_target& t, int32_t row) {
    const int32_t lo = std::max(t.x, t.clip.left);
    const int32_t hi = std::min(t.x + t.last, t.clip.right);
    if (lo > hi) return;
    blend_span(t.dest->row(row) + lo, t.prio->row(row) + lo, line_pens_.data() + (lo - t.x), hi - lo + 1, t.blocked,
               t.colour);
}

void pgm_video::render_sprite_line(int32_t width, const sprite_target& t, int32_t row) {
    decode_line(width);
    output_line(t, row);
}

void pgm_video::render_sprite_line_zoomed(int32_t width, const sprite_target& t, int32_t row, int32_t second_row) {
    // A doubled line comes from the same stream position twice, so it is
    // decoded once.
    decode_line(width);
    if (row >= t.clip.top && row <= t.clip.bottom) output_line(t, row);
    if (second_row >= t.clip.top && second_row <= t.clip.bottom) output_line(t, second_row);
}

void pgm_video::render_sprite(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour, uint8_t flip,
                              pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio, uint8_t sprite_priority) {
    const clip_rect c = clip.intersect(dest.clip).intersect(prio.clip);
    start_streams();
    // Lines of no mask words change nothing; sizes the list cannot hold are
    // not drawn.
    if (width <= 0 || width > 63 || height > 511) return;
    const int32_t drawn = map_columns(width, 0, 0, flip & 1);
    const sprite_target t{&dest, &prio, c, uint8_t(sprite_priority ? 3 : 1), uint16_t(colour * 32), x, drawn - 1};
    const bool flip_y = flip & 2;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t row = flip_y ? y + height - 1 - r : y + r;
        if (row >= c.top && row <= c.bottom) {
            render_sprite_line(width, t, row);
        } else {
            skip_line(width);
            if (flip_y ? row < c.top : row > c.bottom) return;  // the rest lies outside too
        }
    }
}

void pgm_video::render_sprite_zoomed(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour,
                                     uint8_t flip, pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio,
                                     uint8_t sprite_priority, uint32_t x_zoom, uint8_t x_grow, uint32_t y_zoom,
                                     uint8_t y_grow) {
    const clip_rect c = clip.intersect(dest.clip).intersect(prio.clip);
    start_streams();
    if (width <= 0 || width > 63 || height > 511) return;
    const bool flip_y = flip & 2;
    const int32_t ry = zoomed_extent(y_zoom, y_grow, height);

    const int32_t drawn = map_columns(width, x_zoom, x_grow, flip & 1);
    const sprite_target t{&dest, &prio, c, uint8_t(sprite_priority ? 3 : 1), uint16_t(colour * 32), x, drawn - 1};

    auto in_rows = [&](int32_t row) { return row >= c.top && row <= c.bottom; };
    auto past_clip = [&](int32_t row) { return flip_y ? row < c.top : row > c.bottom; };
    constexpr int32_t NO_ROW = INT32_MIN;

    int32_t d = 0;  // drawn rows so far
    for (int32_t i = 0; i < height; ++i) {
        const bool b = y_zoom >> (i & 31) & 1;
        if (b && y_grow) {
            const int32_t row = flip_y ? y + ry - d : y + d;
            const int32_t row2 = flip_y ? y + ry - d - 1 : y + d + 1;
            if (in_rows(row) || in_rows(row2)) {
                render_sprite_line_zoomed(width, t, row, row2);
            } else {
                skip_line(width);
            }
            if (!in_rows(row2) && past_clip(row2)) return;
            d += 2;
        } else if (b) {
            skip_line(width);
        } else {
            const int32_t row = flip_y ? y + ry - d : y + d;
            if (in_rows(row)) {
                render_sprite_line_zoomed(width, t, row, NO_ROW);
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
