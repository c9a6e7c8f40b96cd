// Immediate-mode menu widgets and the page functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_context.h"
#include "frontend/fe_draw.h"

void ui_header(const char* title, const char* subtitle);
// One menu row; returns 1 when it was activated this turn. value null: a row
// without a value; change null: no Left/Right stepping (else *change gets
// -1, 0 or +1); enabled 0: greyed and inert.
int ui_item(const char* label, const char* value, int enabled, int* change, const char* hint);
// A row that only acts: no value, always enabled.
int ui_action(const char* label, const char* hint);
// The step a stepping row takes: +1 when activated, else the reported change.
int ui_step(int activated, int change);
int ui_clamp(int v, int lo, int hi);
// Back on a settings page: the settings are saved and the page is left.
void ui_back_saves();
void ui_footer();
// The right edge of the menu's rows (the scroll bar lies beyond it).
int ui_list_right();
// For a page whose picture has no room right of the rows (a narrow window),
// called after ui_header: the rows keep `rows` (3 at least, no more than
// fit) and the list area below them becomes *area, when that is at least
// min_h high (else 0, and the rows keep the whole list area).
int ui_room_below_rows(int rows, int min_h, SDL_Rect* area);
// How many rows fill `percent` of the list area (no more than the page on
// top drew when last shown).
int ui_rows_in_share(int percent);
void ui_binding_name(int binding, char* buf);
// "Last played %s" (local "%Y-%m-%d %H:%M"), "Last played: unknown" or
// "Never played" for the stamp t (seconds since the epoch, 0 never).
void ui_last_played_text(uint64_t t, char* out, size_t size);

// A dialog page's start: dims the output and draws the rest on a layer of
// its own; returns the box width, want_w limited to the window less a
// margin. ui_dialog_height limits a box height the same way.
int ui_dialog_begin(int page, uint32_t dim, int want_w);
int ui_dialog_height(int want_h);

// A page of the menu: the function that draws it each loop turn (each page
// names its own title where it draws its header), and whether it is a
// dialog, drawn over the page beneath it.
struct ui_page {
    void (*draw)();
    bool dialog;
};
// ORDER fe_page
extern const ui_page ui_pages[FE_PAGE_COUNT];

void page_main_menu();
void page_controls();
void page_hotkeys();
void page_player_controllers();
void page_capture();
void page_display();
void page_audio();
void page_gadgets();
void page_gadget_editor();
void page_paused();
void page_about();
void page_confirm();
void page_message();
void page_extras();
void page_gameplay();
void page_rom_selection();
void page_rom_configuration();
void page_select_version();
void page_save_state();
void page_load_state();
// The Save State and Load State pages' value text of slot n.
void ui_slot_value(int n, char* out, size_t size);
void draw_toast();
// The gadgets over the running game (ui_gadgets.cpp).
// Empties the gadget stacks (fe.layout.gadget_edge) for this turn's output.
void fe_gadget_stacks_clear();
// The y at which an overlay of w x h at (x, y) keeps clear of this turn's
// gadgets on its edge of the output that it would meet across: below the
// stacks of the top anchors (top 1), or above those of the bottom ones.
int fe_gadgets_clear_y(int x, int w, int y, int h, int top);
void fe_draw_gadgets();
