// The start of every output: its size and layout unit; the menu's backdrop;
// and the frame that says what is being loaded.
#include "frontend/fe_output.h"

#include <algorithm>
#include <cstdio>

#include "frontend/fe_draw.h"

void begin_output() {
    SDL_Renderer* r = fe.renderer;
    int W = 0, H = 0;
    SDL_GetRendererOutputSize(r, &W, &H);
    fe.out_w = W;
    fe.out_h = H;
    // The window's share of a 1280 x 760 design, but never so small that
    // the smallest menu text (15 u) falls under 10 pixels where the window
    // has room for more: 67 from 448 x 356 up (the design it then holds,
    // 668 x 531 or more, lays out like the smallest window's), 45 at least.
    int design = std::min(W * 100 / 1280, H * 100 / 760);
    int readable = std::min({67, W * 100 / 668, H * 100 / 531});
    fe.layout.ui_unit = std::max({45, design, readable});
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
}

void draw_backdrop() {
    SDL_Renderer* r = fe.renderer;
    draw_gradient(r, 0, 0, fe.out_w, fe.out_h, ui_theme.backdrop_top, ui_theme.backdrop_bottom);
    draw_rect(r, 0, 0, fe.out_w, U(3), (fe_accent_color() & 0x00FFFFFF) | 0xC8000000);
}

void fe_show_loading(const char* path) {
    SDL_Renderer* r = fe.renderer;
    if (!r) return;
    SDL_PumpEvents();
    begin_output();
    draw_backdrop();
    int W = fe.out_w, H = fe.out_h;
    char line[256];
    snprintf(line, sizeof line, "Loading %s...", fe.desc->title ? fe.desc->title : "");
    ui_fit_text(line, W - U(80), U(44));
    int y = H / 2 - text_line_height(U(44));
    draw_text(r, line, W / 2, y, U(44), ui_theme.title, 1);
    y += text_line_height(U(44)) + U(12);
    draw_rect(r, (W - U(64)) / 2, y, U(64), std::max(1, fe.layout.ui_unit / 25), fe_accent_color());
    char name[256];
    fe_show_name(name, sizeof name, path_basename(path ? path : ""));
    ui_fit_text(name, W - U(80), U(18));
    draw_text(r, name, W / 2, y + U(24), U(18), ui_theme.caption, 1);
    SDL_RenderPresent(r);
    ++fe.stat_presents;
    ++fe.loading_frames;
    SDL_PumpEvents();
}
