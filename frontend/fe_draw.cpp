// The drawing kit: the font atlas texture, UTF-8 text, rectangles, gradients,
// the accent colour, the layout record, and text wrapped and cut to fit.
#include "frontend/fe_draw.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    for (int i = 0; i < FONT_GLYPHS; ++i) glyphs[i] = glyph_at(i);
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

int text_width(const char* text, int size) {
    if (!text) return 0;
    double sum = 0;
    for (const char* p = text; *p;) sum += font_glyph_for(utf8_next(&p))->advance;
    return int(sum * (size / double(FONT_DESIGN_SIZE)) + 0.5);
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
    snprintf(b.text, sizeof b.text, "%s", text ? text : "");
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
        int i = int(font_glyph_for(utf8_next(&p)) - glyphs);
        if (ink_rows[i][1] == 0) continue;
        t = std::min(t, int(ink_rows[i][0]));
        b = std::max(b, int(ink_rows[i][1]));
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
        static char out[2][200];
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
        const font_glyph* g = font_glyph_for(cp);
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

int ui_has_path(const char* text) {
    for (const char* w = text; *w; ++w) {
        if (w != text && w[-1] != ' ') continue;  // only where a word starts
        bool slash = (w[0] == '/' || w[0] == '\\') && w[1] && w[1] != ' ';
        bool home = w[0] == '~' && (w[1] == '/' || w[1] == '\\');
        bool drive = ((w[0] | 0x20) >= 'a' && (w[0] | 0x20) <= 'z') && w[1] == ':' && (w[2] == '/' || w[2] == '\\');
        if (slash || home || drive) return int(w - text) + 1;
    }
    return 0;
}

// Length of the longest prefix of text within n bytes that ends on a
// character boundary (a cut never splits a UTF-8 sequence).
static int boundary_at(const char* text, int n) {
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Whether text fits `lines` lines of width at size (wrapped as
// ui_wrap_text wraps it).
static bool fits(const char* text, int width, int size, int lines) {
    return lines <= 1 ? text_width(text, size) <= width : ui_wrap_height(text, width, size, 1) <= lines;
}

// Keeps the first `keep` bytes of text, then "..." and as much of its end
// as fits.
static void fit_tail(char* text, int keep, int width, int size, int lines) {
    int len = int(strlen(text));
    char shown[FE_PATH_MAX + 4];
    for (int from = keep + 3; from < len; ++from) {
        if ((uint8_t(text[from]) & 0xC0) == 0x80) continue;
        snprintf(shown, sizeof shown, "%.*s...%s", keep, text, text + from);
        if (fits(shown, width, size, lines)) {
            memcpy(text, shown, strlen(shown) + 1);
            return;
        }
    }
    if (keep + 3 <= len) memcpy(text + keep, "...", 4);
}

// Shortens text that is too long: with keep_tail, a path in it loses its
// front (returning 1), or a text without a path its front; else the text
// loses its end.
static int cut_to_fit(char* text, int width, int size, int keep_tail, int lines) {
    int len = int(strlen(text));
    if (keep_tail) {
        int from = ui_has_path(text) - 1;
        if (from < 0) {
            fit_tail(text, 0, width, size, lines);
            return 0;
        }
        // The words before the path stay whole when they leave it room; the
        // path loses its front, so its last folders and the file name stay.
        char head[FE_PATH_MAX];
        snprintf(head, sizeof head, "%.*s", from, text);
        bool room = lines > 1 ? ui_wrap_height(head, width, size, 1) < lines
                              : width - text_width(head, size) >= 3 * text_width(".../", size);
        if (from == 0 || room) {
            fit_tail(text, from, width, size, lines);
            return 1;
        }
    }
    // The first m - 3 bytes and "...", for m from len - 1 down to 4; then
    // plain cuts, should even "x..." be too long.
    char* kept = static_cast<char*>(malloc(size_t(len) + 1));
    if (!kept) return 0;
    memcpy(kept, text, size_t(len) + 1);
    for (int m = len - 1; m >= 1; --m) {
        if (m >= 4) {
            int keep = boundary_at(kept, m - 3);
            memcpy(text, kept, size_t(keep));
            memcpy(text + keep, "...", 4);
        } else {
            text[boundary_at(kept, m)] = 0;
        }
        if (fits(text, width, size, lines)) break;
    }
    free(kept);
    return 0;
}

void ui_fit_text(char* text, int width, int size, int keep_tail, int lines) {
    if (fits(text, width, size, lines)) return;
    char whole[96];
    snprintf(whole, sizeof whole, "%s", text);
    draw_note_cut(whole, cut_to_fit(text, width, size, keep_tail, lines));
}

int ui_break_line(char* line, int len, int max_width, int size) {
    while (len > 1 && text_width(line, size) > max_width) {
        int cut = boundary_at(line, len - 1);
        if (cut == 0) cut = len - 1;
        int k = cut;
        while (k > 0 && line[k] != ' ' && line[k] != '/' && line[k] != '\\') --k;
        len = k > 0 ? k : cut;
        line[len] = 0;
    }
    return len;
}

static int wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                     int align, bool draw, int bottom = INT_MAX) {
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (y + text_line_height(size) > bottom) {
            draw_note_cut(text, 0);  // the lines left are left out
            break;
        }
        const char* nl = strchr(p, '\n');
        int len = nl ? int(nl - p) : int(strlen(p));
        if (len > 255) len = boundary_at(p, 255);
        char line[256];
        memcpy(line, p, size_t(len));
        line[len] = 0;
        len = ui_break_line(line, len, max_width, size);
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
