// The Extras and Gameplay pages run in the front-end with the test game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/menu_script.h"

using rows_t = std::vector<std::string>;

static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(ExtrasPage, RowsFollowTheGameAndTheSettings) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    rows_t idle, running, after;
    std::string hint_shots;
    m.press("Extras");
    m.then([&] { idle = m.shown(); });
    m.press("Autosave on Exit");
    m.press("Pause When Unfocused", {SDL_SCANCODE_LEFT});
    m.press("Rewind");  // on; the limit row follows
    m.press("Rewind Memory Limit", {SDL_SCANCODE_LEFT});
    m.key(SDL_SCANCODE_LEFT);
    m.then([&] { after = m.shown(); });
    m.key(SDL_SCANCODE_ESCAPE);  // Back saves
    m.press("Start Game");
    m.key(SDL_SCANCODE_ESCAPE);  // Paused
    m.press("Extras");
    m.then([&] {
        running = m.shown();
        if (const menu_row* r = m.row("Take Screenshot")) hint_shots = r->hint;
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    std::string data = fe.data_dir;
    EXPECT_EQ(idle, (rows_t{"Rewind=Off", "!Rewind Memory Limit=64 MB", "Autosave on Exit=On",
                            "Autosave on Main Menu=On", "Pause When Unfocused=On", "!Record Input Movie",
                            "Play Latest Movie", "!Take Screenshot", "!Data Folder=" + as_shown(data),
                            "Reset All Settings"}));
    // Switched on, the ring exists at once (empty while no game runs).
    EXPECT_EQ(after, (rows_t{"Rewind=On", "Rewind Memory Limit=32 MB", "!Rewind History=0.0 s, 0.0 MB",
                             "Autosave on Exit=Off",
                             "Autosave on Main Menu=On", "Pause When Unfocused=Off", "!Record Input Movie",
                             "Play Latest Movie", "!Take Screenshot", "!Data Folder=" + as_shown(data),
                             "Reset All Settings"}));
    // With a game running the ring exists, and its history (as long as the
    // frames that ran before Escape) has a row of its own.
    ASSERT_GT(running.size(), 2u);
    EXPECT_EQ(running[2].substr(0, 16), "!Rewind History=");
    EXPECT_TRUE(has(running[2], " s, ") && has(running[2], " MB")) << running[2];
    running.erase(running.begin() + 2);
    EXPECT_EQ(running, (rows_t{"Rewind=On", "Rewind Memory Limit=32 MB", "Autosave on Exit=Off",
                               "Autosave on Main Menu=On", "Pause When Unfocused=Off", "Record Input Movie",
                               "Play Latest Movie", "Take Screenshot", "!Data Folder=" + as_shown(data),
                               "Reset All Settings"}));
    EXPECT_EQ(hint_shots, as_shown(data + "screenshots"));
    std::string ini = h.settings();
    for (const char* line : {"\nautosave_exit = 0\n", "\npause_on_focus_loss = 0\n", "\nrewind = 1\n", "\nrewind_mb = 32\n"})
        EXPECT_TRUE(has(ini, line)) << line;
}

TEST(ExtrasPage, MemoryLimitStaysWithinItsRangeAndRewindCanBeUnsupported) {
    const struct {
        const char* rewind_mb;
        int key;
        const char* shown;
    } cases[] = {{"512", SDL_SCANCODE_RIGHT, "Rewind Memory Limit=512 MB"},
                 {"16", SDL_SCANCODE_LEFT, "Rewind Memory Limit=16 MB"},
                 {"500", SDL_SCANCODE_RETURN, "Rewind Memory Limit=512 MB"}};
    for (const auto& c : cases) {
        harness h;
        path_mkdirs(h.data.c_str());
        write_text(h.data + "/settings.ini", std::string("[ui]\nrewind = 1\nrewind_mb = ") + c.rewind_mb + "\n");
        menu_script m;
        std::string got;
        m.press("Extras");
        m.press("Rewind Memory Limit", {c.key});
        m.then([&] {
            rows_t shown = m.shown();
            if (shown.size() > 1) got = shown[1];
        });
        ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
        EXPECT_EQ(got, c.shown) << c.rewind_mb;
    }
    harness h;
    path_mkdirs((h.data + "/profiles").c_str());
    write_text(h.data + "/profiles/tg_main.json", R"({"features": {"rewind": false}})");
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\n");
    menu_script m;
    rows_t shown;
    m.press("Extras");
    m.press("Rewind");  // disabled: nothing happens
    m.then([&] { shown = m.shown(); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "!Rewind=Unsupported");
    EXPECT_EQ(shown[1], "!Rewind Memory Limit=64 MB");  // the setting was forced off at start-up
}

// After "Return to Main Menu" the ROM stays loaded and the ring keeps its
// history; switching rewind off there must free it (else Continue would
// rewind with the setting off), and switching it on must give Continue a
// ring to capture into.
TEST(ExtrasPage, RewindSwitchedWithNoGameRunningActsAtOnce) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\n");
    menu_script m;
    int held_before = 0, storage_off = -1, storage_resumed = -1;
    rows_t off_rows;
    m.press("Start Game");
    m.then([&] {
        fe_rewind_capture();
        fe_rewind_capture();
        held_before = fe.rewind.count;
        push_key(SDL_SCANCODE_ESCAPE);  // Paused
    });
    m.wait(1);
    m.press("Return to Main Menu");
    m.then([] {
        push_key(SDL_SCANCODE_LEFT);  // Yes
        push_key(SDL_SCANCODE_RETURN);
    });
    m.wait(1);
    m.press("Extras");
    m.press("Rewind");  // off
    m.then([&] {
        storage_off = fe.rewind.entries != nullptr;
        off_rows = m.shown();
    });
    m.press("Rewind");  // on again
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Continue");
    m.then([&] { storage_resumed = fe.running && fe.rewind.entries != nullptr; });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(held_before, 2);
    EXPECT_EQ(storage_off, 0);
    ASSERT_GE(off_rows.size(), 3u);
    EXPECT_EQ(off_rows[0], "Rewind=Off");
    EXPECT_EQ(off_rows[2], "Autosave on Exit=On");  // no "Rewind History"
    EXPECT_EQ(storage_resumed, 1);
}

TEST(ExtrasPage, ResetAllSettingsKeepsEveryVersionsRom) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[paths]\nrom_tg_16 = " + rom + "\n[display]\nbrightness = 120\n");
    menu_script m;
    m.press("Extras");
    m.press("Reset All Settings");
    m.then([] {
        push_key(SDL_SCANCODE_LEFT);  // Yes
        push_key(SDL_SCANCODE_RETURN);
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(fe.set.brightness, 100);
    EXPECT_EQ(std::string(fe.rom_path), rom);
    EXPECT_EQ(std::string(fe.rom_paths[1]), rom);
    std::string ini = h.settings();
    EXPECT_TRUE(has(ini, "\nrom_tg_main = " + rom + "\n")) << ini;
    EXPECT_TRUE(has(ini, "\nrom_tg_16 = " + rom + "\n")) << ini;
    EXPECT_TRUE(has(h.log(), "] All settings restored\n"));
}

TEST(GameplayPage, StepsEachSwitchWithinItsBitsAndAppliesAtRestart) {
    harness h;
    std::string rom = h.rom();
    std::string trace = h.home / "trace.txt";
    setenv("TG_TRACE", trace.c_str(), 1);
    menu_script m;
    std::vector<rows_t> seen;
    std::string question;
    auto look = [&] { m.then([&] { seen.push_back(m.shown()); }); };
    m.press("Gameplay Settings");
    look();
    m.press("Mode", {SDL_SCANCODE_RIGHT});  // Normal -> Hard
    m.press("Mode", {SDL_SCANCODE_RETURN});  // wraps to Easy
    m.press("Lives", {SDL_SCANCODE_LEFT});  // 3 -> 2
    look();
    m.then([] { fe.set.dips[0] = 0xFFF5; });  // Mode bits 01 match no option
    look();
    m.press("Mode", {SDL_SCANCODE_RIGHT});
    look();
    m.press("Restore Defaults");
    look();
    m.press("Mode", {SDL_SCANCODE_LEFT});  // Easy
    m.key(SDL_SCANCODE_ESCAPE);            // Back saves dsw1
    m.press("Start Game");
    m.key(SDL_SCANCODE_ESCAPE);          // Paused
    m.then([] { fe_menu_home(); });      // the Main Menu over the running game
    m.press("Gameplay Settings");
    m.press("Lives", {SDL_SCANCODE_RIGHT});  // 3 -> 1 (wraps)
    look();
    m.press("Restart Now to Apply");
    m.then([&] {
        question = fe.dialog.confirm_text;
        push_key(SDL_SCANCODE_LEFT);  // Yes
        push_key(SDL_SCANCODE_RETURN);
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    unsetenv("TG_TRACE");
    const std::vector<rows_t> want = {
        {"Mode=Normal", "Lives=3", "Restore Defaults"},
        {"Mode=Easy", "Lives=2", "Restore Defaults"},
        {"Mode=Easy", "Lives=1", "Restore Defaults"},  // bits 01: the first option
        {"Mode=Normal", "Lives=1", "Restore Defaults"},
        {"Mode=Normal", "Lives=3", "Restore Defaults"},
        {"Mode=Easy", "Lives=1", "Restore Defaults", "Restart Now to Apply"},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(question, "Restart the game with the new switch settings? Unsaved progress will be lost.");
    // Easy and three lives when the game started; Easy and one life at the restart.
    std::string t = read_text(trace);
    EXPECT_TRUE(has(t, "set_dips 0xFFFC\nreset\n")) << t;
    EXPECT_TRUE(has(t, "set_dips 0xFFF4\nreset\n")) << t;
    EXPECT_TRUE(has(h.settings(), "[gameplay.tg_main]\ndsw1 = 0xFFF4\n"));

    // The saved switches reach the game at the next start of the program.
    write_text(trace, "");
    setenv("TG_TRACE", trace.c_str(), 1);
    h.script = [](int turn) {
        if (turn == 2) push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    unsetenv("TG_TRACE");
    EXPECT_TRUE(has(read_text(trace), "set_dips 0xFFF4\nreset\n"));
}
