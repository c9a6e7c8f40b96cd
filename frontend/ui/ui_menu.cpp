// The menu framework: header, rows and footer, and the texts rows share.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

static const char* const legend = "Enter/A  Select     Esc/B  Back     Left/Right  Change";

// A subtitle that does not fit its line wraps onto a second one; a hint
// onto up to three. The lines of each are this far apart (in layout units).
enum { SUBTITLE_LINES_MAX = 2, SUBTITLE_STEP = 24, HINT_LINES_MAX = 3, HINT_STEP = 26 };

// Where the key legend leaves less than half the window's width beside it
// (a narrow window), the hint goes on lines of its own above the legend;
// otherwise it stands beside the legend, its last line level with it.
static bool hint_above_legend() {
    int W = fe.out_w;
    return W - U(40) - U(80) - text_width(legend, U(ui_theme.legend_size)) < W / 2;
}

// How far the footer reaches above the legend's line with `lines` hint
// lines; the rows end that much higher.
static int footer_lift(int lines) { return (hint_above_legend() ? lines : lines - 1) * U(HINT_STEP); }

// The size and the number of lines a hint is shown with: the fewest lines
// (up to HINT_LINES_MAX) it wraps into at a size from the hint size down to
// the smallest, at the largest size that gives that count.
struct hint_fit {
    int size, lines;
};

static hint_fit fit_hint(const char* hint) {
    const ui_style& st = ui_theme;
    int room = fe.layout.hint_room;
    for (int lines = 1; lines <= HINT_LINES_MAX; ++lines)
        for (int size = U(st.hint_size); size >= U(st.hint_min_size); --size)
            if (ui_wrap_lines(hint, room, size, lines) <= lines) return {size, lines};
    return {U(st.hint_min_size), HINT_LINES_MAX};
}

// What a row or a header is given, with its control characters shown: a
// file or folder name, a path or a game's title from outside stays on its
// line. Most texts have none and are used as they stand.
static const char* visible(const char* text, fe_shown& room) {
    if (!text || !fe_name_has_controls(text)) return text;
    fe_show_name(room.buf, sizeof room.buf, text);
    return room.buf;
}

void ui_header(const char* title, const char* subtitle) {
    fe_shown rooms[2];
    title = visible(title, rooms[0]);
    subtitle = visible(subtitle, rooms[1]);
    ui_layout& L = fe.layout;
    const ui_style& st = ui_theme;
    L.page = fe.menu.depth > 0 ? fe.menu.pages[fe.menu.depth - 1] : 0;
    int W = fe.out_w, H = fe.out_h;
    L.hint_room = hint_above_legend() ? W - U(80) : W - U(40) - U(80) - text_width(legend, U(st.legend_size));
    L.hint_lines = std::max(1, L.page >= 0 && L.page < FE_PAGE_COUNT ? fe.menu.hint_lines[L.page] : 0);
    L.hint_needed = 0;
    double el = double(fe_now() - fe.menu.page_changed_at) * 1000.0 / double(fe.perf_freq ? fe.perf_freq : 1);
    uint32_t a = uint32_t(int(std::min(1.0, el / 160.0) * 255)) << 24;
    auto faded = [a](uint32_t colour) { return (colour & 0x00FFFFFF) | a; };
    char brand[200];
    if (fe.app)
        snprintf(brand, sizeof brand, "%s  \xC2\xB7  %s", fe.app->name, fe.desc->title);
    else
        snprintf(brand, sizeof brand, "%s", fe.desc->title);
    SDL_Renderer* r = fe.renderer;
    // The texts are cut to the window. The subtitle stands lower than
    // designed only when the title's descenders would reach it.
    ui_fit_text(brand, W - U(80), U(st.brand_size));
    draw_text(r, brand, U(40), U(36), U(st.brand_size), faded(st.caption), 0);
    char shown[sizeof(fe_shown::buf)];
    fe_copy_text(shown, sizeof shown, title);
    ui_fit_text(shown, W - U(80), U(st.title_size));
    int title_y = U(36) + U(30);
    draw_text(r, shown, U(40), title_y, U(st.title_size), faded(st.title), 0);
    draw_rect(r, U(40), U(36) + U(86), U(64), L.ui_unit / 25, faded(fe_accent_color()));
    int below = 0;  // what a wrapped subtitle adds below its first line
    if (subtitle && *subtitle) {
        fe_copy_text(shown, sizeof shown, subtitle);
        int size = U(st.subtitle_size), x = U(40) + U(80), room = W - U(40) - x;
        ui_fit_text(shown, room, size, ui_has_path(shown), SUBTITLE_LINES_MAX);
        int y = U(36) + U(78), top, bottom, title_top, title_bottom;
        if (text_ink(shown, size, &top, &bottom) && text_ink(title, U(st.title_size), &title_top, &title_bottom))
            y = std::max(y, title_y + title_bottom + 1 - top);
        below = ui_wrap_text(shown, x, y, room, size, U(SUBTITLE_STEP), faded(st.caption), 0) - y - U(SUBTITLE_STEP);
    }
    L.list_left = U(40);
    L.list_width = ui_list_right() - L.list_left;
    L.row_h = U(48);
    L.list_top = U(36) + U(110) + std::max(0, below);
    L.list_bottom = H - U(70) - footer_lift(L.hint_lines);
    L.visible_rows = std::max(3, (L.list_bottom - L.list_top) / std::max(1, L.row_h));
    L.item_index = 0;
    L.hint[0] = 0;
}

int ui_list_right() {
    int W = fe.out_w;
    int right = std::min(std::max(U(520), W * 46 / 100), W - U(40));
    // Where right of the rows and their scroll bar no picture or card has
    // room (a narrow window), the rows take that width too.
    if (W - right - U(11) - U(16) - U(60) < 2 * fe.layout.ui_unit) right = std::max(right, W - U(40) - U(11));
    return right;
}

int ui_room_below_rows(int rows, int min_h, SDL_Rect* area) {
    ui_layout& L = fe.layout;
    int fit = (L.list_bottom - L.list_top) / std::max(1, L.row_h);
    rows = std::max(3, std::min(rows, fit));
    int top = L.list_top + rows * L.row_h + U(16);
    if (L.list_bottom - top < min_h) return 0;
    *area = SDL_Rect{L.list_left, top, L.list_width, L.list_bottom - top};
    L.list_bottom = L.list_top + rows * L.row_h;
    L.visible_rows = rows;
    return 1;
}

int ui_rows_in_share(int percent) {
    const ui_layout& L = fe.layout;
    int rows = (L.list_bottom - L.list_top) * percent / 100 / std::max(1, L.row_h);
    int page_rows = L.page >= 0 && L.page < FE_PAGE_COUNT ? fe.menu.rows[L.page] : 0;
    return page_rows > 0 ? std::min(rows, page_rows) : rows;
}

// The page of the last header is the one on top, and not merely drawn
// beneath a dialog (then its rows do not react and its footer is left out).
static int on_top() { return !fe.layout.beneath && fe.layout.page == fe_top_page() && fe.menu.depth > 0; }

// The largest size from `size` down to `min_size` at which text fits width.
static int fit_size(const char* text, int width, int size, int min_size) {
    while (size > min_size && text_width(text, size) > width) --size;
    return size;
}

// One row's place and what this turn's input did to it.
struct row_state {
    int y, box_h;
    bool hovered, selected;
};

// Hover and selection of row n (visible); the highlight follows the selection.
static row_state row_behaviour(int n, const char* hint) {
    ui_layout& L = fe.layout;
    const fe_nav& nav = fe.nav;
    row_state rs;
    rs.y = L.list_top + (n - fe.menu.scroll[L.page]) * L.row_h;
    rs.box_h = L.row_h - U(6);
    rs.hovered = nav.mouse_x >= L.list_left && nav.mouse_x < L.list_left + L.list_width && nav.mouse_y >= rs.y &&
                 nav.mouse_y < rs.y + rs.box_h;
    // A pointer that merely rests over a row leaves the keys' selection
    // alone; moved onto a row, or clicking it, it selects that row, so that
    // a click acts where it lands even with no motion since the page opened.
    if (rs.hovered && (nav.mouse_moved || nav.click)) fe.menu.selected[L.page] = n;
    rs.selected = n == fe.menu.selected[L.page];
    if (rs.selected) {
        if (fe.menu.highlight_y < 0) fe.menu.highlight_y = float(rs.y);
        fe.menu.highlight_y += (float(rs.y) - fe.menu.highlight_y) * 0.35f;
        if (hint) ui_copy_fit(L.hint, sizeof L.hint, hint);
    }
    return rs;
}

// What activating or stepping the row did: 1 when activated; *change gets
// -1 or +1 for Left or Right. Only the selected, enabled row of the page on
// top reacts.
static int row_reaction(const row_state& rs, int enabled, int* change) {
    fe.layout.reacting = rs.selected && enabled && on_top();
    if (!fe.layout.reacting) return 0;
    const fe_nav& nav = fe.nav;
    if (change) {
        if (nav.left) *change = -1;
        if (nav.right) *change = 1;
    }
    if (nav.accept) return 1;
    return rs.hovered && nav.click ? 1 : 0;
}

static void row_draw(const row_state& rs, const char* label, const char* value, int enabled, bool stepping) {
    const ui_layout& L = fe.layout;
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    uint32_t accent = fe_accent_color();
    if (rs.selected) {
        int hy = int(fe.menu.highlight_y + 0.5f);
        uint32_t R = accent & 255, G = (accent >> 8) & 255, B = (accent >> 16) & 255;
        uint32_t hl = 0xEB000000u | (B / 5 + 30) << 16 | (G / 5 + 22) << 8 | (R / 5 + 20);
        draw_round_rect(r, L.list_left - U(12), hy, L.list_width + U(12), rs.box_h, U(8), hl);
        draw_rect(r, L.list_left - U(12), hy + U(8), L.ui_unit / 25, rs.box_h - U(16), accent);
    }
    int label_room = L.list_width - U(16);
    char val[300] = "";
    int value_size = U(st.value_size);
    if (value) {
        if (rs.selected && enabled && stepping)
            ui_format_fit(val, sizeof val, "<  %s  >", value);
        else
            ui_copy_fit(val, sizeof val, value);
        // The value has the row less the label at full size (up to 45 % of
        // the row) and gets smaller to fit it, down to the labels' smallest
        // size. Still too wide, it takes room from the label, which keeps
        // enough for itself at its smallest size; only then is it cut at
        // its end. A path instead leaves the label its room and loses its
        // front.
        bool path = ui_has_path(value) != 0;
        int room = L.list_width - U(48) - std::min(text_width(label, U(st.label_size)), L.list_width * 45 / 100);
        value_size = fit_size(val, room, value_size, U(st.label_min_size));
        if (!path && text_width(val, value_size) > room) {
            room = std::max(room, L.list_width - U(48) - text_width(label, U(st.label_min_size)));
            value_size = fit_size(val, room, U(st.value_size), U(st.label_min_size));
        }
        ui_fit_text(val, room, value_size, path);
        label_room -= U(32) + text_width(val, value_size);
    }
    int size = fit_size(label, label_room, U(st.label_size), U(st.label_min_size));
    char lab[256];
    ui_copy_fit(lab, sizeof lab, label);
    ui_fit_text(lab, label_room, size);
    uint32_t label_col = !enabled ? st.disabled : rs.selected ? st.label_selected : st.label;
    draw_text(r, lab, L.list_left + U(8), rs.y + (rs.box_h - text_line_height(size)) / 2, size, label_col, 0);
    if (value) {
        uint32_t vc = !enabled ? st.disabled : rs.selected ? accent : st.value;
        int shrunk = text_line_height(U(st.value_size)) - text_line_height(value_size);
        draw_text(r, val, L.list_left + L.list_width - U(16),
                  rs.y + (rs.box_h - text_line_height(U(st.label_size))) / 2 + shrunk * 3 / 4, value_size, vc, 2);
    }
}

int ui_item(const char* label, const char* value, int enabled, int* change, const char* hint) {
    fe_shown rooms[3];
    label = visible(label, rooms[0]);
    value = visible(value, rooms[1]);
    hint = visible(hint, rooms[2]);
    ui_layout& L = fe.layout;
    int n = L.item_index++;
    if (fe_row_hook && !L.beneath) fe_row_hook(L.page, n, label, value, enabled, hint);
    if (change) *change = 0;
    if (hint && *hint) L.hint_needed = std::max(L.hint_needed, fit_hint(hint).lines);
    L.reacting = 0;
    int scroll = fe.menu.scroll[L.page];
    if (n < scroll || n >= scroll + L.visible_rows) return 0;
    row_state rs = row_behaviour(n, hint);
    row_draw(rs, label, value, enabled, change != nullptr);
    return row_reaction(rs, enabled, change);
}

int ui_action(const char* label, const char* hint) { return ui_item(label, nullptr, 1, nullptr, hint); }

void ui_back_saves() {
    if (fe.nav.back && fe.layout.page == fe_top_page()) {
        fe_settings_save();
        pop_page();
    }
}

int ui_step(int activated, int change) { return activated ? 1 : change; }

int ui_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ui_footer() {
    ui_layout& L = fe.layout;
    const ui_style& st = ui_theme;
    L.item_count = L.item_index;
    if (L.page >= 0 && L.page < FE_PAGE_COUNT) {
        fe.menu.rows[L.page] = L.item_count;
        // The rows left room for as many hint lines as the page's hints took
        // when it was last shown; should they now take another number, the
        // output is drawn again.
        fe.menu.hint_lines[L.page] = L.hint_needed;
        if (std::max(1, L.hint_needed) != L.hint_lines) L.relayout = 1;
    }
    if (L.item_count == 0 || !on_top()) return;
    int page = L.page;
    const fe_nav& nav = fe.nav;
    int s = fe.menu.selected[page];
    s -= nav.wheel;
    if (nav.up) s -= 1;
    if (nav.down) s += 1;
    if (nav.page_up) s -= L.visible_rows;
    if (nav.page_down) s += L.visible_rows;
    if (s < 0) s = (nav.up && !nav.page_up) ? L.item_count - 1 : 0;
    if (s >= L.item_count) s = (nav.down && !nav.page_down) ? 0 : L.item_count - 1;
    int t = fe.menu.scroll[page];
    if (s < t) t = s;
    if (s >= t + L.visible_rows) t = s - L.visible_rows + 1;
    if (t > L.item_count - L.visible_rows) t = std::max(0, L.item_count - L.visible_rows);
    fe.menu.selected[page] = s;
    fe.menu.scroll[page] = t;
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h;
    if (L.visible_rows < L.item_count) {
        int span = L.list_bottom - L.list_top;
        draw_rect(r, L.list_left + L.list_width + U(8), L.list_top, U(3), span, st.rule);
        draw_rect(r, L.list_left + L.list_width + U(8), L.list_top + t * span / L.item_count, U(3),
                  L.visible_rows * span / L.item_count, fe_accent_color());
    }
    // The footer: the rule across the window, the hint on its lines and the
    // key legend on the last. Toasts and anything else drawn above the page
    // keep clear of it.
    int y = H - U(52);
    L.footer_top = y - footer_lift(L.hint_lines) - L.ui_unit / 10;
    draw_rect(r, 0, L.footer_top, W, 1, st.rule);
    draw_mark_keep_clear(0, L.footer_top, W, H - L.footer_top, "footer");
    draw_text(r, legend, W - U(40), y, U(st.legend_size), st.legend, 2);
    if (L.hint[0]) {
        hint_fit f = fit_hint(L.hint);
        char shown[sizeof L.hint];
        snprintf(shown, sizeof shown, "%s", L.hint);
        ui_fit_text(shown, L.hint_room, f.size, ui_has_path(shown) != 0, HINT_LINES_MAX);
        ui_wrap_text(shown, U(40), y - footer_lift(f.lines), L.hint_room, f.size, U(HINT_STEP), st.hint, 0);
    }
}

void ui_binding_name(int binding, char* buf) {
    static const char* const names[21] = {"A",      "B",       "X",       "Y",       "Back",   "Guide",  "Start",
                                          "L3",     "R3",      "LB",      "RB",      "D-Up",   "D-Down", "D-Left",
                                          "D-Right", "Misc",   "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad"};
    if (binding < 0) {
        snprintf(buf, 48, "-");
    } else if (binding <= 20) {
        snprintf(buf, 48, "%s", names[binding]);
    } else if (binding <= 99) {
        snprintf(buf, 48, "Button %d", binding);
    } else {
        const char* axis = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis((binding - 100) / 2));
        snprintf(buf, 48, "%s%s", axis ? axis : "axis", (binding & 1) ? "+" : "-");
    }
}

void ui_last_played_text(uint64_t t, char* out, size_t size) {
    if (t == 0) {
        snprintf(out, size, "Never played");
        return;
    }
    time_t tt = time_t(t);
    struct tm tmv;
    char stamp[64];
    if (!localtime_r(&tt, &tmv) || !strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tmv)) {
        snprintf(out, size, "Last played: unknown");
        return;
    }
    snprintf(out, size, "Last played %s", stamp);
}
