// A load that may take seconds (the game compiles its program) is preceded
// by one presented frame that says what is being loaded: at start-up, for a
// set chosen in the ROM browser or dropped on the window, at a version
// switch and for Continue (the autosave, from the Main Menu or the Load
// State page); a slot loaded over the running game's own program takes no
// such frame. The test game's load callbacks note, when they are called,
// the last two texts drawn and how many loading frames came since the
// previous load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "tests/frontend/menu_script.h"

namespace {

std::vector<std::string> loads;
uint32_t loading_frames_seen;

void note_load(const char* kind) {
    if (fe.loading_frames == loading_frames_seen) {
        loads.push_back(std::string(kind) + ": no loading frame");
        return;
    }
    std::string texts[2];
    int found = 0;
    for (int i = drawn_box_count() - 1; i >= 0 && found < 2; --i)
        if (drawn_boxes()[i].kind == DRAWN_TEXT) texts[found++] = drawn_boxes()[i].text;
    loads.push_back(std::string(kind) + ": " + texts[1] + " / " + texts[0] + " (" +
                    std::to_string(fe.loading_frames - loading_frames_seen) + " frame)");
    loading_frames_seen = fe.loading_frames;
}

int noting_load_rom(const char* path, char* err, size_t errsize) {
    note_load("rom");
    return test_game_versions[fe.version].load_rom(path, err, errsize);
}

int noting_load_state(const void* data, size_t size, char* err, size_t errsize) {
    note_load("state");
    return test_game_versions[fe.version].load_state(data, size, err, errsize);
}

fe_adapter noting_versions[3];
fe_app noting_app;

const fe_app* app_noting_loads() {
    for (int v = 0; v < 3; ++v) {
        noting_versions[v] = test_game_versions[v];
        noting_versions[v].load_rom = noting_load_rom;
        noting_versions[v].load_state = noting_load_state;
    }
    noting_app = test_game_app;
    noting_app.versions = noting_versions;
    return &noting_app;
}

void push_drop(const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&e);
}

// The texts and marked panels recorded, in the order drawn.
std::vector<std::string> recorded() {
    std::vector<std::string> boxes;
    for (int i = 0; i < drawn_box_count(); ++i)
        boxes.push_back(std::string(drawn_boxes()[i].kind == DRAWN_PANEL ? "panel " : "") + drawn_boxes()[i].text);
    return boxes;
}

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

// Empty when the turn just recorded ended with the whole drawing of the
// state it left, as the next turn finds it drawn afresh without input;
// else both, for the message.
std::string not_drawn_whole(menu_script& m) {
    const std::vector<std::string> turn = recorded();
    const std::vector<menu_row> rows = m.rows;
    const fe_nav nav = fe.nav;
    fe.nav = fe_nav{};
    fe.nav.mouse_x = fe.nav.mouse_y = -1;
    draw_record(1);
    fe_draw_output();
    const std::vector<std::string> fresh = recorded();
    fe.nav = nav;
    m.rows = rows;
    if (turn.size() >= fresh.size() && std::equal(fresh.rbegin(), fresh.rend(), turn.rbegin())) return "";
    return "the turn drew [" + joined(turn) + "], the state drawn afresh [" + joined(fresh) + "]";
}

enum load_way { CONTINUE, LOAD_STATE_PAGE, QUICK_LOAD };

// A game played for a few frames with slot n written (0: the autosave), then
// that slot loaded: by the Main Menu's Continue, by its row on the Load
// State page (asking first over the game left running) or by Quick Load
// (F9) while the game plays.
void load_saved(menu_script& m, int n, bool over_running_game, load_way way) {
    m.then([n, over_running_game, way] {
        fe_start_game();
        uint8_t keys[512] = {};
        for (int i = 0; i < 8; ++i) run_game_frame(keys);
        fe_save_slot(n);
        if (!over_running_game) fe_end_game(0);
        fe.slots_rescan = 1;
        if (way == QUICK_LOAD)
            fe_menu_close();
        else
            fe_menu_open(PAGE_MAIN_MENU);
    });
    m.wait(1);
    if (way == QUICK_LOAD) {
        m.key(SDL_SCANCODE_F9);
        return;
    }
    if (way == LOAD_STATE_PAGE) {
        m.press("Load State");
        m.press(n == 0 ? "Autosave" : "Slot " + std::to_string(n) + "  *");
    } else {
        m.press("Continue");
    }
    if (!over_running_game) return;
    m.key(SDL_SCANCODE_LEFT);  // Yes
    m.key(SDL_SCANCODE_RETURN);
}

TEST(Loading, AFrameSaysWhatIsLoadedBeforeEachLoad) {
    const std::string startup = "rom: Loading Test Main... / tg.rom (1 frame)";
    const struct load_case {
        const char* name;
        bool rom_at_start;
        std::function<void(harness&, menu_script&)> steps;
        std::vector<std::string> want;
    } cases[] = {
        {"start-up with a ROM", true, [](harness&, menu_script&) {}, {startup}},
        {"a set chosen in the ROM browser", false,
         [](harness&, menu_script& m) {
             m.press("ROM Configuration");
             m.press("Test Main");
             m.press("Use this folder's ROM");
         },
         {startup}},
        {"a file dropped on the window", false,
         [](harness& h, menu_script& m) {
             std::string rom = h.roms / "tg.rom";
             m.then([rom] { push_drop(rom); });
             m.wait(1);
         },
         {startup}},
        {"a version switch", true,
         [](harness&, menu_script& m) {
             m.press("Select Version");
             m.press("Test Sixteen");
         },
         {startup, "rom: Loading Test Sixteen... / tg.rom (1 frame)"}},
        {"Continue", true, [](harness&, menu_script& m) { load_saved(m, 0, false, CONTINUE); },
         {startup, "state: Loading Test Main... / autosave.fest (1 frame)"}},
        {"Continue over a running game", true, [](harness&, menu_script& m) { load_saved(m, 0, true, CONTINUE); },
         {startup, "state: Loading Test Main... / autosave.fest (1 frame)"}},
        {"the Load State page's Autosave", true,
         [](harness&, menu_script& m) { load_saved(m, 0, false, LOAD_STATE_PAGE); },
         {startup, "state: Loading Test Main... / autosave.fest (1 frame)"}},
        {"the Load State page's Autosave over a running game", true,
         [](harness&, menu_script& m) { load_saved(m, 0, true, LOAD_STATE_PAGE); },
         {startup, "state: Loading Test Main... / autosave.fest (1 frame)"}},
        {"the Load State page's Slot 1", true,
         [](harness&, menu_script& m) { load_saved(m, 1, false, LOAD_STATE_PAGE); },
         {startup, "state: no loading frame"}},
        {"the Load State page's Slot 1 over a running game", true,
         [](harness&, menu_script& m) { load_saved(m, 1, true, LOAD_STATE_PAGE); },
         {startup, "state: no loading frame"}},
        {"Quick Load (F9)", true, [](harness&, menu_script& m) { load_saved(m, 1, true, QUICK_LOAD); },
         {startup, "state: no loading frame"}},
    };
    for (const load_case& c : cases) {
        harness h(false, app_noting_loads());
        std::string rom = h.rom();
        path_mkdirs(h.data.c_str());
        write_text(h.data + "/settings.ini", "[paths]\nbrowse_dir = " + h.roms.path + "\nrom_tg_16 = " + rom + "\n");
        menu_script m;
        c.steps(h, m);
        loads.clear();
        loading_frames_seen = 0;
        // Each turn's drawing is recorded from its start; the start-up load
        // comes before the first turn. A turn that showed a loading frame
        // presents its whole drawing after it (a page that started the load
        // while it drew has the turn drawn again); the FPS gadget shows
        // where the game's scene is drawn.
        draw_record(1);
        uint32_t frames_at_turn = UINT32_MAX;
        std::vector<std::string> cut;
        m.each_turn = [&] {
            if (frames_at_turn != UINT32_MAX && fe.loading_frames != frames_at_turn) {
                std::string why = not_drawn_whole(m);
                if (!why.empty()) cut.push_back(why);
            }
            frames_at_turn = fe.loading_frames;
            fe.set.gadgets[0].enabled = 1;
            draw_record(1);
        };
        std::vector<std::string> args;
        if (c.rom_at_start) args.push_back(rom);
        ASSERT_EQ(m.run(h, args), 0);
        draw_record(0);
        EXPECT_EQ(loads, c.want) << c.name;
        EXPECT_EQ(cut, std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
