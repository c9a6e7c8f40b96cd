// The toast, the confirmation dialog with the actions its Yes runs, and the
// message dialog, as the pages draw them (fe_menu.cpp raises them).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

static void confirm_action() {
    switch (fe.dialog.confirm_kind) {
        case CONFIRM_PLAY_MOVIE:
            if (fe.dialog.confirm_value == 99 && femovie_play_latest()) fe_menu_close();
            break;
        case CONFIRM_QUIT:
            fe_end_game(fe.set.autosave_exit);
            fe.quit = 1;
            break;
        case CONFIRM_MAIN_MENU:
            fe_end_game(fe.set.autosave_menu);
            fe_menu_home();
            break;
        case CONFIRM_RESTART:
        case CONFIRM_NEW_GAME:
            fe_start_game();
            fe_menu_close();
            break;
        case CONFIRM_LOAD_SLOT:
            if (fe_load_slot(fe.dialog.confirm_value)) {
                if (fe.dialog.confirm_value) fe.set.slot = fe.dialog.confirm_value;
                fe_menu_close();
            }
            break;
        case CONFIRM_SWITCH_ROM: {
            char path[FE_PATH_MAX];
            fe_copy_text(path, sizeof path, fe.dialog.message_text);
            fe_end_game(fe.set.autosave_menu);
            if (fe_load_rom(path)) {
                fe_settings_save();
                fe_toast("ROM ready: %s", named(path_basename(path)).text());
                fe_menu_home();
            } else {
                fe_message("ROM not usable", "%s", fe.status);
            }
            break;
        }
        case CONFIRM_SWITCH_VERSION:
            fe_end_game(fe.set.autosave_menu);
            fe_switch_version(fe.dialog.confirm_value);
            fe_menu_home();
            fe.menu.selected[PAGE_MAIN_MENU] = 0;
            fe.menu.scroll[PAGE_MAIN_MENU] = 0;
            break;
        case CONFIRM_RESET_SETTINGS: {
            char rom[FE_PATH_MAX];
            fe_copy_text(rom, sizeof rom, fe.rom_path);
            fe_settings_defaults();
            fe_default_bindings();
            fe_default_hotkeys();
            fe_other_versions_to_defaults(true);
            fe_copy_text(fe.rom_path, sizeof fe.rom_path, rom);
            fe_rewind_reset();  // rewind is off by default: its history goes
            fe_apply_display_settings();
            fe_audio_reopen();
            fe_settings_save();
            fe_toast("All settings restored");
            break;
        }
        case CONFIRM_DEFAULT_CONTROLS:
            fe_default_bindings();
            fe_default_hotkeys();
            fe.set.deadzone = 30;
            fe.set.menu_combo = 0;
            fe_other_versions_to_defaults(false);
            fe_settings_save();
            fe_toast("Default controls restored");
            break;
        case CONFIRM_OVERWRITE_SLOT:
            fe_overwrite_slot(fe.dialog.confirm_value);
            break;
        case CONFIRM_DELETE_SLOT:
            fe_delete_slot(fe.dialog.confirm_value);
            break;
        default:
            break;
    }
}

// Dialog boxes keep this much of the window free around them.
static int dialog_margin() { return U(24); }

int ui_dialog_begin(int page, uint32_t dim, int want_w) {
    fe.layout.page = page;
    draw_rect(fe.renderer, 0, 0, fe.out_w, fe.out_h, dim);
    draw_new_layer();
    return std::min(want_w, fe.out_w - 2 * dialog_margin());
}

int ui_dialog_height(int want_h) { return std::min(want_h, fe.out_h - 2 * dialog_margin()); }

void page_confirm() {
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    // 760 u by 250 u, narrower in a narrow window and taller when the
    // question then needs more lines.
    int bw = ui_dialog_begin(PAGE_CONFIRM, st.dim_confirm, U(760));
    int btn_h = U(56);
    int text_h = ui_wrap_height(fe.dialog.confirm_text, bw - U(64), U(22), U(32));
    int bh = ui_dialog_height(std::max(U(250), U(40) + text_h + U(16) + btn_h + U(36)));
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    uint32_t accent = fe_accent_color();
    draw_round_rect(r, bx, by, bw, bh, U(16), st.dialog_box);
    draw_rect(r, bx, by, bw, u / 25, accent);
    draw_mark_panel(bx, by, bw, bh, "confirmation");
    int top = by + bh - U(36) - btn_h;
    ui_wrap_text_above(fe.dialog.confirm_text, W / 2, by + U(40), bw - U(64), top, U(22), U(32), st.question, 1);
    const fe_nav& n = fe.nav;
    int& cur = fe.menu.selected[PAGE_CONFIRM];
    if (n.up || n.left) cur = 0;
    if (n.down || n.right) cur = 1;
    int btn_w = std::min(2 * u, (bw - U(64)) / 2 - u / 5);
    int xs[2] = {W / 2 - u / 5 - btn_w, W / 2 + u / 5};
    int answer = -1;
    for (int b = 0; b < 2; ++b) {
        bool over = n.mouse_x >= xs[b] && n.mouse_x < xs[b] + btn_w && n.mouse_y >= top && n.mouse_y < top + btn_h;
        if (over && n.mouse_moved) cur = b;
        if (over && n.click) answer = b;
    }
    for (int b = 0; b < 2; ++b) {
        bool c = cur == b;
        draw_round_rect(r, xs[b], top, btn_w, btn_h, u / 10, c ? accent : st.button);
        draw_text(r, b == 0 ? "Yes" : "No", xs[b] + btn_w / 2, top + (btn_h - text_line_height(U(24))) / 2, U(24),
                  c ? st.on_accent : st.button_label, 1);
    }
    if (answer < 0 && n.accept) answer = cur;
    if (answer < 0 && n.back) answer = 1;
    if (answer < 0) return;
    pop_page();
    if (answer == 0) confirm_action();
}

// The message text from y down to `bottom`: each paragraph wrapped to
// `room`, an empty one a small gap. Returns the y below the last line.
static int message_lines(const char* text, int x, int y, int bottom, int room, int size, bool draw) {
    const char* p = text;
    while (*p) {
        if (y >= bottom) {
            draw_note_cut(text, 0);  // the lines left are left out
            break;
        }
        if (*p == '\n') {
            y += U(14);
            ++p;
            continue;
        }
        const char* nl = strchr(p, '\n');
        int len = nl ? int(nl - p) : int(strlen(p));
        if (len > 199) len = int(fe_text_cut(p, 199));
        char line[200];
        memcpy(line, p, size_t(len));
        line[len] = 0;
        len = ui_break_line(line, len, room, size);
        if (draw) draw_text(fe.renderer, line, x, y, size, ui_theme.message, 0);
        p += len;
        if (*p == ' ' || *p == '\n') ++p;
        y += U(28);
    }
    return y;
}

// The message as drawn: its names whole where its paragraphs fit `text_h`
// pixels, else each cut in its middle, the longest first, to the longest
// length at which they fit, so that every paragraph shows.
static std::string message_fitted(int room, int size, int text_h) {
    return fe_fit_names(fe.dialog.message_marked, [&](const std::string& text) {
        return message_lines(text.c_str(), 0, 0, INT_MAX, room, size, false) <= text_h;
    });
}

void page_message() {
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    // 900 u by 380 u, narrower in a narrow window and taller when the text
    // then needs more lines.
    int bw = ui_dialog_begin(PAGE_MESSAGE, st.dim_message, 9 * u);
    int size = u / 5, room = bw - U(72);
    const std::string text = message_fitted(room, size, ui_dialog_height(INT_MAX) - U(84) - U(80));
    int text_h = message_lines(text.c_str(), 0, 0, INT_MAX, room, size, false);
    int bh = ui_dialog_height(std::max(U(380), U(84) + text_h + U(80)));
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    draw_round_rect(r, bx, by, bw, bh, U(16), st.dialog_box);
    draw_rect(r, bx, by, bw, u / 25, st.message_rule);
    draw_mark_panel(bx, by, bw, bh, "message");
    char title[sizeof fe.dialog.message_title];
    snprintf(title, sizeof title, "%s", fe.dialog.message_title);
    ui_fit_text(title, room, U(30));
    draw_text(r, title, bx + U(36), by + U(28), U(30), st.title, 0);
    // Lines that would reach the "Press Enter" line are left out.
    message_lines(text.c_str(), bx + U(36), by + U(84), by + bh - U(52) - U(28) + 1, room, size, true);
    draw_text(r, "Press Enter / A to continue", bx + bw - U(36), by + bh - U(52), U(18), st.detail, 2);
    if (fe.nav.accept || fe.nav.back || fe.nav.click) {
        pop_page();
        if (fe.menu.depth == 0) {
            if (fe.running)
                fe_menu_close();
            else
                fe_menu_home();
        }
    }
}

void draw_toast() {
    if (!fe.dialog.toast[0] || fe_now() > fe.dialog.toast_until) return;
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h;
    int s = U(22);
    // Sized to its text, but never wider than the window less a margin. A
    // text too long for that takes a second line, broken as wrapped text
    // is (a path at a slash), so that a path with the reason after it
    // keeps the name it ends in; a text still too long is cut, a path in
    // it at its front.
    char shown[sizeof fe.dialog.toast];
    snprintf(shown, sizeof shown, "%s", fe.dialog.toast);
    int room = W - 2 * dialog_margin() - U(40);
    int lines = text_width(shown, s) <= room ? 1 : 2;
    ui_fit_text(shown, room, s, ui_has_path(shown) != 0, lines);
    char line[2][sizeof shown];
    int len = int(strlen(shown));
    snprintf(line[0], sizeof line[0], "%s", shown);
    len = ui_break_line(line[0], len, room, s);
    const char* rest = shown + len;
    while (*rest == ' ') ++rest;
    snprintf(line[1], sizeof line[1], "%s", rest);
    lines = line[1][0] ? 2 : 1;
    int line_h = text_line_height(s);
    int bw = U(40) + std::max(text_width(line[0], s), text_width(line[1], s)), bh = U(18) + lines * line_h;
    // Its bottom edge 40 u above the window's, or above the menu's footer
    // where one is drawn, so that the hint and the key legend stay readable.
    int bottom = fe.layout.footer_top ? fe.layout.footer_top - U(12) : H - U(40);
    int bx = (W - bw) / 2, by = bottom - bh;
    draw_new_layer();  // above everything for its 2 seconds
    draw_round_rect(r, bx, by, bw, bh, fe.layout.ui_unit / 10, st.toast_box);
    draw_rect(r, bx, by + bh - U(3), bw, U(3), fe_accent_color());
    draw_mark_panel(bx, by, bw, bh, "toast");
    for (int i = 0; i < lines; ++i) draw_text(r, line[i], W / 2, by + U(8) + i * line_h, s, st.toast_text, 1);
}
