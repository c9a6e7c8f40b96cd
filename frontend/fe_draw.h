// The drawing kit: rectangles, rounded rectangles, gradients and text from
// the built-in font atlas, text fitted to its room, the menus' style and the
// layout record. Colours are 0xAABBGGRR (red in the low byte).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "frontend/fe_context.h"

// k u: a length in layout units (ui_unit * k / 100).
inline int U(int k) { return fe.layout.ui_unit * k / 100; }

// The menus' colours (0xAABBGGRR) and text sizes (in layout units).
struct ui_style {
    // Text
    uint32_t title = 0xFFFAF6F4;           // page and dialog titles
    uint32_t caption = 0xFFAC9C96;         // brand line and subtitle of a page header
    uint32_t label = 0xFFDCD2CE;           // row labels and body text
    uint32_t label_selected = 0xFFFFFFFF;
    uint32_t value = 0xFFB6A6A0;
    uint32_t disabled = 0xFF706460;
    uint32_t hint = 0xFFBEB0AA;
    uint32_t legend = 0xFF82746E;
    uint32_t detail = 0xFFA0928C;          // secondary lines: About's facts, "Press Enter", countdowns
    uint32_t card_title = 0xFFD6CCC8;      // "Ready" on the preview card, the capture prompt
    uint32_t card_detail = 0xFF968882;
    uint32_t warning = 0xFF78A0FF;         // "ROM not ready"
    uint32_t status = 0xFFD2C8C8;
    uint32_t question = 0xFFF0EAE8;
    uint32_t message = 0xFFDED6D2;
    uint32_t on_accent = 0xFF100C0A;       // a label on an accent-filled button
    uint32_t button_label = 0xFFE8E0DC;
    uint32_t toast_text = 0xFFF6F2F0;
    uint32_t paused = 0xE6FFFFFF;          // the "PAUSED" overlay
    uint32_t movie = 0xDC5A5AFF;           // the movie status overlay
    uint32_t slot_missing = 0xFF8C7E78;    // "Empty" or "Unusable" in place of a thumbnail
    uint32_t slot_info = 0xFFCEC2BE;       // save time and frames under a thumbnail
    // Surfaces
    uint32_t rule = 0xFF382C28;            // footer rule and scroll track
    uint32_t card_frame = 0xFF2E221E;
    uint32_t card_fill = 0xFF120C0A;
    uint32_t dialog_box = 0xFC261B18;
    uint32_t capture_box = 0xFA261B18;
    uint32_t button = 0xFF3E302C;
    uint32_t message_rule = 0xFF5878EC;
    uint32_t dim_confirm = 0xA0000000;
    uint32_t dim_message = 0xAA000000;
    uint32_t toast_box = 0xE61A1210;
    uint32_t wallpaper_top = 0xFF1E1512, wallpaper_bottom = 0xFF0B0706;
    uint32_t panel_top = 0xEB100A08, panel_bottom = 0xC8100A08;        // menu panel over the game
    uint32_t backdrop_top = 0xFF211714, backdrop_bottom = 0xFF0C0807;  // menu without the game
    uint32_t black = 0xFF000000;
    uint32_t gadget_box = 0xAA0E0A08;
    uint32_t gadget_cell = 0xFF423632;     // an input of the input display that is not pressed
    // Version cards of the Select Version page
    uint32_t card_box = 0xFF241916;
    uint32_t card_heading = 0xFFFAF7F6;    // the version's title
    uint32_t card_text = 0xFFD6CCC8;       // the rest of the subtitle
    uint32_t card_note = 0xFFBEB0AA;       // maker and year, last played, "Not playable yet"
    uint32_t badge_ready = 0xFF96D66E, badge_trouble = 0xFF78A0FF;
    uint32_t badge_tint = 0x28FEF6FF;      // a badge's fill: its label colour under this mask
    // Text sizes
    int32_t brand_size = 22, title_size = 44, subtitle_size = 18;
    int32_t label_size = 24, label_min_size = 17, value_size = 22;
    int32_t hint_size = 19, hint_min_size = 15, legend_size = 18;
};

inline constexpr ui_style ui_theme{};

enum { FONT_ATLAS_W = 1024, FONT_ATLAS_H = 348, FONT_GLYPHS = 191, FONT_DESIGN_SIZE = 44 };

struct font_glyph {
    int16_t x, y, w, h;
    float advance;
    int16_t x_offset;
};

int font_init(SDL_Renderer* r);
void font_free();
const font_glyph* font_glyph_for(uint32_t code_point);
// Decodes one UTF-8 code point at *p and moves *p past it.
uint32_t utf8_next(const char** p);

// Sets the scale mode of a texture; every change of a texture's scale
// mode goes through here (see fe_draw.cpp for why).
void texture_scale_mode(SDL_Renderer* r, SDL_Texture* t, SDL_ScaleMode mode);

void draw_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour);
void draw_round_rect(SDL_Renderer* r, int x, int y, int w, int h, int radius, uint32_t colour);
void draw_gradient(SDL_Renderer* r, int x, int y, int w, int h, uint32_t top, uint32_t bottom);
int text_width(const char* text, int size);
int text_line_height(int size);
// The rows below the top of text drawn at size that its ink covers, from
// *top up to (not including) *bottom; 0 for text without ink.
int text_ink(const char* text, int size, int* top, int* bottom);
int draw_text(SDL_Renderer* r, const char* text, int x, int y, int size, uint32_t colour, int align);
uint32_t fe_accent_color();
// The accent colour of a theme name ("Azure", "Amber", "Crimson", "Jade",
// "Violet", "Silver", compared exactly); Azure for any other name or null.
uint32_t fe_accent_named(const char* name);

// Draws text word-wrapped to max_width (breaking at a space, slash or backslash)
// and returns the y below its last line; ui_wrap_height measures the same
// without drawing.
int ui_wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                 int align);
int ui_wrap_height(const char* text, int max_width, int size, int line_step);
// The number of lines ui_wrap_text wraps text into, counted up to most + 1:
// a long text is wrapped only as far as that.
int ui_wrap_lines(const char* text, int max_width, int size, int most);
// ui_wrap_text, leaving out the lines that would reach below `bottom`.
int ui_wrap_text_above(const char* text, int x, int y, int max_width, int bottom, int size, int line_step,
                       uint32_t colour, int align);
// Cuts line (len bytes, ended there) back until it fits max_width: to its
// last space, slash or backslash (which starts the next line), else by one
// character. Returns the new length.
int ui_break_line(char* line, int len, int max_width, int size);
// Shortens text in place until it fits width at size (on `lines` lines,
// wrapped as ui_wrap_text wraps it). A text that names a path or a file
// keeps its end: a path in it loses its front ("..." put before what
// stays) while the words before the path stay whole where they leave it
// room; else the text loses its middle ("..." in its place). Any other
// text loses its end ("..." appended), or with keep_tail its front. Cuts
// never split a UTF-8 sequence.
void ui_fit_text(char* text, int width, int size, int keep_tail = 0, int lines = 1);
// Copies src into dst (size bytes), cut as ui_fit_text cuts should it not
// fit: a path or a file name in a text too long for its buffer keeps its end.
void ui_copy_fit(char* dst, size_t size, const char* src);
// snprintf into dst, the whole text then cut as ui_copy_fit cuts it.
void ui_format_fit(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// 1 + the offset of the first path in text (a word that starts with a
// slash or backslash, "~/" or a drive such as "C:\\"); 0 when it holds none.
int ui_has_path(const char* text);
// 1 + the offset of the first word in text that names a file: a name, a
// dot and an extension of 1 to 8 letters and digits, one a letter at least
// ("tav.zip", "shot-042.png"; not "1.7"); 0 when it holds none.
int ui_has_file_name(const char* text);

// Layout record. While recording, the kit keeps the box of every text it
// draws (its advance width across, its ink down) and the panels that the
// callers mark, each on the layer it was drawn on: a dialog that dims what
// lies beneath starts a new layer. It also keeps every text that was cut to
// fit, as it was before the cut: one that lost its end or lines of it
// (DRAWN_CUT), one that kept its end, a path that lost its front or a file
// name its middle (DRAWN_PATH_CUT), and one that names a file or a path
// and lost its end all the same (DRAWN_END_CUT); and the areas that
// whatever is drawn on a later layer keeps clear of (the footer, where
// toasts must not lie). draw_check_layout() then tests that every box lies
// inside the window, that no two texts of one layer overlap, that a text
// lies either wholly on a panel or off it, and that nothing of a later
// layer lies on an area kept clear.
enum {
    DRAWN_TEXT,
    DRAWN_PANEL,
    DRAWN_CUT,
    DRAWN_PATH_CUT,
    DRAWN_END_CUT,
    DRAWN_KEEP_CLEAR,
    DRAWN_BOX_MAX = 1024
};

struct drawn_box {
    int x, y, w, h;
    int kind, layer;
    char text[256];  // a text's first 255 bytes; a panel's or area's name
    int size;  // the text's pixel size (0 for anything else)
};

void draw_record(int on);  // 1: forget what was recorded and start again; 0: stop
void draw_record_restart();  // while recording: forget what was recorded so far
int drawn_box_count();
const drawn_box* drawn_boxes();
void draw_mark_panel(int x, int y, int w, int h, const char* what);
void draw_mark_keep_clear(int x, int y, int w, int h, const char* what);
// text (as it was before the cut) lost its end or lines of it to fit;
// path_front 1: it kept its end instead.
void draw_note_cut(const char* text, int path_front);
void draw_new_layer();
// 1 when the recorded layout is sound; else 0 with a sentence naming the boxes.
int draw_check_layout(int W, int H, char* err, size_t errsize);
