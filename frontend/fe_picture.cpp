// Placing the game picture in an area (fit or integer scaling, original
// aspect or square pixels, quarter turns) and the CRT effects laid over it:
// scanlines and a phosphor mask; and the turned boxes of the menu's previews.
#include "frontend/fe_picture.h"

#include <algorithm>
#include <cstdlib>

#include "frontend/fe_draw.h"

int fe_picture_rect(int A, int B, SDL_Rect* rect) {
    const fe_adapter* d = fe.desc;
    if (d->width <= 0 || d->height <= 0) return 0;
    double x = fe.set.aspect_mode == 1 ? double(d->width) / d->height : d->aspect;
    int rot = fe.set.rotation & 3;
    int avail_w = (rot & 1) ? B : A, avail_h = (rot & 1) ? A : B;
    int w, h;
    if (fe.set.scale_mode == 1) {
        auto width_for = [&](int n) { return fe.set.aspect_mode == 1 ? d->width * n : int(d->height * n * x + 0.5); };
        int n = std::max(1, avail_h / d->height);
        while (n > 1 && (width_for(n) > avail_w || d->height * n > avail_h)) --n;
        w = width_for(n);
        h = d->height * n;
    } else {
        w = int(avail_h * x + 0.5);
        h = avail_h;
        if (w > avail_w) {
            w = avail_w;
            h = int(avail_w / x + 0.5);
        }
    }
    *rect = SDL_Rect{(A - w) / 2, (B - h) / 2, w, h};
    return 1;
}

void fe_draw_picture(int A, int B, int dim) {
    SDL_Rect rect;
    if (!fe.game_tex || !fe_picture_rect(A, B, &rect)) return;
    double angle = (fe.set.rotation & 3) * 90.0;
    SDL_Renderer* r = fe.renderer;
    if (dim)
        SDL_SetTextureColorMod(fe.game_tex, 90, 90, 100);
    else
        SDL_SetTextureColorMod(fe.game_tex, 255, 255, 255);
    SDL_RenderCopyEx(r, fe.game_tex, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    // Both effects are drawn into the picture's rectangle with its angle, so
    // they follow the game's own lines whatever the rotation.
    if (fe.set.scanlines > 0) {
        fe_crt_textures(rect);
        if (fe.scan_tex) {
            SDL_SetTextureAlphaMod(fe.scan_tex, uint8_t(fe.set.scanlines * 255 / 100));
            SDL_RenderCopyEx(r, fe.scan_tex, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
    }
    if (fe.set.mask >= 1) {
        fe_crt_textures(rect);
        if (fe.mask_tex) SDL_RenderCopyEx(r, fe.mask_tex, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    }
}

uint32_t fe_mask_pixel(int mask, int strength, int i, int j) {
    int v = strength * 255 / 100;
    uint32_t dark = uint32_t(255 - (2 * v) / 3);
    uint32_t c[3] = {dark, dark, dark};
    int lit = mask == 2 ? ((i & 2) + j) % 3 : j % 3;
    c[lit] = 255;
    if (mask == 2 && (i & 1)) {
        for (uint32_t& ch : c) ch = ch * 9 / 10;
    } else if (mask == 3) {
        bool odd_triad = (j / 3) & 1;
        if ((i % 4 == 1 && odd_triad) || (i % 4 == 3 && !odd_triad)) c[0] = c[1] = c[2] = dark;
    }
    return 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
}

// One pixel wide, two rows per game line: clear, then dark; the renderer's
// linear scaling blends them over each line of the picture.
static void make_scanline_texture() {
    int h = 2 * fe.desc->height;
    if (h <= 0) return;
    fe.scan_tex = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, h);
    if (!fe.scan_tex) return;
    uint32_t* px = static_cast<uint32_t*>(malloc(size_t(h) * 4));
    if (!px) {
        SDL_DestroyTexture(fe.scan_tex);
        fe.scan_tex = nullptr;
        return;
    }
    for (int y = 0; y < h; ++y) px[y] = (y & 1) ? 0xFF000000u : 0x00000000u;
    SDL_UpdateTexture(fe.scan_tex, nullptr, px, 4);
    free(px);
    SDL_SetTextureBlendMode(fe.scan_tex, SDL_BLENDMODE_BLEND);
    texture_scale_mode(fe.renderer, fe.scan_tex, SDL_ScaleModeLinear);
}

void fe_crt_textures(const SDL_Rect& rect) {
    if (!fe.scan_tex) make_scanline_texture();
    const fe_settings& s = fe.set;
    if (s.mask == 0) return;
    int32_t key[4] = {rect.w, rect.h, s.mask, s.mask_strength};
    if (std::equal(key, key + 4, fe.mask_key)) return;
    // The mask is as large as the picture on the output and computed here,
    // so it is built only when its size or settings change; a texture that
    // cannot be made is tried again only then.
    std::copy(key, key + 4, fe.mask_key);
    if (fe.mask_tex) SDL_DestroyTexture(fe.mask_tex);
    fe.mask_tex = nullptr;
    if (rect.w <= 0 || rect.h <= 0) return;
    uint32_t* px = static_cast<uint32_t*>(malloc(size_t(rect.w) * size_t(rect.h) * 4));
    if (!px) return;
    fe.mask_tex = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, rect.w, rect.h);
    if (fe.mask_tex) {
        for (int i = 0; i < rect.h; ++i)
            for (int j = 0; j < rect.w; ++j)
                px[size_t(i) * size_t(rect.w) + size_t(j)] = fe_mask_pixel(s.mask, s.mask_strength, i, j);
        SDL_UpdateTexture(fe.mask_tex, nullptr, px, rect.w * 4);
        SDL_SetTextureBlendMode(fe.mask_tex, SDL_BLENDMODE_MOD);
    }
    free(px);
}

void fe_picture_box(int room_w, int room_h, int* w, int* h) {
    double a = fe.desc->aspect;
    if (fe.set.rotation & 1) a = 1.0 / a;
    if (room_h < room_w / a) {
        *w = int(room_h * a);
        *h = room_h;
    } else {
        *w = room_w;
        *h = int(room_w / a);
    }
}

// The texture turned by the rotation setting, filling box (x, y, w, h).
void fe_draw_rotated(SDL_Texture* tex, int x, int y, int w, int h) {
    int rot = fe.set.rotation & 3;
    int uw = (rot & 1) ? h : w, uh = (rot & 1) ? w : h;
    SDL_Rect dst{x + (w - uw) / 2, y + (h - uh) / 2, uw, uh};
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_RenderCopyEx(fe.renderer, tex, nullptr, &dst, rot * 90.0, nullptr, SDL_FLIP_NONE);
}
