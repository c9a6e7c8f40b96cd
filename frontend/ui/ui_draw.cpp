// The drawing kit: the font atlas texture, UTF-8 text, rectangles, gradients and the accent colour.
#include "frontend/ui/ui_draw.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/ui/font_atlas_data.h"

// The atlas texture that draw_text copies glyphs from. It is null before font_init succeeds and
// after font_free, and draw_text draws nothing while it is null.
static SDL_Texture* font_tex = nullptr;

// Combines two bytes, low byte first, into a signed 16-bit value.
static int16_t le16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

// Unpacks entry index of the packed glyph table. Each entry takes 16 bytes: x, y, w and h as
// 16-bit little-endian fields at offsets 0, 2, 4 and 6, the advance as a 32-bit float at 8, and
// x_offset at 12. Bytes 14 and 15 are not read.
static font_glyph glyph_at(int index) {
    const uint8_t* e = font_glyph_table + index * 16;
    font_glyph g;
    g.x = le16(e);
    g.y = le16(e + 2);
    g.w = le16(e + 4);
    g.h = le16(e + 6);
    uint32_t bits = uint32_t(e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24);
    // memcpy reinterprets the assembled 32 bits as the float without a pointer cast.
    memcpy(&g.advance, &bits, 4);
    g.x_offset = le16(e + 12);
    return g;
}

// Decoded once on first use; font_glyph_for hands out pointers into this array, so they stay valid
// for the whole run.
static font_glyph glyphs[FONT_GLYPHS];
static bool glyphs_ready = false;

static void load_glyphs() {
    if (glyphs_ready) return;
    for (int i = 0; i < FONT_GLYPHS; ++i) glyphs[i] = glyph_at(i);
    glyphs_ready = true;
}

// Printable ASCII 32..126 fills slots 0..94, and 160..255 fills slots 95..190, which makes 191
// slots in all. Any other code point gets '?', and that includes the 0xFFFD that utf8_next returns
// for bad input. Example: 'A' (65) goes to slot 33, and U+00E9 (233) goes to slot 95 + 73 = 168.
const font_glyph* font_glyph_for(uint32_t cp) {
    load_glyphs();
    if (cp >= 32 && cp <= 126) return &glyphs[cp - 32];
    if (cp >= 160 && cp <= 255) return &glyphs[95 + (cp - 160)];
    return &glyphs['?' - 32];
}

// Inflates the zlib coverage map, one byte per atlas pixel, into a white texture whose alpha is
// the coverage, so draw_text can tint it with colour and alpha mods. A second call first frees the
// old texture. Returns 1 only when a texture exists.
int font_init(SDL_Renderer* r) {
    font_free();
    const size_t n = size_t(FONT_ATLAS_W) * FONT_ATLAS_H;
    uint8_t* cov = static_cast<uint8_t*>(malloc(n));
    uint32_t* px = static_cast<uint32_t*>(malloc(n * 4));
    uLongf got = uLongf(n);
    // Succeeds only if both buffers were allocated, zlib returns Z_OK and exactly width x height
    // bytes came out; otherwise no texture is made and 0 is returned.
    bool ok = cov && px &&
              uncompress(cov, &got, font_atlas_z, uLong(font_atlas_z_size)) == Z_OK && got == n;
    if (ok) {
        // Example: coverage 0x80 becomes 0x80FFFFFF, which is half-transparent white.
        for (size_t i = 0; i < n; ++i) px[i] = uint32_t(cov[i]) << 24 | 0x00FFFFFFu;
        font_tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, FONT_ATLAS_W,
                                     FONT_ATLAS_H);
        if (font_tex) {
            SDL_UpdateTexture(font_tex, nullptr, px, FONT_ATLAS_W * 4);
            SDL_SetTextureBlendMode(font_tex, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(font_tex, SDL_ScaleModeLinear);
        }
    }
    // Both buffers are released on every path, since free ignores null.
    free(cov);
    free(px);
    return font_tex ? 1 : 0;
}

void font_free() {
    if (font_tex) SDL_DestroyTexture(font_tex);
    font_tex = nullptr;
}

// The lead byte picks 0 to 3 continuation bytes. A lone continuation byte used as a lead, or a
// missing continuation byte, gives U+FFFD. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Callers
// stop at the terminator and never call this on it.
uint32_t utf8_next(const char** pp) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*pp);
    uint8_t lead = *p++;
    if (lead < 0x80) {
        *pp = reinterpret_cast<const char*>(p);
        return lead;
    }
    int more;
    uint32_t cp;
    if (lead >= 0xF0) more = 3, cp = lead & 0x07;
    else if (lead >= 0xE0) more = 2, cp = lead & 0x0F;
    else if (lead >= 0xC0) more = 1, cp = lead & 0x1F;
    else {
        *pp = reinterpret_cast<const char*>(p);
        return 0xFFFD;
    }
    for (int i = 0; i < more; ++i) {
        // A NUL fails this test, so a sequence cut short at the end of the string never reads past
        // the terminator. p is left on the offending byte, so the next call decodes it afresh.
        if ((*p & 0xC0) != 0x80) {
            *pp = reinterpret_cast<const char*>(p);
            return 0xFFFD;
        }
        cp = cp << 6 | (*p++ & 0x3F);
    }
    *pp = reinterpret_cast<const char*>(p);
    return cp;
}

static void set_colour(SDL_Renderer* r, uint32_t c) {
    uint8_t a = uint8_t(c >> 24);
    // Fully opaque colours are drawn without blending; any alpha below 255 switches blending on.
    SDL_SetRenderDrawBlendMode(r, a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), a);
}

void draw_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour) {
    set_colour(r, colour);
    SDL_Rect rc{x, y, w, h};
    SDL_RenderFillRect(r, &rc);
}

// Clamps the radius to half the smaller side and fills the centre column at full height. Then, for
// each of the rad rows at the top and at the bottom, it draws four corner spans whose inset
// follows a circle sampled at the middle of the row. Last come the side strips between the
// corners. Example: with rad 4, the outermost row (i=4) gives sqrt(16 - 12.25) = 1.94, so dx =
// int(4 - 1.94 + 0.5) = 2 and the span is 2 wide.
void draw_round_rect(SDL_Renderer* r, int x, int y, int w, int h, int rad, uint32_t colour) {
    if (rad > h / 2) rad = h / 2;
    if (rad > w / 2) rad = w / 2;
    if (rad < 0) rad = 0;
    draw_rect(r, x + rad, y, w - 2 * rad, h, colour);
    for (int i = rad; i >= 1; --i) {
        int k = rad - i;
        int dx = int(rad - std::sqrt(double(rad) * rad - (i - 0.5) * (i - 0.5)) + 0.5);
        int sw = rad - dx;
        draw_rect(r, x + dx, y + k, sw, 1, colour);
        draw_rect(r, x + w - rad, y + k, sw, 1, colour);
        draw_rect(r, x + dx, y + h - 1 - k, sw, 1, colour);
        draw_rect(r, x + w - rad, y + h - 1 - k, sw, 1, colour);
    }
    draw_rect(r, x, y + rad, rad, h - 2 * rad, colour);
    draw_rect(r, x + w - rad, y + rad, rad, h - 2 * rad, colour);
}

// Splits the height into at most 64 bands of near-equal height. Each band gets a colour
// interpolated per byte channel, alpha included, so the last band stops one step short of bottom.
// Example: h 10 makes 10 one-row bands, and band 5 takes top + 5 * (bottom - top) / 10 in each
// channel.
void draw_gradient(SDL_Renderer* r, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    if (h <= 0) return;
    unsigned n = unsigned(h < 64 ? h : 64);
    for (unsigned i = 0; i < n; ++i) {
        unsigned y0 = i * unsigned(h) / n, y1 = (i + 1) * unsigned(h) / n;
        uint32_t c = 0;
        for (int s = 0; s < 32; s += 8) {
            int a = int((top >> s) & 255), b = int((bottom >> s) & 255);
            int v = a + (int(i) * (b - a)) / int(n);
            c |= uint32_t(v & 255) << s;
        }
        draw_rect(r, x, y + int(y0), w, int(y1 - y0), c);
    }
}

// Sums the unscaled advances and rounds only once, after scaling, so the result agrees with
// draw_text's unrounded pen. Null text measures 0.
int text_width(const char* text, int size) {
    if (!text) return 0;
    double sum = 0;
    for (const char* p = text; *p;) sum += font_glyph_for(utf8_next(&p))->advance;
    return int(sum * (size / double(FONT_DESIGN_SIZE)) + 0.5);
}

// A line is 58 design units tall at design size 44; for example, size 22 gives 29 pixels.
int text_line_height(int size) { return int(size / double(FONT_DESIGN_SIZE) * 58 + 0.5); }

// align 0 draws from x, 1 centres on x and 2 ends at x. Destination sizes round up so scaled
// glyphs are not clipped. Returns the width measured before drawing, or 0 when there is no texture
// or no text.
int draw_text(SDL_Renderer* r, const char* text, int x, int y, int size, uint32_t colour, int align) {
    if (!font_tex || !text) return 0;
    int width = text_width(text, size);
    if (align == 1) x -= width / 2;
    else if (align == 2) x -= width;
    SDL_SetTextureColorMod(font_tex, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    SDL_SetTextureAlphaMod(font_tex, uint8_t(colour >> 24));
    double scale = size / double(FONT_DESIGN_SIZE);
    double pen = x;
    for (const char* p = text; *p;) {
        uint32_t cp = utf8_next(&p);
        const font_glyph* g = font_glyph_for(cp);
        // A space only moves the pen; nothing is copied for it.
        if (cp != 32) {
            SDL_Rect src{g->x, g->y, g->w, g->h};
            SDL_Rect dst{int(pen + g->x_offset * scale + 0.5), y, int(g->w * scale + 0.99),
                         int(g->h * scale + 0.99)};
            SDL_RenderCopy(r, font_tex, &src, &dst);
        }
        pen += g->advance * scale;
    }
    return width;
}

// The colours pair index for index with the names below; entry 0 is the fallback in both lookups.
static const uint32_t accent_colours[6] = {0xFFFF9C40, 0xFF2EB0FF, 0xFF5848EC, 0xFF84CE40, 0xFFFF70A8, 0xFFECE6E6};
static const char* const accent_names[6] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};

uint32_t fe_accent_named(const char* name) {
    for (int i = 0; name && i < 6; ++i)
        if (strcmp(name, accent_names[i]) == 0) return accent_colours[i];
    return accent_colours[0];
}

uint32_t fe_accent_color() {
    int a = fe.set.accent;
    // A stored accent index in 0..5 wins. Otherwise the profile's accent name is used while
    // fe.profile.ok is set, and if neither applies the first colour is returned.
    if (a >= 0 && a < 6) return accent_colours[a];
    return fe_accent_named(fe.profile.ok ? fe.profile.accent : nullptr);
}
