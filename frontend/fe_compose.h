// A loop turn's whole output: the game's scene or the menu's backdrop, the
// pages, the overlays and the toast (fe_compose.cpp).
#pragma once

// Composes the output of a loop turn and presents it.
void draw_and_present();
// Composes the whole output of a loop turn without presenting it.
void fe_draw_output();
