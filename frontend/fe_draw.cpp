// The drawing kit: the font atlas texture, UTF-8 text, rectangles, gradients,
// the accent colour, the layout record, and text wrapped and cut to fit.
#include "frontend/fe_draw.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "frontend/font_atlas_data.h"

static SDL_Texture* font_tex = nullptr;

static int16_t le16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

static font_glyph glyph_at(int index) {
    const uint8_t* e = font_glyph_table + index * 16;
    font_glyph g;
    g.x = le16(e);
    g.y = le16(e + 2);
    g.w = le16(e + 4);
    g.h = le16(e + 6);
    uint32_t bits = uint32_t(e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24);
    memcpy(&g.advance, &bits, 4);
    g.x_offset = le16(e + 12);
    return g;
}

static font_glyph glyphs[FONT_GLYPHS];
static bool glyphs_ready = false;

// Text is measured in whole units of 2^-24 of a pixel at the design size:
// each glyph's advance as a whole number of them, so that the advances of
// any parts of a text add up to the same sum in any order.
static int64_t advance_units[FONT_GLYPHS];
enum { UNITS_PER_PIXEL = 1 << 24 };

// The coverage image, inflated (null when it cannot be); the caller frees it.
static uint8_t* inflate_atlas() {
    const size_t n = size_t(FONT_ATLAS_W) * FONT_ATLAS_H;
    uint8_t* cov = static_cast<uint8_t*>(malloc(n));
    uLongf got = uLongf(n);
    if (cov && (uncompress(cov, &got, font_atlas_z, uLong(font_atlas_z_size)) != Z_OK || got != n)) {
        free(cov);
        cov = nullptr;
    }
    return cov;
}

// Rows of each glyph cell that hold ink (top inclusive, bottom exclusive;
// both 0 for a glyph without ink), read from the coverage image once.
static int16_t ink_rows[FONT_GLYPHS][2];

static void load_glyphs() {
    if (glyphs_ready) return;
    for (int i = 0; i < FONT_GLYPHS; ++i) {
        glyphs[i] = glyph_at(i);
        advance_units[i] = std::llround(double(glyphs[i].advance) * UNITS_PER_PIXEL);
    }
    if (uint8_t* cov = inflate_atlas()) {
        for (int i = 0; i < FONT_GLYPHS; ++i) {
            const font_glyph& g = glyphs[i];
            int top = -1, bottom = 0;
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x)
                    if (cov[size_t(g.y + y) * FONT_ATLAS_W + size_t(g.x + x)] >= 64) {
                        if (top < 0) top = y;
                        bottom = y + 1;
                        break;
                    }
            ink_rows[i][0] = int16_t(top < 0 ? 0 : top);
            ink_rows[i][1] = int16_t(bottom);
        }
        free(cov);
    }
    glyphs_ready = true;
}

const font_glyph* font_glyph_for(uint32_t cp) {
    load_glyphs();
    if (cp >= 32 && cp <= 126) return &glyphs[cp - 32];
    if (cp >= 160 && cp <= 255) return &glyphs[95 + (cp - 160)];
    return &glyphs['?' - 32];
}

// The glyphs that draw code point cp, into out: its own (or '?'), and for
// the ellipsis that marks a name cut in its middle, which the font does not
// hold, three full stops.
static int glyphs_for(uint32_t cp, const font_glyph* out[3]) {
    if (cp == 0x2026) {
        out[0] = out[1] = out[2] = font_glyph_for('.');
        return 3;
    }
    out[0] = font_glyph_for(cp);
    return 1;
}

int font_init(SDL_Renderer* r) {
    font_free();
    const size_t n = size_t(FONT_ATLAS_W) * FONT_ATLAS_H;
    uint8_t* cov = inflate_atlas();
    uint32_t* px = static_cast<uint32_t*>(malloc(n * 4));
    if (cov && px) {
        for (size_t i = 0; i < n; ++i) px[i] = uint32_t(cov[i]) << 24 | 0x00FFFFFFu;
        font_tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, FONT_ATLAS_W,
                                     FONT_ATLAS_H);
        if (font_tex) {
            SDL_UpdateTexture(font_tex, nullptr, px, FONT_ATLAS_W * 4);
            SDL_SetTextureBlendMode(font_tex, SDL_BLENDMODE_BLEND);
            texture_scale_mode(r, font_tex, SDL_ScaleModeLinear);
        }
    }
    free(cov);
    free(px);
    return font_tex ? 1 : 0;
}

void font_free() {
    if (font_tex) SDL_DestroyTexture(font_tex);
    font_tex = nullptr;
}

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
        if ((*p & 0xC0) != 0x80) {
            *pp = reinterpret_cast<const char*>(p);
            return 0xFFFD;
        }
        cp = cp << 6 | (*p++ & 0x3F);
    }
    *pp = reinterpret_cast<const char*>(p);
    return cp;
}

// SDL's OpenGL renderers (opengl, opengles2, opengles) apply a scale mode
// at once by binding the texture, outside the state they keep for their
// drawing: they still believe the texture they bound last (the font atlas)
// is bound, skip binding it again, and the next text samples the texture
// whose mode changed (black boxes while that is the black game picture).
// So drawing queued before the change runs first, with the mode it was
// queued with, and the binding they believe in is dropped afterwards; the
// renderers without that state (software) take the call as unsupported.
void texture_scale_mode(SDL_Renderer* r, SDL_Texture* t, SDL_ScaleMode mode) {
    SDL_ScaleMode now;
    if (!t || (SDL_GetTextureScaleMode(t, &now) == 0 && now == mode)) return;
    if (r) SDL_RenderFlush(r);
    SDL_SetTextureScaleMode(t, mode);
    SDL_GL_UnbindTexture(t);
}

static void set_colour(SDL_Renderer* r, uint32_t c) {
    uint8_t a = uint8_t(c >> 24);
    SDL_SetRenderDrawBlendMode(r, a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), a);
}

void draw_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour) {
    set_colour(r, colour);
    SDL_Rect rc{x, y, w, h};
    SDL_RenderFillRect(r, &rc);
}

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

// The advance of code point cp: of the glyphs that draw it (in units).
static int64_t glyphs_advance(uint32_t cp) {
    const font_glyph* g[3];
    int64_t units = 0;
    for (int k = 0, n = glyphs_for(cp, g); k < n; ++k) units += advance_units[g[k] - glyphs];
    return units;
}

// The same, those of the first 256 code points looked up.
static int64_t advance_of(uint32_t cp) {
    struct table {
        int64_t units[256];
        table() {
            for (uint32_t c = 0; c < 256; ++c) units[c] = glyphs_advance(c);
        }
    };
    static const table first;
    return cp < 256 ? first.units[cp] : glyphs_advance(cp);
}

// The width in pixels at size of glyphs whose advances add up to units.
static int width_of(int64_t units, int size) {
    return int(double(units) / UNITS_PER_PIXEL * (size / double(FONT_DESIGN_SIZE)) + 0.5);
}

int text_width(const char* text, int size) {
    if (!text) return 0;
    int64_t units = 0;
    for (const char* p = text; *p;) units += advance_of(utf8_next(&p));
    return width_of(units, size);
}

// Whether text_width(text, size) > width, told as soon as the start of
// text is wider: every advance is positive, so no start is wider than the
// whole.
static bool wider_than(const char* text, int size, int width) {
    int64_t units = 0;
    for (const char* p = text; *p;) {
        units += advance_of(utf8_next(&p));
        if (width_of(units, size) > width) return true;
    }
    return width_of(units, size) > width;
}

int text_line_height(int size) { return int(size / double(FONT_DESIGN_SIZE) * 58 + 0.5); }

// ---- layout record: what the kit drew, for the layout checks

static struct {
    bool on;
    int layer;
    int count, dropped;
    drawn_box boxes[DRAWN_BOX_MAX];
} record;

void draw_record(int on) {
    record.on = on != 0;
    if (!on) return;
    record.layer = 0;
    record.count = record.dropped = 0;
}

void draw_record_restart() {
    if (record.on) draw_record(1);
}

int drawn_box_count() { return record.count; }
const drawn_box* drawn_boxes() { return record.boxes; }

static void record_box(int kind, int x, int y, int w, int h, const char* text, int size = 0) {
    if (!record.on) return;
    if (record.count == DRAWN_BOX_MAX) {
        ++record.dropped;
        return;
    }
    drawn_box& b = record.boxes[record.count++];
    b.kind = kind;
    b.layer = record.layer;
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    fe_copy_text(b.text, sizeof b.text, text);
    b.size = size;
}

void draw_mark_panel(int x, int y, int w, int h, const char* what) { record_box(DRAWN_PANEL, x, y, w, h, what); }

void draw_mark_keep_clear(int x, int y, int w, int h, const char* what) {
    record_box(DRAWN_KEEP_CLEAR, x, y, w, h, what);
}

void draw_note_cut(const char* text, int path_front) {
    record_box(path_front ? DRAWN_PATH_CUT : DRAWN_CUT, 0, 0, 0, 0, text);
}

void draw_new_layer() { ++record.layer; }

int text_ink(const char* text, int size, int* top, int* bottom) {
    load_glyphs();
    int t = FONT_DESIGN_SIZE * 2, b = 0;
    for (const char* p = text ? text : ""; *p;) {
        const font_glyph* g[3];
        for (int k = 0, n = glyphs_for(utf8_next(&p), g); k < n; ++k) {
            int i = int(g[k] - glyphs);
            if (ink_rows[i][1] == 0) continue;
            t = std::min(t, int(ink_rows[i][0]));
            b = std::max(b, int(ink_rows[i][1]));
        }
    }
    if (b == 0) return 0;  // blanks only
    double scale = size / double(FONT_DESIGN_SIZE);
    *top = int(t * scale);
    *bottom = int(std::ceil(b * scale));
    return 1;
}

// The box of text drawn at (x, y): its advance width across, its ink down.
static void record_text(const char* text, int x, int y, int width, int size) {
    int top, bottom;
    if (record.on && text_ink(text, size, &top, &bottom))
        record_box(DRAWN_TEXT, x, y + top, width, bottom - top, text, size);
}

static bool intersect(const drawn_box& a, const drawn_box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

static bool inside(const drawn_box& a, const drawn_box& outer) {
    return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w && a.y + a.h <= outer.y + outer.h;
}

int draw_check_layout(int W, int H, char* err, size_t errsize) {
    const drawn_box* b = record.boxes;
    auto say = [&](const drawn_box& x) {
        static char out[2][320];
        static int k = 0;
        k ^= 1;
        const char* kind = x.kind == DRAWN_TEXT ? "text" : x.kind == DRAWN_PANEL ? "panel" : "area";
        snprintf(out[k], sizeof out[k], "%s \"%s\" at (%d, %d) %dx%d", kind, x.text, x.x, x.y, x.w, x.h);
        return out[k];
    };
    if (record.dropped) {
        snprintf(err, errsize, "%d boxes were not recorded (more than %d)", record.dropped, DRAWN_BOX_MAX);
        return 0;
    }
    auto drawn = [](const drawn_box& x) { return x.kind == DRAWN_TEXT || x.kind == DRAWN_PANEL; };
    drawn_box window{0, 0, W, H, 0, 0, "", 0};
    for (int i = 0; i < record.count; ++i) {
        if (!drawn(b[i])) continue;
        if (!inside(b[i], window)) {
            snprintf(err, errsize, "%s is not inside the %dx%d window", say(b[i]), W, H);
            return 0;
        }
        for (int j = 0; j < record.count; ++j) {
            if (b[j].kind == DRAWN_KEEP_CLEAR && b[j].layer < b[i].layer && intersect(b[i], b[j])) {
                snprintf(err, errsize, "%s lies on %s, which is kept clear", say(b[i]), say(b[j]));
                return 0;
            }
            if (j >= i || !drawn(b[j]) || b[i].layer != b[j].layer || !intersect(b[i], b[j])) continue;
            bool both_text = b[i].kind == DRAWN_TEXT && b[j].kind == DRAWN_TEXT;
            bool both_panel = b[i].kind == DRAWN_PANEL && b[j].kind == DRAWN_PANEL;
            // Text may lie on a panel, but not across its edge.
            if (both_panel || (!both_text && (inside(b[i], b[j]) || inside(b[j], b[i])))) continue;
            snprintf(err, errsize, "%s overlaps %s", say(b[j]), say(b[i]));
            return 0;
        }
    }
    return 1;
}

int draw_text(SDL_Renderer* r, const char* text, int x, int y, int size, uint32_t colour, int align) {
    if (!text) return 0;
    int width = text_width(text, size);
    if (align == 1) x -= width / 2;
    else if (align == 2) x -= width;
    record_text(text, x, y, width, size);  // the layout is the same without a font texture
    if (!font_tex) return 0;
    SDL_SetTextureColorMod(font_tex, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    SDL_SetTextureAlphaMod(font_tex, uint8_t(colour >> 24));
    double scale = size / double(FONT_DESIGN_SIZE);
    double pen = x;
    for (const char* p = text; *p;) {
        uint32_t cp = utf8_next(&p);
        const font_glyph* glyph[3];
        for (int k = 0, n = glyphs_for(cp, glyph); k < n; ++k) {
            const font_glyph* g = glyph[k];
            if (cp != 32) {
                SDL_Rect src{g->x, g->y, g->w, g->h};
                SDL_Rect dst{int(pen + g->x_offset * scale + 0.5), y, int(g->w * scale + 0.99),
                             int(g->h * scale + 0.99)};
                SDL_RenderCopy(r, font_tex, &src, &dst);
            }
            pen += g->advance * scale;
        }
    }
    return width;
}

static const uint32_t accent_colours[6] = {0xFFFF9C40, 0xFF2EB0FF, 0xFF5848EC, 0xFF84CE40, 0xFFFF70A8, 0xFFECE6E6};
static const char* const accent_names[6] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};

uint32_t fe_accent_named(const char* name) {
    for (int i = 0; name && i < 6; ++i)
        if (strcmp(name, accent_names[i]) == 0) return accent_colours[i];
    return accent_colours[0];
}

uint32_t fe_accent_color() {
    int a = fe.set.accent;
    if (a >= 0 && a < 6) return accent_colours[a];
    return fe_accent_named(fe.profile.ok ? fe.profile.accent : nullptr);
}

// ---- text fitted to its room: wrapped onto lines, or cut

// Whether w starts a word: the text's start, or after a space or a newline.
static bool word_start(const char* text, const char* w) { return w == text || w[-1] == ' ' || w[-1] == '\n'; }

int ui_has_path(const char* text) {
    for (const char* w = text; *w; ++w) {
        if (!word_start(text, w)) continue;
        bool slash = (w[0] == '/' || w[0] == '\\') && w[1] && w[1] != ' ' && w[1] != '\n';
        bool home = w[0] == '~' && (w[1] == '/' || w[1] == '\\');
        bool drive = ((w[0] | 0x20) >= 'a' && (w[0] | 0x20) <= 'z') && w[1] == ':' && (w[2] == '/' || w[2] == '\\');
        // A path that was already cut at its front: "..." and the rest of it.
        bool cut = strncmp(w, "...", 3) == 0 && strcspn(w, "/\\ \n") < strcspn(w, " \n");
        if (slash || home || drive || cut) return int(w - text) + 1;
    }
    return 0;
}

static bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

int ui_has_file_name(const char* text) {
    for (const char* w = text; *w; ++w) {
        if (!word_start(text, w) || *w == ' ' || *w == '\n') continue;
        const char* end = w;
        while (*end && *end != ' ' && *end != '\n') ++end;
        // Punctuation after the name ("tav.zip:", "(tav.zip)") is not part of it.
        while (end > w && strchr(",.:;!?)]}'\"", end[-1])) --end;
        const char* dot = end;
        while (dot > w && dot[-1] != '.') --dot;
        int ext = int(end - dot), letters = 0;
        bool alnum = dot - 1 > w && ext >= 1 && ext <= 8;
        for (const char* c = dot; alnum && c < end; ++c) {
            alnum = is_alpha(*c) || is_digit(*c);
            letters += is_alpha(*c);
        }
        if (alnum && letters > 0) return int(w - text) + 1;
    }
    return 0;
}

// Length of the longest prefix of text within n bytes that ends on a
// character boundary: a cut never splits a UTF-8 sequence, nor an escape
// that shows a control character of a name ("\x1B").
static int boundary_at(const char* text, int n) { return n > 0 ? int(fe_text_cut(text, size_t(n))) : 0; }

// The points where a text of len bytes may be cut: between two characters
// or escapes, as fe_text_unit reads them.
struct text_cuts {
    int len;
    std::vector<int> at;  // the points in order: 0, ..., len
    std::vector<int> last;  // for each byte 0 .. len, the index of the last point at or before it
    text_cuts(const char* text, int n) : len(n), last(size_t(n) + 1) {
        at.push_back(0);
        for (int i = 0; i < len;) {
            int next = i + int(fe_text_unit(text + i));
            for (int k = i; k < next; ++k) last[size_t(k)] = int(at.size()) - 1;
            at.push_back(i = next);
        }
        last[size_t(len)] = int(at.size()) - 1;
    }
    // The last point at or before byte n (0 before the text).
    int before(int n) const { return n > 0 ? at[size_t(last[size_t(std::min(n, len))])] : 0; }
    // The first point at or after byte n (the text's length past its end).
    int after(int n) const { return n <= 0 ? 0 : n >= len ? len : at[size_t(last[size_t(n)] + (before(n) < n))]; }
    int index(int point) const { return last[size_t(point)]; }
};

// The advances of the start of text up to each point of cuts and of its
// end from each, as text_width measures that piece alone: where a point
// splits bytes that read as one character in the whole text, they read as
// one '?' in the start, and as a '?' each in the end.
static void measure_pieces(const char* text, const text_cuts& cuts, std::vector<int64_t>& start,
                           std::vector<int64_t>* end = nullptr) {
    const size_t n = cuts.at.size();
    const int64_t unknown = advance_of(0xFFFD);
    start.resize(n);
    if (end) end->resize(n);
    int64_t sum = 0;
    size_t j = 0;
    for (const char* p = text; *p;) {
        const int from = int(p - text);
        const int64_t before = sum;
        sum += advance_of(utf8_next(&p));
        const int to = int(p - text);
        for (; j < n && cuts.at[j] < to; ++j) {
            const bool split = cuts.at[j] != from;
            start[j] = split ? before + unknown : before;
            // The end less the whole text's advances, which are added below.
            if (end) (*end)[j] = split ? (to - cuts.at[j]) * unknown - sum : -before;
        }
    }
    for (; j < n; ++j) {  // the text's end
        start[j] = sum;
        if (end) (*end)[j] = -sum;
    }
    if (end)
        for (int64_t& e : *end) e += sum;
}

// The room a text is fitted into: `width` pixels at `size` on `lines`
// lines (wrapped as ui_wrap_text wraps it), or else `bytes` bytes.
struct fit_room {
    int width, size, lines, bytes;
};

static bool fits(const char* text, const fit_room& room) {
    if (room.bytes) return int(strlen(text)) <= room.bytes;
    if (room.lines <= 1) return !wider_than(text, room.size, room.width);
    return ui_wrap_lines(text, room.width, room.size, room.lines) <= room.lines;
}

// Writes the first `front` bytes of text, "..." and text from byte `back`
// on into out (which may be text itself, with back >= front + 3).
static void put_cut(char* out, const char* text, int front, int back, int len) {
    memmove(out, text, size_t(front));
    memcpy(out + front, "...", 3);
    memmove(out + front + 3, text + back, size_t(len - back) + 1);
}

// A way to cut a text: its first `front` bytes, "..." and its end from
// byte `back` (both points of its cuts).
struct cut_way {
    int front, back;
};

// Whether the continuation byte at text[at] may be read as part of a
// character that a lead byte before it begins (as utf8_next reads it).
static bool joins_before(const char* text, int at) {
    for (int k = 1; k <= 3 && at - k >= 0; ++k) {
        const uint8_t b = uint8_t(text[at - k]);
        if ((b & 0xC0) == 0x80) continue;
        return k <= (b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0);
    }
    return false;
}

// The most units whose width at size is within width (-1 where none is,
// INT64_MAX where all are).
static int64_t most_units(int width, int size) {
    if (width_of(0, size) > width) return -1;
    int64_t lo = 0, hi = int64_t(1) << 50;  // wider than any room at size 1 and up
    if (width_of(hi, size) <= width) return INT64_MAX;
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (width_of(mid, size) <= width ? lo : hi) = mid;
    }
    return lo;
}

// For a text to be cut and wrapped onto room.lines lines: into least, the
// least that its start up to each point of cuts may take of the lines; and
// the most that the lines hold. Each line is no wider than the room, or one
// character or escape alone; a run of spaces where a line begins is left
// out, and so are those at the text's end. So a text cut, its start and
// its end measured so, fits only where that is no more than the lines hold,
// with the widest runs of spaces left out besides. A byte that is no
// character of its own (invalid UTF-8) reads as '?', unless it may run into
// the character before it (then nothing) or after it (then the narrowest
// glyph at least).
static int64_t measure_least(const char* text, const text_cuts& cuts, const fit_room& room,
                             std::vector<int64_t>& least) {
    int64_t narrowest = INT64_MAX, widest = advance_of('.'), run = 0;
    for (uint32_t cp = 32; cp <= 255; ++cp) narrowest = std::min(narrowest, advance_of(cp));
    std::vector<int64_t> runs;  // of spaces
    least.assign(cuts.at.size(), 0);
    for (size_t j = 0; j + 1 < cuts.at.size(); ++j) {
        const char* p = text + cuts.at[j];
        const char* unit_end = text + cuts.at[j + 1];
        const uint8_t c = uint8_t(*p);
        int64_t alone = 0, at_least;
        if (unit_end - p == 1 && c >= 0x80) {
            alone = advance_of(0xFFFD);
            at_least = c >= 0xC0 ? ((uint8_t(p[1]) & 0xC0) == 0x80 ? narrowest : alone)
                                 : joins_before(text, cuts.at[j]) ? 0 : alone;
        } else {
            while (p < unit_end) alone += advance_of(utf8_next(&p));
            at_least = c == '\n' ? 0 : alone;  // a line feed ends a line
        }
        widest = std::max(widest, alone);
        least[j + 1] = least[j] + at_least;
        if (c == ' ') {
            run += alone;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run) runs.push_back(run);
    size_t left_out = std::min(runs.size(), size_t(room.lines) + 1);
    std::partial_sort(runs.begin(), runs.begin() + std::ptrdiff_t(left_out), runs.end(), std::greater<int64_t>());
    const int64_t line = std::max(most_units(room.width, room.size), widest);
    int64_t hold = line > INT64_MAX / 2 / room.lines ? INT64_MAX / 2 : line * room.lines;
    for (size_t k = 0; k < left_out; ++k) hold = std::min(INT64_MAX / 2, hold + runs[k]);
    return hold;
}

// Whether a text cut one way or another fits room. In bytes and on one
// line, each way is measured from the text's pieces in a few steps. On
// several lines, the text cut is made and wrapped; but a way whose text
// cannot fit even where the lines lose no room at their ends is told from
// the pieces first (may_fit).
struct cut_measure {
    const char* text;
    int len;
    const fit_room& room;
    text_cuts cuts;
    const int64_t dots = 3 * advance_of('.');
    int64_t holds = 0;  // the most one line holds; on several, the most they hold (measure_least)
    std::vector<int64_t> start, end;  // one line: the advances of each start and end
    std::vector<int64_t> least;  // several lines: the least of each start (measure_least)
    std::vector<char> made;  // several lines: the text cut
    cut_measure(const char* t, int n, const fit_room& r) : text(t), len(n), room(r), cuts(t, n) {
        if (room.bytes) return;
        if (room.lines <= 1) {
            measure_pieces(text, cuts, start, &end);
            holds = most_units(room.width, room.size);
        } else {
            holds = measure_least(text, cuts, room, least);
            made.resize(size_t(len) + 4);
        }
    }
    int64_t piece(const std::vector<int64_t>& v, int point) const { return v[size_t(cuts.index(point))]; }
    bool may_fit(cut_way w) const {
        return room.lines <= 1 || piece(least, w.front) + dots + least.back() - piece(least, w.back) <= holds;
    }
    bool fits(cut_way w) {
        if (room.bytes) return w.front + 3 + len - w.back <= room.bytes;
        if (room.lines <= 1) return piece(start, w.front) + dots + piece(end, w.back) <= holds;
        put_cut(made.data(), text, w.front, w.back, len);
        return ::fits(made.data(), room);
    }
};

// The first of n ways to cut a text (way(i), each keeping no more than the
// one before) whose text fits; n when none does. In bytes and on one line,
// the ways are measured in turn, a few steps each. On several lines, the
// ways that cannot fit (may_fit) are passed over in a few steps each, and
// the rest wrapped in turn, as far as their lines go (a way that cuts as
// the one before it did passed over): wrapping loses little room at the
// ends of the lines, and so few are wrapped. Should 64 have been wrapped
// without one fitting (long words with few places to break, or bytes that
// are no characters), the rest are halved between one that does not fit
// and one that does: where a word that moves to the next line leaves room
// for more, that finds a way that fits, with the one before it not fitting.
template <class Way>
static int first_fitting(cut_measure& m, int n, Way way) {
    int i = 0;
    if (m.room.bytes || m.room.lines <= 1) {
        while (i < n && !m.fits(way(i))) ++i;
        return i;
    }
    while (i < n && !m.may_fit(way(i))) ++i;
    for (int wrapped = 0; i < n && wrapped < 64; ++i) {
        cut_way w = way(i);
        if (i > 0 && w.front == way(i - 1).front && w.back == way(i - 1).back) continue;
        ++wrapped;
        if (m.fits(w)) return i;
    }
    if (i >= n || !m.fits(way(n - 1))) return n;
    int lo = i - 1, hi = n - 1;  // lo does not fit, hi does
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        (m.fits(way(mid)) ? hi : lo) = mid;
    }
    return hi;
}

// Keeps the first `keep` bytes of text, then "..." and as much of its end
// as fits.
static void fit_tail(char* text, int keep, const fit_room& room) {
    int len = int(strlen(text));
    int from = keep + 3;
    if (room.bytes) from = std::max(from, len - (room.bytes - keep - 3));  // the first that can fit
    cut_measure m(text, len, room);
    // The ways: the end from each point at or after `from`.
    int first = from < len ? m.cuts.index(m.cuts.after(from)) : 0;
    int n = from < len ? m.cuts.index(len) - first : 0;
    auto way = [&](int i) { return cut_way{keep, m.cuts.at[size_t(first + i)]}; };
    int found = first_fitting(m, n, way);
    if (found < n)
        put_cut(text, text, keep, way(found).back, len);
    else if (keep + 3 <= len)
        memcpy(text + keep, "...", 4);
}

// Takes bytes out of the middle of text and puts "..." in their place:
// as much of its start and of its end stays as fits, as many bytes of one
// as of the other.
static void fit_middle(char* text, const fit_room& room) {
    int len = int(strlen(text));
    int most = len - 3;  // the result is never longer than the text
    if (room.bytes) most = std::min(most, room.bytes - 3);
    cut_measure m(text, len, room);
    // Way i keeps most - i bytes, half of them (the smaller half) of the start.
    auto way = [&](int i) {
        int kept = most - i;
        return cut_way{m.cuts.before(kept / 2), m.cuts.after(len - (kept - kept / 2))};
    };
    int n = most + 1, found = first_fitting(m, n, way);
    if (n <= 0) return;
    cut_way w = way(std::min(found, n - 1));  // none fits: "..." alone
    put_cut(text, text, w.front, w.back, len);
}

// Cuts text at its end: the first m - 3 bytes and "...", for m from `most`
// down to 4; then plain cuts of what that left, should even "x..." be too
// long.
static void fit_end(char* text, const fit_room& room) {
    int len = int(strlen(text));
    int most = len - 1;
    if (room.bytes) most = std::min(most, room.bytes);
    cut_measure m(text, len, room);
    auto way = [&](int i) { return cut_way{m.cuts.before(most - i - 3), len}; };
    int n = std::max(0, most - 3), found = first_fitting(m, n, way);
    if (n > 0) memcpy(text + way(std::min(found, n - 1)).front, "...", 4);  // none fits: "x..." left
    if (found < n) return;
    for (int k = std::min(most, 3); k >= 1; --k) {
        text[m.cuts.before(k)] = 0;
        if (fits(text, room)) break;
    }
}

// Shortens text that is too long. A text that names a path or a file keeps
// its end: a path loses its front (the words before it stay whole where
// they leave it room), else the text loses its middle. Any other text loses
// its front with keep_tail, else its end.
static void cut_to_fit(char* text, const fit_room& room, int keep_tail) {
    int from = ui_has_path(text) - 1;
    if (from >= 0) {
        char head[FE_PATH_MAX];
        snprintf(head, sizeof head, "%.*s", from, text);
        bool room_left = room.bytes        ? room.bytes - from >= 3 * 4  // "..." and a few folders: ".../" thrice
                         : room.lines > 1 ? ui_wrap_lines(head, room.width, room.size, room.lines) < room.lines
                                          : room.width - text_width(head, room.size) >= 3 * text_width(".../", room.size);
        if (from == 0 || room_left) return fit_tail(text, from, room);
    }
    if (from >= 0 || ui_has_file_name(text)) return fit_middle(text, room);
    if (keep_tail) return fit_tail(text, 0, room);
    fit_end(text, room);
}

// Whether `after`, a cut of `before`, still ends as `before` does: what
// follows its last "..." is the end of `before`.
static bool end_kept(const char* before, const char* after) {
    const char* mark = nullptr;
    for (const char* p = strstr(after, "..."); p; p = strstr(p + 1, "...")) mark = p;
    const char* rest = mark ? mark + 3 : after;
    size_t n = strlen(rest), whole = strlen(before);
    return n > 0 && n < whole && strcmp(before + whole - n, rest) == 0;
}

// Cuts text to fit room and notes the cut in the layout record, by what
// it kept: its end, or not; and whether it names a file or a path.
static void fit_and_note(char* text, const fit_room& room, int keep_tail) {
    if (fits(text, room)) return;
    char* before = nullptr;
    if (record.on) {
        size_t n = strlen(text) + 1;
        before = static_cast<char*>(malloc(n));
        if (before) memcpy(before, text, n);
    }
    cut_to_fit(text, room, keep_tail);
    if (!before) return;
    int kind = end_kept(before, text)                                   ? DRAWN_PATH_CUT
               : ui_has_path(before) || ui_has_file_name(before) ? DRAWN_END_CUT
                                                                       : DRAWN_CUT;
    record_box(kind, 0, 0, 0, 0, before);
    free(before);
}

void ui_fit_text(char* text, int width, int size, int keep_tail, int lines) {
    fit_and_note(text, fit_room{width, size, lines, 0}, keep_tail);
}

void ui_copy_fit(char* dst, size_t size, const char* src) {
    size_t len = strlen(src ? src : "");
    if (size < 8 || len < size) return fe_copy_text(dst, size, src ? src : "");
    char* text = static_cast<char*>(malloc(len + 1));
    if (!text) return fe_copy_text(dst, size, src);
    memcpy(text, src, len + 1);
    fit_and_note(text, fit_room{0, 0, 1, int(size) - 1}, 0);
    fe_copy_text(dst, size, text);
    free(text);
}

void ui_format_fit(char* dst, size_t size, const char* format, ...) {
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    char* text = n >= 0 ? static_cast<char*>(malloc(size_t(n) + 1)) : nullptr;
    if (text) {
        vsnprintf(text, size_t(n) + 1, format, again);
        ui_copy_fit(dst, size, text);
        free(text);
    } else if (size) {
        vsnprintf(dst, size, format, again);
    }
    va_end(again);
}

static bool breaks_line(char c) { return c == ' ' || c == '/' || c == '\\'; }

int ui_break_line(char* line, int len, int max_width, int size) {
    if (len <= 1) return len;
    // Back to the last space, slash or backslash before the last character,
    // then to the one before that, ...; once none is left, back by one
    // character at a time, until the start fits; each start's width is
    // measured from the advances added up once.
    const text_cuts cuts(line, len);
    std::vector<int64_t> start;
    measure_pieces(line, cuts, start);
    bool no_break_left = false;
    for (int at = int(cuts.at.size()) - 1; len > 1 && width_of(start[size_t(at)], size) > max_width;) {
        int cut = cuts.at[size_t(at - 1)];
        if (cut == 0) break;  // one character (or escape) alone: kept whole
        int k = no_break_left ? 0 : cut;
        while (k > 0 && !breaks_line(line[k])) --k;
        no_break_left = k == 0;
        len = k > 0 ? k : cut;
        at = cuts.index(len);
        line[len] = 0;
    }
    return len;
}

// The line of wrapped text that starts at p: up to its line feed, at most
// 255 bytes, broken to max_width, into line (256 bytes); its length.
static int take_line(const char* p, char* line, int max_width, int size) {
    int len = 0;
    while (len < 256 && p[len] && p[len] != '\n') ++len;
    if (len > 255) len = boundary_at(p, 255);
    memcpy(line, p, size_t(len));
    line[len] = 0;
    return ui_break_line(line, len, max_width, size);
}

// Wraps text (drawn, or measured only) and returns the y below its last
// line; stops below `bottom`, and once it has `most` lines and more text.
static int wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                     int align, bool draw, int bottom = INT_MAX, int most = INT_MAX) {
    const char* p = text ? text : "";
    for (int lines = 0; *p && lines <= most; ++lines) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (y + text_line_height(size) > bottom) {
            draw_note_cut(text, 0);  // the lines left are left out
            break;
        }
        char line[256];
        int len = take_line(p, line, max_width, size);
        if (draw) draw_text(fe.renderer, line, x, y, size, colour, align);
        p += len;
        if (*p == '\n') ++p;
        y += line_step;
    }
    return y;
}

int ui_wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                 int align) {
    return wrap_text(text, x, y, max_width, size, line_step, colour, align, true);
}

int ui_wrap_text_above(const char* text, int x, int y, int max_width, int bottom, int size, int line_step,
                       uint32_t colour, int align) {
    return wrap_text(text, x, y, max_width, size, line_step, colour, align, true, bottom);
}

int ui_wrap_height(const char* text, int max_width, int size, int line_step) {
    return wrap_text(text, 0, 0, max_width, size, line_step, 0, 0, false);
}

int ui_wrap_lines(const char* text, int max_width, int size, int most) {
    return wrap_text(text, 0, 0, max_width, size, 1, 0, 0, false, INT_MAX, most);
}
