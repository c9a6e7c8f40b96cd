// The window: made with its renderer and the menu font, and closed; its
// size from the settings, fitted to the desktop, and its mode and title
// applied to it.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "frontend/fe_context.h"
#include "frontend/fe_draw.h"
#include "host/log.h"

// A size that a huge --scale would push beyond int stays at the largest int.
static int saturate_int(double v) { return v >= double(INT_MAX) ? INT_MAX : int(v); }

void fe_window_size(int* w, int* h) {
    int hh = saturate_int(double(fe.desc->height) * fe.set.window_scale);
    int ww = saturate_int(hh * fe.desc->aspect + 0.5);
    if (fe.set.rotation & 1) {
        int t = ww;
        ww = hh;
        hh = t;
    }
    *w = ww;
    *h = hh;
}

void fitted_window_size(int display, int* w, int* h) {
    fe_window_size(w, h);
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(display, &dm) != 0) return;
    // Any scale above the desktop's width plus height is too large in both
    // directions, so lowering starts there at the latest.
    int too_large = dm.w + dm.h > 1 ? dm.w + dm.h : 1;
    if (fe.desc->height > 0 && fe.set.window_scale > too_large) {
        fe.set.window_scale = too_large;
        fe_window_size(w, h);
    }
    while (fe.set.window_scale >= 2 && (*w > dm.w - 40 || *h > dm.h - 80)) {
        --fe.set.window_scale;
        fe_window_size(w, h);
    }
}

// The display the window shows on (the first one when SDL cannot tell).
static int window_display() {
    int d = fe.window ? SDL_GetWindowDisplayIndex(fe.window) : 0;
    return d < 0 ? 0 : d;
}

void fe_apply_window_mode() {
    if (!fe.window) return;
    if (fe.set.fullscreen) {
        SDL_SetWindowFullscreen(fe.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(fe.window, 0);
    int display = window_display(), w, h;
    fitted_window_size(display, &w, &h);
    SDL_SetWindowSize(fe.window, w, h);
    // A window that grew keeps its corner where it can, but is moved back
    // onto the desktop where it would reach past an edge.
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 && SDL_GetDisplayBounds(display, &area) != 0) return;
    int x, y;
    SDL_GetWindowPosition(fe.window, &x, &y);
    int nx = std::max(area.x, std::min(x, area.x + area.w - w));
    int ny = std::max(area.y, std::min(y, area.y + area.h - h));
    if (nx != x || ny != y) SDL_SetWindowPosition(fe.window, nx, ny);
}

// "application - game".
static void window_title(char* title, size_t size) {
    snprintf(title, size, "%s - %s", fe.app ? fe.app->name : "", fe.desc->title);
}

void fe_set_window_title() {
    char title[200];
    window_title(title, sizeof title);
    SDL_SetWindowTitle(fe.window, title);
}

// The size the window opens at: --window WxH when it gives at least
// 320 x 240, else the settings' size fitted to the first display.
static void opening_size(int given_w, int given_h, int* w, int* h) {
    fitted_window_size(0, w, h);
    if (given_w >= 320 && given_h >= 240) {
        *w = given_w;
        *h = given_h;
    }
}

int fe_window_open(int given_w, int given_h) {
    int w, h;
    opening_size(given_w, given_h, &w, &h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fe.set.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    char title[200];
    window_title(title, sizeof title);
    fe.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!fe.window) {
        log_printf("SDL_CreateWindow failed: %s", SDL_GetError());
        return 0;
    }
    SDL_SetWindowMinimumSize(fe.window, 320, 240);
    Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (fe.set.vsync) rflags |= SDL_RENDERER_PRESENTVSYNC;
    fe.renderer = SDL_CreateRenderer(fe.window, -1, rflags);
    if (!fe.renderer) fe.renderer = SDL_CreateRenderer(fe.window, -1, SDL_RENDERER_SOFTWARE);
    if (!fe.renderer) {
        log_printf("SDL_CreateRenderer failed: %s", SDL_GetError());
        return 0;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(fe.renderer, &info) == 0) log_printf("renderer: %s", info.name);
    if (!font_init(fe.renderer)) log_printf("font atlas failed to initialise");
    return 1;
}

void fe_window_close() {
    font_free();
    // The effects' textures belong to the renderer, which goes next.
    SDL_Texture** textures[] = {&fe.mask_tex, &fe.scan_tex, &fe.glow_tex};
    for (SDL_Texture** t : textures)
        if (*t) {
            SDL_DestroyTexture(*t);
            *t = nullptr;
        }
    if (fe.renderer) SDL_DestroyRenderer(fe.renderer);
    if (fe.window) SDL_DestroyWindow(fe.window);
    fe.renderer = nullptr;
    fe.window = nullptr;
}
