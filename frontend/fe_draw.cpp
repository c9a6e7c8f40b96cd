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

int text_width(const char* text, int size) {
    if (!text) return 0;
    double sum = 0;
    for (const char* p = text; *p;) {
        const font_glyph* g[3];
        for (int k = 0, n = glyphs_for(utf8_next(&p), g); k < n; ++k) sum += g[k]->advance;
    }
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

// The first character boundary at or after byte n of text.
static int boundary_from(const char* text, int n) {
    int at = 0;
    while (at < n && text[at]) at += int(fe_text_unit(text + at));
    return at;
}

// The room a text is fitted into: `width` pixels at `size` on `lines`
// lines (wrapped as ui_wrap_text wraps it), or else `bytes` bytes.
struct fit_room {
    int width, size, lines, bytes;
};

static bool fits(const char* text, const fit_room& room) {
    if (room.bytes) return int(strlen(text)) <= room.bytes;
    if (room.lines <= 1) return text_width(text, room.size) <= room.width;
    return ui_wrap_height(text, room.width, room.size, 1) <= room.lines;
}

// Keeps the first `keep` bytes of text, then "..." and as much of its end
// as fits.
static void fit_tail(char* text, int keep, const fit_room& room) {
    int len = int(strlen(text));
    char* shown = static_cast<char*>(malloc(size_t(len) + 4));
    if (!shown) return;
    int from = keep + 3;
    if (room.bytes) from = std::max(from, len - (room.bytes - keep - 3));  // the first that can fit
    for (; from < len; ++from) {
        from = boundary_from(text, from);
        if (from >= len) break;
        snprintf(shown, size_t(len) + 4, "%.*s...%s", keep, text, text + from);
        if (fits(shown, room)) {
            memcpy(text, shown, strlen(shown) + 1);
            free(shown);
            return;
        }
    }
    free(shown);
    if (keep + 3 <= len) memcpy(text + keep, "...", 4);
}

// Takes bytes out of the middle of text and puts "..." in their place:
// as much of its start and of its end stays as fits, as many bytes of one
// as of the other.
static void fit_middle(char* text, const fit_room& room) {
    int len = int(strlen(text));
    char* whole = static_cast<char*>(malloc(size_t(len) + 1));
    if (!whole) return;
    memcpy(whole, text, size_t(len) + 1);
    int kept = len - 3;  // the result is never longer than the text
    if (room.bytes) kept = std::min(kept, room.bytes - 3);
    for (; kept >= 0; --kept) {
        int front = boundary_at(whole, kept / 2);
        int back = boundary_from(whole, len - (kept - kept / 2));
        memcpy(text, whole, size_t(front));
        memcpy(text + front, "...", 3);
        memcpy(text + front + 3, whole + back, size_t(len - back) + 1);
        if (fits(text, room)) break;
    }
    free(whole);
}

// Shortens text that is too long. A text that names a path or a file keeps
// its end: a path loses its front (the words before it stay whole where
// they leave it room), else the text loses its middle. Any other text loses
// its front with keep_tail, else its end.
static void cut_to_fit(char* text, const fit_room& room, int keep_tail) {
    int len = int(strlen(text));
    int from = ui_has_path(text) - 1;
    if (from >= 0) {
        char head[FE_PATH_MAX];
        snprintf(head, sizeof head, "%.*s", from, text);
        bool room_left = room.bytes        ? room.bytes - from >= 3 * 4  // "..." and a few folders: ".../" thrice
                         : room.lines > 1 ? ui_wrap_height(head, room.width, room.size, 1) < room.lines
                                          : room.width - text_width(head, room.size) >= 3 * text_width(".../", room.size);
        if (from == 0 || room_left) return fit_tail(text, from, room);
    }
    if (from >= 0 || ui_has_file_name(text)) return fit_middle(text, room);
    if (keep_tail) return fit_tail(text, 0, room);
    // The first m - 3 bytes and "...", for m from len - 1 down to 4; then
    // plain cuts, should even "x..." be too long.
    char* kept = static_cast<char*>(malloc(size_t(len) + 1));
    if (!kept) return;
    memcpy(kept, text, size_t(len) + 1);
    int m = len - 1;
    if (room.bytes) m = std::min(m, room.bytes);
    for (; m >= 1; --m) {
        if (m >= 4) {
            int keep = boundary_at(kept, m - 3);
            memcpy(text, kept, size_t(keep));
            memcpy(text + keep, "...", 4);
        } else {
            text[boundary_at(kept, m)] = 0;
        }
        if (fits(text, room)) break;
    }
    free(kept);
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

int ui_break_line(char* line, int len, int max_width, int size) {
    while (len > 1 && text_width(line, size) > max_width) {
        int cut = boundary_at(line, len - 1);
        if (cut == 0) break;  // one character (or escape) alone: kept whole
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
