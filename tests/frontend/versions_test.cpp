// Versions: which one starts, their ROM statuses on the ROM Configuration
// and Select Version pages, switching (checked from the test game's call
// trace), finding missing ROMs and the per-version ROM paths.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/fe_draw.h"
#include "tests/frontend/menu_script.h"

using rows_t = std::vector<std::string>;

static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

static int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

static void write_settings(harness& h, const std::string& text) {
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", text);
}

TEST(Versions, TheCommandLineThenTheSettingsChooseTheVersion) {
    const struct {
        std::vector<std::string> args;
        const char* settings_version;
        int want;
    } cases[] = {
        {{}, nullptr, 0},
        {{}, "tg_16", 1},
        {{}, "tg_unknown", 0},
        {{"--version", "tg_broken"}, "tg_16", 2},
        {{"--version", "tg_main"}, "tg_16", 0},
        {{"--version", "tg_unknown"}, "tg_16", 0},  // any --version keeps the settings out
        {{"--version"}, "tg_16", 0},
    };
    for (const auto& c : cases) {
        harness h;
        if (c.settings_version) write_settings(h, std::string("[ui]\nversion = ") + c.settings_version + "\n");
        h.script = [](int turn) {
            if (turn == 1) push_quit();
        };
        ASSERT_EQ(h.run(c.args), 0);
        EXPECT_EQ(fe.version, c.want) << (c.settings_version ? c.settings_version : "-");
        EXPECT_STREQ(fe.desc->id, test_game_versions[c.want].id);
    }
}

// Version 0 loaded, version 1 configured with a file it refuses, version 2
// not playable; then version 1 gets a good file.
TEST(Versions, StatusesShowOnTheRomConfigurationAndSelectVersionPages) {
    harness h;
    std::string rom = h.rom(), bad = h.roms / "bad.rom";
    write_text(bad, "not a rom");
    write_settings(h, "[paths]\nrom_tg_16 = " + bad + "\n");
    menu_script m;
    rows_t config, config_hints, select, select_hints, unset;
    std::vector<int> statuses;
    auto hints = [&](rows_t& out) {
        for (const auto& r : m.rows)
            if (r.page == fe_top_page()) out.push_back(r.hint);
    };
    m.press("ROM Configuration");
    m.then([&] {
        config = m.shown();
        hints(config_hints);
        statuses.assign(fe.rom_status, fe.rom_status + 3);
    });
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Select Version");
    m.then([&] {
        select = m.shown();
        hints(select_hints);
    });
    m.then([&] { fe.rom_paths[1][0] = 0; });
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("ROM Configuration");
    m.then([&] { unset = {m.shown().at(1), m.row("Test Sixteen")->hint}; });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(statuses, (std::vector<int>{ROM_READY, ROM_REJECTED, ROM_UNPLAYABLE}));
    EXPECT_EQ(config, (rows_t{"Test Main=tg.rom", "Test Sixteen=bad.rom  (not usable)", "Test Broken=not playable"}));
    EXPECT_EQ(config_hints, (rows_t{fe.rom_path, "This is not a test game ROM.",
                                    "The broken test version cannot be played."}));
    EXPECT_EQ(select, (rows_t{"Test Main=selected", "Test Sixteen=ROM not usable", "Test Broken=not playable"}));
    EXPECT_EQ(select_hints, (rows_t{"Front-end test game:  " + std::string(fe.rom_path),
                                    "Front-end test game:  This is not a test game ROM.", "Front-end test game"}));
    EXPECT_EQ(unset, (rows_t{"Test Sixteen=not set", "No ROM set configured (expected tg.rom)."}));
}

TEST(Versions, SelectVersionRowsActByStatus) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    std::vector<int> tops;
    std::vector<std::string> toasts;
    auto look = [&] {
        m.then([&] {
            tops.push_back(fe_top_page());
            toasts.push_back(fe.dialog.toast);
        });
    };
    m.press("Select Version");
    m.press("Test Broken");  // a toast, the page stays
    look();
    m.press("Test Sixteen");  // no ROM: the browser for that version
    look();
    m.then([&] { tops.push_back(fe.target_version); });
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Test Main");  // the current version: back
    look();
    m.press("Select Version");
    m.then([&] {
        fe_copy_text(fe.rom_paths[1], FE_PATH_MAX, rom.c_str());
        fe_version_status();
    });
    m.press("Test Sixteen");  // ready, no game running: switched at once
    m.then([&] {
        tops.push_back(fe_top_page());
        tops.push_back(fe.version);
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(tops, (std::vector<int>{PAGE_SELECT_VERSION, PAGE_ROM_SELECTION, 1, PAGE_MAIN_MENU, PAGE_MAIN_MENU, 1}));
    EXPECT_TRUE(fe.rom_loaded);
    EXPECT_EQ(toasts[0], "Test Broken is not playable yet");
    EXPECT_EQ(toasts[1], "Pick the ROM set for Test Sixteen");
}

// The current version picked on Select Version: without a set (none
// configured, or one it refuses) it opens the browser for itself, as any
// other version without a set does; with its set loaded it goes back.
TEST(Versions, PickingTheCurrentVersionWithoutASetOpensTheBrowserForIt) {
    struct row {
        const char* name;
        const char* rom;    // the configured ROM: "" none, "good" or "bad"
        const char* value;  // its row's value
        int top;            // the page on top after the pick
        const char* toast;
    };
    const row rows[] = {
        {"no set", "", "selected - no ROM", PAGE_ROM_SELECTION, "Pick the ROM set for Test Main"},
        {"a set it refuses", "bad", "selected - no ROM", PAGE_ROM_SELECTION, "Pick the ROM set for Test Main"},
        {"its set loaded", "good", "selected", PAGE_MAIN_MENU, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        harness h;
        std::string rom;
        if (std::string(r.rom) == "good") {
            rom = h.rom();
        } else if (std::string(r.rom) == "bad") {
            rom = h.home / "bad.rom";
            write_text(rom, "not a rom");
        }
        if (!rom.empty()) write_settings(h, "[paths]\nrom_tg_main = " + rom + "\n");
        menu_script m;
        std::string value, toast;
        int top = -1, target = -1;
        m.press("Select Version");
        m.then([&] {
            if (const menu_row* c = m.row("Test Main")) value = c->value;
            fe.dialog.toast[0] = 0;
        });
        m.press("Test Main");
        m.then([&] {
            top = fe_top_page();
            target = fe.target_version;
            toast = fe.dialog.toast;
        });
        ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(top, r.top);
        EXPECT_EQ(target, 0);
        EXPECT_EQ(toast, r.toast);
    }
}

// A switch from a running game asks first; Yes ends (and autosaves) the
// game, unloads it and loads the other version with all it brings along.
TEST(Versions, SwitchingFromARunningGameReloadsEverything) {
    harness h;
    std::string rom = h.rom(), trace = h.home / "trace.txt";
    write_settings(h, "[paths]\nrom_tg_16 = " + rom + "\n[gameplay.tg_16]\ndsw1 = 0x0003\n");
    setenv("TG_TRACE", trace.c_str(), 1);
    menu_script m;
    std::string question, title_after;
    SDL_Texture* tex_before = nullptr;
    int tex_w = 0, tex_h = 0, top_after = -1, selected_after = -1;
    bool slots_cleared = false;
    m.press("Start Game");
    m.then([&] {
        fe.bind[1] = fe_binding{7, 8, 9};
        fe.set.gadgets[3].enabled = 1;
        fe.slots[4].exists = 1;
        tex_before = fe.game_tex;
        push_key(SDL_SCANCODE_ESCAPE);
    });
    m.wait(1);
    m.press("Switch Version");
    m.press("Test Sixteen");
    m.then([&] {
        question = fe.dialog.confirm_text;
        write_text(trace, "");
        push_key(SDL_SCANCODE_LEFT);  // Yes
        push_key(SDL_SCANCODE_RETURN);
    });
    m.wait(1);
    m.then([&] {
        SDL_QueryTexture(fe.game_tex, nullptr, nullptr, &tex_w, &tex_h);
        title_after = SDL_GetWindowTitle(fe.window);
        top_after = fe_top_page();
        selected_after = fe.menu.selected[PAGE_MAIN_MENU];
        slots_cleared = fe.slots[4].exists == 0;
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    unsetenv("TG_TRACE");
    EXPECT_EQ(question, "Switch to Test Sixteen? This game ends and is autosaved first.");
    // The board unloaded, then the new version loaded.
    std::string t = read_text(trace);
    size_t unload = t.find("unload\n"), load = t.find("load_rom " + std::string(fe.rom_path) + "\n");
    EXPECT_NE(unload, std::string::npos) << t;
    EXPECT_NE(load, std::string::npos) << t;
    EXPECT_LT(unload, load) << t;
    EXPECT_EQ(fe.version, 1);
    EXPECT_TRUE(fe.rom_loaded);
    EXPECT_FALSE(fe.running);
    EXPECT_EQ(fe.set.dips[0], 0x0003);
    EXPECT_EQ(tex_w, 40);
    EXPECT_EQ(tex_h, 30);
    EXPECT_NE(tex_before, nullptr);
    EXPECT_EQ(title_after, "Test Game App - Test Sixteen");
    EXPECT_EQ(top_after, PAGE_MAIN_MENU);
    EXPECT_EQ(selected_after, 0);
    EXPECT_TRUE(slots_cleared);
    // Bindings and gadget placements went through the settings file.
    EXPECT_EQ(fe.bind[1].key, 7);
    EXPECT_EQ(fe.bind[1].pad, 9);
    EXPECT_EQ(fe.set.gadgets[3].enabled, 1);
    std::string log = h.log();
    EXPECT_EQ(count_of(log, "] audio: "), 2);  // another rate reopens the device
    EXPECT_TRUE(has(log, "] version: Test Sixteen (tg_16)\n"));
    EXPECT_TRUE(has(log, "] Version: Test Sixteen\n"));
    EXPECT_TRUE(has(h.settings(), "\nversion = tg_16\n"));
}

// The same picture size keeps the texture and the same audio rate keeps
// the device; an unplayable version shows its text instead of loading.
TEST(Versions, SwitchingToTheSameSizeAndRateKeepsTextureAndAudio) {
    harness h;
    std::string rom = h.rom(), trace = h.home / "trace.txt";
    setenv("TG_TRACE", trace.c_str(), 1);
    SDL_Texture *before = nullptr, *after = nullptr;
    h.script = [&](int turn) {
        if (turn == 2) {
            before = fe.game_tex;
            write_text(trace, "");
            fe_switch_version(2);
            after = fe.game_tex;
            push_quit();
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    unsetenv("TG_TRACE");
    EXPECT_EQ(before, after);
    EXPECT_EQ(count_of(h.log(), "] audio: "), 1);
    EXPECT_STREQ(fe.status, "The broken test version cannot be played.");
    EXPECT_FALSE(fe.rom_loaded);
    std::string t = read_text(trace);
    EXPECT_TRUE(has(t, "unload\n"));
    EXPECT_FALSE(has(t, "load_rom"));
}

// The frame and audio buffers are made once at the start, for the largest
// picture and audio of any version, so a game started on a smaller version
// and switched to a larger one draws its frames into them whole.
TEST(Versions, FrameBuffersMadeOnASmallerVersionHoldTheLargestPicture) {
    harness h;
    std::string rom = h.rom();
    write_settings(h, "[ui]\nversion = tg_16\n[paths]\nrom_tg_main = " + rom + "\n");
    size_t pixels = 0, audio_frames = 0;
    for (const fe_adapter& a : test_game_versions) {
        pixels = std::max(pixels, size_t(a.width) * size_t(a.height));
        audio_frames = std::max(audio_frames, size_t(a.max_audio_frames));
    }
    int started_on = -1, switched_to = -1;
    size_t frame32 = 0, out = 0, frame16 = 0, audio = 0;
    uint32_t last_pixel = 0;
    h.script = [&](int turn) {
        if (turn != 1) return;
        push_quit();
        started_on = fe.version;
        frame32 = malloc_usable_size(fe.frame32) / 4;
        out = malloc_usable_size(fe.out) / 4;
        frame16 = malloc_usable_size(fe.frame16) / 2;
        audio = malloc_usable_size(fe.audio) / 4;
        // The larger version only into buffers that hold it: loading it
        // clears its picture, and would write past a smaller one.
        if (std::min({frame32, out, frame16}) < pixels || audio < audio_frames) return;
        fe_switch_version(0);
        switched_to = fe.rom_loaded ? fe.version : -1;
        for (int i = 0; i < 3; ++i) {
            uint8_t keys[512] = {};
            run_game_frame(keys);
        }
        fe_fetch_picture();
        last_pixel = fe.frame32[pixels - 1];
    };
    ASSERT_EQ(h.run({}), 0);
    ASSERT_EQ(started_on, 1);
    ASSERT_EQ(size_t(test_game_versions[0].width) * size_t(test_game_versions[0].height), pixels);
    EXPECT_GE(frame32, pixels);
    EXPECT_GE(out, pixels);
    EXPECT_GE(frame16, pixels);
    EXPECT_GE(audio, audio_frames) << "stereo frames of audio";
    ASSERT_EQ(switched_to, 0);
    EXPECT_EQ(last_pixel, test_game_pixel(3, 0, 63, 47)) << "the picture's last pixel after three frames";
}

TEST(Versions, FindRomSearchesItsPlacesInOrder) {
    harness h;
    std::vector<std::string> found;
    std::string log;
    std::string appdir = h.home / "app";
    h.script = [&](int turn) {
        if (turn != 1) return;
        std::string data = fe.data_dir;
        const std::string places[] = {data + "findme.rom", data + "roms/findme.rom", h.home / "Downloads/findme.rom",
                                      h.home / "roms/findme.rom", appdir + "/findme.rom"};
        for (const auto& p : places) {
            path_mkdirs(p.substr(0, p.rfind('/')).c_str());
            write_text(p, "TGROM");
        }
        setenv("APPIMAGE", (appdir + "/Game.AppImage").c_str(), 1);
        for (const auto& p : places) {
            char path[FE_PATH_MAX] = "";
            fe_find_rom("findme.rom", path);
            found.push_back(path);
            remove(p.c_str());
        }
        char path[FE_PATH_MAX] = "";
        fe_find_rom("findme.rom", path);  // nowhere: unchanged
        found.push_back(path);
        fe_copy_text(path, sizeof path, appdir.c_str());  // an existing folder is kept as it is
        fe_find_rom("tg.rom", path);
        found.push_back(path);
        std::string absolute = h.home / "abs.rom";  // the hint itself is the last place
        write_text(absolute, "TGROM");
        path[0] = 0;
        fe_find_rom(absolute.c_str(), path);
        found.push_back(path);
        unsetenv("APPIMAGE");
        push_quit();
    };
    ASSERT_EQ(h.run({}), 0);
    std::string data = fe.data_dir;
    EXPECT_EQ(found, (std::vector<std::string>{data + "findme.rom", data + "roms/findme.rom",
                                               h.home / "Downloads/findme.rom", h.home / "roms/findme.rom",
                                               appdir + "/findme.rom", "", appdir, h.home / "abs.rom"}));
    EXPECT_TRUE(has(h.log(), "] found findme.rom at " + as_shown(data) + "roms/findme.rom\n"));
}

TEST(Versions, AMissingConfiguredRomFoundInTheRomsFolderIsLoadedAndSaved) {
    // A plain home: the ROM found in the data folder is saved in
    // settings.ini, which cannot hold a path with a line feed.
    harness h(false, &test_game_app, temp_dir::plain);
    write_settings(h, "[paths]\nrom_tg_main = " + (h.home / "gone/tg.rom") + "\n");
    path_mkdirs((h.data + "/roms").c_str());
    write_text(h.data + "/roms/tg.rom", "TGROM");
    h.script = [](int turn) {
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(h.run({}), 0);
    EXPECT_TRUE(fe.rom_loaded);
    EXPECT_TRUE(has(h.settings(), "\nrom_tg_main = " + std::string(fe.data_dir) + "roms/tg.rom\n"));
}

TEST(Versions, RomPathOfAVersionById) {
    harness h;
    std::string rom = h.rom();
    write_settings(h, "[paths]\nrom_tg_16 = /elsewhere/sixteen.rom\n");
    std::vector<std::string> got;
    h.script = [&](int turn) {
        if (turn != 1) return;
        for (const char* id : {"tg_main", "tg_16", "tg_broken", "tg_unknown", static_cast<const char*>(nullptr)})
            got.push_back(fe_version_rom_path(id));
        push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(got, (std::vector<std::string>{fe.rom_path, "/elsewhere/sixteen.rom", "", "", ""}));
}

// The cards of Select Version read each version's profile once; a profile
// that names another game leaves its card without profile data.
TEST(Versions, CardsCarryTheProfilesOfTheirOwnVersion) {
    harness h;
    path_mkdirs((h.data + "/profiles").c_str());
    write_text(h.data + "/profiles/tg_main.json",
               R"({"id": "tg_main", "manufacturer": "Maker", "year": 1997, "theme": {"accent": "Jade"}})");
    write_text(h.data + "/profiles/tg_16.json", R"({"id": "other", "manufacturer": "Someone"})");
    menu_script m;
    std::vector<int> ok;
    int loaded_before = -1;
    m.then([&] { loaded_before = fe.cards_loaded; });
    m.press("Select Version");
    for (const char* row : {"Test Sixteen", "Test Broken"}) {
        m.then([&m, row] { m.select(row); });  // each card drawn with its status
        m.wait(1);
    }
    m.then([&] {
        for (int i = 0; i < 3; ++i) ok.push_back(fe.cards[i].ok);
    });
    ASSERT_EQ(m.run(h, {}), 0);
    EXPECT_EQ(loaded_before, 0);
    EXPECT_EQ(fe.cards_loaded, 1);
    EXPECT_EQ(ok, (std::vector<int>{1, 0, 0}));
    EXPECT_STREQ(fe.cards[0].manufacturer, "Maker");
    EXPECT_STREQ(fe.cards[0].year, "1997");
    EXPECT_EQ(fe_accent_named(fe.cards[0].accent), 0xFF84CE40u);
    EXPECT_STREQ(fe.cards[1].manufacturer, "");
}
