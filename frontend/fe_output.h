// The output's own drawing, beneath the pages: its start each loop turn, the
// menu's backdrop and the loading frame (the game picture is fe_picture.h).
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
