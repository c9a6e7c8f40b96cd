// Main Menu, Paused and About; a plain page for the settings pages that
// are added later.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

static bool multi_version() { return fe.app != nullptr; }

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

// The game picture turned by the rotation setting, filling box (x, y, w, h).
static void draw_rotated_picture(SDL_Texture* tex, int x, int y, int w, int h) {
    int rot = fe.set.rotation & 3;
    int uw = (rot & 1) ? h : w, uh = (rot & 1) ? w : h;
    SDL_Rect dst{x + (w - uw) / 2, y + (h - uh) / 2, uw, uh};
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_RenderCopyEx(fe.renderer, tex, nullptr, &dst, rot * 90.0, nullptr, SDL_FLIP_NONE);
}

static void main_menu_card() {
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    int e = W - U(48) - W / 2, f = H - U(110) - U(140);
    if (e < 2 * u || f < U(150) || !(fe.rom_loaded || fe.running)) return;
    double a = fe.desc->aspect;
    if (fe.set.rotation & 1) a = 1.0 / a;
    int bw, bh;
    if (f < e / a) {
        bw = int(f * a);
        bh = f;
    } else {
        bw = e;
        bh = int(e / a);
    }
    int bx = W / 2 + (e - bw) / 2, by = U(140) + (f - bh) / 2;
    SDL_Renderer* r = fe.renderer;
    draw_round_rect(r, bx - U(6), by - U(6), bw + U(12), bh + U(12), u / 10, ui_theme.card_frame);
    if (fe.running) {
        draw_rotated_picture(fe.game_tex, bx, by, bw, bh);
        return;
    }
    draw_rect(r, bx, by, bw, bh, ui_theme.card_fill);
    int cx = bx + bw / 2, cy = by + bh / 2;
    draw_text(r, "Ready", cx, cy - u / 5, U(30), ui_theme.card_title, 1);
    draw_text(r, path_basename(fe.rom_path), cx, cy + u / 5, U(18), ui_theme.card_detail, 1);
    if (multi_version()) {
        char lp[96];
        ui_last_played_text(fe.last_played[fe.version], lp, sizeof lp);
        draw_text(r, lp, cx, cy + u / 2, U(18), ui_theme.card_detail, 1);
    }
}

static void main_menu_status() {
    if (fe.rom_loaded || !fe.status[0]) return;
    int W = fe.out_w;
    const char* title = fe.desc->unplayable ? "In development" : "ROM not ready";
    draw_text(fe.renderer, title, W / 2, U(150), U(26), ui_theme.warning, 0);
    ui_wrap_text(fe.status, W / 2, U(190), W - U(40) - W / 2, U(18), U(26), ui_theme.status, 0);
}

void page_main_menu() {
    if (fe.slots_rescan) fe_scan_slots();
    ui_header("Main Menu", fe.desc->subtitle ? fe.desc->subtitle : "");
    bool mv = multi_version();
    bool states = fe.features[FEATURE_SAVE_STATES] != 0;
    const char* title = fe.desc->title;
    if (fe.running && ui_action("Resume", "Return to the game in progress."))
        fe_menu_close();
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
    for (auto& row : rows)
        if (ui_action(row.label, row.hint)) push_page(row.page);
    if (ui_action("Exit", "Quit to the desktop.")) {
        if (fe.running)
            fe_confirm(CONFIRM_QUIT, 0, "%s",
                       fe.set.autosave_exit ? "Exit the game? Progress will be autosaved."
                                            : "Exit the game? Unsaved progress will be lost.");
        else
            fe.quit = 1;
    }
    ui_footer();
    main_menu_card();
    main_menu_status();
    if (fe.nav.back && fe.running && fe.layout.page == fe_top_page()) fe_menu_close();
}

void page_paused() {
    ui_header("Paused", fe.movie_status);
    bool mv = multi_version();
    const char* term = mv ? fe.app->term : nullptr;
    if (ui_action("Resume", "Return to the game.")) fe_menu_close();
    if (ui_action(mv && !term ? "Restart Current Version" : "Restart Game",
                "Reset the board. Unsaved progress is lost."))
        fe_confirm(CONFIRM_RESTART, 0, "Restart the game? Unsaved progress will be lost.");
    if (fe.features[FEATURE_SAVE_STATES]) {
        char slot[32];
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
    if (ui_action("Gadgets", nullptr)) push_page(PAGE_GADGETS);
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
    if (fe.nav.back && fe.layout.page == fe_top_page()) fe_menu_close();
}

// Draws text line by line (split at newlines) and returns the y below it.
static int draw_lines(const char* text, int x, int y) {
    const char* p = text ? text : "";
    while (*p) {
        const char* nl = strchr(p, '\n');
        int len = nl ? int(nl - p) : int(strlen(p));
        char line[256];
        int n = len > 255 ? 255 : len;
        memcpy(line, p, size_t(n));
        line[n] = 0;
        draw_text(fe.renderer, line, x, y, U(21), ui_theme.label, 0);
        y += U(30);
        p += len;
        if (*p == '\n') ++p;
    }
    return y;
}

void page_about() {
    ui_header("About", nullptr);
    int x = U(40), y = U(160), u = fe.layout.ui_unit;
    if (multi_version()) y = draw_lines(fe.app->about, x, y) + u / 10;
    y = draw_lines(fe.desc->description, x, y) + u / 10;
    SDL_Renderer* r = fe.renderer;
    char line[FE_PATH_MAX + 64];
    snprintf(line, sizeof line, "Data folder: %s", fe.data_dir);
    draw_text(r, line, x, y + U(16), U(18), ui_theme.detail, 0);
    SDL_version v;
    SDL_GetVersion(&v);
    SDL_RendererInfo info;
    const char* rname = SDL_GetRendererInfo(r, &info) == 0 ? info.name : "SDL_Renderer";
    snprintf(line, sizeof line, "SDL %d.%d.%d   Renderer: %s", v.major, v.minor, v.patch, rname);
    draw_text(r, line, x, y + U(44), U(18), ui_theme.detail, 0);
    snprintf(line, sizeof line, "Profile: %s", fe.profile.ok ? fe.profile.path : "none (adapter defaults)");
    draw_text(r, line, x, y + U(72), U(18), ui_theme.detail, 0);
    draw_text(r, fe.feature_summary, x, y + U(100), U(16), ui_theme.detail, 0);
    if ((fe.nav.accept || fe.nav.back) && fe.layout.page == fe_top_page()) pop_page();
}

// Settings pages not built yet show their title; Back leaves them.
void page_pending(int page) {
    // ORDER fe_page
    static const char* const titles[FE_PAGE_COUNT] = {
        "Main Menu", "Paused", "Display", "Audio", "Controls", "Player Controllers", "Hotkeys",
        "Gameplay", "Gadgets", "Extras", "About", "Save State", "Load State", "ROM Selection",
        "", "", "", "", "Select Version", "ROM Configuration"};
    ui_header(page >= 0 && page < FE_PAGE_COUNT ? titles[page] : "", nullptr);
    ui_footer();
    if (fe.nav.back && fe.layout.page == fe_top_page()) pop_page();
}
