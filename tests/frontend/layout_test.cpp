// Every page, dialog and overlay drawn at the window sizes the program
// allows, landscape and portrait: no text outside the window, no two texts
// overlapping, no text across the edge of a panel, no toast on the footer,
// no text that names a file or a path cut at its end, and from the default
// window of a vertical game up no text cut at all (a path may lose its
// front, a file name its middle), with every row's hint shown in turn. A screenshot of
// each is kept in the build tree (layout-shots/) for a person to look at.
// Each view is drawn by SDL's OpenGL renderer (Mesa under Xvfb) and by its
// software renderer; the menus must look the same after the settings that
// change the game texture's filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/pgm_app.h"
#include "frontend/fe_compose.h"
#include "frontend/fe_state.h"
#include "frontend/ui/ui.h"
#include "host/png.h"
#include "tests/frontend/harness.h"
#include "tests/frontend/menu_script.h"
#include "tests/frontend/output_png.h"

namespace {

// A renderer as SDL_RENDER_DRIVER names it, and whether SDL batches its
// drawing: it does unless a renderer is asked for by name, so a desktop
// that lets SDL choose gets OpenGL with batching.
struct renderer_case {
    const char* driver;
    bool batching;
    const char* name;
};
const renderer_case opengl = {"opengl", true, "opengl"};
const renderer_case opengl_unbatched = {"opengl", false, "opengl_unbatched"};
const renderer_case software = {"software", true, "software"};

void PrintTo(const renderer_case& rc, std::ostream* os) { *os << rc.name; }

std::string case_name(const ::testing::TestParamInfo<renderer_case>& info) { return info.param.name; }

void use_renderer(const renderer_case& rc) {
    setenv("SDL_RENDER_DRIVER", rc.driver, 1);
    setenv("SDL_RENDER_BATCHING", rc.batching ? "1" : "0", 1);
}

// Whether the program drew with the renderer asked for: SDL falls back to
// another one when it cannot make it (no OpenGL without Mesa's drivers).
void expect_renderer(const renderer_case& rc) {
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(fe.renderer, &info), 0);
    EXPECT_STREQ(info.name, rc.driver) << "SDL made another renderer than the one asked for";
}

struct window_size {
    int w, h;
};
// The smallest window, the default window of a vertical game (448 x 224
// turned, 4:3, scale 2), a small landscape window, a laptop and a handheld.
const window_size sizes[] = {{320, 240}, {448, 597}, {800, 600}, {1280, 720}, {1280, 800}};

struct view {
    std::string name;
    std::vector<int> stack;  // empty: the menu is closed
    int selected;
    std::string toast = "";  // raised over the view when given
    // The ends of paths and file names that the view, with its selected
    // row, shows: each must be found in its drawn texts (those of a text
    // wrapped onto lines follow each other).
    std::vector<std::string> shows = {};
    int scroll = 0;  // the page's first row shown; -1: as far down as shows the selected row last
};

std::string shot_dir(const renderer_case& rc) { return std::string(LAYOUT_SHOT_DIR) + "/" + rc.name; }

// Draws the output as it stands and checks its layout. A text that names a
// file or a path is never cut at its end. From a window 448 wide on no text
// is smaller than 10 pixels; from the default window of a vertical game up
// (448 x 597 on a 1280 x 800 desktop) every text is also whole, but for a
// path or a file name that keeps its end.
void draw_and_check(const window_size& ws, const std::string& where) {
    draw_record(1);
    fe_draw_output();
    draw_record(0);
    ASSERT_EQ(fe.out_w, ws.w);
    ASSERT_EQ(fe.out_h, ws.h);
    char err[512];
    EXPECT_TRUE(draw_check_layout(ws.w, ws.h, err, sizeof err)) << where << ": " << err;
    EXPECT_GT(drawn_box_count(), 0) << where;
    for (int i = 0; i < drawn_box_count(); ++i) {
        const drawn_box& b = drawn_boxes()[i];
        EXPECT_NE(b.kind, DRAWN_END_CUT) << where << ": \"" << b.text << "\" lost its end";
        const char* mark = strstr(b.text, "...");
        EXPECT_TRUE(b.kind != DRAWN_TEXT || !mark || !strstr(mark + 3, "..."))
            << where << ": \"" << b.text << "\" was cut twice";
    }
    if (ws.w < 448) return;
    for (int i = 0; i < drawn_box_count(); ++i) {
        const drawn_box& b = drawn_boxes()[i];
        EXPECT_TRUE(b.kind != DRAWN_TEXT || b.size >= 10)
            << where << ": \"" << b.text << "\" drawn " << b.size << " pixels high";
        EXPECT_TRUE(ws.h < 597 || b.kind != DRAWN_CUT) << where << ": \"" << b.text << "\" is cut";
    }
}

// Draws the view, checks its layout and keeps its screenshot; then checks
// it again with each other row of its page selected (each shows its hint).
void check_view(const renderer_case& rc, const window_size& ws, const view& v) {
    if (v.stack.empty()) {
        if (fe.menu.menu_open) fe_menu_close();
    } else {
        if (!fe.menu.menu_open) fe_menu_open(v.stack[0]);
        fe.menu.depth = int(v.stack.size());
        for (size_t i = 0; i < v.stack.size(); ++i) fe.menu.pages[i] = v.stack[i];
        int top = v.stack.back();
        fe.menu.selected[top] = v.selected;
        fe.menu.scroll[top] = std::max(0, v.scroll);
        if (v.scroll < 0) {
            fe_draw_output();  // lays the page out
            fe.menu.scroll[top] = std::max(0, v.selected - fe.layout.visible_rows + 1);
        }
    }
    if (!v.toast.empty()) {
        fe_toast("%s", v.toast.c_str());
        fe.dialog.toast_until = fe_now() + fe.perf_freq * 60;
    }
    fe.menu.page_changed_at = 0;  // headers fully faded in
    fe.menu.highlight_y = -1;
    std::string where = std::to_string(ws.w) + "x" + std::to_string(ws.h) + "-" + v.name;
    draw_and_check(ws, where);
    std::string drawn;
    for (int i = 0; i < drawn_box_count(); ++i)
        if (drawn_boxes()[i].kind == DRAWN_TEXT) drawn += drawn_boxes()[i].text;
    for (const std::string& end : v.shows)
        EXPECT_NE(drawn.find(end), std::string::npos) << where << ": \"" << end << "\" is not shown in " << drawn;
    keep_output_png(shot_dir(rc), where);
    int top = v.stack.empty() ? -1 : v.stack.back();
    if (top >= 0 && !ui_pages[top].dialog)
        for (int row = 0; row < fe.menu.rows[top]; ++row) {
            if (row == v.selected) continue;
            fe.menu.selected[top] = row;
            fe.menu.scroll[top] = std::max(0, row - fe.layout.visible_rows + 1);
            fe.menu.highlight_y = -1;
            draw_and_check(ws, where + " row " + std::to_string(row));
        }
    fe.dialog.toast[0] = 0;
}

// Runs the application (the test game unless given) in a window of the
// given size and checks the views that `setup` leads to (called once the
// window stands).
void run_views(const renderer_case& rc, const window_size& ws, std::vector<std::string> args,
               const std::function<std::vector<view>()>& setup, const fe_app* app = &test_game_app) {
    use_renderer(rc);
    harness h(true, app);
    args.insert(args.begin(), {"--window", std::to_string(ws.w) + "x" + std::to_string(ws.h)});
    int checked = 0;
    h.script = [&](int turn) {
        if (turn < 3) return;  // let the window settle at its size
        int W = 0, H = 0;
        SDL_GetRendererOutputSize(fe.renderer, &W, &H);
        if ((W != ws.w || H != ws.h) && turn < 60) return;
        expect_renderer(rc);
        std::vector<view> views = setup();
        for (const view& v : views) check_view(rc, ws, v);
        checked = int(views.size());
        push_quit();
        h.script = nullptr;
    };
    ASSERT_EQ(h.run(args), 0);
    EXPECT_GT(checked, 0);
}

void long_dialog_texts() {
    snprintf(fe.dialog.confirm_text, sizeof fe.dialog.confirm_text, "%s",
             "Reset all settings and controls to defaults? Save states are kept.");
    fe.dialog.confirm_kind = CONFIRM_RESET_SETTINGS;
    snprintf(fe.dialog.message_title, sizeof fe.dialog.message_title, "The game stopped");
    snprintf(fe.dialog.message_text, sizeof fe.dialog.message_text,
             "illegal instruction 4AFC at 00012345\n\nThe native translation does not interpret instructions, so "
             "it stops instead of guessing. Your autosave and slots are unaffected. The log has details:\n"
             "/home/player/.local/share/Halvorine/Tavrel Recomp/frontend.log");
    fe_copy_text(fe.dialog.message_marked, sizeof fe.dialog.message_marked, fe.dialog.message_text);
    fe.dialog.capture_index = 0;
    fe.dialog.capture_kind = 2;
    fe.dialog.capture_hotkey = 0;
    fe.dialog.capture_started = fe_now();
}

// The game started and run for 30 frames, its picture fetched.
void run_game_a_while() {
    fe_start_game();
    uint8_t keys[512] = {};
    for (int i = 0; i < 30; ++i) run_game_frame(keys);
    fe_fetch_picture();
}

// A running game and every page over it.
std::vector<view> game_views() {
    run_game_a_while();
    // Slots 1 and 2 saved, slot 3 damaged, a folder at slot 4's name: the
    // slot pages show a thumbnail with its line, and errors.
    fe_save_slot(1);
    fe_save_slot(2);
    char slot3[FE_PATH_MAX], slot4[FE_PATH_MAX];
    fe_slot_path(3, slot3);
    write_text(slot3, "not a save state at all");
    fe_slot_path(4, slot4);
    path_mkdirs(slot4);
    fe.slots_rescan = 1;
    fe.dialog.toast[0] = 0;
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
    // Rows with the longest hints.
    v.push_back({"display-frame-pacing", {PAGE_MAIN_MENU, PAGE_DISPLAY}, 6});
    v.push_back({"audio-music-effects", {PAGE_MAIN_MENU, PAGE_AUDIO}, 6});
    v.push_back({"controls-binding", {PAGE_MAIN_MENU, PAGE_CONTROLS}, 4});
    v.push_back({"load-state-unusable", {PAGE_PAUSED, PAGE_LOAD_STATE}, 3});
    v.push_back({"load-state-folder", {PAGE_PAUSED, PAGE_LOAD_STATE}, 4, "", {"cannot read file: Is a directory"}});
    return v;
}

class Layout : public ::testing::TestWithParam<renderer_case> {};
INSTANTIATE_TEST_SUITE_P(Renderers, Layout, ::testing::Values(opengl, software), case_name);

TEST_P(Layout, EveryPageOverARunningGameFitsEveryWindow) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    for (const window_size& ws : sizes) run_views(GetParam(), ws, {rom}, game_views);
}

TEST_P(Layout, MainMenuWithoutAGameAndItsStatusFitEveryWindow) {
    for (const window_size& ws : sizes) {
        for (const char* version : {"tg_main", "tg_broken"}) {
            run_views(GetParam(), ws, {"--version", version}, [version] {
                std::string name = std::string("no-rom-") + version;
                return std::vector<view>{{name, {PAGE_MAIN_MENU}, 1},
                                         {name + "-about", {PAGE_MAIN_MENU, PAGE_ABOUT}, 0}};
            });
        }
    }
}

TEST_P(Layout, GadgetsAndToastsOverTheGameFitEveryWindow) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    for (const window_size& ws : sizes) {
        run_views(GetParam(), ws, {rom}, [] {
            run_game_a_while();
            for (auto& g : fe.set.gadgets) g.enabled = 1;
            return std::vector<view>{{"gadgets-and-toast", {}, 0,
                                      "Screenshot failed: /home/player/.local/share/Halvorine/Tavrel Recomp/"
                                      "screenshots/tavrel-shot-20250101-120000-042.png"}};
        });
    }
}

// The three games as a player first meets them, without their ROM sets: the
// pages with their own texts (the games' subtitles, status lines, inputs and
// switches), the ROM browser deep in a folder, a player's controller that
// is not connected, and the toasts of those pages.
TEST_P(Layout, TheGamesPagesWithoutTheirRomsFitEveryWindow) {
    temp_dir games;
    std::string folder =
        games.path + "/Spiele Ordner/Arcade Sammlung/IGS PGM/Spiel Ordner Nummer Zwei/Noch ein Ordner/Und noch einer";
    ASSERT_TRUE(path_mkdirs(folder.c_str()));
    for (const window_size& ws : sizes) {
        run_views(
            GetParam(), ws, {},
            [&folder] {
                fe_version_status();
                fe_copy_text(fe.browser.dir, sizeof fe.browser.dir, folder.c_str());
                write_text(folder + "/" + fe.desc->rom_hint, "not a set");  // offered as this folder's ROM
                fe.set.p_controller[0] = 0;  // no controller is connected
                std::vector<view> v;
                const struct {
                    const char* name;
                    int page;
                } pages[] = {{"main-menu", PAGE_MAIN_MENU},
                             {"select-game", PAGE_SELECT_VERSION},
                             {"rom-configuration", PAGE_ROM_CONFIGURATION},
                             {"rom-selection", PAGE_ROM_SELECTION},
                             {"controls", PAGE_CONTROLS},
                             {"hotkeys", PAGE_HOTKEYS},
                             {"player-controllers", PAGE_PLAYER_CONTROLLERS},
                             {"gameplay", PAGE_GAMEPLAY},
                             {"display", PAGE_DISPLAY},
                             {"audio", PAGE_AUDIO},
                             {"extras", PAGE_EXTRAS},
                             {"about", PAGE_ABOUT}};
                for (const auto& p : pages) {
                    std::vector<int> stack = {PAGE_MAIN_MENU};
                    if (p.page == PAGE_HOTKEYS || p.page == PAGE_PLAYER_CONTROLLERS) stack.push_back(PAGE_CONTROLS);
                    if (p.page != PAGE_MAIN_MENU) stack.push_back(p.page);
                    v.push_back({std::string("games-") + p.name, stack, 0});
                }
                v.push_back({"games-toast-pick", {PAGE_MAIN_MENU, PAGE_SELECT_VERSION, PAGE_ROM_SELECTION}, 0,
                             "Pick the ROM set for Tavrel Arrange 1.7"});
                v.push_back({"games-toast-rom-ready", {PAGE_MAIN_MENU}, 0, "ROM ready: tav.zip"});
                v.push_back({"games-toast-restored", {PAGE_MAIN_MENU, PAGE_EXTRAS}, 0, "All settings restored"});
                return v;
            },
            pgm_app());
    }
}

// A folder some 530 characters deep (the temporary folder, then folders
// named deep_folder_level_01 to _24), made under `base`.
std::string deep_folder(const std::string& base) {
    std::string folder = base;
    for (int i = 1; i <= 24; ++i) folder += "/deep_folder_level_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_TRUE(path_mkdirs(folder.c_str()));
    return folder;
}

// Texts that name a file or a path keep its end, also where the path is
// longer than the text's buffer: a ROM set deep in folders in the hints of
// ROM Configuration, Select Game and the browser's "Use this folder's ROM",
// long file names in the browser, a deep data folder and its screenshots
// folder on Extras.
TEST_P(Layout, PathsAndFileNamesKeepTheirEndOnThePages) {
    temp_dir games;
    std::string folder = deep_folder(games.path);
    ASSERT_GT(folder.size(), 500u);
    const std::string long_names[] = {
        "Arcade Sammlung - Tavrel (World, Revision 2) with the board's program, tiles, sprites and samples - disc 1.zip",
        "Arcade Sammlung - Tavrel Arrange 1.7 (World) with the patch for the arrangement kept beside it in a zip "
        "archive of its own, so that the name gets rather long before it reaches its end - disc 2.zip"};
    for (const window_size& ws : sizes) {
        run_views(
            GetParam(), ws, {},
            [&] {
                fe_version_status();
                std::string rom = folder + "/" + fe.desc->rom_hint;
                write_text(rom, "not a set");
                for (const std::string& name : long_names) write_text(folder + "/" + name, "not a set");
                // The first game's set is ready where it lies.
                fe_copy_text(fe.rom_paths[0], sizeof fe.rom_paths[0], rom.c_str());
                fe.rom_status[0] = ROM_READY;
                fe.target_version = 0;
                fe_copy_text(fe.browser.dir, sizeof fe.browser.dir, folder.c_str());
                std::string data = folder + "/.local/share/Halvorine/Tavrel Recomp";
                fe_copy_text(fe.data_dir, sizeof fe.data_dir, data.c_str());
                fe_copy_text(fe.shots_dir, sizeof fe.shots_dir, (data + "/screenshots").c_str());
                std::string rom_end = "level_24/" + std::string(fe.desc->rom_hint);
                std::vector<int> browser = {PAGE_MAIN_MENU, PAGE_ROM_CONFIGURATION, PAGE_ROM_SELECTION};
                return std::vector<view>{
                    {"deep-rom-configuration", {PAGE_MAIN_MENU, PAGE_ROM_CONFIGURATION}, 0, "", {rom_end}},
                    {"deep-select-game", {PAGE_MAIN_MENU, PAGE_SELECT_VERSION}, 0, "", {rom_end}},
                    // The browser opens the folder at its top; then "Use this
                    // folder's ROM" and the two long names are shown in turn.
                    {"deep-rom-selection", browser, 0},
                    {"deep-rom-selection-use-rom", browser, 1, "", {rom_end}},
                    {"deep-rom-selection-disc-1", browser, 4, "", {"disc 1.zip"}, -1},
                    {"deep-rom-selection-disc-2", browser, 5, "", {"disc 2.zip"}, -1},
                    // "Take Screenshot" with the screenshots folder as its hint,
                    // then "Data Folder".
                    {"deep-extras", {PAGE_MAIN_MENU, PAGE_EXTRAS}, 7, "", {"Tavrel Recomp/screenshots"}, -1},
                    {"deep-extras-data-folder", {PAGE_MAIN_MENU, PAGE_EXTRAS}, 8, "", {"Halvorine/Tavrel Recomp"}, -1}};
            },
            pgm_app());
    }
}

// The toast of a screenshot keeps the end of the file's name, which tells
// one shot from the next, over the game and over the menu; a failed one
// keeps the end of its path, however deep.
TEST_P(Layout, ScreenshotToastsKeepTheFileNamesEnd) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    temp_dir home;
    std::string shots = deep_folder(home.path) + "/screenshots";
    for (const window_size& ws : sizes) {
        run_views(GetParam(), ws, {rom}, [&shots] {
            run_game_a_while();
            for (auto& g : fe.set.gadgets) g.enabled = 0;
            std::string saved = "Screenshot saved: tavrel-shot-20261213-055044-134.png";
            // Given as the program gives it, the path between the marks of a name.
            std::string failed =
                "Screenshot failed: " + fe_named_string((shots + "/tavrel-shot-20261213-055044-134.png").c_str());
            return std::vector<view>{{"toast-shot-saved-in-game", {}, 0, saved, {"-134.png"}},
                                     {"toast-shot-saved-in-menu", {PAGE_PAUSED}, 1, saved, {"-134.png"}},
                                     {"toast-shot-failed-in-game", {}, 0, failed, {"-134.png"}}};
        });
    }
}

// The toasts of saves into folders deep in the data folder keep the whole
// name of what they tell of, with the reason after it, over the game and
// over the menu: a slot folder that cannot be made (a file stands where
// its parent goes), a slot file that cannot be written (a folder stands at
// its temporary name), and the kept name of what stood at a slot's name.
TEST_P(Layout, SaveToastsKeepTheWholeNameOfWhatTheyTellOf) {
    harness rom_maker;
    std::string rom = rom_maker.rom();
    temp_dir home;
    const std::string deep = deep_folder(home.path);
    write_text(deep + "/blocked", "a file where a folder goes");
    for (const window_size& ws : sizes) {
        run_views(GetParam(), ws, {rom}, [&deep] {
            run_game_a_while();
            for (auto& g : fe.set.gadgets) g.enabled = 0;
            auto toast_of_save = [](int slot) {
                fe_save_slot(slot);
                std::string shown = fe.dialog.toast;
                fe.dialog.toast[0] = 0;
                return shown;
            };
            snprintf(fe.states_dir, sizeof fe.states_dir, "%s/blocked/states", deep.c_str());
            const std::string no_folder = toast_of_save(1);
            // A states folder of its own for each window.
            snprintf(fe.states_dir, sizeof fe.states_dir, "%s/states-%dx%d", deep.c_str(), fe.out_w, fe.out_h);
            const std::string slots = std::string(fe.states_dir) + "/tg_main-7E57C0DE";
            take_temporary_names(slots + "/slot01.fest");
            const std::string not_written = toast_of_save(1);
            take_temporary_names(slots + "/slot01.fest", false);
            path_mkdirs((slots + "/slot03.fest").c_str());
            const std::string kept = toast_of_save(3);
            const std::string folder_end = "/tg_main-7E57C0DE: Not a directory";
            return std::vector<view>{
                {"toast-save-no-folder-in-game", {}, 0, no_folder, {folder_end}},
                {"toast-save-no-folder-in-menu", {PAGE_PAUSED, PAGE_SAVE_STATE}, 0, no_folder, {folder_end}},
                {"toast-save-not-written-in-game", {}, 0, not_written, {"/slot01.fest: "}},
                {"toast-save-kept-in-game", {}, 0, kept, {"/slot03.fest.1.bak"}}};
        });
    }
}

// The dialog of a set refused whose file is named with 200 control
// characters, in a folder named with 60: the names lose their middles, so
// that each paragraph shows to its end (the reason, the expected set) in
// every window, with no line left out.
TEST_P(Layout, ADialogCutsItsNamesSoEveryParagraphShows) {
    temp_dir games;
    std::string folder(60, '\x02'), name;
    for (int i = 0; i < 200; ++i) name += char(1 + i % 31);
    folder = games / folder;
    ASSERT_TRUE(path_mkdirs(folder.c_str()));
    const std::string set = folder + "/" + name + ".zip";
    write_text(set, "not an archive");
    for (const window_size& ws : sizes) {
        run_views(
            GetParam(), ws, {},
            [&set] {
                fe_menu_open(PAGE_MAIN_MENU);
                fe_rom_chosen(set.c_str());
                fe_confirm(CONFIRM_SWITCH_ROM, 0, "Switch to %s? The current game will end.",
                           named(path_basename(set.c_str())).text());
                return std::vector<view>{
                    {"dialog-rom-not-usable-long-name", {PAGE_MAIN_MENU, PAGE_MESSAGE}, 0, "", {"archive.", "unmodified)."}},
                    {"question-switch-rom-long-name", {PAGE_MAIN_MENU, PAGE_CONFIRM}, 0, "", {"end."}}};
            },
            pgm_app());
    }
}

// The Main Menu as the player sees it, read back from the output (and kept
// beside the layout shots).
decoded_png main_menu_shot(const renderer_case& rc, const std::string& name) {
    fe.menu.selected[PAGE_MAIN_MENU] = 1;
    fe.menu.scroll[PAGE_MAIN_MENU] = 0;
    fe.menu.page_changed_at = 0;
    fe.menu.highlight_y = -1;
    fe.dialog.toast[0] = 0;
    fe_draw_output();
    return keep_output_png(shot_dir(rc), name);
}

// How many pixels of two pictures of one size differ.
int pixels_apart(const decoded_png& a, const decoded_png& b) {
    if (!a.ok || !b.ok || a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class MenuText : public ::testing::TestWithParam<renderer_case> {};
INSTANTIATE_TEST_SUITE_P(Renderers, MenuText, ::testing::Values(opengl, opengl_unbatched, software), case_name);

// Filtering, Restore Defaults and Reset All Settings change the game
// texture's filter while no game runs; the menu's text must still come out
// of the font, not of the game texture.
TEST_P(MenuText, TheMainMenuLooksTheSameAfterEachFilterChange) {
    const renderer_case& rc = GetParam();
    use_renderer(rc);
    harness h(true);
    menu_script m;
    decoded_png before, filtered, restored, reset;
    m.then([&] {
        expect_renderer(rc);
        before = main_menu_shot(rc, "menu-text-before");
    });
    m.press("Display Settings");
    m.press("Filtering", {SDL_SCANCODE_RIGHT});
    m.key(SDL_SCANCODE_ESCAPE);
    m.then([&] { filtered = main_menu_shot(rc, "menu-text-after-filtering"); });
    m.press("Display Settings");
    m.press("Restore Defaults");
    m.key(SDL_SCANCODE_ESCAPE);
    m.then([&] { restored = main_menu_shot(rc, "menu-text-after-restore-defaults"); });
    m.press("Extras");
    m.press("Reset All Settings");
    m.key(SDL_SCANCODE_LEFT);  // Yes
    m.key(SDL_SCANCODE_RETURN);
    m.key(SDL_SCANCODE_ESCAPE);
    m.then([&] { reset = main_menu_shot(rc, "menu-text-after-reset-all-settings"); });
    ASSERT_EQ(m.run(h, {}), 0);
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(pixels_apart(before, filtered), 0);
    EXPECT_EQ(pixels_apart(before, restored), 0);
    EXPECT_EQ(pixels_apart(before, reset), 0);
    EXPECT_NE(h.log().find("] All settings restored\n"), std::string::npos);
}

}  // namespace
