// The game picture in an area of the output (fe_picture.cpp): its place
// (fit or integer scaling, original aspect or square pixels, quarter turns)
// and the CRT effects laid over it.
#pragma once

#include <cstdint>

#include "frontend/fe_context.h"

// The picture's rectangle, before its rotation about the centre, in an area
// of area_w x area_h (0 when the game has no picture size).
int fe_picture_rect(int area_w, int area_h, SDL_Rect* rect);
void fe_draw_picture(int area_w, int area_h, int dim);
void fe_crt_textures(const SDL_Rect& rect);
// Pixel (row, col) of a phosphor mask (1 aperture grille, 2 shadow mask,
// 3 slot mask) at strength 0-100 %, as 0xFFRRGGBB.
uint32_t fe_mask_pixel(int mask, int strength, int row, int col);
// The largest box of the picture's shape (aspect, turned by the rotation
// setting) within room_w x room_h, and a texture drawn turned into a box
// (the previews of the menu pages).
void fe_picture_box(int room_w, int room_h, int* w, int* h);
void fe_draw_rotated(SDL_Texture* tex, int x, int y, int w, int h);
