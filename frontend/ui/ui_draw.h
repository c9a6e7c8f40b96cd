// Drawing kit: rectangles, rounded rectangles, gradients and text from the
// built-in font atlas. Colours are 0xAABBGGRR (red in the low byte).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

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
// mode goes through here (see ui_draw.cpp for why).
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

// Layout record. While recording, the kit keeps the box of every text it
// draws (its advance width across, its ink down) and the panels that the
// callers mark, each on the layer it was drawn on: a dialog that dims what
// lies beneath starts a new layer. It also keeps every text that was cut to
// fit (at its end, or lines of it left out; or a path that lost its front)
// and the areas that whatever is drawn on a later layer keeps clear of (the
// footer, where toasts must not lie). draw_check_layout() then tests that
// every box lies inside the window, that no two texts of one layer overlap,
// that a text lies either wholly on a panel or off it, and that nothing of
// a later layer lies on an area kept clear.
enum { DRAWN_TEXT, DRAWN_PANEL, DRAWN_CUT, DRAWN_PATH_CUT, DRAWN_KEEP_CLEAR, DRAWN_BOX_MAX = 1024 };

struct drawn_box {
    int x, y, w, h;
    int kind, layer;
    char text[96];
    int size;  // the text's pixel size (0 for anything else)
};

void draw_record(int on);  // 1: forget what was recorded and start again; 0: stop
void draw_record_restart();  // while recording: forget what was recorded so far
int drawn_box_count();
const drawn_box* drawn_boxes();
void draw_mark_panel(int x, int y, int w, int h, const char* what);
void draw_mark_keep_clear(int x, int y, int w, int h, const char* what);
// text (as it was before the cut) was shortened to fit; path_front 1: a
// path that lost its front and keeps its end.
void draw_note_cut(const char* text, int path_front);
void draw_new_layer();
// 1 when the recorded layout is sound; else 0 with a sentence naming the boxes.
int draw_check_layout(int W, int H, char* err, size_t errsize);
