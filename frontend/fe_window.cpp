// The window: its size from the settings, fitted to the desktop, and its
// mode and title applied to it.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "frontend/fe_context.h"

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

void fe_set_window_title() {
    char title[200];
    snprintf(title, sizeof title, "%s - %s", fe.app ? fe.app->name : "", fe.desc->title);
    SDL_SetWindowTitle(fe.window, title);
}
