// The Save State and Load State pages: the save slots of the current
// version with their save times, and the thumbnail of the selected slot.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_picture.h"
#include "frontend/fe_state.h"
#include "frontend/ui/ui.h"

static void slot_time_text(uint64_t t, char* out, size_t size) {
    time_t tt = time_t(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv) || !strftime(out, size, "%Y-%m-%d %H:%M", &tmv)) fe_copy_text(out, size, "?");
}

void ui_slot_value(int n, char* out, size_t size) {
    const fe_slot& s = fe.slots[n];
    if (!s.exists)
        fe_copy_text(out, size, "Empty");
    else if (!s.valid)
        fe_copy_text(out, size, "Unusable");
    else
        slot_time_text(s.time, out, size);
}

// The slot's name without the mark of the current slot.
static void slot_name(int n, char* out, size_t size) {
    if (n == 0)
        snprintf(out, size, "Autosave");
    else
        snprintf(out, size, "Slot %d", n);
}

static void activate(int save, int n, const char* value) {
    const fe_slot& s = fe.slots[n];
    if (save) {
        if (s.exists)
            fe_confirm(CONFIRM_OVERWRITE_SLOT, n, "Overwrite slot %d (saved %s)?", n, value);
        else
            fe_overwrite_slot(n);
        return;
    }
    if (fe.running) {
        char name[32];
        slot_name(n, name, sizeof name);
        fe_confirm(CONFIRM_LOAD_SLOT, n, "Load %s? Unsaved progress will be lost.", name);
    } else if (fe_load_slot(n)) {
        if (n != 0) fe.set.slot = n;
        fe_menu_close();
    }
}

// Where the selected slot's thumbnail goes: a box in room f x h at
// (x0, y0) and a line under it `room` wide. It stands right of the rows
// (and their scroll bar) where those reach past the middle; in a window
// without room there (a narrow one), below the rows, which keep three
// fifths of the list area; else it is left out. Called before the rows.
struct slot_preview_place {
    int x0, y0, f, h, room;
};

static int place_preview(slot_preview_place* p) {
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    p->x0 = std::max(W * 52 / 100, ui_list_right() + U(11) + U(16) + U(8));
    p->y0 = U(150);
    p->f = W - U(60) - p->x0;
    p->h = H - U(160) - U(150);
    p->room = W - U(20) - p->x0;
    if (p->f >= 2 * u && p->h >= U(150)) return 1;
    SDL_Rect area;
    if (!ui_room_below_rows(ui_rows_in_share(60), U(150), &area)) return 0;
    // The frame stands 8 u outside the box; the line takes u/5 and a line
    // of text at u/5 or 18 u under it.
    p->x0 = area.x + U(8);
    p->y0 = area.y + U(8);
    p->f = area.w - U(16);
    p->h = area.h - U(8) - u / 5 - text_line_height(std::max(u / 5, U(18)));
    p->room = area.w - U(8);
    return p->h >= 2 * u;
}

// The selected slot's thumbnail (or what stands in for it) and its line.
static void preview(int n, const slot_preview_place& p) {
    const fe_slot& s = fe.slots[n];
    SDL_Renderer* r = fe.renderer;
    int u = fe.layout.ui_unit, x0 = p.x0, y0 = p.y0, f = p.f, h = p.h;
    int bw, bh;
    fe_picture_box(f, h, &bw, &bh);
    draw_round_rect(r, x0 - U(8), y0 - U(8), bw + U(16), bh + U(16), u / 10, ui_theme.card_frame);
    draw_mark_panel(x0 - U(8), y0 - U(8), bw + U(16), bh + U(16), "slot preview");
    if (s.valid && s.thumbnail) {
        fe_draw_rotated(s.thumbnail, x0, y0, bw, bh);
    } else {
        draw_rect(r, x0, y0, bw, bh, ui_theme.card_fill);
        draw_text(r, s.exists ? "Unusable" : "Empty", x0 + bw / 2, y0 + bh / 2 - U(16), U(28), ui_theme.slot_missing,
                  1);
    }
    int y = y0 + bh + u / 5, room = p.room;
    char line[200];
    if (s.valid) {
        char when[64];
        slot_time_text(s.time, when, sizeof when);
        snprintf(line, sizeof line, "%s   -   %u frames played", when, s.frames);
        ui_fit_text(line, room, u / 5);
        draw_text(r, line, x0, y, u / 5, ui_theme.slot_info, 0);
    } else if (s.exists) {
        fe_copy_text(line, sizeof line, s.error);
        ui_fit_text(line, room, U(18));
        draw_text(r, line, x0, y, U(18), ui_theme.warning, 0);
    }
}

static void page_slots(int save) {
    if (fe.slots_rescan) fe_scan_slots();
    ui_header(save ? "Save State" : "Load State",
              "Thumbnails show the moment each slot was saved");
    slot_preview_place place;
    int has_preview = place_preview(&place);
    int page = fe.layout.page;
    int first = save ? 1 : 0;
    for (int n = first; n < FE_SLOTS; ++n) {
        const fe_slot& s = fe.slots[n];
        char label[32], value[64];
        if (n == 0)
            snprintf(label, sizeof label, "Autosave");
        else
            snprintf(label, sizeof label, "Slot %d%s", n, n == fe.set.slot ? "  *" : "");
        ui_slot_value(n, value, sizeof value);
        const char* hint = s.exists && !s.valid ? s.error : nullptr;
        if (ui_item(label, value, save || s.valid, nullptr, hint)) activate(save, n, value);
    }
    int n = fe.menu.selected[page] + first;
    bool on_top = !fe.layout.beneath && fe_top_page() == page && fe.menu.depth > 0;
    if (n >= first && n < FE_SLOTS) {
        if (has_preview) preview(n, place);
        if (n >= 1 && on_top && fe.slots[n].exists && fe.nav.extra == 2)
            fe_confirm(CONFIRM_DELETE_SLOT, n, "Delete slot %d?", n);
    }
    ui_footer();
    if (fe.nav.back && on_top) pop_page();
}

void page_save_state() { page_slots(1); }

void page_load_state() { page_slots(0); }
