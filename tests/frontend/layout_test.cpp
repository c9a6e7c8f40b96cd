// Every page, dialog and overlay drawn at the window sizes the program
// allows, landscape and portrait: no text outside the window, no two texts
// overlapping, no text across the edge of a panel. A screenshot of each is
// kept in the build tree (layout-shots/) for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/fe_png.h"
#include "frontend/fe_state.h"
#include "frontend/ui/ui_draw.h"
#include "tests/frontend/harness.h"

namespace {

struct window_size {
    int w, h;
};
// The smallest window, the default window of a vertical game (448 x 224
// turned, 4:3, scale 2), a laptop and a handheld.
const window_size sizes[] = {{320, 240}, {448, 597}, {1280, 720}, {1280, 800}};

struct view {
    std::string name;
    std::vector<int> stack;  // empty: the menu is closed
    int selected;
};

std::string shot_dir() {
    std::string d = std::string(LAYOUT_SHOT_DIR);
    path_mkdirs(d.c_str());
    return d;
}

void save_output_png(const std::string& path) {
    int W = fe.out_w, H = fe.out_h;
    std::vector<uint8_t> rgb(size_t(W) * size_t(H) * 3);
    if (SDL_RenderReadPixels(fe.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), W * 3) != 0) {
        ADD_FAILURE() << "cannot read the output back: " << SDL_GetError();
        return;
    }
    EXPECT_TRUE(png_write_rgb(path.c_str(), rgb.data(), W, H)) << path;
}

// Draws the view, checks its layout and keeps its screenshot.
void check_view(const window_size& ws, const view& v) {
    if (v.stack.empty()) {
        if (fe.menu.menu_open) fe_menu_close();
    } else {
        if (!fe.menu.menu_open) fe_menu_open(v.stack[0]);
        fe.menu.depth = int(v.stack.size());
        for (size_t i = 0; i < v.stack.size(); ++i) fe.menu.pages[i] = v.stack[i];
        int top = v.stack.back();
        fe.menu.selected[top] = v.selected;
        fe.menu.scroll[top] = 0;
    }
    fe.menu.page_changed_at = 0;  // headers fully faded in
    fe.menu.highlight_y = -1;
    draw_record(1);
    fe_draw_output();
    draw_record(0);
    ASSERT_EQ(fe.out_w, ws.w);
    ASSERT_EQ(fe.out_h, ws.h);
    std::string where = std::to_string(ws.w) + "x" + std::to_string(ws.h) + "-" + v.name;
    char err[512];
    EXPECT_TRUE(draw_check_layout(ws.w, ws.h, err, sizeof err)) << where << ": " << err;
    EXPECT_GT(drawn_box_count(), 0) << where;
    save_output_png(shot_dir() + "/" + where + ".png");
}

// Runs the front-end in a window of the given size and checks the views
// that `setup` leads to (called once the window stands).
void run_views(const window_size& ws, std::vector<std::string> args, const std::function<std::vector<view>()>& setup) {
    harness h(true);
    args.insert(args.begin(), {"--window", std::to_string(ws.w) + "x" + std::to_string(ws.h)});
    int checked = 0;
    h.script = [&](int turn) {
        if (turn < 3) return;  // let the window settle at its size
        int W = 0, H = 0;
        SDL_GetRendererOutputSize(fe.renderer, &W, &H);
        if ((W != ws.w || H != ws.h) && turn < 60) return;
        std::vector<view> views = setup();
        for (const view& v : views) check_view(ws, v);
        checked = int(views.size());
        push_quit();
        h.script = nullptr;
    };
    ASSERT_EQ(h.run(args), 0);
    EXPECT_GT(checked, 0);
}

void long_dialog_texts() {
    snprintf(fe.confirm_text, sizeof fe.confirm_text, "%s",
             "Reset all settings and controls to defaults? Save states are kept.");
    fe.confirm_kind = CONFIRM_RESET_SETTINGS;
    snprintf(fe.message_title, sizeof fe.message_title, "The game stopped");
    snprintf(fe.message_text, sizeof fe.message_text,
             "illegal instruction 4AFC at 00012345\n\nThe native translation does not interpret instructions, so "
             "it stops instead of guessing. Your autosave and slots are unaffected. The log has details:\n"
             "/home/player/.local/share/Halvorine/Tavrel Recomp/frontend.log");
    fe.capture_index = 0;
    fe.capture_kind = 2;
    fe.capture_hotkey = 0;
    fe.capture_started = fe_now();
}

// A running game and every page over it.
std::vector<view> game_views() {
    fe_start_game();
    uint8_t keys[512] = {};
    for (int i = 0; i < 30; ++i) run_game_frame(keys);
    fe_fetch_picture();
    // Slots 1 and 2 saved, slot 3 damaged: the slot pages show a thumbnail
    // with its line, and an error.
    fe_save_slot(1);
    fe_save_slot(2);
    char slot3[FE_PATH_MAX];
    fe_slot_path(3, slot3);
    write_text(slot3, "not a save state at all");
    fe.slots_rescan = 1;
    fe.toast[0] = 0;
    long_dialog_texts();
    for (auto& g : fe.set.gadgets) g.enabled = 0;
    std::vector<view> v;
    v.push_back({"paused", {PAGE_PAUSED}, 1});
    v.push_back({"main-menu-running", {PAGE_MAIN_MENU}, 1});
    const char* names[FE_PAGE_COUNT] = {
        "",         "",        "display", "audio",         "controls",       "player-controllers", "hotkeys",
        "gameplay", "gadgets", "extras",  "about",         "save-state",     "load-state",         "rom-selection",
        "confirm",  "message", "capture", "gadget-editor", "select-version", "rom-configuration"};
    for (int p = PAGE_DISPLAY; p < FE_PAGE_COUNT; ++p) {
        int below = p == PAGE_SAVE_STATE || p == PAGE_LOAD_STATE || p == PAGE_CONFIRM ? PAGE_PAUSED : PAGE_MAIN_MENU;
        std::vector<int> stack = {below, p};
        if (p == PAGE_CAPTURE) stack = {PAGE_MAIN_MENU, PAGE_CONTROLS, PAGE_CAPTURE};
        if (p == PAGE_GADGET_EDITOR) stack = {PAGE_MAIN_MENU, PAGE_GADGETS, PAGE_GADGET_EDITOR};
        if (p == PAGE_PLAYER_CONTROLLERS || p == PAGE_HOTKEYS) stack = {PAGE_MAIN_MENU, PAGE_CONTROLS, p};
        v.push_back({names[p], stack, 1});
    }
    v.push_back({"confirm-over-display", {PAGE_MAIN_MENU, PAGE_DISPLAY, PAGE_CONFIRM}, 1});
    v.push_back({"display-last-row", {PAGE_MAIN_MENU, PAGE_DISPLAY}, 15});
    v.push_back({"load-state-unusable", {PAGE_PAUSED, PAGE_LOAD_STATE}, 3});
    return v;
}

TEST(Layout, EveryPageOverARunningGameFitsEveryWindow) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    for (const window_size& ws : sizes) run_views(ws, {rom}, game_views);
}

TEST(Layout, MainMenuWithoutAGameAndItsStatusFitEveryWindow) {
    for (const window_size& ws : sizes) {
        for (const char* version : {"tg_main", "tg_broken"}) {
            run_views(ws, {"--version", version}, [version] {
                std::string name = std::string("no-rom-") + version;
                return std::vector<view>{{name, {PAGE_MAIN_MENU}, 1},
                                         {name + "-about", {PAGE_MAIN_MENU, PAGE_ABOUT}, 0}};
            });
        }
    }
}

TEST(Layout, GadgetsAndToastsOverTheGameFitEveryWindow) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    for (const window_size& ws : sizes) {
        run_views(ws, {rom}, [] {
            fe_start_game();
            uint8_t keys[512] = {};
            for (int i = 0; i < 30; ++i) run_game_frame(keys);
            fe_fetch_picture();
            for (auto& g : fe.set.gadgets) g.enabled = 1;
            fe_toast(
                "Screenshot failed: /home/player/.local/share/Halvorine/Tavrel Recomp/screenshots/"
                "tavrel-shot-20250101-120000-042.png");
            return std::vector<view>{{"gadgets-and-toast", {}, 0}};
        });
    }
}

}  // namespace
