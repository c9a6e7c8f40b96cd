// The front-end run in process with the test game: start-up, settings,
// menus and dialogs, inputs and audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/frontend/harness.h"
#include "tests/frontend/menu_script.h"

static int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(FrontendStartup, CreatesLogAndSettingsAndShowsTheMainMenu) {
    // Started from a folder that holds the test game's ROM file: the
    // front-end runs in a folder of its own and finds no ROM.
    temp_dir started_in;
    write_text(started_in / "tg.rom", "TGROM");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(started_in.path.c_str()), 0);
    harness h;
    bool seen_menu = false;
    h.script = [&](int turn) {
        if (turn == 3) {
            seen_menu = fe.menu.menu_open && fe_top_page() == PAGE_MAIN_MENU && !fe.rom_loaded;
            push_quit();
        }
    };
    ASSERT_EQ(h.run({}), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(seen_menu);
    std::string log = h.log();
    EXPECT_NE(log.find("] Test Game App starting; data folder " + as_shown(h.data)), std::string::npos);
    EXPECT_NE(log.find("] version: Test Main (tg_main)\n"), std::string::npos);
    EXPECT_NE(log.find("] feature save_states    requested=- supported=yes -> on\n"), std::string::npos);
    EXPECT_NE(log.find("] exit: 0 frames, 0 audio underruns, 0 drops\n"), std::string::npos);
    EXPECT_STREQ(fe.status, "No ROM set for Test Main. Open ROM Configuration and pick tg.rom.");
    std::string ini = h.settings();
    for (const char* key :
         {"[paths]\nrom_tg_main = \nrom_tg_16 = \nrom_tg_broken = \nbrowse_dir = \n", "[ui]\nversion = tg_main\n",
          "\nwindow_scale = 3\n", "\nrotation = 0\n", "[audio]\nvolume = 80\n", "\ntg_b = 27,30,1\n",
          "[hotkeys]\nmenu = 41,-1,-1\n", "\npause = 72,19,-1\n", "[gameplay.tg_main]\ndsw1 = 0xFFFE\n",
          "[gadgets]\nfps = 0,1,1,0,0\nframe_time = 0,0,1,0,0\ninput_display = 0,3,1,0,0\ntg_frame = 0,2,1,0,0\n"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
}

TEST(FrontendStartup, KeepsUnknownKeysClampsValuesAndWritesBackOverrides) {
    harness h;
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini",
               "[display]\nmy_tool_key = kept\nwindow_scale = 0\nbrightness = 999\nrotation = 2\n"
               "[ui]\nslot = 11\nversion = tg_16\n[audio]\nvolume = -4\nlatency_ms = 0x20\n"
               "[gadgets]\nfps = 1,9,7,900,-900\n[input]\ntg_a = 4,5\ntg_b = 7,8,9\n");
    std::string rom = h.rom();
    h.script = [&](int turn) {
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(h.run({"--scale", "2", "--rotate", "5", "--rom", rom}), 0);
    std::string ini = h.settings();
    EXPECT_NE(ini.find("my_tool_key = kept\n"), std::string::npos);
    EXPECT_NE(ini.find("\nversion = tg_16\n"), std::string::npos);  // chosen from the settings
    EXPECT_NE(ini.find("\nrom_tg_16 = " + std::string(fe.rom_path) + "\n"), std::string::npos);
    EXPECT_NE(ini.find("\nwindow_scale = 2\n"), std::string::npos);
    EXPECT_NE(ini.find("\nrotation = 1\n"), std::string::npos);
    EXPECT_NE(ini.find("\nbrightness = 150\n"), std::string::npos);
    EXPECT_NE(ini.find("\nslot = 1\n"), std::string::npos);
    EXPECT_NE(ini.find("\nvolume = 0\n"), std::string::npos);
    EXPECT_NE(ini.find("\nlatency_ms = 32\n"), std::string::npos);
    EXPECT_NE(ini.find("\nfps = 1,5,2,400,-300\n"), std::string::npos);
    EXPECT_NE(ini.find("\ntg_a = 29,-1,0\n"), std::string::npos);  // two numbers: default kept
    EXPECT_NE(ini.find("\ntg_b = 7,8,9\n"), std::string::npos);
    EXPECT_NE(h.log().find("ROM loaded: " + std::string(fe.rom_path) + " (fingerprint 7E57C0DE)"),
              std::string::npos);
}

// A ROM given on the command line is saved in place of the configured one
// only when its set is accepted (for a version that cannot be played: when
// its check accepts it); a refused one leaves the path that worked, and the
// next plain start loads it.
TEST(FrontendStartup, ARomFromTheCommandLineIsSavedOnlyWhenItsSetIsAccepted) {
    const struct {
        const char* version;
        const char* given;  // "good", "other" (another good set) or "refused"
        bool as_option;     // --rom, else a bare path
        const char* saved;
    } rows[] = {
        {"tg_main", "refused", true, "good"},   {"tg_main", "refused", false, "good"},
        {"tg_main", "other", true, "other"},    {"tg_main", "other", false, "other"},
        {"tg_broken", "refused", true, "good"}, {"tg_broken", "other", true, "other"},
    };
    for (const auto& r : rows) {
        harness h;
        std::map<std::string, std::string> file = {
            {"good", h.rom()}, {"other", h.roms / "other.rom"}, {"refused", h.roms / "corvan.zip"}};
        write_text(file["other"], "TGROM rev 1");
        write_text(file["refused"], "PK not a test game ROM");
        for (auto& f : file) {
            char resolved[FE_PATH_MAX];
            path_resolve(f.second.c_str(), resolved, sizeof resolved);
            f.second = resolved;
        }
        path_mkdirs(h.data.c_str());
        const std::string key = std::string("rom_") + r.version + " = ";
        write_text(h.data + "/settings.ini", "[paths]\n" + key + file["good"] + "\n");
        h.script = [&](int turn) {
            if (turn != 1) return;
            fe_settings_save();  // a save during the run, as any page makes
            push_quit();
        };
        std::vector<std::string> args = {"--version", r.version, file[r.given]};
        if (r.as_option) args.insert(args.end() - 1, "--rom");
        ASSERT_EQ(h.run(args), 0);
        const std::string what = std::string(r.version) + " " + r.given + (r.as_option ? " --rom" : " bare");
        EXPECT_NE(h.settings().find("\n" + key + file[r.saved] + "\n"), std::string::npos) << what;

        h.script = [](int turn) {
            if (turn == 1) push_quit();
        };
        ASSERT_EQ(h.run({}), 0);
        EXPECT_STREQ(fe.rom_path, file[r.saved].c_str()) << what;
        EXPECT_EQ(fe.rom_loaded, std::string(r.version) == "tg_main") << what;
    }
}

TEST(FrontendStartup, UnplayableVersionShowsItsTextAndRejectedRomIsLogged) {
    harness h;
    h.script = [&](int turn) {
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(h.run({"--version", "tg_broken"}), 0);
    EXPECT_STREQ(fe.status, "The broken test version cannot be played.");
    harness g;
    write_text(g.home / "bad.rom", "nope");
    g.script = [&](int turn) {
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(g.run({g.home / "bad.rom"}), 0);
    EXPECT_NE(g.log().find("ROM " + as_shown(g.home / "bad.rom") + " rejected: This is not a test game ROM."),
              std::string::npos);
    EXPECT_FALSE(fe.rom_loaded);
}

TEST(FrontendStartup, AHugeScaleIsLoweredUntilTheWindowFitsTheDesktop) {
    harness h;
    int want = 0, got_w = 0, got_h = 0;
    h.script = [&](int turn) {
        if (turn != 1) return;
        SDL_DisplayMode dm;
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &dm), 0);
        // 64 x 48 at 4:3: the largest multiple within the desktop less 40 x 80.
        for (want = 1; 64 * (want + 1) <= dm.w - 40 && 48 * (want + 1) <= dm.h - 80;) ++want;
        SDL_GetWindowSize(fe.window, &got_w, &got_h);
        push_quit();
    };
    ASSERT_EQ(h.run({"--scale", "2000000000"}), 0);
    ASSERT_GE(want, 2);
    EXPECT_EQ(fe.set.window_scale, want);
    EXPECT_EQ(got_w, 64 * want);
    EXPECT_EQ(got_h, 48 * want);
    EXPECT_NE(h.settings().find("\nwindow_scale = " + std::to_string(want) + "\n"), std::string::npos);
}

// Activates row `row` of the page on top and returns the page it leads to.
struct menu_walk {
    std::vector<int> rows;
    std::vector<int> pages_seen;
};

TEST(FrontendMenus, EveryMainMenuRowIsReachable) {
    harness h;
    std::string rom = h.rom();
    // Rows without a game running: Start Game, Select Game, Continue, Load
    // State, ROM Configuration, the six settings pages, About, Exit.
    const int expected[] = {PAGE_SELECT_VERSION, PAGE_LOAD_STATE, PAGE_ROM_CONFIGURATION, PAGE_DISPLAY,
                            PAGE_AUDIO,          PAGE_CONTROLS,   PAGE_GAMEPLAY,          PAGE_GADGETS,
                            PAGE_EXTRAS,         PAGE_ABOUT};
    const int rows[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<int> got;
    int item_count = 0, wrapped = -1;
    size_t step = 0;
    h.script = [&](int turn) {
        if (turn < 2) return;
        int phase = (turn - 2) % 4;
        if (step < 10) {
            // Selecting a row scrolls it into view at the end of the turn;
            // it can be activated in the next one.
            if (phase == 0) {
                fe.menu.selected[PAGE_MAIN_MENU] = rows[step];
            } else if (phase == 1) {
                push_key(SDL_SCANCODE_RETURN);
            } else if (phase == 2) {
                got.push_back(fe_top_page());
                push_key(SDL_SCANCODE_ESCAPE);
            } else {
                ++step;
            }
            return;
        }
        if (step == 10) {
            item_count = fe.layout.item_count;
            fe.menu.selected[PAGE_MAIN_MENU] = 0;
            push_key(SDL_SCANCODE_UP);  // wraps to the last row, Exit
            ++step;
        } else if (step == 11) {
            wrapped = fe.menu.selected[PAGE_MAIN_MENU];
            push_key(SDL_SCANCODE_RETURN);  // Exit without a game quits at once
            ++step;
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(got, std::vector<int>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(item_count, 13);
    EXPECT_EQ(wrapped, 12);
}

TEST(FrontendMenus, GameStartsEscapeOpensPausedAndDialogsAnswer) {
    harness h;
    std::string rom = h.rom();
    std::vector<std::string> confirms;
    std::vector<int> paused_pages;
    bool running_after_start = false, paused_on_escape = false, resumed = false, no_kept = false;
    h.script = [&](int turn) {
        switch (turn) {
            case 2: push_key(SDL_SCANCODE_RETURN); break;  // Start Game
            case 3: running_after_start = fe.running && !fe.menu.menu_open; break;
            case 6: push_key(SDL_SCANCODE_ESCAPE); break;
            case 7:
                paused_on_escape = fe.menu.menu_open && fe_top_page() == PAGE_PAUSED;
                fe.menu.selected[PAGE_PAUSED] = 1;  // Restart Game
                push_key(SDL_SCANCODE_RETURN);
                break;
            case 8:
                confirms.push_back(fe.dialog.confirm_text);
                push_key(SDL_SCANCODE_ESCAPE);  // answers No
                break;
            case 9:
                no_kept = fe_top_page() == PAGE_PAUSED && fe.running;
                push_key(SDL_SCANCODE_ESCAPE);  // Back resumes the game
                break;
            case 10:
                resumed = !fe.menu.menu_open && fe.running;
                push_key(SDL_SCANCODE_F6);  // previous slot: a toast
                break;
            case 11: push_key(SDL_SCANCODE_ESCAPE); break;
            default:
                if (turn >= 12 && turn < 12 + 3 * 11) {
                    // Paused rows: each pushes a page or a confirmation.
                    int row = (turn - 12) / 3;
                    if ((turn - 12) % 3 == 0) {
                        fe.menu.selected[PAGE_PAUSED] = row;
                    } else if ((turn - 12) % 3 == 1) {
                        push_key(SDL_SCANCODE_RETURN);
                    } else {
                        int top = fe.menu.menu_open ? fe_top_page() : -1;
                        paused_pages.push_back(top);
                        if (top == PAGE_CONFIRM) confirms.push_back(fe.dialog.confirm_text);
                        if (top != PAGE_PAUSED) push_key(SDL_SCANCODE_ESCAPE);
                    }
                } else if (turn == 50) {
                    fe.menu.selected[PAGE_PAUSED] = 11;  // Exit
                } else if (turn == 51) {
                    push_key(SDL_SCANCODE_RETURN);
                } else if (turn == 52) {
                    confirms.push_back(fe.dialog.confirm_text);
                    push_key(SDL_SCANCODE_LEFT);  // Yes
                    push_key(SDL_SCANCODE_RETURN);
                }
                break;
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_TRUE(running_after_start);
    EXPECT_TRUE(paused_on_escape);
    EXPECT_TRUE(no_kept);
    EXPECT_TRUE(resumed);
    // Resume closes the menu (-1); Escape then opens Paused again.
    const std::vector<int> want_pages = {-1, PAGE_CONFIRM, PAGE_SAVE_STATE, PAGE_LOAD_STATE,
                                         PAGE_DISPLAY, PAGE_AUDIO, PAGE_CONTROLS, PAGE_GADGETS,
                                         PAGE_EXTRAS, PAGE_SELECT_VERSION, PAGE_CONFIRM};
    EXPECT_EQ(paused_pages, want_pages);
    const std::vector<std::string> want_confirms = {
        "Restart the game? Unsaved progress will be lost.", "Restart the game? Unsaved progress will be lost.",
        "Return to the main menu? The game will be autosaved.", "Exit to the desktop? The game will be autosaved."};
    EXPECT_EQ(confirms, want_confirms);
    std::string log = h.log();
    EXPECT_NE(log.find("] Slot 10\n"), std::string::npos);  // toasts are logged
    EXPECT_EQ(log.find("Restart the game?"), std::string::npos);  // questions are not
    EXPECT_TRUE(fe.quit);
}

TEST(FrontendMenus, AltEnterTogglesFullscreenAndNothingElse) {
    harness h;
    std::string rom = h.rom();
    int fullscreen_start = -1;
    std::vector<int> fullscreen, tops;
    std::vector<bool> running;
    auto look = [&] {
        fullscreen.push_back(fe.set.fullscreen);
        tops.push_back(fe.menu.menu_open ? fe_top_page() : -1);
        running.push_back(fe.running != 0);
    };
    h.script = [&](int turn) {
        switch (turn) {
            case 2:
                fullscreen_start = fe.set.fullscreen;
                push_key(SDL_SCANCODE_RETURN, false, KMOD_LALT);  // Start Game is selected
                break;
            case 3:
                look();
                push_key(SDL_SCANCODE_RETURN);  // now it starts
                break;
            case 4:
                look();
                fe.hotkeys[HK_MENU].key = SDL_SCANCODE_RETURN;
                push_key(SDL_SCANCODE_RETURN, true, KMOD_RALT);  // repeats toggle too
                break;
            case 5:
                look();
                push_key(SDL_SCANCODE_RETURN);  // the Quick Menu key alone
                break;
            case 6:
                look();
                push_quit();
                break;
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    ASSERT_GE(fullscreen_start, 0);
    int f0 = fullscreen_start, f1 = !fullscreen_start;
    EXPECT_EQ(fullscreen, (std::vector<int>{f1, f1, f0, f0}));
    EXPECT_EQ(tops, (std::vector<int>{PAGE_MAIN_MENU, -1, -1, PAGE_PAUSED}));
    EXPECT_EQ(running, (std::vector<bool>{false, true, true, true}));
}

TEST(FrontendMenus, RestoringControlsAndResettingSettingsAnswerYes) {
    harness h;
    std::string rom = h.rom();
    std::vector<std::string> after_controls, after_reset;
    auto look = [&](std::vector<std::string>& out) {
        out = {std::to_string(fe.bind[0].key), std::to_string(fe.hotkeys[HK_PAUSE].key),
               std::to_string(fe.set.deadzone), std::to_string(fe.set.menu_combo), std::to_string(fe.set.volume),
               std::to_string(fe.set.brightness), std::to_string(fe.menu.menu_open), fe.rom_path,
               // the reopened device stays paused while the menu is open
               std::to_string(fe.audio_dev && SDL_GetAudioDeviceStatus(fe.audio_dev) == SDL_AUDIO_PAUSED)};
    };
    auto answer_yes = [] {
        push_key(SDL_SCANCODE_LEFT);
        push_key(SDL_SCANCODE_RETURN);
    };
    h.script = [&](int turn) {
        if (turn == 2) {
            fe.bind[0].key = 99;
            fe.hotkeys[HK_PAUSE].key = 5;
            fe.set.deadzone = 55;
            fe.set.menu_combo = 2;
            fe.set.volume = 10;
            fe.set.brightness = 120;
            fe_confirm(CONFIRM_DEFAULT_CONTROLS, 0, "Restore all default keyboard and controller mappings?");
            answer_yes();
        } else if (turn == 3) {
            look(after_controls);
            fe.bind[0].key = 98;
            fe_confirm(CONFIRM_RESET_SETTINGS, 0, "Reset all settings and controls to defaults? Save states are kept.");
            answer_yes();
        } else if (turn == 4) {
            look(after_reset);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    std::string path = fe.rom_path;
    // Controls only: bindings, hotkeys, dead zone and combination; the volume stays.
    EXPECT_EQ(after_controls, (std::vector<std::string>{"29", "72", "30", "0", "10", "120", "1", path, "1"}));
    // Everything, but the ROM path stays and the menu stays open.
    EXPECT_EQ(after_reset, (std::vector<std::string>{"29", "72", "30", "0", "80", "100", "1", path, "1"}));
    std::string log = h.log();
    EXPECT_NE(log.find("] Default controls restored\n"), std::string::npos);
    EXPECT_NE(log.find("] All settings restored\n"), std::string::npos);
    EXPECT_NE(h.settings().find("\nbrightness = 100\n"), std::string::npos);
}

TEST(FrontendFrames, FailingRunFrameShowsTheStoppedDialog) {
    harness h;
    std::string rom = h.rom();
    setenv("TG_FAIL_AT", "7", 1);
    bool dialog = false;
    h.script = [&](int turn) {
        if (!dialog && fe.menu.menu_open && fe_top_page() == PAGE_MESSAGE) {
            dialog = !fe.running;
            push_key(SDL_SCANCODE_RETURN);  // dismissed: back to the Main Menu
        } else if (dialog && fe_top_page() == PAGE_MAIN_MENU) {
            push_quit();
        } else if (turn > 3000) {
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    unsetenv("TG_FAIL_AT");
    EXPECT_TRUE(dialog);
    EXPECT_EQ(fe.frames, 7u);
    std::string want = "] The game stopped: test game stopped at frame 7\n\nThe native translation does not "
                       "interpret instructions, so it stops instead of guessing. Your autosave and slots are "
                       "unaffected. The log has details:\n" +
                       as_shown(h.data + "/frontend.log") + "\n";
    EXPECT_NE(h.log().find(want), std::string::npos);
}

// Losing the keyboard focus pauses a game that a player runs ("Pause When
// Unfocused" is on by default), but not a run bounded by --frames, whose
// frames must go on counting to its end.
TEST(FrontendFocus, LosingTheFocusPausesUnlessAFramesLimitIsSet) {
    for (bool limited : {false, true}) {
        harness h;
        std::string rom = h.rom();
        bool paused_page = false;
        h.script = [&](int turn) {
            if (turn == 1) {
                SDL_Event e{};
                e.type = SDL_WINDOWEVENT;
                e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                e.window.windowID = SDL_GetWindowID(fe.window);
                SDL_PushEvent(&e);
            } else if (turn == 2) {
                paused_page = fe.menu.menu_open && fe_top_page() == PAGE_PAUSED;
                if (!limited || paused_page) push_quit();
            }
        };
        std::vector<std::string> args = {"--no-menu", rom};
        if (limited) args.insert(args.begin(), {"--frames", "300"});
        ASSERT_EQ(h.run(args), 0) << limited;
        EXPECT_EQ(paused_page, !limited) << limited;
        if (limited) {
            EXPECT_EQ(fe.frames, 300u);
        }
    }
}

TEST(FrontendFrames, PulseAndSuppressRulesShapeTheInputWord) {
    harness h;
    std::string rom = h.rom();
    std::string trace = h.home / "trace.txt";
    setenv("TG_TRACE", trace.c_str(), 1);
    std::vector<uint32_t> words;
    h.script = [&](int turn) {
        if (turn != 2) return;
        fe.paused = 1;  // the loop runs no frames; this script does
        uint8_t keys[512] = {};
        auto frame = [&] {
            run_game_frame(keys);
            words.push_back(fe.input_word);
        };
        keys[29] = 1;  // A held from before the start
        fe.suppress = 1;
        frame();       // suppressed
        keys[29] = 0;
        frame();       // released: suppress clears
        keys[29] = 1;
        keys[30] = 1;  // B's alternate key
        frame();
        keys[29] = keys[30] = 0;
        keys[34] = 1;  // coin held for 8 frames: exactly 5 pulses
        for (int i = 0; i < 8; ++i) frame();
        keys[34] = 0;
        frame();
        keys[34] = 1;  // a new press restarts the pulse
        frame();
        keys[34] = 0;
        fe_release_inputs();
        keys[34] = 1;  // still held after a release: no new pulse
        frame();
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    unsetenv("TG_TRACE");
    const std::vector<uint32_t> want = {0, 0, 3, 4, 4, 4, 4, 4, 0, 0, 0, 0, 4, 0};
    EXPECT_EQ(words, want);
    std::string t = read_text(trace);
    EXPECT_NE(t.find("set_dips 0xFFFE\nreset\n"), std::string::npos);
    EXPECT_NE(t.find("set_inputs 0x00000003\nrun_frame"), std::string::npos);
    EXPECT_EQ(count_of(t, "set_inputs 0x00000004\n"), 6);
}

namespace {

// A key changed as a keyboard changes it: the state SDL reports, then the event.
void keyboard(int scancode, bool down, int mod = KMOD_NONE) {
    const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))[scancode] = down ? 1 : 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = Uint16(mod);
    SDL_PushEvent(&e);
}

// Runs the test game with its bindings set up, then each phase (key changes)
// in turn, each followed by at least four frames; returns per phase which of
// Button A and Button B the game was handed in those frames ("-" for none).
// A menu that a key opened is closed at once, the key still held.
std::vector<std::string> inputs_per_phase(const std::function<void()>& setup,
                                          const std::vector<std::function<void()>>& phases) {
    harness h;
    std::string rom = h.rom();
    std::vector<std::string> seen;
    size_t next = 0;
    uint64_t start = 0, looked = 0;
    uint32_t bits = 0;
    h.script = [&](int turn) {
        if (turn == 0) setup();  // then four frames with no key down
        if (fe.menu.menu_open) fe_menu_close();
        if (fe.frames != looked) bits |= test_game_last_word() & 3;
        looked = fe.frames;
        if (fe.frames < start + 4) return;
        if (next > 0) seen.push_back(bits == 0 ? "-" : std::string(bits & 1 ? "A" : "") + (bits & 2 ? "B" : ""));
        if (next == phases.size()) {
            push_quit();
            return;
        }
        bits = 0;
        start = fe.frames;
        phases[next++]();
    };
    EXPECT_EQ(h.run({"--no-menu", rom}), 0);
    Uint8* keys = const_cast<Uint8*>(SDL_GetKeyboardState(nullptr));
    std::fill(keys, keys + SDL_NUM_SCANCODES, Uint8(0));
    return seen;
}

}  // namespace

// Every hotkey's key bound to Button A as well: pressed, it acts as the
// hotkey and the game does not see it until it is released; the same key
// unbound from the hotkey reaches the game. (Quick Menu on F1, so that
// unbinding it frees the key; Escape opens the menu whatever is bound.)
TEST(FrontendFrames, AKeyPressedForAHotkeyIsNoGameInputUntilReleased) {
    struct row {
        int hotkey;  // -1: Escape, the menu's fallback
        bool paused;  // the press is the one that resumes the game
    };
    const row rows[] = {{HK_MENU, false},       {-1, false},           {HK_QUICK_SAVE, false}, {HK_QUICK_LOAD, false},
                        {HK_SLOT_PREV, false},  {HK_SLOT_NEXT, false}, {HK_SCREENSHOT, false}, {HK_FULLSCREEN, false},
                        {HK_REWIND, false},     {HK_PAUSE, true},      {HK_TOGGLE_FPS, false}, {HK_RESET, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.hotkey < 0 ? "Escape" : fe_hotkey_table[r.hotkey].label);
        const int key = r.hotkey == HK_MENU ? SDL_SCANCODE_F1
                        : r.hotkey < 0      ? SDL_SCANCODE_ESCAPE
                                            : fe_hotkey_table[r.hotkey].default_key;
        std::vector<std::function<void()>> phases = {
            [&] {
                if (r.paused) fe.paused = 1;
                keyboard(key, true);
            },
            [&] { keyboard(key, false); },
        };
        if (r.hotkey >= 0)
            phases.push_back([&] {
                fe.hotkeys[r.hotkey] = fe_binding{-1, -1, -1};
                keyboard(key, true);
            });
        std::vector<std::string> want = {"-", "-"};
        if (r.hotkey >= 0) want.push_back("A");
        EXPECT_EQ(inputs_per_phase(
                      [&] {
                          if (r.hotkey == HK_MENU) fe.hotkeys[HK_MENU].key = key;
                          fe.bind[0] = fe_binding{key, -1, -1};
                      },
                      phases),
                  want);
    }
}

// A hotkey's key, bound to Button A as well, released while another window
// had the focus: no key-up event comes, only the keyboard state shows it
// up. It is then no longer the hotkey's: pressed again once the hotkey is
// unbound, the game sees it.
TEST(FrontendFrames, AHotkeysKeyReleasedWhileUnfocusedIsGameInputOnceUnbound) {
    auto focus = [](bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        e.window.windowID = fe.window ? SDL_GetWindowID(fe.window) : 0;
        SDL_PushEvent(&e);
    };
    for (int hotkey : {HK_MENU, HK_QUICK_SAVE}) {
        SCOPED_TRACE(fe_hotkey_table[hotkey].label);
        const int key = hotkey == HK_MENU ? SDL_SCANCODE_F1 : fe_hotkey_table[hotkey].default_key;
        std::vector<std::function<void()>> phases = {
            [&] { keyboard(key, true); },
            [&] {
                focus(false);
                const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))[key] = 0;  // up, and no event says so
                focus(true);
            },
            [&] {
                fe.hotkeys[hotkey] = fe_binding{-1, -1, -1};
                keyboard(key, true);
            },
        };
        EXPECT_EQ(inputs_per_phase(
                      [&] {
                          fe.hotkeys[HK_MENU].key = SDL_SCANCODE_F1;
                          fe.bind[0] = fe_binding{key, -1, -1};
                      },
                      phases),
                  (std::vector<std::string>{"-", "-", "A"}));
    }
}

// Alt+Enter with Button A on Enter and Button B on Left Alt: both keys of the
// chord stay away from the game until each is released, whichever goes
// first; a plain Enter presses Button A.
TEST(FrontendFrames, AltEnterReachesTheGameNeitherAsEnterNorAsAlt) {
    const int alt = SDL_SCANCODE_LALT, enter = SDL_SCANCODE_RETURN;
    auto setup = [] {
        fe.bind[0] = fe_binding{SDL_SCANCODE_RETURN, -1, -1};
        fe.bind[1] = fe_binding{SDL_SCANCODE_LALT, -1, -1};
    };
    auto key = [](int scancode, bool down, int mod = KMOD_NONE) {
        return [=] { keyboard(scancode, down, mod); };
    };
    struct row {
        const char* name;
        std::vector<std::function<void()>> phases;
        std::vector<std::string> want;
    };
    const row rows[] = {
        {"Enter released first",
         {key(alt, true, KMOD_LALT), key(enter, true, KMOD_LALT), key(enter, false, KMOD_LALT), key(alt, false),
          key(enter, true), key(enter, false)},
         {"B", "-", "-", "-", "A", "-"}},
        {"Alt released first",
         {key(alt, true, KMOD_LALT), key(enter, true, KMOD_LALT), key(alt, false), key(enter, false),
          key(enter, true)},
         {"B", "-", "-", "-", "A"}},
        {"Enter alone", {key(enter, true), key(enter, false)}, {"A", "-"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(inputs_per_phase(setup, r.phases), r.want);
    }
}

TEST(FrontendAudio, QueuesConvertedAudioAtTheDeviceRate) {
    harness h;
    std::string rom = h.rom();
    Uint32 queued = 0;
    int freq = 0;
    h.script = [&](int turn) {
        if (turn != 2) return;
        // The menu is open, so the device is paused and keeps what is queued.
        freq = fe.audio_spec.freq;
        fe_audio_flush();
        static int16_t samples[2 * 2400];
        for (int i = 0; i < 2 * 2400; ++i) samples[i] = int16_t(i % 200 * 50);
        for (int k = 0; k < 4; ++k) fe_audio_queue(samples, 600);
        queued = SDL_GetQueuedAudioSize(fe.audio_dev);
        push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);
    ASSERT_EQ(freq, 48000);
    // 2,400 frames at 24,000 Hz become about 4,800 frames of 4 bytes at
    // 48,000 Hz (the converter holds a few hundred back for its filter).
    EXPECT_GT(queued, 3500u * 4);
    EXPECT_LE(queued, 4800u * 4);
    EXPECT_EQ(queued % 4, 0u);
    EXPECT_NE(h.log().find("] audio: 48000 Hz, 2 ch, buffer 1024 samples, target latency 64 ms\n"),
              std::string::npos);
}

// A queue emptied on purpose (a flush, as every pause, menu, load and start
// does, or the device opened again) is no underrun: it starts again once two
// device buffers of audio are at hand. A queue that ran dry while the game
// played is one, and the audio goes on at once.
TEST(FrontendAudio, OnlyAQueueThatRanDryWhileTheGamePlayedIsAnUnderrun) {
    harness h;
    std::string rom = h.rom();
    struct step {
        const char* what;
        Uint32 queued;  // bytes on the device after the frame's audio
        int underruns;
    };
    std::vector<step> steps;
    h.script = [&](int turn) {
        if (turn != 2) return;
        // The menu is open, so the device is paused and keeps what is queued.
        fe.frames = 500;
        static int16_t frame[2 * 600];  // 600 frames at 24,000 Hz: 1,200 at the device's 48,000
        for (int i = 0; i < 2 * 600; ++i) frame[i] = int16_t(i % 200 * 50);
        auto play = [&](const char* what) {
            fe_audio_queue(frame, 600);
            steps.push_back({what, SDL_GetQueuedAudioSize(fe.audio_dev), fe.underruns});
        };
        fe_audio_flush();
        play("after a flush");
        for (int k = 0; k < 20 && SDL_GetQueuedAudioSize(fe.audio_dev) == 0; ++k) play("");
        play("two buffers at hand");
        SDL_ClearQueuedAudio(fe.audio_dev);  // as if the device had played it all
        play("ran dry");
        fe_audio_reopen();
        play("after a reopen");
        push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);
    const Uint32 two_buffers = 2 * 1024 * 4;
    std::string got;
    for (const step& s : steps) {
        if (!*s.what) continue;
        const char* level = s.queued == 0 ? "waits" : s.queued >= two_buffers ? "two buffers" : "some";
        got += std::string(s.what) + ": " + level + ", " + std::to_string(s.underruns) + " underruns\n";
    }
    EXPECT_EQ(got,
              "after a flush: waits, 0 underruns\n"
              "two buffers at hand: two buffers, 0 underruns\n"
              "ran dry: some, 1 underruns\n"
              "after a reopen: waits, 1 underruns\n");
}

// While a game plays with its audio flowing, each flush the front-end makes
// on purpose (the menu opening, the Pause hotkey, a slot load) leaves the
// queue waiting for two device buffers: the empty queue that the next
// frame's audio meets is no underrun.
TEST(FrontendAudio, TheFlushesOfTheMenuAPauseAndALoadAreNoUnderrun) {
    const struct {
        const char* what;
        std::function<void()> flush;
    } rows[] = {
        {"the menu opening", [] { fe_menu_open(PAGE_PAUSED); }},
        {"the Pause hotkey", [] { push_key(SDL_SCANCODE_PAUSE); }},
        // paused as well, so that no frame of the loop adds audio before the look
        {"a slot load", [] {
             fe_load_slot(1);
             fe.paused = 1;
         }},
    };
    static int16_t frame[2 * 600];  // 600 frames at 24,000 Hz: 1,200 at the device's 48,000
    for (int i = 0; i < 2 * 600; ++i) frame[i] = int16_t(i % 200 * 50);
    for (const auto& r : rows) {
        harness h;
        std::string rom = h.rom();
        std::string seen;
        h.script = [&](int turn) {
            if (turn == 1) {
                fe_save_slot(1);
                SDL_PauseAudioDevice(fe.audio_dev, 1);  // the device keeps what is queued
                fe.frames = 500;
                for (int k = 0; k < 20 && SDL_GetQueuedAudioSize(fe.audio_dev) == 0; ++k) fe_audio_queue(frame, 600);
                fe.underruns = 0;
                r.flush();
            } else if (turn == 2) {
                fe_audio_queue(frame, 600);
                seen = std::string(SDL_GetQueuedAudioSize(fe.audio_dev) == 0 ? "waits" : "plays") + ", " +
                       std::to_string(fe.underruns) + " underruns";
                push_quit();
            }
        };
        ASSERT_EQ(h.run({"--no-menu", rom}), 0) << r.what;
        EXPECT_EQ(seen, "waits, 0 underruns") << r.what;
    }
}

TEST(FrontendVersions, SwitchingLoadsTheOtherVersionWithItsOwnSettings) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[paths]\nrom_tg_16 = " + rom + "\n[gameplay.tg_16]\ndsw1 = 0x0003\n");
    bool loaded16 = false;
    int tex_w = 0, tex_h = 0;
    uint32_t first_pixel = 0;
    h.script = [&](int turn) {
        if (turn == 2) {
            fe_switch_version(1);
        } else if (turn == 3) {
            loaded16 = fe.rom_loaded && fe.version == 1 && fe.set.dips[0] == 0x0003;
            SDL_QueryTexture(fe.game_tex, nullptr, nullptr, &tex_w, &tex_h);
            fe_start_game();
            fe_menu_close();
        } else if (turn == 40) {
            fe.paused = 1;
            first_pixel = fe.frame32[0];
            push_quit();
        }
    };
    ASSERT_EQ(h.run({}), 0);
    EXPECT_TRUE(loaded16);
    EXPECT_EQ(tex_w, 40);
    EXPECT_EQ(tex_h, 30);
    // The 16-bit picture is widened by repeating the top bits: red 0 and
    // green 0, blue = frame count & 31.
    uint32_t b5 = first_pixel & 255;
    EXPECT_EQ(first_pixel & 0xFFFF00u, 0u);
    EXPECT_EQ(b5, ((b5 >> 3) << 3) | ((b5 >> 3) >> 2));
    std::string log = h.log();
    EXPECT_NE(log.find("] version: Test Sixteen (tg_16)\n"), std::string::npos);
    EXPECT_NE(log.find("] Version: Test Sixteen\n"), std::string::npos);
    EXPECT_EQ(count_of(log, "] audio: "), 2);  // another rate reopens the device
    EXPECT_NE(h.settings().find("\nversion = tg_16\n"), std::string::npos);
}

// A window whose output has twice its size in pixels (a high-DPI desktop):
// the pointer's window points are turned into output pixels, so hovering
// and clicking hit the rows drawn under it.
TEST(FrontendMenus, MouseHitsTheRightRowsWhenTheOutputIsScaled) {
    harness h;
    std::string rom = h.rom();
    SDL_Texture* big = nullptr;
    int hovered = -1, top_after_click = -1, scale = 0;
    auto point_at_row = [](int row) {
        const ui_layout& L = fe.layout;
        int y = L.list_top + row * L.row_h + (L.row_h - L.ui_unit * 6 / 100) / 2;
        return std::pair<int, int>((L.list_left + 20) / 2, y / 2);
    };
    auto push_mouse = [](Uint32 type, std::pair<int, int> at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = at.first;
            e.motion.y = at.second;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = at.first;
            e.button.y = at.second;
        }
        SDL_PushEvent(&e);
    };
    h.script = [&](int turn) {
        if (turn == 1) {
            int w = 0, hh = 0;
            SDL_GetWindowSize(fe.window, &w, &hh);
            big = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 2 * w, 2 * hh);
            ASSERT_NE(big, nullptr);
            ASSERT_EQ(SDL_SetRenderTarget(fe.renderer, big), 0);
        } else if (turn == 3) {
            int w = 0, hh = 0;
            SDL_GetWindowSize(fe.window, &w, &hh);
            scale = fe.out_w / w;
            push_mouse(SDL_MOUSEMOTION, point_at_row(0));  // the first motion only sets the start
            push_mouse(SDL_MOUSEMOTION, point_at_row(7));
        } else if (turn == 4) {
            hovered = fe.menu.selected[PAGE_MAIN_MENU];
            push_mouse(SDL_MOUSEMOTION, point_at_row(5));  // Display Settings
            push_mouse(SDL_MOUSEBUTTONDOWN, point_at_row(5));
        } else if (turn == 5) {
            top_after_click = fe_top_page();
            push_quit();
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(hovered, 7);
    EXPECT_EQ(top_after_click, PAGE_DISPLAY);
}

// A click acts on the row under the pointer, also one the pointer has not
// moved over since the page opened (opened with the keyboard, say) and one
// that is not the selected row: no motion event comes first.
TEST(FrontendMenus, AClickActsOnTheRowUnderAPointerThatHasNotMoved) {
    // Button down and up over the middle of the row, in window points.
    auto click_row = [](menu_script& m, const std::string& label) {
        m.then([&m, label] {
            const menu_row* r = m.row(label);
            if (!r) {
                ADD_FAILURE() << "no row \"" << label << "\":\n" << m.listing();
                return;
            }
            const ui_layout& L = fe.layout;
            int x = L.list_left + L.list_width / 2;
            int y = L.list_top + (r->index - fe.menu.scroll[r->page]) * L.row_h + L.row_h / 3;
            int ww = 0, wh = 0;
            SDL_GetWindowSize(fe.window, &ww, &wh);
            for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
                SDL_Event e{};
                e.type = type;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = x * ww / fe.out_w;
                e.button.y = y * wh / fe.out_h;
                SDL_PushEvent(&e);
            }
        });
        m.wait(1);
    };
    struct row {
        const char* name;
        std::function<void(menu_script&)> before;  // keyboard steps
        const char* clicked;
        bool clicked_selected;  // the clicked row is the selected one
        int top;                // the page on top after the click
        const char* mute;       // the Audio page's Mute row after it ("": not looked at)
    };
    const row rows[] = {
        {"Main Menu at start-up", [](menu_script&) {}, "Display Settings", false, PAGE_DISPLAY, ""},
        {"a page opened with Enter", [](menu_script& m) { m.press("Audio Settings"); }, "Mute", false, PAGE_AUDIO,
         "On"},
        {"a page opened with Enter, the row selected with Down",
         [](menu_script& m) {
             m.press("Audio Settings");
             m.key(SDL_SCANCODE_DOWN);
         },
         "Mute", true, PAGE_AUDIO, "On"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        harness h;
        std::string rom = h.rom();
        menu_script m;
        int top = -1;
        bool was_selected = !r.clicked_selected;
        std::string mute;
        r.before(m);
        m.then([&] {
            if (const menu_row* c = m.row(r.clicked)) was_selected = fe.menu.selected[c->page] == c->index;
        });
        click_row(m, r.clicked);
        m.then([&] {
            top = fe_top_page();
            if (const menu_row* c = m.row("Mute")) mute = c->value;
        });
        ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
        EXPECT_EQ(was_selected, r.clicked_selected);
        EXPECT_EQ(top, r.top);
        if (*r.mute) {
            EXPECT_EQ(mute, r.mute);
        }
    }
}

// A pointer left at rest over the window while the player works the keys:
// the window changing its size, place or mode under it brings a motion event
// with other window coordinates though no hand moved the pointer, and that
// moves no highlight: the keys' row stays selected, and the next key acts on
// it and on nothing else. As a real window's: the pointer stays where it is
// on the desktop, or (SDL under X11 leaving fullscreen) is put back where it
// was in the window, reached from outside it: a motion held to the window's
// edge, the pointer leaving and entering, a motion at its old coordinates.
TEST(FrontendMenus, AWindowChangingUnderAPointerAtRestMovesNoHighlight) {
    // Where a window manager puts the window after the change.
    enum placing { AS_PUT, CENTRE_KEPT, DESKTOP_CENTRE };
    struct change {
        const char* name;
        std::vector<std::string> args;
        SDL_Point at;       // where the window is put before the change ({-1, -1}: where it opened)
        const char* row;    // the row the keys change
        int key, back;      // the key that changes it, and the one that changes it back
        placing placed;
        bool put_back;      // the pointer keeps its window coordinates, reached through the window's edge
        const char* value;  // the row's value after the change
    };
    const int right = SDL_SCANCODE_RIGHT, left = SDL_SCANCODE_LEFT;
    const change changes[] = {
        {"Mode to Fullscreen", {"--windowed"}, {-1, -1}, "Mode", right, left, AS_PUT, false, "Fullscreen"},
        {"Mode back to Windowed", {"--fullscreen"}, {-1, -1}, "Mode", right, left, DESKTOP_CENTRE, false, "Windowed"},
        {"Mode back to Windowed, the pointer put back in the window", {"--fullscreen"}, {-1, -1}, "Mode", right,
         left, DESKTOP_CENTRE, true, "Windowed"},
        {"Window Size up at the desktop's corner, the window moved back onto it", {"--windowed", "--scale", "6"},
         {600, 450}, "Window Size", right, left, AS_PUT, false, "7x"},
        {"Window Size down, the window's centre kept", {"--windowed"}, {200, 150}, "Window Size", left, right,
         CENTRE_KEPT, false, "6x"},
    };
    // The window's place on the desktop.
    auto window_place = [] {
        SDL_Rect r{};
        SDL_GetWindowPosition(fe.window, &r.x, &r.y);
        SDL_GetWindowSize(fe.window, &r.w, &r.h);
        return r;
    };
    auto push_motion = [](SDL_Point at, SDL_Point from) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(fe.window);
        e.motion.x = at.x;
        e.motion.y = at.y;
        e.motion.xrel = at.x - from.x;
        e.motion.yrel = at.y - from.y;
        SDL_PushEvent(&e);
    };
    auto push_window_event = [](Uint8 event, int data1, int data2) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(fe.window);
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    };
    auto selected_row = [](const menu_script& m) {
        for (const menu_row& r : m.rows)
            if (r.page == fe_top_page() && r.index == fe.menu.selected[r.page]) return r.label;
        return std::string();
    };
    struct record {
        SDL_Rect before{}, after{};
        // The middle of a row other than the changed one, in both windows:
        // on the desktop, or in the window where the pointer is put back.
        SDL_Point spot{-1, -1};
        std::string selected, value, moved_onto;
        std::vector<std::string> shown, shown_back;
    };
    // One run of a change; with a pointer at rest at `rest`, moved there
    // over the window before the pages are opened.
    auto run = [&](const change& c, const SDL_Point* rest, record& out) {
        harness h;
        std::string rom = h.rom();
        menu_script m;
        // The pointer's window coordinates in a window standing at `place`.
        auto in_window = [&](const SDL_Rect& place) {
            return c.put_back ? *rest : SDL_Point{rest->x - place.x, rest->y - place.y};
        };
        m.then([&] {
            if (c.at.x >= 0) SDL_SetWindowPosition(fe.window, c.at.x, c.at.y);
        });
        m.then([&] {
            out.before = window_place();
            if (!rest) return;
            SDL_Point at = in_window(out.before), start{at.x - 20, at.y - 10};
            push_motion(start, start);  // the first motion only sets the start
            push_motion(at, start);
        });
        m.wait(1);
        m.press("Display Settings");
        m.then([&] { out.shown = m.shown(); });
        m.press(c.row, {c.key});
        // What the window manager and the system do next.
        m.then([&] {
            SDL_Rect now = window_place();
            if (c.placed != AS_PUT) {
                SDL_Rect desktop{};
                SDL_GetDisplayBounds(0, &desktop);
                const SDL_Rect& around = c.placed == CENTRE_KEPT ? out.before : desktop;
                SDL_SetWindowPosition(fe.window, around.x + (around.w - now.w) / 2, around.y + (around.h - now.h) / 2);
                now = window_place();
            }
            out.after = now;
            push_window_event(SDL_WINDOWEVENT_MOVED, now.x, now.y);
            push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, now.w, now.h);
            if (!rest) return;
            SDL_Point was = in_window(out.before), at = in_window(now);
            if (c.put_back) {
                SDL_Point edge{0, std::min(was.y, now.h - 1)};
                push_motion(edge, was);
                push_window_event(SDL_WINDOWEVENT_LEAVE, 0, 0);
                push_window_event(SDL_WINDOWEVENT_ENTER, 0, 0);
                was = edge;
            }
            push_motion(at, was);
        });
        m.wait(1);
        m.then([&] {
            int top = fe_top_page();
            int ww = 0, wh = 0;
            SDL_GetWindowSize(fe.window, &ww, &wh);
            const ui_layout& L = fe.layout;
            out.selected = selected_row(m);
            SDL_Rect before_here = c.put_back ? SDL_Rect{0, 0, out.before.w, out.before.h} : out.before;
            SDL_Rect after_here = c.put_back ? SDL_Rect{0, 0, out.after.w, out.after.h} : out.after;
            for (const menu_row& r : m.rows) {
                if (r.page != top) continue;
                if (r.label == c.row) out.value = r.value;
                // The spot: the middle of the last row other than the
                // changed one that both windows hold.
                int shown_at = r.index - fe.menu.scroll[top];
                if (r.label == c.row || shown_at < 0 || shown_at >= L.visible_rows || fe.out_w <= 0) continue;
                SDL_Point at{after_here.x + (L.list_left + L.list_width * 3 / 4) * ww / fe.out_w,
                             after_here.y + (L.list_top + shown_at * L.row_h + L.row_h / 3) * wh / fe.out_h};
                if (SDL_PointInRect(&at, &before_here) && SDL_PointInRect(&at, &after_here)) out.spot = at;
            }
        });
        m.key(c.back);
        m.then([&] {
            out.shown_back = m.shown();
            // The player's own motion still moves the highlight: across
            // the Aspect Ratio row, in the window as it now stands.
            const menu_row* r = m.row("Aspect Ratio");
            if (!r) return;
            const ui_layout& L = fe.layout;
            int y = L.list_top + (r->index - fe.menu.scroll[r->page]) * L.row_h + L.row_h / 3;
            push_motion({L.list_left + 10, y}, {L.list_left + 10, y});
            push_motion({L.list_left + 40, y}, {L.list_left + 10, y});
        });
        m.wait(1);
        m.then([&] { out.moved_onto = selected_row(m); });
        std::vector<std::string> args = {"--scale", "7"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(rom);
        ASSERT_EQ(m.run(h, args), 0);
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        // Where the rows lie after the change, found with no pointer.
        record found;
        run(c, nullptr, found);
        ASSERT_NE(found.spot.x, -1) << "no row lies in both windows";
        ASSERT_FALSE(SDL_RectEquals(&found.before, &found.after)) << "the window did not change";
        record seen;
        run(c, &found.spot, seen);
        EXPECT_TRUE(SDL_RectEquals(&seen.before, &found.before));
        EXPECT_TRUE(SDL_RectEquals(&seen.after, &found.after));
        EXPECT_EQ(seen.selected, c.row);
        EXPECT_EQ(seen.value, c.value);
        EXPECT_EQ(seen.shown_back, seen.shown);
        EXPECT_EQ(seen.moved_onto, "Aspect Ratio");
    }
}
