// The Main Menu, Paused and About pages.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_picture.h"
#include "frontend/ui/ui.h"

// Several versions are offered exactly when fe.app is set; the Main Menu and Paused pages then add
// version rows and show the version's title as a row value.
static bool multi_version() { return fe.app != nullptr; }

// The card's room: right of the middle, and right of the rows (with their
// scroll bar) where those reach further; in a window without room there (a
// narrow one), below the rows when all of them fit above it; else none.
// Called before the rows.
static int place_card(SDL_Rect* room) {
    // A card only appears when a ROM is loaded or a game is running; otherwise the status block
    // may take that side instead.
    if (!(fe.rom_loaded || fe.running)) return 0;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    // The left edge is the middle or, if further right, the end of the rows plus their scroll bar
    // and gap, plus U(6) for the frame drawn outside the picture.
    int left = std::max(W / 2, ui_list_right() + U(11) + U(16) + U(6));
    // The room runs to U(48) from the right edge and from U(140) down to U(110) above the bottom.
    int e = W - U(48) - left, f = H - U(110) - U(140);
    if (e >= 2 * u && f >= U(150)) {
        *room = SDL_Rect{left, U(140), e, f};
        return 1;
    }
    // The row count is the one ui_footer stored when the Main Menu was last drawn, so on its first
    // frame it is 0 and a narrow window shows no card.
    int rows = fe.menu.rows[PAGE_MAIN_MENU];
    SDL_Rect area;
    // ui_room_below_rows also shortens list_bottom and visible_rows, which is why this must run
    // after ui_header and before any ui_item; the area is then inset by U(6) so the frame stays
    // inside it.
    if (rows <= 0 || !ui_room_below_rows(rows, U(150), &area)) return 0;
    *room = SDL_Rect{area.x + U(6), area.y + U(6), area.w - U(12), area.h - U(12)};
    return 1;
}

// Fits a picture box into the room, centres it and frames it; a running game shows its texture,
// otherwise a "Ready" card with the ROM's name and, with several versions, when the current
// version was last played.
static void main_menu_card(const SDL_Rect& room) {
    int u = fe.layout.ui_unit;
    int bw, bh;
    fe_picture_box(room.w, room.h, &bw, &bh);
    int bx = room.x + (room.w - bw) / 2, by = room.y + (room.h - bh) / 2;
    SDL_Renderer* r = fe.renderer;
    draw_round_rect(r, bx - U(6), by - U(6), bw + U(12), bh + U(12), u / 10, ui_theme.card_frame);
    draw_mark_panel(bx - U(6), by - U(6), bw + U(12), bh + U(12), "preview card");
    if (fe.running) {
        fe_draw_rotated(fe.game_tex, bx, by, bw, bh);
        return;
    }
    draw_rect(r, bx, by, bw, bh, ui_theme.card_fill);
    int cx = bx + bw / 2, cy = by + bh / 2;
    draw_text(r, "Ready", cx, cy - u / 5, U(30), ui_theme.card_title, 1);
    char line[FE_PATH_MAX];
    // fe_show_name makes any control characters in the file name visible, so the name stays on one
    // line.
    fe_show_name(line, sizeof line, path_basename(fe.rom_path));
    ui_fit_text(line, bw - U(16), U(18));
    draw_text(r, line, cx, cy + u / 5, U(18), ui_theme.card_detail, 1);
    if (multi_version()) {
        // A timestamp of 0 gives "Never played".
        ui_last_played_text(fe.last_played[fe.version], line, sizeof line);
        ui_fit_text(line, bw - U(16), U(18));
        draw_text(r, line, cx, cy + u / 2, U(18), ui_theme.card_detail, 1);
    }
}

// Where the status block (no ROM ready) goes. As designed it stands right
// of the middle, beside the rows; when the rows reach past the middle it
// moves below them if they all fit above it, and otherwise the rows are
// narrowed to the left half (their texts then end in "...").
struct status_place {
    bool shown, below;
    int x, y, width;
};

static status_place place_status() {
    status_place sp{};
    // Shown only when no ROM is loaded and there is status text to show.
    if (fe.rom_loaded || !fe.status[0]) return sp;
    ui_layout& L = fe.layout;
    int W = fe.out_w;
    sp.shown = true;
    sp.x = W / 2;
    sp.y = U(150);
    sp.width = W - U(40) - W / 2;
    int rows_right = ui_list_right() + U(11) + U(16);  // scroll bar and a gap
    // Rows that end left of the middle leave the designed place free.
    if (rows_right <= W / 2) return sp;
    // The block's height is its U(40) title line plus the status wrapped to the rows' width.
    int block_h = U(40) + ui_wrap_height(fe.status, L.list_width, U(18), U(26));
    // room is the number of rows that fit above the block with a U(16) gap between them.
    int room = (L.list_bottom - U(16) - block_h - L.list_top) / L.row_h;
    int rows = fe.menu.rows[PAGE_MAIN_MENU];
    // For example, with room 5 and 4 menu rows, the list is cut to 5 rows and the block follows
    // them; with 6 rows it would not fit, so the rows are narrowed instead.
    if (rows > 0 && rows <= room) {
        sp.below = true;
        sp.x = L.list_left;
        sp.width = L.list_width;
        // Shortening the list here keeps the scroll logic and scroll bar in ui_footer consistent
        // with the block below.
        L.list_bottom = L.list_top + room * L.row_h;
        L.visible_rows = room;
        return sp;
    }
    // Ends the rows, their scroll bar and gap at the middle so the block beside them has the right
    // half.
    L.list_width = W / 2 - U(16) - U(11) - L.list_left;
    return sp;
}

static void main_menu_status(status_place sp) {
    if (!sp.shown) return;
    const ui_layout& L = fe.layout;
    // item_count is set only by ui_footer, so this must be called after it.
    if (sp.below) sp.y = L.list_top + std::min(L.item_count, L.visible_rows) * L.row_h + U(16);
    char title[64];
    snprintf(title, sizeof title, "%s", fe.desc->unplayable ? "In development" : "ROM not ready");
    ui_fit_text(title, sp.width, U(26));
    draw_text(fe.renderer, title, sp.x, sp.y, U(26), ui_theme.warning, 0);
    ui_wrap_text_above(fe.status, sp.x, sp.y + U(40), sp.width, fe.out_h - U(70), U(18), U(26), ui_theme.status, 0);
}

// The order matters: the header sets the layout, status and card placement may shrink it, the rows
// follow, ui_footer records the row count, and only then are card and status drawn.
void page_main_menu() {
    // Rescanning first keeps slots[0], read below for Continue, up to date.
    if (fe.slots_rescan) fe_scan_slots();
    ui_header("Main Menu", fe.desc->subtitle ? fe.desc->subtitle : "");
    status_place status = place_status();
    SDL_Rect card{};
    int has_card = place_card(&card);
    bool mv = multi_version();
    bool states = fe.features[FEATURE_SAVE_STATES] != 0;
    const char* title = fe.desc->title;
    if (fe.running && ui_action("Resume", "Return to the game in progress."))
        fe_menu_close();
    // While a game runs, starting anew asks for confirmation since progress would be lost;
    // otherwise it starts and closes the menu at once.
    if (ui_item(fe.running ? "Start New Game" : "Start Game", mv ? title : nullptr, fe.rom_loaded, nullptr,
                fe.rom_loaded ? "Start the game from power-on." : "Select a ROM set first.")) {
        if (fe.running) {
            fe_confirm(CONFIRM_NEW_GAME, 0, "Start a new game? Unsaved progress in the current game will be lost.");
        } else {
            fe_start_game();
            fe_menu_close();
        }
    }
    if (mv) {
        const char* lt = fe.app->list_title;
        if (ui_item(lt ? lt : "Select Version", title, 1, nullptr,
                    lt ? "Choose the game Start Game and Continue use."
                       : "Choose which version Start Game and Continue use.")) {
            fe_version_status();
            push_page(PAGE_SELECT_VERSION);
        }
    }
    if (states) {
        // Slot 0 holds the automatic save.
        int valid = fe.slots[0].valid;
        const char* v = valid ? (mv ? title : "Autosave") : "none";
        if (ui_item("Continue", v, valid && fe.rom_loaded, nullptr,
                    "Resume from the automatic save made when you last left a game.")) {
            if (fe.running) {
                fe_confirm(CONFIRM_LOAD_SLOT, 0, "Continue from the autosave? Unsaved progress will be lost.");
            } else if (fe_load_slot(0)) {
                fe_menu_close();
            }
        }
        if (ui_item("Load State", nullptr, fe.rom_loaded, nullptr, "Pick one of the save-state slots.")) {
            push_page(PAGE_LOAD_STATE);
            // Setting slots_rescan makes the slots be scanned again, as the Main Menu does at its
            // start.
            fe.slots_rescan = 1;
        }
        if (fe.running && ui_action("Save State", "Save the current game to a slot.")) {
            push_page(PAGE_SAVE_STATE);
            fe.slots_rescan = 1;
        }
    }
    if (!mv) {
        bool loaded = fe.rom_loaded != 0;
        if (ui_item("ROM Selection", loaded ? path_basename(fe.rom_path) : "not set", 1, nullptr,
                    loaded ? fe.rom_path : "Choose the ROM archive to play.")) {
            // Records which version the ROM selection applies to.
            fe.target_version = fe.version;
            push_page(PAGE_ROM_SELECTION);
        }
    } else if (ui_action("ROM Configuration",
                       fe.app->term ? "Choose the game files of each game." : "Choose the ROM set of each version.")) {
        fe_version_status();
        push_page(PAGE_ROM_CONFIGURATION);
    }
    struct {
        const char* label;
        const char* hint;
        int page;
    } rows[] = {
        {"Display Settings", "Scaling, filtering, CRT effects, colour and borders.", PAGE_DISPLAY},
        {"Audio Settings", "Volume, output device and latency.", PAGE_AUDIO},
        {"Controller Settings", "Keyboard and controller mappings for both players.", PAGE_CONTROLS},
        {"Gameplay Settings", "Cabinet DIP switches: difficulty, coinage and cabinet options.", PAGE_GAMEPLAY},
        {"Gadgets", "On-screen panels: FPS, frame time, input display and game information.", PAGE_GADGETS},
        {"Extras", "Rewind, input movies, screenshots and folders.", PAGE_EXTRAS},
        {"About", "Version, credits and licences.", PAGE_ABOUT},
    };
    // The Gadgets row is skipped unless gadgets are offered, so later rows move up by one.
    for (auto& row : rows)
        if ((row.page != PAGE_GADGETS || fe_gadgets_offered()) && ui_action(row.label, row.hint)) push_page(row.page);
    if (ui_action("Exit", "Quit to the desktop.")) {
        // With no game running, Exit quits at once; a running game needs a confirmation.
        if (fe.running)
            fe_confirm(CONFIRM_QUIT, 0, "%s",
                       fe.set.autosave_exit ? "Exit the game? Progress will be autosaved."
                                            : "Exit the game? Unsaved progress will be lost.");
        else
            fe.quit = 1;
    }
    ui_footer();
    // Drawn after the rows and footer, so the card lies over anything beneath it.
    if (has_card) main_menu_card(card);
    main_menu_status(status);
    // Back closes the menu only while a game runs; with none running the Main Menu stays.
    if (fe.nav.back && fe.running && fe.layout.page == fe_top_page()) fe_menu_close();
}

void page_paused() {
    // The movie status, when there is one, is the subtitle.
    ui_header("Paused", fe.movie.status);
    bool mv = multi_version();
    const char* term = mv ? fe.app->term : nullptr;
    if (ui_action("Resume", "Return to the game.")) fe_menu_close();
    if (ui_action(mv && !term ? "Restart Current Version" : "Restart Game",
                "Reset the board. Unsaved progress is lost."))
        fe_confirm(CONFIRM_RESTART, 0, "Restart the game? Unsaved progress will be lost.");
    if (fe.features[FEATURE_SAVE_STATES]) {
        char slot[32];
        // Both state rows show the current slot as their value.
        snprintf(slot, sizeof slot, "Slot %d", fe.set.slot);
        if (ui_item("Save State", slot, 1, nullptr, "Choose a slot to save to.")) {
            push_page(PAGE_SAVE_STATE);
            fe.slots_rescan = 1;
        }
        if (ui_item("Load State", slot, 1, nullptr, "Choose a slot to load.")) {
            push_page(PAGE_LOAD_STATE);
            fe.slots_rescan = 1;
        }
    }
    if (ui_action("Display Settings", nullptr)) push_page(PAGE_DISPLAY);
    if (ui_action("Audio Settings", nullptr)) push_page(PAGE_AUDIO);
    if (ui_action("Controller Configuration", nullptr)) push_page(PAGE_CONTROLS);
    if (fe_gadgets_offered() && ui_action("Gadgets", nullptr)) push_page(PAGE_GADGETS);
    if (ui_action("Extras", "Rewind, input movie recording, screenshots.")) push_page(PAGE_EXTRAS);
    if (mv && ui_item(term ? "Switch Game" : "Switch Version", fe.desc->title, 1, nullptr,
                      term ? "End this game and play another one." : "End this game and play another version.")) {
        fe_version_status();
        push_page(PAGE_SELECT_VERSION);
    }
    bool am = fe.set.autosave_menu != 0;
    if (ui_action("Return to Main Menu",
                am ? "Leaves the game; it is autosaved first." : "Leaves the game without saving."))
        fe_confirm(CONFIRM_MAIN_MENU, 0, "%s",
                   am ? "Return to the main menu? The game will be autosaved."
                      : "Return to the main menu? Unsaved progress will be lost.");
    if (ui_action("Exit", nullptr))
        fe_confirm(CONFIRM_QUIT, 0, "%s",
                   fe.set.autosave_exit ? "Exit to the desktop? The game will be autosaved."
                                        : "Exit to the desktop? Unsaved progress will be lost.");
    ui_footer();
    // Back on the top page resumes the game, as Resume does.
    if (fe.nav.back && fe.layout.page == fe_top_page()) fe_menu_close();
}

// The About page's text as lines that fit the window: each paragraph is
// wrapped to the width; `gap` is the space above a line, `step` the advance
// below it.
struct about_line {
    char text[256];
    int size, gap, step;
    uint32_t colour;
};

struct about_text {
    about_line lines[96];
    int count;
};

// Each newline-separated paragraph becomes one or more lines: ui_break_line gives how much of the
// piece fits the width, p advances by that, and the rest starts the next line. Only the first line
// gets the gap; adding stops at 96 lines.
static void about_add(about_text& t, const char* text, int width, int size, int gap, int step, uint32_t colour) {
    const char* p = text ? text : "";
    while (*p && t.count < 96) {
        const char* nl = strchr(p, '\n');
        int len = nl ? int(nl - p) : int(strlen(p));
        // Keeps the piece within text[256] together with its terminator.
        if (len > 255) len = int(fe_text_cut(p, 255));
        about_line& l = t.lines[t.count++];
        memcpy(l.text, p, size_t(len));
        l.text[len] = 0;
        len = ui_break_line(l.text, len, width, size);
        l.size = size;
        l.gap = gap;
        l.step = step;
        l.colour = colour;
        gap = 0;
        p += len;
        while (*p == ' ') ++p;
        if (*p == '\n') ++p;
    }
}

void page_about() {
    ui_header("About", nullptr);
    const ui_style& st = ui_theme;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    int x = U(40), width = W - U(80), top = U(160), bottom = H - U(40);
    // Static, so the array of 96 lines of about 270 bytes each lives outside the stack; count is
    // reset on every draw.
    static about_text t;
    t.count = 0;
    int gap = 0;
    if (multi_version()) {
        about_add(t, fe.app->about, width, U(21), 0, U(30), st.label);
        gap = u / 10;
    }
    about_add(t, fe.desc->description, width, U(21), gap, U(30), st.label);
    char line[FE_PATH_MAX + 64];
    fe_sentence(line, sizeof line, "Data folder: %s", named(fe.data_dir).text());
    about_add(t, line, width, U(18), u / 10 + U(16), U(28), st.detail);
    SDL_version v;
    SDL_GetVersion(&v);
    SDL_RendererInfo info;
    const char* rname = SDL_GetRendererInfo(fe.renderer, &info) == 0 ? info.name : "SDL_Renderer";
    snprintf(line, sizeof line, "SDL %d.%d.%d   Renderer: %s", v.major, v.minor, v.patch, rname);
    about_add(t, line, width, U(18), 0, U(28), st.detail);
    if (fe.profile.ok)
        fe_sentence(line, sizeof line, "Profile: %s", named(fe.profile.path).text());
    else
        snprintf(line, sizeof line, "Profile: none (adapter defaults)");
    about_add(t, line, width, U(18), 0, U(28), st.detail);
    about_add(t, fe.feature_summary, width, U(16), 0, U(28), st.detail);

    // Where the text is taller than the window, Up and Down scroll it by lines.
    int ys[96], y = top;
    // ys holds each line's top as if nothing were scrolled; with gaps of 0 and steps of U(30),
    // line i stands at top + i·U(30).
    for (int i = 0; i < t.count; ++i) {
        y += t.lines[i].gap;
        ys[i] = y;
        y += t.lines[i].step;
    }
    // Whether the lines from first to the last, moved up to start at top, end at or above bottom.
    auto fits_from = [&](int first) {
        return t.count == 0 || ys[t.count - 1] - ys[first] + top + text_line_height(t.lines[t.count - 1].size) <= bottom;
    };
    int last_first = 0;
    while (last_first < t.count - 1 && !fits_from(last_first)) ++last_first;
    int& first = fe.menu.scroll[PAGE_ABOUT];
    bool reacts = fe.layout.page == fe_top_page() && !fe.layout.beneath;
    // Down scrolls one line further, Up one line back, and the wheel by its amount in the opposite
    // sign.
    if (reacts) first += fe.nav.down - fe.nav.up - fe.nav.wheel;
    first = std::max(0, std::min(first, last_first));
    SDL_Renderer* r = fe.renderer;
    for (int i = first; i < t.count; ++i) {
        int ly = ys[i] - ys[first] + top;
        // Drawing stops at the first line that would cross bottom.
        if (ly + text_line_height(t.lines[i].size) > bottom) break;
        draw_text(r, t.lines[i].text, x, ly, t.lines[i].size, t.lines[i].colour, 0);
    }
    // With last_first 3 and a span of 400, the thumb is 100 long and, at first 2, starts 200 below
    // top.
    if (last_first > 0) {
        int span = bottom - top;
        draw_rect(r, W - U(24), top, U(3), span, st.rule);
        draw_rect(r, W - U(24), top + first * span / (last_first + 1), U(3), span / (last_first + 1),
                  fe_accent_color());
    }
    // Accept or Back leaves the page, but only when it is on top.
    if ((fe.nav.accept || fe.nav.back) && reacts) pop_page();
}
