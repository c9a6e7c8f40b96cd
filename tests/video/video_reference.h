// Test side of the video tests: a board-like set of memories around a
// pgm_video, and a straightforward per-pixel model of what the chip should
// show. The model decodes tiles and sprites straight from the ROM bytes and
// shares no code with the chip.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "video/pgm_video.h"

namespace vref {

constexpr int SW = 448;
constexpr int SH = 224;

// Pixel x, y of text tile n: byte 32n + 4y + x/2, even x in the low nibble.
inline unsigned text_pen(const std::vector<uint8_t>& rom, uint32_t n, int x, int y) {
    const size_t byte = size_t(n) * 32 + size_t(y) * 4 + size_t(x) / 2;
    if (byte >= rom.size()) return 0;
    return (x & 1) ? rom[byte] >> 4 : rom[byte] & 15;
}

// Pixel x, y of background tile n: the 5-bit field (least significant bit
// first) at bit 5120n + 160y + 5x.
inline unsigned bg_pen(const std::vector<uint8_t>& rom, uint32_t n, int x, int y) {
    const uint64_t start = uint64_t(n) * 5120 + uint64_t(y) * 160 + uint64_t(x) * 5;
    unsigned v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint64_t bit = start + i;
        if (bit / 8 < rom.size() && (rom[bit / 8] >> (bit % 8) & 1)) v |= 1u << i;
    }
    return v;
}

inline int wrap(int64_t v, int64_t size) { return int(((v % size) + size) % size); }

// The board's memories, in host-order words, and the chip started over them.
struct board {
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> sprcol;
    std::vector<uint16_t> sprmask;
    std::vector<uint16_t> main_ram = std::vector<uint16_t>(0x10000, 0);
    std::vector<uint16_t> vram = std::vector<uint16_t>(0x4000, 0);
    std::vector<uint16_t> regs = std::vector<uint16_t>(0x8000, 0);
    std::vector<uint16_t> pal = std::vector<uint16_t>(0x900, 0);
    uint32_t colour_span = 0x800000;
    uint32_t mask_span = 0x400000;
    std::unique_ptr<pgm_video> video = std::make_unique<pgm_video>();

    board(size_t tile_bytes = 0x20000, size_t colour_words = 0x2000, size_t mask_words = 0x2000)
        : tiles(tile_bytes), sprcol(colour_words), sprmask(mask_words) {}

    void start() {
        video->start(tiles.data(), uint32_t(tiles.size()), sprcol.data(), colour_span, uint32_t(sprcol.size()),
                     sprmask.data(), mask_span, uint32_t(sprmask.size()), main_ram.data(), vram.data(), regs.data(),
                     pal.data());
    }
    uint16_t& reg(uint32_t byte) { return regs[byte / 2]; }
    // Points every tile of both layers at a transparent tile (the last one of
    // each set, filled with ones).
    void clear_layers() {
        const uint32_t bg_last = uint32_t(tiles.size() / 640) - 1, text_last = uint32_t(tiles.size() / 32) - 1;
        std::fill(tiles.begin() + bg_last * 640, tiles.begin() + bg_last * 640 + 640, 0xFF);
        std::fill(tiles.begin() + text_last * 32, tiles.begin() + text_last * 32 + 32, 0xFF);
        for (uint32_t t = 0; t < 0x400; ++t) vram[2 * t] = uint16_t(bg_last), vram[2 * t + 1] = 0;
        for (uint32_t t = 0; t < 0x800; ++t) vram[0x2000 + 2 * t] = uint16_t(text_last), vram[0x2000 + 2 * t + 1] = 0;
    }
    // Writes as the board does: the word, then the tile marked for redrawing.
    void write_bg_word(uint32_t word, uint16_t v) {
        vram[word & 0x7FF] = v;
        video->bg_layer.dirty_tile((word & 0x7FF) >> 1);
    }
    void write_text_word(uint32_t word, uint16_t v) {
        vram[0x2000 + (word & 0xFFF)] = v;
        video->text_layer.dirty_tile((word & 0xFFF) >> 1);
    }
    void set_sprite(int i, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) {
        uint16_t* w = &main_ram[size_t(i) * 5];
        w[0] = w0, w[1] = w1, w[2] = w2, w[3] = w3, w[4] = w4;
    }
};

struct picture {
    std::vector<uint16_t> pen = std::vector<uint16_t>(SW * SH, 0x3FF);
    std::vector<uint8_t> prio = std::vector<uint8_t>(SW * SH, 0);
    uint16_t& at(int x, int y) { return pen[size_t(y) * SW + x]; }
};

inline uint32_t text_tiles(const board& b) { return uint32_t(b.tiles.size() / 32); }
inline uint32_t bg_tiles(const board& b) { return uint32_t(b.tiles.size() / 640); }

// Background pixel at screen (x, y); false where it is transparent (pen 31).
inline bool bg_pixel(const board& b, int x, int y, uint16_t& pen) {
    const uint16_t sy = b.regs[0x2000 / 2];
    const int64_t sx = int64_t(b.regs[0x3000 / 2]) + b.vram[0x3800 + y];
    const int row = wrap(int64_t(y) + sy, 512);
    const int col = wrap(int64_t(x) + sx, 2048);
    const int tile = (row / 32) * 64 + col / 32;
    const uint16_t w0 = b.vram[2 * tile], w1 = b.vram[2 * tile + 1];
    if (bg_tiles(b) == 0) return false;
    int tx = col % 32, ty = row % 32;
    if (w1 & 0x40) tx = 31 - tx;
    if (w1 & 0x80) ty = 31 - ty;
    const unsigned p = bg_pen(b.tiles, w0 % bg_tiles(b), tx, ty);
    if (p == 31) return false;
    pen = uint16_t(0x400 + ((w1 >> 1) & 31) * 32 + p);
    return true;
}

inline bool text_pixel(const board& b, int x, int y, uint16_t& pen) {
    const int row = wrap(int64_t(y) + b.regs[0x5000 / 2], 256);
    const int col = wrap(int64_t(x) + b.regs[0x6000 / 2], 512);
    const int tile = (row / 8) * 64 + col / 8;
    const uint16_t w0 = b.vram[0x2000 + 2 * tile], w1 = b.vram[0x2000 + 2 * tile + 1];
    if (text_tiles(b) == 0) return false;
    int tx = col % 8, ty = row % 8;
    if (w1 & 0x40) tx = 7 - tx;
    if (w1 & 0x80) ty = 7 - ty;
    const unsigned p = text_pen(b.tiles, w0 % text_tiles(b), tx, ty);
    if (p == 15) return false;
    pen = uint16_t(0x800 + ((w1 >> 1) & 31) * 16 + p);
    return true;
}

// One sprite as the list describes it.
struct sprite {
    int x, y;
    bool xgrow, ygrow;
    uint32_t xmask, ymask;
    int colour;
    uint32_t mask_address;
    int width, height;
    bool flipx, flipy;
    bool behind;
};

inline uint32_t ref_zoom(const board& b, int z, bool grow) {
    const int i = grow ? 16 - z : z;
    if (i == 15) return 1;
    return uint32_t(b.regs[(0x1000 + 4 * i) / 2]) << 16 | b.regs[(0x1002 + 4 * i) / 2];
}

inline std::vector<sprite> read_list(const board& b) {
    std::vector<sprite> out;
    for (int i = 0; i < 256; ++i) {
        const uint16_t* w = &b.main_ram[size_t(i) * 5];
        if (w[4] == 0) break;
        sprite s;
        s.x = (w[0] & 0x400) ? int(w[0] & 0x3FF) - 1024 : int(w[0] & 0x3FF);
        s.y = (w[1] & 0x200) ? int(w[1] & 0x1FF) - 512 : int(w[1] & 0x1FF);
        s.xgrow = w[0] >> 15;
        s.ygrow = w[1] >> 15;
        s.xmask = ref_zoom(b, (w[0] >> 11) & 15, s.xgrow);
        s.ymask = ref_zoom(b, (w[1] >> 11) & 15, s.ygrow);
        s.flipx = w[2] & 0x2000;
        s.flipy = w[2] & 0x4000;
        s.colour = (w[2] >> 8) & 31;
        s.behind = w[2] & 0x80;
        s.mask_address = uint32_t(w[2] & 0x7F) << 16 | w[3];
        s.width = (w[4] >> 9) & 63;
        s.height = w[4] & 0x1FF;
        out.push_back(s);
    }
    return out;
}

// Output offsets of each source index along one axis: how many copies it
// gets and where the first lands (before flipping).
inline void axis_map(uint32_t mask, bool grow, int count, std::vector<int>& first, std::vector<int>& copies,
                     int& extent) {
    first.assign(size_t(count), 0);
    copies.assign(size_t(count), 0);
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        const bool bit = mask >> (i % 32) & 1;
        copies[i] = bit ? (grow ? 2 : 0) : 1;
        first[i] = pos;
        pos += copies[i];
    }
    extent = pos;
}

// Draws the sprites front to back: the last entry of the list first; a pixel
// already taken by a sprite stays, and a sprite behind the background does not
// show over pixels whose priority has bit 1.
inline void draw_sprites(const board& b, const std::vector<sprite>& list, picture& pic, int left, int right, int top,
                         int bottom) {
    std::vector<uint8_t> taken(SW * SH, 0);
    for (int n = int(list.size()) - 1; n >= 0; --n) {
        const sprite& s = list[n];
        // Decode the sprite into a source image.
        const int w = s.width * 16, h = s.height;
        std::vector<int> src(size_t(w) * h, -1);
        uint32_t cursor = s.mask_address;
        auto mword = [&](uint32_t a) -> uint16_t {
            a &= b.mask_span - 1;
            return a < b.sprmask.size() ? b.sprmask[a] : 0;
        };
        uint64_t pen_index = uint64_t((uint32_t(mword(cursor + 1)) << 16 | mword(cursor)) >> 2) * 3;
        cursor += 2;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint16_t m = mword(cursor + uint32_t(r * s.width + c / 16));
                if (m >> (c % 16) & 1) continue;
                uint32_t a = uint32_t(pen_index / 3) & (b.colour_span - 1);
                const uint16_t cw = a < b.sprcol.size() ? b.sprcol[a] : 0;
                src[size_t(r) * w + c] = (cw >> ((pen_index % 3) * 5)) & 31;
                ++pen_index;
            }
        const bool zoomed = s.xmask || s.ymask;
        std::vector<int> xf, xc, yf, yc;
        int xe, ye;
        axis_map(zoomed ? s.xmask : 0, s.xgrow, w, xf, xc, xe);
        axis_map(zoomed ? s.ymask : 0, s.ygrow, h, yf, yc, ye);
        for (int r = 0; r < h; ++r)
            for (int rc = 0; rc < yc[r]; ++rc) {
                const int oy = s.flipy ? s.y + ye - 1 - (yf[r] + rc) : s.y + yf[r] + rc;
                if (oy < top || oy > bottom) continue;
                for (int c = 0; c < w; ++c) {
                    const int p = src[size_t(r) * w + c];
                    if (p < 0) continue;
                    for (int cc = 0; cc < xc[c]; ++cc) {
                        const int ox = s.flipx ? s.x + xe - 1 - (xf[c] + cc) : s.x + xf[c] + cc;
                        if (ox < left || ox > right) continue;
                        const size_t at = size_t(oy) * SW + ox;
                        if (!taken[at] && !(s.behind && (pic.prio[at] & 2))) pic.pen[at] = uint16_t(s.colour * 32 + p);
                        taken[at] = 1;
                        pic.prio[at] |= 1;
                    }
                }
            }
    }
}

// The whole frame: backdrop, background, the sprites of `list`, text.
inline picture render(const board& b, const std::vector<sprite>& list) {
    picture pic;
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            uint16_t p;
            if (bg_pixel(b, x, y, p)) {
                pic.at(x, y) = p;
                pic.prio[size_t(y) * SW + x] = 2;
            }
        }
    draw_sprites(b, list, pic, 0, SW - 1, 0, SH - 1);
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            uint16_t p;
            if (text_pixel(b, x, y, p)) pic.at(x, y) = p;
        }
    return pic;
}

// Index and values of the first pixel where the chip's frame differs, or -1.
inline long first_difference(const pgm_video& v, const picture& want, uint16_t* got_pen = nullptr,
                             uint16_t* want_pen = nullptr) {
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x)
            if (v.frame.at(x, y) != want.pen[size_t(y) * SW + x]) {
                if (got_pen) *got_pen = v.frame.at(x, y);
                if (want_pen) *want_pen = want.pen[size_t(y) * SW + x];
                return long(y) * SW + x;
            }
    return -1;
}

// Tile ROM with whole transparent tiles, sparse tiles and busy tiles, so that
// every kind of tile column turns up.
inline void fill_tiles(board& b, std::mt19937& rng) {
    for (size_t t = 0; t < b.tiles.size(); t += 32) {
        const int style = int(rng() % 4);
        for (size_t i = t; i < t + 32 && i < b.tiles.size(); ++i)
            b.tiles[i] = style == 0 ? 0xFF : style == 1 ? uint8_t(rng() | rng() | 0x10) : uint8_t(rng());
    }
}

}  // namespace vref
