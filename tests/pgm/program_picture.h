// The picture the board test program draws (tests/pgm/programs/board_test.s)
// from a synthetic set (tools/make_test_romset), modelled independently of
// the video chip: text tile t is solid pen t AND 15, background tile n
// solid pen n AND 31 (Corvane's program picks its tiles to match); sprite
// mask word 2 + k covers line k of a 16-pixel sprite at mask address 0 and
// is 0xF00F (four transparent pixels at each edge) when 2 + k is 3 modulo 4,
// else 0; the colour stream from word 0 gives pen p AND 31 as its p-th pen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace program_picture {

constexpr int WIDTH = 448, HEIGHT = 224;
constexpr int SPRITE_X = 200, SPRITE_Y = 150;

// 0x00RRGGBB of an xRGB555 word: each channel's five bits widened to eight.
inline uint32_t colour(uint16_t w) {
    auto c = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return c(w >> 10 & 31) << 16 | c(w >> 5 & 31) << 8 | c(w & 31);
}

// Empty when pixel(x, y) (0x00RRGGBB) gives the picture; otherwise where
// and how it first differs.
template <typename Pixel>
std::string mismatch(Pixel pixel) {
    const uint32_t grey = colour(0x4210), red = colour(0x7C00), green = colour(0x03E0);
    struct area {
        const char* what;
        int x0, y0, x1, y1;  // inclusive
        uint32_t rgb;
    };
    const area areas[] = {
        {"background tile, left of the text", 64, 32, 79, 63, red},
        {"background tile, below the text", 80, 48, 95, 63, red},
        {"text tile over the background", 80, 40, 87, 47, green},
        {"backdrop left of the tile", 0, 32, 63, 63, grey},
        {"backdrop right of the sprite", 216, 150, 447, 165, grey},
        {"backdrop below the sprite", 200, 166, 215, 223, grey},
        {"backdrop top rows", 0, 0, 447, 31, grey},
    };
    auto differs = [&](const char* what, int x, int y, uint32_t want) {
        const uint32_t got = pixel(x, y);
        if (got == want) return std::string();
        char text[160];
        snprintf(text, sizeof text, "%s at (%d, %d): %06X, expected %06X", what, x, y, unsigned(got), unsigned(want));
        return std::string(text);
    };
    for (const area& a : areas)
        for (int y = a.y0; y <= a.y1; y++)
            for (int x = a.x0; x <= a.x1; x++)
                if (std::string d = differs(a.what, x, y, a.rgb); !d.empty()) return d;

    // The sprite, line by line: transparent where its mask word has a bit
    // set, else the next pen of the colour stream in colour 3, whose 32
    // entries the program filled with a ramp.
    int pens_taken = 0;
    for (int k = 0; k < 16; k++) {
        const uint16_t mask = (2 + k) % 4 == 3 ? 0xF00F : 0;
        for (int b = 0; b < 16; b++) {
            const int p = pens_taken & 31;
            const bool clear = mask >> b & 1;
            const uint32_t want = clear ? grey : colour(uint16_t((p << 10) + ((31 - p) << 5) + 15));
            if (!clear) pens_taken++;
            if (std::string d = differs("sprite", SPRITE_X + b, SPRITE_Y + k, want); !d.empty()) return d;
        }
    }
    return std::string();
}

}  // namespace program_picture
