// Gadgets: the small panels drawn over the running game (frame rate, frame
// time, input display and the game's own lines), the Gadgets page that
// switches them on and off, and the editor that places one.
#include <algorithm>
#include <cstdio>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

// Indexed by the anchor modulo 6. Entries 0, 1 and 4 are the top anchors, matching top_anchor and
// the x positions in place.
static const char* const anchor_names[6] = {"Top left",     "Top right",  "Bottom left",
                                            "Bottom right", "Top centre", "Bottom centre"};
static const char* const size_names[3] = {"Small", "Medium", "Large"};

// Indices 0 to 2 are the built-in gadgets; index g from 3 upward names the game's gadget g - 3.
static const char* gadget_name(int g) {
    static const char* const builtin[3] = {"FPS", "Frame Time", "Input Display"};
    return g < 3 ? builtin[g] : fe.desc->gadgets[g - 3].label;
}

// A player count of zero or below shows 2 players, and more than 4 shows 4.
static int players_shown() { return fe.desc->players <= 0 ? 2 : std::min(fe.desc->players, 4); }

static bool top_anchor(int a) { return a == 0 || a == 1 || a == 4; }

// Top stacks start U(16) below the window top, and bottom stacks start U(16) above its bottom.
// Each horizontal span starts empty, with its left edge past its right, so fe_gadgets_clear_y
// skips anchors where nothing has been placed yet.
void fe_gadget_stacks_clear() {
    ui_layout& L = fe.layout;
    for (int a = 0; a < 6; ++a) {
        L.gadget_edge[a] = top_anchor(a) ? U(16) : fe.out_h - U(16);
        L.gadget_left[a] = fe.out_w;
        L.gadget_right[a] = 0;
    }
}

// Moves a box of height h at y off every stack on the requested side whose span meets x..x+w. From
// the top the box is pushed below the stack edge; from the bottom it is lifted so its bottom sits
// on the edge. Example: a top stack edge of 100 turns y 40 into 100. If nothing overlaps, y comes
// back unchanged.
int fe_gadgets_clear_y(int x, int w, int y, int h, int top) {
    const ui_layout& L = fe.layout;
    for (int a = 0; a < 6; ++a) {
        if (top_anchor(a) != (top != 0) || L.gadget_left[a] >= x + w || x >= L.gadget_right[a]) continue;
        y = top ? std::max(y, L.gadget_edge[a]) : std::min(y, L.gadget_edge[a] - h);
    }
    return y;
}

// Top-left corner of a w x h box at the gadget's anchor and offset. Boxes
// that share an anchor stack in table order, a small gap apart: down from
// a top anchor, up from a bottom one; the offset then moves the one box.
static void place(const fe_gadget_cfg& c, int w, int h, int* x, int* y) {
    int W = fe.out_w, margin = U(16), gap = U(6);
    int xs[6] = {margin, W - w - margin, margin, W - w - margin, (W - w) / 2, (W - w) / 2};
    // The double modulo keeps negative anchors in range; for example, -1 becomes 5.
    int a = ((c.anchor % 6) + 6) % 6;  // the anchor the Gadgets page names
    int32_t& edge = fe.layout.gadget_edge[a];
    *x = xs[a] + fe.layout.ui_unit * c.offset_x / 100;
    *y = (top_anchor(a) ? edge : edge - h) + fe.layout.ui_unit * c.offset_y / 100;
    // The edge moves by the box height plus the gap and ignores the offset, so the next box at
    // this anchor stacks from the unshifted position.
    edge = top_anchor(a) ? edge + h + gap : edge - h - gap;
    // The span grows to cover the box as drawn, offset included, for fe_gadgets_clear_y.
    fe.layout.gadget_left[a] = std::min(fe.layout.gadget_left[a], *x);
    fe.layout.gadget_right[a] = std::max(fe.layout.gadget_right[a], *x + w);
}

// The most inputs one player has: the input display has a cell for each.
static int most_inputs_per_player(int players) {
    int most = 0;
    for (int p = 1; p <= players; ++p) {
        int n = 0;
        // Player numbers in the input table start at 1.
        for (int j = 0; j < fe.desc->input_count; ++j) n += fe.desc->inputs[j].player == p;
        most = std::max(most, n);
    }
    return most;
}

// m is the cell size and pad is t / 300. The width is at least 14 cells; otherwise it is two cells
// for the player label plus one cell and pad per input of the busiest player. Example: with m 24,
// pad 8 and 6 inputs, 2*24 + 6*32 + 8 = 248 is less than 336, so the box is 336 wide.
static void draw_input_display(const fe_gadget_cfg& c, int t, int m) {
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    int players = players_shown(), pad = t / 300;
    int w = std::max(14 * m, 2 * m + most_inputs_per_player(players) * (m + pad) + pad);
    int h = players * (m + pad) + pad, x, y;
    place(c, w, h, &x, &y);
    draw_round_rect(r, x, y, w, h, t / 300, st.gadget_box);
    draw_mark_panel(x, y, w, h, "Input Display");
    static const char* const labels[4] = {"1P", "2P", "3P", "4P"};
    for (int p = 0; p < players; ++p) {
        int yp = y + pad + p * (m + pad);
        draw_text(r, labels[p], x + pad, yp - t / 800, 3 * m / 4, st.hint, 0);
        int k = 0;
        for (int j = 0; j < fe.desc->input_count; ++j) {
            const fe_input& in = fe.desc->inputs[j];
            if (in.player != p + 1) continue;
            // A cell shows the accent colour while its bit is set in fe.input_word.
            uint32_t fill = (fe.input_word & in.bit) ? fe_accent_color() : st.gadget_cell;
            int cx = x + 2 * m + k * (m + pad);
            draw_round_rect(r, cx, yp, m, 3 * m / 4, m / 4, fill);
            draw_mark_panel(cx, yp, m, 3 * m / 4, in.label);
            ++k;
        }
    }
}

// Gadgets are drawn in table order, and place keeps growing the per-anchor edges, so
// fe_gadget_stacks_clear must run before each pass or the boxes drift further every call. A size
// outside 0..2 is drawn as Medium.
void fe_draw_gadgets() {
    const ui_style& st = ui_theme;
    SDL_Renderer* r = fe.renderer;
    for (int g = 0; g < gadget_count(); ++g) {
        const fe_gadget_cfg& c = fe.set.gadgets[g];
        if (!c.enabled || !fe_gadget_offered(g)) continue;
        static const int sizes[3] = {18, 24, 34};
        int t = sizes[c.size < 0 || c.size > 2 ? 1 : c.size] * fe.layout.ui_unit, m = t / 100;
        if (g == 2) {
            draw_input_display(c, t, m);
            continue;
        }
        char text[96];
        if (g == 0) {
            snprintf(text, sizeof text, "%.1f fps", fe.fps);
        } else if (g == 1) {
            snprintf(text, sizeof text, "%.2f ms", fe.frame_ms_avg);
        } else {
            const fe_gadget& game = fe.desc->gadgets[g - 3];
            // A game gadget with no text function, or one that returns 0, takes no room in its
            // stack.
            if (!game.text || !game.text(text, sizeof text)) continue;  // nothing to show now
        }
        // The box is one m wider than the text, and t / 200 taller than a line.
        int w = text_width(text, m) + m, h = t / 200 + text_line_height(m), x, y;
        place(c, w, h, &x, &y);
        draw_round_rect(r, x, y, w, h, t / 300, st.gadget_box);
        draw_mark_panel(x, y, w, h, gadget_name(g));
        draw_text(r, text, x + t / 200, y + t / 400, m, st.toast_text, 0);
    }
}

void page_gadgets() {
    ui_header("Gadgets", "Enter: position and size");
    for (int g = 0; g < gadget_count(); ++g) {
        if (!fe_gadget_offered(g)) continue;
        fe_gadget_cfg& c = fe.set.gadgets[g];
        char value[64];
        if (c.enabled)
            snprintf(value, sizeof value, "%s%s%s", "On", "  -  ", anchor_names[((c.anchor % 6) + 6) % 6]);
        else
            snprintf(value, sizeof value, "Off");
        const char* hint = g == 2   ? "Shows the inputs sent to the board each frame."
                           : g >= 3 ? "Read from the game's verified RAM layout."
                                    : nullptr;
        int change;
        // Activation opens the editor for this gadget; a change only toggles it on or off.
        if (ui_item(gadget_name(g), value, 1, &change, hint)) {
            fe.gadget_edit_index = g;
            push_page(PAGE_GADGET_EDITOR);
        } else if (change) {
            c.enabled = !c.enabled;
        }
    }
    ui_footer();
    ui_back_saves();
}

void page_gadget_editor() {
    int g = fe.gadget_edit_index;
    // An edit index out of range falls back to gadget 0.
    if (g < 0 || g >= gadget_count()) g = 0;
    ui_header(gadget_name(g), nullptr);
    fe_gadget_cfg& c = fe.set.gadgets[g];
    int change;
    int act = ui_item("Enabled", c.enabled ? "On" : "Off", 1, &change, nullptr);
    if (act || change) c.enabled = !c.enabled;
    act = ui_item("Position", anchor_names[((c.anchor % 6) + 6) % 6], 1, &change, nullptr);
    // Position and size wrap around in both directions. The offsets below move 8 per step, clamp
    // to ±400 and ±300, and place scales them by ui_unit / 100.
    if (int step = ui_step(act, change)) c.anchor = (((c.anchor + step) % 6) + 6) % 6;
    act = ui_item("Size", size_names[((c.size % 3) + 3) % 3], 1, &change, nullptr);
    if (int step = ui_step(act, change)) c.size = (((c.size + step) % 3) + 3) % 3;
    char value[16];
    snprintf(value, sizeof value, "%+d", c.offset_x);
    act = ui_item("Offset X", value, 1, &change, "Fine horizontal adjustment in UI pixels.");
    if (int step = ui_step(act, change)) c.offset_x = ui_clamp(c.offset_x + 8 * step, -400, 400);
    snprintf(value, sizeof value, "%+d", c.offset_y);
    act = ui_item("Offset Y", value, 1, &change, nullptr);
    if (int step = ui_step(act, change)) c.offset_y = ui_clamp(c.offset_y + 8 * step, -300, 300);
    ui_footer();
    ui_back_saves();
}
