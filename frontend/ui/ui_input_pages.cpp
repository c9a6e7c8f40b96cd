// The input pages: Controls (the game's bindings), Hotkeys, Player
// Controllers, and the capture dialog that waits for a key, button or stick.
#include <algorithm>
#include <cstdio>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

// Indexed by menu_combo & 3, so any stored value picks one of the four.
static const char* const combo_names[4] = {"Back + Start", "Guide", "Right stick click", "L3 + R3"};

// A negative scancode means unbound and shows "-"; an empty or null SDL name shows "?".
static void key_name(int scancode, char* out, size_t size) {
    const char* name = scancode < 0 ? "-" : SDL_GetScancodeName(SDL_Scancode(scancode));
    snprintf(out, size, "%s", name && *name ? name : "?");
}

static void binding_text(const fe_binding& b, char* out, size_t size) {
    char key[64], alt[64], pad[48];
    key_name(b.key, key, sizeof key);
    key_name(b.alt_key, alt, sizeof alt);
    ui_binding_name(b.pad, pad);
    snprintf(out, size, "%s / %s   |   %s", key, alt, pad);
}

// Stores which binding the dialog fills: index into the hotkey table when hotkey is set, or into
// the game's inputs otherwise. It also stores which part to fill (0 key, 1 alternate key, 2
// controller). The start time it stamps drives the dialog's 5-second countdown.
static void start_capture(int index, int kind, int hotkey) {
    fe.dialog.capture_index = index;
    fe.dialog.capture_kind = kind;
    fe.dialog.capture_hotkey = hotkey;
    fe.dialog.capture_started = fe_now();
    push_page(PAGE_CAPTURE);
}

// One binding row: Enter captures the key, Right the alternate key, Tab or
// controller Y the controller part; Delete or controller X clears all three.
static void binding_row(const char* label, fe_binding* b, int index, int hotkey, const char* hint) {
    char value[200];
    binding_text(*b, value, sizeof value);
    if (ui_item(label, value, 1, nullptr, hint)) {
        start_capture(index, 0, hotkey);
    } else if (fe.layout.reacting) {
        if (fe.nav.right) {
            start_capture(index, 1, hotkey);
        } else if (fe.nav.extra == 1) {
            start_capture(index, 2, hotkey);
        } else if (fe.nav.extra == 2) {
            *b = fe_binding{-1, -1, -1};
        }
    }
}

void page_controls() {
    ui_header("Controls", "Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear");
    fe_settings& s = fe.set;
    int change;
    int act = ui_item("Quick Menu (controller)", combo_names[s.menu_combo & 3], 1, &change,
                      "Controller shortcut that opens the in-game menu. Esc always works.");
    // The & 3 wraps both ways: 3 + 1 gives 0, and 0 - 1 gives 3.
    if (int step = ui_step(act, change)) s.menu_combo = (s.menu_combo + step) & 3;
    if (ui_action("Hotkeys", "Quick save/load, slots, screenshot, rewind, pause.")) push_page(PAGE_HOTKEYS);
    if (ui_action("Player Controllers", "Which connected controller drives Player 1 and Player 2."))
        push_page(PAGE_PLAYER_CONTROLLERS);
    char value[32];
    snprintf(value, sizeof value, "%d%%", s.deadzone);
    act = ui_item("Stick Dead Zone", value, 1, &change, "Analog sticks act as the D-pad beyond this deflection.");
    if (int step = ui_step(act, change)) s.deadzone = ui_clamp(s.deadzone + 5 * step, 5, 90);
    // Stops at FE_MAX_INPUTS even when the game lists more inputs. Rows pass hotkey 0, so the
    // capture targets fe.desc->inputs[j].
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j)
        binding_row(fe.desc->inputs[j].label, &fe.bind[j], j, 0,
                    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.");
    if (ui_action("Restore Default Controls", nullptr))
        fe_confirm(CONFIRM_DEFAULT_CONTROLS, 0, "Restore all default keyboard and controller mappings?");
    ui_footer();
    ui_back_saves();
}

void page_hotkeys() {
    ui_header("Hotkeys", "Enter: key   Right: alternate key   Y/Tab: controller   Del: clear");
    for (int h = 0; h < FE_HOTKEYS; ++h)
        binding_row(fe_hotkey_table[h].label, &fe.hotkeys[h], h, 1,
                    h == HK_MENU ? "Esc is always available as a fallback for the menu." : nullptr);
    ui_footer();
    ui_back_saves();
}

void page_player_controllers() {
    ui_header("Player Controllers", nullptr);
    // The same rule as the gadgets' player count: zero or below means 2, and the top is 4.
    int players = fe.desc->players <= 0 ? 2 : std::min(fe.desc->players, 4);
    for (int p = 0; p < players; ++p) {
        int& c = fe.set.p_controller[p];
        char label[32], value[160];
        snprintf(label, sizeof label, "Player %d", p + 1);
        // -1 shows Automatic. An index below pad_count shows that controller's name, and any
        // larger index shows only its number.
        if (c < 0) {
            snprintf(value, sizeof value, "Automatic");
        } else if (c < fe.pad_count) {
            const char* name = SDL_GameControllerName(fe.pads[c]);
            snprintf(value, sizeof value, "%d: %s", c + 1, name ? name : "");
        } else {
            // Widening to long long keeps c + 1 from overflowing when c is the largest int.
            snprintf(value, sizeof value, "Controller %lld (not connected)", (long long)c + 1);
        }
        int change;
        // Stepping moves between Automatic (-1) and controllers 1 to 8, which are stored as 0 to
        // 7.
        int act = ui_item(label, value, 1, &change, "Coin, service and test accept every controller.");
        // The number is read unclamped, so it may stand at either end of int.
        if (int step = ui_step(act, change)) c = int(std::min(std::max((long long)c + step, -1LL), 7LL));
    }
    for (int i = 0; i < fe.pad_count; ++i) {
        char label[32];
        snprintf(label, sizeof label, "Connected %d", i + 1);
        const char* name = SDL_GameControllerName(fe.pads[i]);
        ui_item(label, name ? name : "", 0, nullptr, nullptr);
    }
    if (fe.pad_count == 0)
        ui_item("No controllers connected", nullptr, 0, nullptr,
                "Plug one in at any time; it is detected automatically.");
    ui_footer();
    ui_back_saves();
}

// The capture dialog. The main loop hands it the answer (a key, button or
// stick); it shows what is asked, counts down 5 seconds and gives up then.
void page_capture() {
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    int bw = ui_dialog_begin(PAGE_CAPTURE, st.dim_message, U(720));
    int bh = ui_dialog_height(U(220));
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    draw_round_rect(r, bx, by, bw, bh, U(14), st.capture_box);
    draw_mark_panel(bx, by, bw, bh, "capture");
    bool hotkey = fe.dialog.capture_hotkey != 0;
    int index = fe.dialog.capture_index;
    // The target stays empty when the index is out of range for its table.
    const char* target = "";
    if (hotkey && index >= 0 && index < FE_HOTKEYS)
        target = fe_hotkey_table[index].label;
    else if (!hotkey && index >= 0 && index < fe.desc->input_count)
        target = fe.desc->inputs[index].label;
    char prompt[96], name[128], wait[96];
    snprintf(prompt, sizeof prompt, "%s",
             fe.dialog.capture_kind == 2 ? "Press a controller button or move a stick for" : "Press a key for");
    snprintf(name, sizeof name, "%s", target);
    // Elapsed ticks are divided by perf_freq, with a zero frequency read as 1 so the division
    // never fails. Example: 2 s after the start, 3.0 s remain.
    double remaining = 5.0 - double(fe_now() - fe.dialog.capture_started) / double(fe.perf_freq ? fe.perf_freq : 1);
    // Escape cannot cancel the capture of the Quick Menu hotkey (it is stored
    // or ignored there), so that capture only ends by running out.
    bool quick_menu = hotkey && index == HK_MENU;
    snprintf(wait, sizeof wait,
             quick_menu ? "Waiting %.0f s  -  let it run out to cancel" : "Waiting %.0f s  -  Esc cancels",
             std::max(0.0, remaining));
    // Each line is shortened to fit the box less U(48) at its own size before being centred on W /
    // 2.
    int room = bw - U(48);
    ui_fit_text(prompt, room, U(24));
    ui_fit_text(name, room, U(36));
    ui_fit_text(wait, room, u / 5);
    int cy = by + bh / 2;  // H / 2 when the box keeps its designed height
    draw_text(r, prompt, W / 2, cy - U(70), U(24), st.card_title, 1);
    draw_text(r, name, W / 2, cy - U(30), U(36), fe_accent_color(), 1);
    draw_text(r, wait, W / 2, cy + U(40), u / 5, st.detail, 1);
    // Once time runs out, the dialog removes itself after drawing this last frame.
    if (remaining <= 0) pop_page();
}
