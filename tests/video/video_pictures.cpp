// Writes a few pictures rendered by the IGS023 chip as PNG files, for a person
// to look at: both layers with a scroll per line, sprites in every flip and
// zoom, and sprite priority against the background. The tests compare pens;
// these pictures are only for the eye.
//
// Usage: video_pictures [folder]   (default: the current folder)
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/png.h"
#include "tests/video/video_reference.h"

namespace {

using vref::board;

// 5x7 letters for the labels, drawn on the text layer.
struct glyph {
    char c;
    const char* rows[7];
};
const glyph letters[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
};
constexpr int LETTERS = int(sizeof letters / sizeof letters[0]);

// Tile ROM layout: text tiles 0 (blank) and 1.. (letters) at the start; the
// background tiles from tile 8 on, clear of them.
constexpr uint32_t BG_STRIPES = 8, BG_RINGS = 9, BG_SOLID = 10, BG_CLEAR = 11;

// Stores a 4-bit pen into text tile `tile` at byte 32*tile + 4y + x/2, with odd x in the high
// nibble and even x in the low one, the layout vref::text_pen reads back. The other nibble is
// kept, so pen must be below 16.
void text_pen(board& b, uint32_t tile, int x, int y, unsigned pen) {
    uint8_t& byte = b.tiles[tile * 32 + uint32_t(y) * 4 + uint32_t(x) / 2];
    byte = (x & 1) ? uint8_t((byte & 0x0F) | pen << 4) : uint8_t((byte & 0xF0) | pen);
}

// Stores a 5-bit pen least significant bit first, one bit at a time, starting at bit 5120*tile +
// 160y + 5x. For example, tile 8 at x 1, y 0 starts at bit 40965, which is byte 5120 bit 5. Its
// five bits run through bits 5 to 7 of that byte and then bits 0 and 1 of byte 5121.
void bg_pen(board& b, uint32_t tile, int x, int y, unsigned pen) {
    const uint64_t start = uint64_t(tile) * 5120 + uint64_t(y) * 160 + uint64_t(x) * 5;
    for (int i = 0; i < 5; ++i) {
        const uint64_t bit = start + i;
        uint8_t& byte = b.tiles[bit / 8];
        byte = uint8_t((byte & ~(1u << (bit % 8))) | ((pen >> i & 1) << (bit % 8)));
    }
}

// Clamps each channel to 0..1 and rounds it to 0..31, so 0.5 gives lround(15.5) = 16. Red goes in
// bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
uint16_t rgb555(double r, double g, double bl) {
    auto c = [](double v) { return uint16_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 31)); };
    return uint16_t(c(r) << 10 | c(g) << 5 | c(bl));
}

// The three channels are cosines a third of a turn apart, with 6.2832 standing in for a full turn.
// At h 0 this gives red 1 and green and blue 0.25, all scaled by light.
uint16_t hue(double h, double light) {
    const double r = 0.5 + 0.5 * std::cos(6.2832 * h), g = 0.5 + 0.5 * std::cos(6.2832 * (h - 1.0 / 3)),
                 bl = 0.5 + 0.5 * std::cos(6.2832 * (h - 2.0 / 3));
    return rgb555(r * light, g * light, bl * light);
}

void setup_art(board& b) {
    // All ones makes every untouched text pen 15 and every background pen 31, the values the model
    // treats as transparent. So text tile 0, the letter gaps and BG_CLEAR, which is never drawn,
    // show nothing.
    std::fill(b.tiles.begin(), b.tiles.end(), 0xFF);
    // Letter n goes to text tile n + 1, shifted one column right, in pen 1, which leaves a blank
    // column on its left.
    for (int n = 0; n < LETTERS; ++n)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (letters[n].rows[y][x] == '#') text_pen(b, uint32_t(n + 1), x + 1, y, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Diagonal bands: where (x+y) % 16 < 8 the pen climbs from 4 to 19 along the diagonal,
            // and elsewhere it is pen 2.
            bg_pen(b, BG_STRIPES, x, y, unsigned((x + y) % 16 < 8 ? 4 + (x + y) / 4 : 2));
            const double d = std::hypot(x - 15.5, y - 15.5);
            // Inside radius 6 the pen is 31, so the ring centres are see-through. Outside, the pen
            // alternates between 20 and 26 every 3 pixels of distance.
            bg_pen(b, BG_RINGS, x, y, d < 6 ? 31 : unsigned(int(d) % 6 < 3 ? 20 : 26));
            // Eight horizontal bands, four lines each, in pens 8 to 15.
            bg_pen(b, BG_SOLID, x, y, unsigned(8 + (y / 4)));
        }
    // Palette: sprites by colour code and pen, background blues and greens,
    // text in white and yellow.
    for (int c = 0; c < 32; ++c)
        for (int p = 0; p < 32; ++p) b.pal[size_t(c) * 32 + p] = hue(c / 32.0, 0.35 + 0.65 * p / 31.0);
    // Background pens are 0x400 + colour*32 + pen, so these two runs are background colours 0 and
    // 1.
    for (int p = 0; p < 32; ++p) {
        b.pal[0x400 + size_t(p)] = rgb555(0.05, 0.1 + 0.3 * p / 31.0, 0.25 + 0.5 * p / 31.0);
        b.pal[0x420 + size_t(p)] = rgb555(0.1, 0.25 + 0.5 * p / 31.0, 0.1);
    }
    // Text pens are 0x800 + colour*16 + pen, so these are pen 1 in text colours 0 and 1.
    b.pal[0x801] = rgb555(1, 1, 1);
    b.pal[0x811] = rgb555(1, 0.9, 0.2);
    // 0x3FF is the pen the model starts every pixel with, so it colours whatever no layer covers.
    b.pal[0x3FF] = rgb555(0.08, 0.08, 0.1);
    // Zoom table: entry i drops (or doubles) 2i of every 32 lines, spread out.
    for (int i = 0; i < 17; ++i) {
        uint32_t mask = 0;
        for (int k = 0; k < 32; ++k)
            if ((k + 1) * 2 * i / 32 > k * 2 * i / 32) mask |= 1u << k;
        // The high half goes at 0x1000 + 4i and the low half at 0x1002 + 4i, the pair
        // vref::ref_zoom joins.
        b.reg(0x1000 + 4 * uint32_t(i)) = uint16_t(mask >> 16);
        b.reg(0x1002 + 4 * uint32_t(i)) = uint16_t(mask);
    }
}

void clear_maps(board& b, uint32_t bg_tile) {
    // Every background map entry points at bg_tile with attribute 0, which means colour 0 and no
    // flip. Every text entry points at blank tile 0.
    for (uint32_t t = 0; t < 0x400; ++t) b.vram[2 * t] = uint16_t(bg_tile), b.vram[2 * t + 1] = 0;
    for (uint32_t t = 0; t < 0x800; ++t) b.vram[0x2000 + 2 * t] = 0, b.vram[0x2000 + 2 * t + 1] = 0;
}

void label(board& b, int column, int row, const char* s, int colour = 0) {
    for (; *s; ++s, ++column) {
        int n = 0;
        while (n < LETTERS && letters[n].c != *s) ++n;
        // The text map is 64 tiles wide, so each column is 8 pixels and each row 8 lines.
        const uint32_t t = uint32_t(row * 64 + column);
        b.vram[0x2000 + 2 * t] = uint16_t(n < LETTERS ? n + 1 : 0);
        b.vram[0x2000 + 2 * t + 1] = uint16_t(colour << 1);
    }
}

// A 32x32 sprite: a disc with a notch at the top left, shaded from the top
// left corner, so that flips show. Packed at mask word `mask_at`, pens from
// colour word `colour_at`.
void pack_sprite(board& b, uint32_t mask_at, uint32_t colour_at) {
    // The model reads these two words, low then high, shifts the value right by 2 and multiplies
    // by 3 to get its pen index. Storing colour_at << 2 therefore starts the pens at word
    // colour_at.
    const uint32_t start = colour_at << 2;
    b.sprmask[mask_at] = uint16_t(start);
    b.sprmask[mask_at + 1] = uint16_t(start >> 16);
    uint32_t pen_index = 0;
    for (int y = 0; y < 32; ++y)
        for (int half = 0; half < 2; ++half) {
            uint16_t m = 0;
            for (int bit = 0; bit < 16; ++bit) {
                const int x = half * 16 + bit;
                // The disc is radius 16 around the centre, minus a 13x9 notch at the top left.
                const bool opaque = std::hypot(x - 15.5, y - 15.5) < 16 && !(x < 13 && y < 9);
                if (!opaque) {
                    // A set mask bit is a transparent pixel and uses no pen.
                    m |= uint16_t(1u << bit);
                    continue;
                }
                const unsigned pen = unsigned((x + y) / 2) & 31;
                // Pens are packed three to a word, 5 bits each from bit 0. The OR relies on the
                // colour words starting at zero.
                uint16_t& w = b.sprcol[colour_at + pen_index / 3];
                w = uint16_t(w | pen << (5 * (pen_index % 3)));
                ++pen_index;
            }
            // The mask has two words per row because 32 pixels are two groups of 16, and it
            // follows the two start words.
            b.sprmask[mask_at + 2 + uint32_t(y) * 2 + uint32_t(half)] = m;
        }
}

// Bit 15 is grow and bits 11 to 14 are the zoom index. The model reads bit 10 of x, and bit 9 of
// y, as the sign.
uint16_t w0(int x, int zoom, bool grow) { return uint16_t((grow ? 0x8000 : 0) | zoom << 11 | (x & 0x7FF)); }
uint16_t w1(int y, int zoom, bool grow) { return uint16_t((grow ? 0x8000 : 0) | zoom << 11 | (y & 0x3FF)); }
// flip 1 sets bit 13, read as x flip, and flip 2 sets bit 14, read as y flip. The mask address's
// high bits in word 2 stay zero, so word 3 alone is the address.
uint16_t w2(int flip, int colour, bool behind) { return uint16_t(flip << 13 | colour << 8 | (behind ? 0x80 : 0)); }
constexpr uint16_t SPRITE_AT = 0x100;
// A width field of 2, times 16, gives 32 pixels, and the height is 32 lines. Being nonzero, this
// word does not end the list for vref::read_list.
constexpr uint16_t SIZE_32 = 2 << 9 | 32;

bool write_picture(board& b, const std::string& path) {
    b.start();
    b.video->end_of_frame();
    b.video->render_frame();
    std::vector<uint32_t> argb(size_t(vref::SW) * vref::SH);
    // The alpha in the top byte is dropped below, and each pixel is split into red, green and blue
    // bytes for the PNG.
    b.video->frame_rgb32(argb.data());
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[3 * i] = uint8_t(argb[i] >> 16);
        rgb[3 * i + 1] = uint8_t(argb[i] >> 8);
        rgb[3 * i + 2] = uint8_t(argb[i]);
    }
    if (!png_write_rgb(path.c_str(), rgb.data(), vref::SW, vref::SH)) {
        std::fprintf(stderr, "Could not write %s.\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

// Background stripes and rings with a wave of line scroll; text on top.
bool layers(const std::string& folder) {
    board b;
    setup_art(b);
    clear_maps(b, BG_STRIPES);
    for (uint32_t t = 0; t < 0x400; ++t)
        if ((t / 64 + t) % 3 == 0) b.vram[2 * t] = BG_RINGS, b.vram[2 * t + 1] = 1 << 1 | 0x40;
    // There is one scroll word per screen line, which the model adds to the x scroll. Its
    // amplitude is 24 pixels, and negative values wrap to 16 bits.
    for (int y = 0; y < 224; ++y) b.vram[0x3800 + y] = uint16_t(std::lround(24 * std::sin(y * 0.06)) & 0xFFFF);
    // The model reads this register as the background y scroll.
    b.reg(0x2000) = 8;
    label(b, 2, 2, "LAYERS");
    label(b, 2, 4, "ROW SCROLL", 1);
    label(b, 40, 25, "TEXT");
    return write_picture(b, folder + "/video_layers.png");
}

// Rows: plain, shrunk, grown; columns: no flip, flip x, flip y, both.
bool sprites(const std::string& folder) {
    board b;
    setup_art(b);
    clear_maps(b, BG_CLEAR);
    pack_sprite(b, SPRITE_AT, 0x40);
    const char* columns[] = {"NONE", "FLIP X", "FLIP Y", "BOTH"};
    const char* rows[] = {"PLAIN", "SHRINK", "GROW"};
    int i = 0;
    for (int r = 0; r < 3; ++r) {
        label(b, 1, 4 + r * 9, rows[r], 1);
        for (int c = 0; c < 4; ++c) {
            if (r == 0) label(b, 10 + c * 12, 1, columns[c]);
            const bool grow = r == 2;
            // Zoom index 8 selects the 16-bit table entry. Growing uses entry 16 - 8, the same
            // one, so shrunk rows come out 16 lines tall and grown rows 48.
            const int zoom = r == 0 ? 0 : 8;
            // Each of the 12 sprites gets its own colour code. The column number c is also the
            // flip value.
            b.set_sprite(i++, w0(88 + c * 96, zoom, grow), w1(24 + r * 72, zoom, grow), w2(c, 3 + 9 * r + c, false),
                         SPRITE_AT, SIZE_32);
        }
    }
    return write_picture(b, folder + "/video_sprites.png");
}

// Solid background bars; above, sprites in front overlapping in list order;
// below, sprites behind the background showing only between the bars.
bool priority(const std::string& folder) {
    board b;
    setup_art(b);
    clear_maps(b, BG_CLEAR);
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t col = 1; col < 64; col += 3) b.vram[2 * (row * 64 + col)] = BG_SOLID;
    pack_sprite(b, SPRITE_AT, 0x40);
    for (int i = 0; i < 8; ++i) {
        b.set_sprite(i, w0(40 + i * 40, 0, false), w1(40 + (i % 2) * 10, 0, false), w2(0, 4 * i, false), SPRITE_AT,
                     SIZE_32);
        // The behind bit hides these wherever the background is opaque. Between the bars the tiles
        // are BG_CLEAR, so the sprites show there.
        b.set_sprite(8 + i, w0(40 + i * 40, 0, false), w1(140, 0, false), w2(0, 4 * i + 2, true), SPRITE_AT, SIZE_32);
    }
    label(b, 1, 2, "FRONT");
    label(b, 1, 15, "BEHIND", 1);
    return write_picture(b, folder + "/video_priority.png");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    // An existing folder is accepted.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "Could not create the folder %s: %s.\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    // & instead of && makes sure each picture is attempted even after one fails.
    const bool ok = layers(folder) & sprites(folder) & priority(folder);
    return ok ? 0 : 1;
}
