// The ROM browser and files dropped on the window, run in the front-end
// with the test game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/frontend/menu_script.h"

using rows_t = std::vector<std::string>;

// Reports whether `what` occurs anywhere in `text`; the last test uses it to find single key lines
// in the saved settings.ini text.
static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The folder the browser starts in: a folder, two archives, the expected
// file, other files and a hidden one.
static void fill_folder(const temp_dir& folder) {
    path_mkdirs((folder / "Alpha").c_str());
    // Of these names, the expected listings put A.ZIP ahead of b.zip and never show .hidden, so
    // the order ignores case and names starting with a dot stay out of every view.
    for (const char* name : {"b.zip", "A.ZIP", "notes.txt", "x.bin", ".hidden"}) write_text(folder / name, "data");
    // Starts with "TGROM", like the dropped game.zip that loads in the last test, while notes.txt
    // holds only "data" and is refused as not being a test game ROM.
    write_text(folder / "tg.rom", "TGROM home");
}

static void push_drop(const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // The dropped path is copied with SDL_strdup because SDL expects whoever handles a drop event
    // to release its file string with SDL_free; a pointer into `path` would dangle once this
    // returns.
    e.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&e);
}

// Answers the confirmation the front end shows: yes presses Left before Return, and no is Escape
// alone.
static void answer(bool yes) {
    if (yes) push_key(SDL_SCANCODE_LEFT);
    push_key(yes ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE);
}

// At home (the data folder lives in "Halvorine" there too).
TEST(RomBrowser, StartsAtHomeAndListsTheTargetsGameFiles) {
    harness h;
    fill_folder(h.home);
    menu_script m;
    rows_t main_zip, main_all, sixteen;
    std::string dir, use_hint;
    m.press("ROM Configuration");
    m.press("Test Main");
    // Runs once the presses queued before it have been handled, so it records the listing and the
    // browser's folder as they were when Test Main opened.
    m.then([&] {
        main_zip = m.shown();
        dir = fe.browser.dir;
        if (const menu_row* r = m.row("Use this folder's ROM")) use_hint = r->hint;
    });
    m.press("Show");
    m.then([&] { main_all = m.shown(); });
    // The first Show press went from ZIP archives to All files; this one steps on to a view that
    // lists the game's files again.
    m.press("Show");  // back to the game's files
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Test Sixteen");
    m.then([&] { sixteen = m.shown(); });
    // The window size is passed on the command line; a zero return means the scripted run got
    // through every step.
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    // With no browse_dir in the settings, the browser opens in the home folder.
    EXPECT_EQ(dir, h.home.path);
    EXPECT_EQ(use_hint, as_shown(h.home / "tg.rom"));
    // Each row reads as label=hint. These three rows come first in every listing, and the ROM
    // row's hint names tg.rom because that file is in the folder.
    const rows_t fixed = {".. (parent folder)", "Use this folder's ROM=tg.rom", "Use this folder=unzipped set"};
    rows_t want = fixed;
    // Folders come before files. Halvorine/ is the data folder the harness keeps in home, and the
    // archives are the only files shown in this view.
    for (const char* r : {"Show=ZIP archives", "Alpha/=folder", "Halvorine/=folder", "A.ZIP=zip", "b.zip=zip"}) want.push_back(r);
    EXPECT_EQ(main_zip, want);
    want = fixed;
    // All files adds the plain files in name order, with tg.rom marked as the expected name.
    // .hidden still stays out.
    for (const char* r :
         {"Show=All files", "Alpha/=folder", "Halvorine/=folder", "A.ZIP=zip", "b.zip=zip", "notes.txt", "tg.rom=expected name", "x.bin"})
        want.push_back(r);
    EXPECT_EQ(main_all, want);
    want = fixed;
    // Test Sixteen lists x.bin, tagged zip, beside tg.rom, but leaves notes.txt out.
    for (const char* r : {"Show=Game files", "Alpha/=folder", "Halvorine/=folder", "A.ZIP=zip", "b.zip=zip", "tg.rom=expected name", "x.bin=zip"})
        want.push_back(r);
    EXPECT_EQ(sixteen, want);
}

TEST(RomBrowser, ParentLocationsAndAFolderThatCannotBeOpened) {
    harness h;
    path_mkdirs(h.data.c_str());
    // Starting at "/" means the first ".." press has no parent folder to go to and lands on the
    // list of locations instead.
    write_text(h.data + "/settings.ini", "[paths]\nbrowse_dir = /\n");
    path_mkdirs((h.home / "gone").c_str());
    menu_script m;
    rows_t at_locations, still_locations, at_home, after_gone;
    int locations_flag = -1;
    std::string toast;
    m.press("ROM Configuration");
    m.press("Test Main");
    m.press(".. (parent folder)");  // at "/": the locations
    m.then([&] {
        at_locations = m.shown();
        locations_flag = fe.browser.locations;
    });
    // The header row of the locations list is shown but is not a place to go, so the listing must
    // stay the same.
    m.press("(locations)");  // does nothing
    m.then([&] { still_locations = m.shown(); });
    m.press(as_shown(h.home.path) + "/");
    m.then([&] {
        at_home = m.shown();
        // The folder is removed only after the home listing is captured, so its row is still there
        // to press while opening it fails.
        remove((h.home / "gone").c_str());
    });
    m.press("gone/");
    m.then([&] {
        after_gone = m.shown();
        toast = fe.dialog.toast;
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    EXPECT_EQ(locations_flag, 1);
    ASSERT_GE(at_locations.size(), 3u);
    EXPECT_EQ(at_locations[0], "(locations)");
    EXPECT_EQ(at_locations[1], "Show=ZIP archives");
    EXPECT_EQ(at_locations[2], as_shown(h.home.path) + "/=folder");
    // The root is shown as "/", not with a slash added to its name.
    EXPECT_TRUE(std::find(at_locations.begin(), at_locations.end(), "/=folder") != at_locations.end());
    EXPECT_TRUE(std::find(at_locations.begin(), at_locations.end(), "//=folder") == at_locations.end());
    EXPECT_EQ(still_locations, at_locations);
    // Home holds no tg.rom, so the "Use this folder's ROM" row is missing. gone/ sorts before
    // Halvorine/ because case is ignored.
    EXPECT_EQ(at_home, (rows_t{".. (parent folder)", "Use this folder=unzipped set", "Show=ZIP archives", "gone/=folder",
                        "Halvorine/=folder"}));
    // After the failed open, the browser keeps the home folder but drops its entries, leaving only
    // the fixed rows. A toast gives the reason.
    EXPECT_EQ(after_gone, (rows_t{".. (parent folder)", "Use this folder=unzipped set", "Show=ZIP archives"}));
    EXPECT_EQ(toast, "Cannot open " + as_shown(h.home / "gone"));
    // Checked after the run: leaving the locations list for a real folder clears the flag that was
    // 1 while the list was shown.
    EXPECT_EQ(fe.browser.locations, 0);
}

// A file for the current version loads; one its version refuses gets the
// message; one for another version only configures that version; Back keeps
// the folder in the settings. The files are in the harness's plain folder,
// where the browser starts: settings.ini cannot hold a folder or a ROM path
// with a line feed.
TEST(RomBrowser, ChoosingFilesForTheCurrentAndAnotherVersion) {
    harness h;
    fill_folder(h.roms);
    path_mkdirs(h.data.c_str());
    // Puts the browser in the plain roms folder. settings.ini cannot hold a path with a line feed,
    // so the harness's other folders cannot be used here.
    write_text(h.data + "/settings.ini", "[paths]\nbrowse_dir = " + h.roms.path + "\n");
    menu_script m;
    std::string refusal, loaded_toast, other_toast;
    int top_after_load = -1, top_after_other = -1;
    bool listing_freed = false, still_running = false;
    m.press("ROM Configuration");
    m.press("Test Main");
    // Switches to All files so that notes.txt is listed and can be chosen.
    m.press("Show");
    m.press("notes.txt");
    m.then([&] {
        refusal = fe.dialog.message_text;
        // The refusal stays open until Return, and `m.wait(1)` gives the front end one turn to
        // close it before tg.rom is pressed.
        push_key(SDL_SCANCODE_RETURN);  // dismissed
    });
    m.wait(1);
    m.press("tg.rom");
    m.then([&] {
        loaded_toast = fe.dialog.toast;
        top_after_load = fe_top_page();
        // Loading a ROM must return to ROM Configuration and free the folder listing, leaving both
        // the pointer and the count empty.
        listing_freed = fe.browser.listing == nullptr && fe.browser.listing_count == 0;
    });
    m.key(SDL_SCANCODE_ESCAPE);  // Main Menu
    m.press("Start Game");
    m.key(SDL_SCANCODE_ESCAPE);  // Paused
    m.then([] {
        // Version 0 keeps running while the selection page is aimed at version 1. Choosing a file
        // then only records it for that version.
        fe.target_version = 1;
        push_page(PAGE_ROM_SELECTION);
    });
    m.wait(1);
    m.press("tg.rom");  // Test Sixteen lists .rom files
    m.then([&] {
        other_toast = fe.dialog.toast;
        top_after_other = fe_top_page();
        // The running game must be untouched: it is still running and its version is still 0.
        still_running = fe.running && fe.version == 0;
    });
    m.then([] { push_page(PAGE_ROM_SELECTION); });
    m.wait(1);
    m.press("Alpha/");
    // Leaving the browser with Escape from inside Alpha/ writes that folder to browse_dir, as the
    // settings text checked at the end shows.
    m.key(SDL_SCANCODE_ESCAPE);  // Back saves the folder
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    EXPECT_EQ(refusal, "notes.txt\n\nThis is not a test game ROM.\n\nExpected: tg.rom (reference set, unmodified).");
    EXPECT_EQ(loaded_toast, "ROM ready: tg.rom");
    EXPECT_EQ(top_after_load, PAGE_ROM_CONFIGURATION);
    EXPECT_TRUE(listing_freed);
    EXPECT_EQ(other_toast, "Test Sixteen: tg.rom ready");
    EXPECT_EQ(top_after_other, PAGE_PAUSED);
    EXPECT_TRUE(still_running);
    EXPECT_EQ(fe.rom_status[1], ROM_READY);
    // Version 1 now points at the file, and rom_path still holds the same file from the load for
    // the current version.
    EXPECT_EQ(std::string(fe.rom_paths[1]), h.roms / "tg.rom");
    EXPECT_EQ(std::string(fe.rom_path), h.roms / "tg.rom");
    std::string ini = h.settings();
    EXPECT_TRUE(has(ini, "\nbrowse_dir = " + (h.roms / "Alpha") + "\n")) << ini;
    EXPECT_TRUE(has(ini, "\nrom_tg_16 = " + (h.roms / "tg.rom") + "\n")) << ini;
}

TEST(FileDrop, ADroppedArchiveLoadsOrAsksToReplaceTheRunningGame) {
    harness h;
    std::string rom = h.rom(), dropped = h.home / "game.zip", bad = h.home / "bad.zip";
    write_text(dropped, "TGROM dropped");
    write_text(bad, "PK not a rom");
    std::vector<std::string> notes;
    int step = 0;
    // Called on every turn of the front end. The first two turns are skipped so the window is up
    // before anything is dropped. After that, each turn carries out one step and `step` moves on
    // by one, so each case sees what the step before it caused.
    h.script = [&](int turn) {
        if (turn < 2) return;
        switch (step++) {
            // An archive whose contents are not a test game ROM brings up the "ROM not usable"
            // message. Case 2 then leaves the browser that is open behind it.
            case 0: push_drop(bad); break;
            case 1:
                notes.push_back(fe.dialog.message_title + std::string(": ") + fe.dialog.message_text);
                push_key(SDL_SCANCODE_RETURN);  // dismissed
                break;
            case 2: push_key(SDL_SCANCODE_ESCAPE); break;  // leaves the browser
            case 3: push_drop(dropped); break;             // no game: loads at once
            case 4:
                notes.push_back(fe.dialog.toast);
                notes.push_back(path_basename(fe.rom_path));
                // Starting the game and closing the menu means the next drop arrives while a game
                // is being played.
                fe_start_game();
                fe_menu_close();
                break;
            case 5: push_drop(rom); break;  // the game runs: a question
            case 6:
                notes.push_back(fe.dialog.confirm_text);
                // "1 1": the question reopened the menu while the game kept running.
                notes.push_back(std::to_string(fe.menu.menu_open) + " " + std::to_string(fe.running));
                answer(false);
                break;
            case 7:
                // After No, the ROM selection page is on top and the game still runs. The same
                // file is then dropped again to ask once more.
                notes.push_back(std::to_string(fe_top_page()) + " " + std::to_string(fe.running));
                push_drop(rom);
                break;
            case 8: answer(true); break;
            case 9:
                notes.push_back(fe.dialog.toast);
                // After Yes, the new ROM is ready, the old game has ended, and the front end is
                // back at the Main Menu.
                notes.push_back(std::to_string(fe_top_page()) + " " + std::to_string(fe.running) + " " +
                                path_basename(fe.rom_path));
                push_quit();
                break;
        }
    };
    ASSERT_EQ(h.run({"--window", "1280x800"}), 0);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "ROM not usable: bad.zip\n\nThis is not a test game ROM.\n\nExpected: tg.rom (reference set, "
                         "unmodified).",
                         "ROM ready: game.zip", "game.zip", "Switch to tg.rom? The current game will end.", "1 1",
                         std::to_string(PAGE_ROM_SELECTION) + " 1", "ROM ready: tg.rom",
                         std::to_string(PAGE_MAIN_MENU) + " 0 tg.rom"}));
}
