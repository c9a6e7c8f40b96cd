// The output's own drawing, beneath the pages: its start each loop turn, the
// menu's backdrop and the loading frame (fe_output.cpp), and the game
// picture (fe_picture.cpp).
#pragma once

#include "frontend/fe_context.h"

// Reads the output size and sets the layout unit for it; clears to black.
void begin_output();
// The menu's own backdrop (the menu without a game behind it).
void draw_backdrop();
// Presents one frame that says what is being loaded ("Loading %s..." with
// the version's title, and the file name of path) before a load that may
// take seconds, and lets SDL handle the window's pending events around it.
void fe_show_loading(const char* path);

// The game picture in an area of the output (fe_picture.cpp): its place
// and CRT effects.
// The picture's rectangle, before its rotation about the centre, in an area
// of area_w x area_h (0 when the game has no picture size).
int fe_picture_rect(int area_w, int area_h, SDL_Rect* rect);
void fe_draw_picture(int area_w, int area_h, int dim);
void fe_crt_textures(const SDL_Rect& rect);
// Pixel (row, col) of a phosphor mask (1 aperture grille, 2 shadow mask,
// 3 slot mask) at strength 0-100 %, as 0xFFRRGGBB.
uint32_t fe_mask_pixel(int mask, int strength, int row, int col);
