// Font tests: UTF-8 decoding, the glyph table and text measuring.
#include <gtest/gtest.h>

#include <cmath>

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
