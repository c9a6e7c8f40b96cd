// Font tests: UTF-8 decoding, the glyph table and text measuring.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/fe_draw.h"

static uint32_t decode_one(const char* s, int* consumed) {
    const char* p = s;
    uint32_t cp = utf8_next(&p);
    *consumed = int(p - s);
    return cp;
}

TEST(Font, Utf8DecodingFollowsTheLeadByte) {
    struct {
        const char* bytes;
        uint32_t cp;
        int consumed;
    } cases[] = {
        {"A", 'A', 1},           {"\xC3\xA9", 0xE9, 2},   {"\xC1\x81", 'A', 2},  // over-long form
        {"\xE2\x80\x94", 0x2014, 3}, {"\x80x", 0xFFFD, 1}, {"\xC3", 0xFFFD, 1},  // lone lead at the end
        {"\xE2\x41", 0xFFFD, 1},  // faulty continuation is read again as a lead
    };
    for (auto& c : cases) {
        int n = 0;
        EXPECT_EQ(decode_one(c.bytes, &n), c.cp) << c.bytes;
        EXPECT_EQ(n, c.consumed) << c.bytes;
    }
    // Code points outside the table draw the question mark.
    EXPECT_EQ(font_glyph_for(0x2014), font_glyph_for('?'));
    EXPECT_EQ(font_glyph_for(0xE9), font_glyph_for(233));
    EXPECT_NE(font_glyph_for(0xE9), font_glyph_for('?'));
}

TEST(Font, GlyphTableFitsTheAtlasAndMeasuresText) {
    for (uint32_t cp = 32; cp <= 255; ++cp) {
        if (cp > 126 && cp < 160) continue;
        const font_glyph* g = font_glyph_for(cp);
        EXPECT_EQ(g->h, 58) << cp;
        EXPECT_EQ(g->y % 58, 0) << cp;
        EXPECT_GE(g->x, 0) << cp;
        EXPECT_LE(g->x + g->w, FONT_ATLAS_W) << cp;
        EXPECT_LE(g->y + g->h, FONT_ATLAS_H) << cp;
        EXPECT_GT(g->advance, 0.f) << cp;
        EXPECT_GE(g->w - g->advance, 3.0f) << cp;
        EXPECT_LE(g->x_offset, -2) << cp;
    }
    double sum = font_glyph_for('A')->advance + font_glyph_for(' ')->advance + font_glyph_for('B')->advance;
    EXPECT_EQ(text_width("A B", 44), int(sum + 0.5));
    EXPECT_EQ(text_width("A B", 22), int(sum * 0.5 + 0.5));
    EXPECT_EQ(text_width("\xC3", 44), int(font_glyph_for('?')->advance + 0.5));
    // The ellipsis that marks a name cut in its middle is not in the font:
    // it takes three full stops, never the '?' of a character it lacks.
    EXPECT_EQ(text_width("a\xE2\x80\xA6" "b", 44), text_width("a...b", 44));
    EXPECT_NE(text_width("a\xE2\x80\xA6" "b", 44), text_width("a?b", 44));
    int top[2], bottom[2];
    ASSERT_TRUE(text_ink("\xE2\x80\xA6", 44, &top[0], &bottom[0]) && text_ink("...", 44, &top[1], &bottom[1]));
    EXPECT_EQ(top[0], top[1]);
    EXPECT_EQ(bottom[0], bottom[1]);
    EXPECT_EQ(text_line_height(44), 58);
    EXPECT_EQ(text_line_height(22), 29);
    EXPECT_EQ(text_width(nullptr, 44), 0);
}

// The ellipsis, which the font lacks, is drawn as "..." is: three full
// stops one after another, so that a drawn "a…b" reaches as far as
// text_width measures it, and looks like "a...b" to the pixel. Drawn with
// SDL's software renderer into a picture in memory.
TEST(Font, TheEllipsisIsDrawnAsThreeFullStopsInARow) {
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 160, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(picture);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    ASSERT_EQ(font_init(r), 1);
    // The columns of the picture that hold ink, drawn at x = 8.
    auto inked = [&](const char* text) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        draw_text(r, text, 8, 0, 44, 0xFFFFFFFF, 0);
        SDL_RenderFlush(r);
        std::vector<int> columns;
        for (int x = 0; x < picture->w; ++x)
            for (int y = 0; y < picture->h; ++y)
                if (static_cast<const uint32_t*>(picture->pixels)[y * picture->pitch / 4 + x] & 0x00FFFFFF) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const std::vector<int> dots = inked("a...b"), ellipsis = inked("a\xE2\x80\xA6" "b");
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(ellipsis, dots);
    EXPECT_GE(ellipsis.back(), 8 + text_width("a\xE2\x80\xA6" "b", 44) - text_width("b", 44));
    font_free();
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(picture);
}
