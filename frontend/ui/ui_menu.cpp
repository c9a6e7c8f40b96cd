// The menu framework: page stack, header, rows, footer and wrapped text.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

static void reset_page_fx() {
    fe.menu.page_changed_at = fe_now();
    fe.menu.highlight_y = -1;
}

// Releases the game's inputs and empties the audio queue, as opening and
// closing the menu both do.
static void menu_input_release() {
    fe.input_word = 0;
    for (int j = 0; j < FE_MAX_INPUTS; ++j) fe.pulse[j] = 0;
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j) fe.held[j] = 1;
    if (fe.rom_loaded) fe.desc->set_inputs(0);
}

void fe_menu_open(int page) {
    fe.menu.menu_open = 1;
    fe.menu.depth = 1;
    fe.menu.pages[0] = page;
    reset_page_fx();
    if (page == PAGE_SAVE_STATE || page == PAGE_LOAD_STATE) fe.slots_rescan = 1;
    menu_input_release();
    fe_audio_flush();
    if (fe.audio_dev) SDL_PauseAudioDevice(fe.audio_dev, 1);
}

void fe_menu_close() {
    fe.menu.menu_open = 0;
    fe.menu.depth = 0;
    fe.suppress = 1;
    menu_input_release();
    fe.accum_ms = 0;
    fe.prev_tick = fe_now();
    if (fe.audio_dev) SDL_PauseAudioDevice(fe.audio_dev, 0);
}

void push_page(int page) {
    if (fe.menu.depth <= FE_STACK_MAX - 1) fe.menu.pages[fe.menu.depth++] = page;
    reset_page_fx();
}

void pop_page() {
    if (fe.menu.depth > 0) --fe.menu.depth;
    reset_page_fx();
}

int fe_top_page() { return fe.menu.depth > 0 ? fe.menu.pages[fe.menu.depth - 1] : PAGE_MAIN_MENU; }

void fe_menu_home() {
    fe.menu.depth = 1;
    fe.menu.pages[0] = PAGE_MAIN_MENU;
    reset_page_fx();
}

void ui_header(const char* title, const char* subtitle) {
    ui_layout& L = fe.layout;
    L.page = fe.menu.depth > 0 ? fe.menu.pages[fe.menu.depth - 1] : 0;
    int W = fe.out_w, H = fe.out_h;
    double el = double(fe_now() - fe.menu.page_changed_at) * 1000.0 / double(fe.perf_freq ? fe.perf_freq : 1);
    uint32_t a = uint32_t(int(std::min(1.0, el / 160.0) * 255)) << 24;
    char brand[200];
    if (fe.app)
        snprintf(brand, sizeof brand, "%s  \xC2\xB7  %s", fe.app->name, fe.desc->title);
    else
        snprintf(brand, sizeof brand, "%s", fe.desc->title);
    SDL_Renderer* r = fe.renderer;
    draw_text(r, brand, U(40), U(36), U(22), 0x00AC9C96 | a, 0);
    draw_text(r, title, U(40), U(36) + U(30), U(44), 0x00FAF6F4 | a, 0);
    draw_rect(r, U(40), U(36) + U(86), U(64), L.ui_unit / 25, (fe_accent_color() & 0x00FFFFFF) | a);
    if (subtitle && *subtitle) draw_text(r, subtitle, U(40) + U(80), U(36) + U(78), U(18), 0x00AC9C96 | a, 0);
    L.list_left = U(40);
    L.list_width = std::min(std::max(U(520), W * 46 / 100), W - L.list_left) - L.list_left;
    L.row_h = U(48);
    L.list_top = U(36) + U(110);
    L.list_bottom = H - U(70);
    L.visible_rows = std::max(3, (L.list_bottom - L.list_top) / std::max(1, L.row_h));
    L.item_index = 0;
    L.hint[0] = 0;
}

// The page of the last header is the one on top, and not merely drawn
// beneath a dialog (then its rows do not react and its footer is left out).
static int on_top() { return !fe.layout.beneath && fe.layout.page == fe_top_page() && fe.menu.depth > 0; }

// Cuts a value text the way rows do: keep L - 4 bytes and append "...".
static void shorten_value(char* v, int room, int size) {
    int len = int(strlen(v));
    while (len >= 5 && text_width(v, size) > room) {
        v[len - 4] = 0;
        strcat(v, "...");
        len = int(strlen(v));
    }
}

void ui_fit_text(char* text, int width, int size) { shorten_value(text, width, size); }

int ui_item(const char* label, const char* value, int enabled, int* change, const char* hint) {
    ui_layout& L = fe.layout;
    int n = L.item_index++;
    if (change) *change = 0;
    int page = L.page;
    int scroll = fe.menu.scroll[page];
    if (n < scroll || n >= scroll + L.visible_rows) return 0;
    SDL_Renderer* r = fe.renderer;
    int y = L.list_top + (n - scroll) * L.row_h;
    int box_h = L.row_h - U(6);
    const fe_nav& nav = fe.nav;
    bool hovered = nav.mouse_x >= L.list_left && nav.mouse_x < L.list_left + L.list_width &&
                   nav.mouse_y >= y && nav.mouse_y < y + box_h;
    if (hovered && nav.mouse_moved) fe.menu.selected[page] = n;
    bool selected = n == fe.menu.selected[page];
    uint32_t accent = fe_accent_color();
    if (selected) {
        if (fe.menu.highlight_y < 0) fe.menu.highlight_y = float(y);
        fe.menu.highlight_y += (float(y) - fe.menu.highlight_y) * 0.35f;
        int hy = int(fe.menu.highlight_y + 0.5f);
        uint32_t R = accent & 255, G = (accent >> 8) & 255, B = (accent >> 16) & 255;
        uint32_t hl = 0xEB000000u | (B / 5 + 30) << 16 | (G / 5 + 22) << 8 | (R / 5 + 20);
        draw_round_rect(r, L.list_left - U(12), hy, L.list_width + U(12), box_h, U(8), hl);
        draw_rect(r, L.list_left - U(12), hy + U(8), L.ui_unit / 25, box_h - U(16), accent);
        if (hint) snprintf(L.hint, sizeof L.hint, "%s", hint);
    }
    uint32_t label_col = !enabled ? 0xFF706460 : selected ? 0xFFFFFFFF : 0xFFDCD2CE;
    int label_room;
    char val[300] = "";
    int val_w = 0;
    if (value) {
        if (selected && enabled && change)
            snprintf(val, sizeof val, "<  %s  >", value);
        else
            snprintf(val, sizeof val, "%s", value);
        int room = L.list_width - U(48) - std::min(text_width(label, U(24)), L.list_width * 45 / 100);
        shorten_value(val, room, U(22));
        val_w = text_width(val, U(22));
        label_room = L.list_width - U(16) - (U(32) + val_w);
    } else {
        label_room = L.list_width - U(16);
    }
    int size = U(24);
    while (size > U(17) && text_width(label, size) > label_room) --size;
    char lab[256];
    snprintf(lab, sizeof lab, "%s", label);
    if (text_width(lab, size) > label_room) {
        for (int k = int(strlen(lab)) - 1; k >= 1; --k) {
            lab[k] = 0;
            if (k >= 4) memcpy(lab + k - 3, "...", 3);
            if (text_width(lab, size) <= label_room) break;
            snprintf(lab, sizeof lab, "%s", label);
        }
    }
    draw_text(r, lab, L.list_left + U(8), y + (box_h - text_line_height(size)) / 2, size, label_col, 0);
    if (value) {
        uint32_t vc = !enabled ? 0xFF706460 : selected ? accent : 0xFFB6A6A0;
        draw_text(r, val, L.list_left + L.list_width - U(16), y + (box_h - text_line_height(U(24))) / 2,
                  U(22), vc, 2);
    }
    if (!selected || !enabled || !on_top()) return 0;
    if (change) {
        if (nav.left) *change = -1;
        if (nav.right) *change = 1;
    }
    if (nav.accept) return 1;
    return hovered && nav.click ? 1 : 0;
}

void ui_footer() {
    ui_layout& L = fe.layout;
    L.item_count = L.item_index;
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
        draw_rect(r, L.list_left + L.list_width + U(8), L.list_top, U(3), span, 0xFF382C28);
        draw_rect(r, L.list_left + L.list_width + U(8), L.list_top + t * span / L.item_count, U(3),
                  L.visible_rows * span / L.item_count, fe_accent_color());
    }
    int y = H - U(52);
    draw_rect(r, 0, y - L.ui_unit / 10, W, 1, 0xFF382C28);
    const char* legend = "Enter/A  Select     Esc/B  Back     Left/Right  Change";
    draw_text(r, legend, W - U(40), y, U(18), 0xFF82746E, 2);
    if (L.hint[0]) {
        int size = U(19);
        int room = W - U(40) - U(80) - text_width(legend, U(18));
        while (text_width(L.hint, size) > room && size > U(15)) --size;
        char shown[300];
        snprintf(shown, sizeof shown, "%s", L.hint);
        if (text_width(shown, size) > room) {
            if (strchr(L.hint, '/') || strchr(L.hint, '\\')) {
                const char* tail = L.hint;
                do {
                    ++tail;
                    snprintf(shown, sizeof shown, "...%s", tail);
                } while (*tail && text_width(shown, size) > room);
            } else {
                shorten_value(shown, room, size);
            }
        }
        draw_text(r, shown, U(40), y, size, 0xFFBEB0AA, 0);
    }
}

int ui_wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                 int align) {
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* nl = strchr(p, '\n');
        int len = nl ? int(nl - p) : int(strlen(p));
        if (len > 255) len = 255;
        char line[256];
        memcpy(line, p, size_t(len));
        line[len] = 0;
        while (len > 1 && text_width(line, size) > max_width) {
            int cut = len - 1;
            int k = cut;
            while (k > 0 && line[k] != ' ' && line[k] != '/' && line[k] != '\\') --k;
            len = k > 0 ? k : cut;
            line[len] = 0;
        }
        draw_text(fe.renderer, line, x, y, size, colour, align);
        p += len;
        if (*p == '\n') ++p;
        y += line_step;
    }
    return y;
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
