// Save slots, the autosave, --state, NVRAM files, screenshots, rewind and
// input movies, run in process with the test game.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frontend/fe_festate.h"
#include "frontend/ui/ui.h"
#include "tests/frontend/harness.h"
#include "tests/support/png_decode.h"

namespace {

const char* const kFolder = "/states/tg_main-7E57C0DE/";

// Runs n frames from the test with keys chosen per frame (the loop itself
// runs none while the game is paused).
void drive(int n, const std::function<void(int, uint8_t*)>& keys_for = nullptr) {
    for (int i = 0; i < n; ++i) {
        uint8_t keys[512] = {};
        if (keys_for) keys_for(i, keys);
        run_game_frame(keys);
    }
}

// Button A on odd frames, B on every third: a history the hash remembers.
void some_input(int i, uint8_t* keys) {
    keys[SDL_SCANCODE_Z] = i & 1;
    keys[SDL_SCANCODE_X] = i % 3 == 0;
}

std::vector<uint32_t> picture() {
    fe_fetch_picture();
    return std::vector<uint32_t>(fe.frame32, fe.frame32 + 64 * 48);
}

// The test game's picture as it is now, computed from its state.
std::vector<uint32_t> expected_picture() {
    std::vector<uint32_t> p;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            p.push_back(test_game_pixel(test_game_frames(), test_game_last_word(), x, y, test_game_hash()));
    return p;
}

struct game_state {
    uint64_t frames;
    uint32_t word, hash;
    bool operator==(const game_state& o) const { return frames == o.frames && word == o.word && hash == o.hash; }
};
game_state now_state() { return {test_game_frames(), test_game_last_word(), test_game_hash()}; }

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Files named `before` + the local time of this second and of the next two
// + `after`, holding "keep": a name the front-end makes now is taken. (The
// clock is read once: the three seconds follow each other.)
std::vector<std::string> occupy_names(const std::string& folder, const std::string& before, const std::string& after) {
    path_mkdirs(folder.c_str());
    std::vector<std::string> names;
    const time_t now = time(nullptr);
    for (int k = 0; k < 3; ++k) {
        time_t t = now + k;
        struct tm tmv;
        localtime_r(&t, &tmv);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
        names.push_back(before + stamp + after);
        write_text(folder + names.back(), "keep");
    }
    return names;
}

// The name the front-end gives a file made in the second that `made` bears
// after `before` ("YYYYmmdd-HHMMSS"): the first of name(stamp, 1),
// name(stamp, 2), ... that no file in `existing` has. The file's own stamp
// tells which names were taken when it was made, however long the machine
// took to get there.
std::string free_name_of_its_second(const std::string& made, const std::string& before,
                                    const std::set<std::string>& existing,
                                    const std::function<std::string(const std::string&, int)>& name) {
    const std::string stamp = made.substr(0, before.size()) == before ? made.substr(before.size(), 15) : "";
    for (int k = 1; k < 100; ++k)
        if (!existing.count(name(stamp, k))) return name(stamp, k);
    return "";
}

// A script that opens the Load State page and reads its rows 0 to `last`
// one after the other: each is selected, the list scrolls to it, then
// `read` looks at what it shows; after the last, `done` runs.
std::function<void(int)> read_load_state_rows(int last, const std::function<void(int row)>& read,
                                              const std::function<void()>& done) {
    return [=](int turn) {
        if (turn == 1) {
            push_page(PAGE_LOAD_STATE);
            return;
        }
        if (turn < 2) return;
        int row = (turn - 2) / 3;
        if (row > last) {
            done();
        } else if ((turn - 2) % 3 == 0) {
            fe.menu.selected[PAGE_LOAD_STATE] = row;
        } else if ((turn - 2) % 3 == 2) {
            read(row);
        }
    };
}

void key_down(int scancode, bool down) {
    const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))[scancode] = down ? 1 : 0;
}

}  // namespace

TEST(FrontendStates, QuickSaveThenQuickLoadRestoresPictureAndGameAndKeepsABackup) {
    harness h;
    std::string rom = h.rom();
    std::string slot = h.data + kFolder + "slot01.fest";
    std::string first_save, bak;
    std::vector<uint32_t> saved_picture, loaded_picture;
    game_state saved{}, loaded{};
    uint64_t frames_before_load = 0, frames_after_load = 0;
    h.script = [&](int turn) {
        switch (turn) {
            case 0: fe.paused = 1; break;
            case 1:
                drive(10, some_input);
                push_key(SDL_SCANCODE_F5);
                break;
            case 2:
                first_save = read_text(slot);
                drive(7, some_input);
                saved = now_state();
                saved_picture = picture();
                push_key(SDL_SCANCODE_F5);  // the first save goes to .bak
                break;
            case 3:
                bak = read_text(slot + ".bak");
                drive(5);
                frames_before_load = fe.frames;
                push_key(SDL_SCANCODE_F9);
                break;
            case 4:
                loaded = now_state();
                loaded_picture.assign(fe.frame32, fe.frame32 + 64 * 48);
                frames_after_load = fe.frames;
                push_quit();
                break;
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    ASSERT_FALSE(first_save.empty());
    EXPECT_EQ(bak, first_save);
    EXPECT_TRUE(saved == loaded);
    EXPECT_EQ(saved.frames, 17u);
    EXPECT_NE(saved.hash, 0u);
    EXPECT_EQ(loaded_picture, saved_picture);
    EXPECT_EQ(frames_after_load, frames_before_load);  // a load keeps the count since power-on
    std::string log = h.log();
    EXPECT_TRUE(has(log, "] Saved to slot 1\n"));
    EXPECT_TRUE(has(log, "] Loaded slot 1\n"));
}

// Quick Load of a slot that is empty, of another version or of another
// program image: the running game goes on untouched and the reason is told.
TEST(FrontendStates, QuickLoadOfAnEmptyOrForeignSlotLeavesTheGameAsItWas) {
    harness h;
    std::string rom = h.rom();
    std::string slot = h.data + kFolder + "slot07.fest";
    const size_t payload = 96 + 32 * 24 * 2 + 4;
    struct row {
        size_t at;  // where the saved state is changed (0: no file at all)
        std::string bytes;
        std::string logged;
    };
    const std::vector<row> rows = {
        {0, "", "] Slot 7 is empty\n"},
        {12, std::string("tg_16\0", 6),
         "] Cannot load state: Slot 7 could not be loaded:\nstate belongs to another game or version (Test "
         "Sixteen)\n\nThe running game was not changed.\n"},
        {payload + 4, "\xDF\xC0\x57\x7E",
         "] Cannot load state: Slot 7 could not be loaded:\nThis state was made with another program image.\n\n"
         "The running game was not changed.\n"},
    };
    std::vector<int> untouched;
    size_t k = 0;
    game_state before{};
    h.script = [&](int turn) {
        if (turn == 0) {
            fe.paused = 1;
            fe.set.slot = 7;
            return;
        }
        if (k >= rows.size()) {
            push_quit();
            return;
        }
        if (turn % 2 == 1) {
            drive(3, some_input);
            remove(slot.c_str());
            if (rows[k].at) {
                fe_save_slot(7);
                std::string c = read_text(slot);
                c.replace(rows[k].at, rows[k].bytes.size(), rows[k].bytes);
                uLong v = crc32(0L, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size() - 4));
                fe_put_le32(reinterpret_cast<uint8_t*>(&c[c.size() - 4]), uint32_t(v));
                write_text(slot, c);
            }
            drive(2, some_input);
            before = now_state();
            push_key(SDL_SCANCODE_F9);
        } else {
            untouched.push_back(now_state() == before && fe.running);
            if (fe.menu.menu_open) fe_menu_close();
            ++k;
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(untouched, std::vector<int>(rows.size(), 1));
    std::string log = h.log();
    for (const row& r : rows) EXPECT_TRUE(has(log, r.logged)) << r.logged;
}

// A slot that cannot be loaded says that the running game was not changed
// only while a game runs.
TEST(FrontendStates, ARefusedLoadSpeaksOfTheRunningGameOnlyWhileOneRuns) {
    for (bool running : {true, false}) {
        harness h;
        std::string rom = h.rom();
        std::string text;
        h.script = [&](int turn) {
            if (turn != 1) return;
            path_mkdirs((h.data + kFolder).c_str());
            write_text(h.data + kFolder + "slot03.fest", "not a state");
            EXPECT_EQ(fe_load_slot(3), 0);
            text = fe.dialog.message_text;
            push_quit();
        };
        std::vector<std::string> args = {rom};
        if (running) args.insert(args.begin(), "--no-menu");
        ASSERT_EQ(h.run(args), 0);
        EXPECT_EQ(text.rfind("Slot 3 could not be loaded:\n", 0), 0u) << text;
        EXPECT_EQ(has(text, "The running game was not changed."), running) << text;
    }
}

// Slot files of a valid state and nine damaged ones: the Load State page
// shows each damaged one as "Unusable" with the reason as its hint.
TEST(FrontendStates, DamagedSlotsShowUnusableWithTheirReason) {
    harness h;
    std::string rom = h.rom();
    std::string folder = h.data + kFolder;
    // First run: one valid state in the autosave.
    std::vector<uint32_t> pic;
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        drive(9, some_input);
        pic = picture();
        fe_save_slot(0);
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    const std::string good = read_text(folder + "autosave.fest");
    ASSERT_GT(good.size(), 104u);

    // Its thumbnail is the picture at half size in RGB565.
    int bad_pixels = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t p = pic[size_t(2 * y * 64 + 2 * x)];
            uint16_t want = uint16_t(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
            const uint8_t* t = reinterpret_cast<const uint8_t*>(good.data()) + 96 + 2 * (y * 32 + x);
            bad_pixels += fe_get_le16(t) != want;
        }
    EXPECT_EQ(bad_pixels, 0);

    const size_t tail = 96 + 32 * 24 * 2;  // the payload length field
    auto crc = [](std::string c) {
        uLong v = crc32(0L, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size() - 4));
        fe_put_le32(reinterpret_cast<uint8_t*>(&c[c.size() - 4]), uint32_t(v));
        return c;
    };
    auto with = [&](size_t at, const std::string& bytes) {
        std::string c = good;
        c.replace(at, bytes.size(), bytes);
        return crc(c);
    };
    std::string cut = good.substr(0, 100);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, 87), "file is truncated"},
        {"NOTSTATE" + good.substr(8), "not a save state"},
        {good.substr(0, good.size() - 1) + char(good.back() ^ 1), "file is damaged (checksum mismatch)"},
        {with(8, std::string("\x05\0\0\0", 4)), "unsupported container version 5"},
        {crc(cut), "file is truncated"},
        {with(12, std::string("tg_16\0", 6)), "state belongs to another game or version (Test Sixteen)"},
        {with(76, "\xDF\xC0\x57\x7E"), "state was made with a different ROM revision"},
        {with(92, std::string("\x01\x04", 2)), "file is damaged (thumbnail)"},
        {with(tail, std::string("\x99\0\0\0", 4)), "file is damaged (size mismatch)"},
        {with(tail + 4 + 4, "\xDF\xC0\x57\x7E"), "This state was made with another program image."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        char name[32];
        snprintf(name, sizeof name, "slot%02zu.fest", i + 1);
        write_text(folder + name, cases[i].first);
    }

    // Second run: the Load State page, one row after the other.
    std::vector<std::string> values, hints, errors, expected_hints;
    std::vector<int> exists, valid;
    int page = -1;
    h.script = read_load_state_rows(
        10,
        [&](int row) {
            char v[64];
            ui_slot_value(row, v, sizeof v);
            values.push_back(v);
            hints.push_back(fe.layout.hint);
            errors.push_back(fe.slots[row].error);
            exists.push_back(fe.slots[row].exists);
            valid.push_back(fe.slots[row].valid);
        },
        [&] {
            page = fe_top_page();
            push_quit();
        });
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(page, PAGE_LOAD_STATE);
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(valid[0], 1);
    EXPECT_EQ(hints[0], "");
    EXPECT_EQ(values[0].size(), 16u);  // "%Y-%m-%d %H:%M"
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(exists[i + 1], 1) << i;
        EXPECT_EQ(valid[i + 1], 0) << i;
        EXPECT_EQ(values[i + 1], "Unusable") << i;
        EXPECT_EQ(errors[i + 1], cases[i].second) << i;
        EXPECT_EQ(hints[i + 1], cases[i].second) << i;
    }
}

// What stands at the autosave's or a slot's name and is no file (a folder,
// a pipe, a link that leads round to itself) shows on the Load State page
// as there but unusable, with its reason as the row's hint, as a damaged
// file does, never as "Empty"; loading it says why it could not be loaded.
// Deleting such a slot removes a pipe, and keeps a folder with files in it,
// saying why.
TEST(FrontendStates, WhatStandsAtASlotsNameAndIsNoFileShowsUnusableWithItsReason) {
    harness h;
    std::string rom = h.rom();
    std::string folder = h.data + kFolder;
    path_mkdirs(folder.c_str());
    ASSERT_EQ(mkdir((folder + "autosave.fest").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((folder + "slot01.fest").c_str(), 0644), 0);
    ASSERT_EQ(symlink((folder + "slot02.fest").c_str(), (folder + "slot02.fest").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "slot03.fest").c_str(), 0755), 0);
    write_text(folder + "slot03.fest/inside", "kept inside");
    const std::string in_folder = "cannot read file: Is a directory";
    const std::vector<std::string> reasons = {in_folder, "cannot read file: not a file but a pipe, socket or device",
                                              "cannot read file: Too many levels of symbolic links", in_folder, ""};
    std::vector<std::string> values, hints, deleted;
    std::string message;
    h.script = read_load_state_rows(
        4,
        [&](int row) {
            char v[64];
            ui_slot_value(row, v, sizeof v);
            values.push_back(v);
            hints.push_back(fe.layout.hint);
        },
        [&] {
            if (!message.empty()) return;
            EXPECT_EQ(fe_load_slot(1), 0);
            message = fe.dialog.message_text;
            for (int n : {1, 3}) {
                fe_delete_slot(n);
                deleted.push_back(take_toast());
            }
            push_quit();
        });
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(values, std::vector<std::string>({"Unusable", "Unusable", "Unusable", "Unusable", "Empty"}));
    EXPECT_EQ(hints, reasons);
    EXPECT_EQ(message, "Slot 1 could not be loaded:\n" + reasons[1]);
    EXPECT_EQ(deleted, std::vector<std::string>({"-", "Delete failed: cannot remove " + as_shown(folder) +
                                                          "slot03.fest: Directory not empty"}));
    EXPECT_FALSE(path_exists((folder + "slot01.fest").c_str()));
    EXPECT_EQ(read_text(folder + "slot03.fest/inside"), "kept inside");
}

TEST(FrontendStates, AutosaveOnExitThenContinueResumesTheSameFrame) {
    harness h;
    std::string rom = h.rom();
    game_state at_exit{};
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        drive(23, some_input);
        fe.paused = 0;
        at_exit = now_state();
        push_quit();  // handled before any frame of this turn
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_TRUE(has(h.log(), "] autosaved to " + as_shown(h.data + kFolder) + "autosave.fest\n"));

    game_state resumed{};
    std::vector<uint32_t> shown, expected;
    bool running = false;
    h.script = [&](int turn) {
        if (turn == 1) {
            fe.menu.selected[PAGE_MAIN_MENU] = 2;  // Continue
        } else if (turn == 2) {
            push_key(SDL_SCANCODE_RETURN);
        } else if (turn == 3) {
            fe.paused = 1;  // hold the game where it was loaded
            resumed = now_state();
            running = fe.running && !fe.menu.menu_open;
            shown.assign(fe.frame32, fe.frame32 + 64 * 48);
            expected = expected_picture();
            push_quit();
        }
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_TRUE(running);
    EXPECT_TRUE(resumed == at_exit);
    EXPECT_EQ(at_exit.frames, 23u);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(has(h.log(), "] Continued from autosave\n"));
}

TEST(FrontendStates, StateOptionLoadsAndForeignStatesAreRefusedAndLogged) {
    harness h;
    std::string rom = h.rom();
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        drive(31, some_input);
        fe_save_slot(4);
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    std::string good = read_text(h.data + kFolder + "slot04.fest");
    auto variant = [&](size_t at, const std::string& bytes) {
        std::string c = good;
        c.replace(at, bytes.size(), bytes);
        uLong v = crc32(0L, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size() - 4));
        fe_put_le32(reinterpret_cast<uint8_t*>(&c[c.size() - 4]), uint32_t(v));
        std::string path = h.home / ("state" + std::to_string(at) + ".fest");
        write_text(path, c);
        return path;
    };
    const size_t payload = 96 + 32 * 24 * 2 + 4;
    struct row {
        std::string file;
        std::string reason;  // empty: loads
    };
    std::string good_path = h.home / "good.fest";
    write_text(good_path, good);
    const std::vector<row> rows = {
        {good_path, ""},
        {variant(12, std::string("tg_16\0", 6)), "state belongs to another game or version (Test Sixteen)"},
        {variant(76, "\x01\x02\x03\x04"), "state was made with a different ROM revision"},
        {variant(payload + 4, "\xDF\xC0\x57\x7E"), "This state was made with another program image."},
        {h.home / "missing.fest", "cannot read file: No such file or directory"},
    };
    for (const row& r : rows) {
        bool running = false, menu = false;
        game_state st{};
        h.script = [&](int turn) {
            if (turn != 0) return;
            running = fe.running;
            menu = fe.menu.menu_open;
            st = now_state();
            push_quit();
        };
            ASSERT_EQ(h.run({"--state", r.file, rom}), 0);
        if (r.reason.empty()) {
            EXPECT_TRUE(running && !menu);
            EXPECT_EQ(st.frames, 31u);
        } else {
            EXPECT_FALSE(running) << r.reason;
            EXPECT_TRUE(menu) << r.reason;
            EXPECT_EQ(st.frames, 0u) << r.reason;  // the game was not touched
            EXPECT_TRUE(has(h.log(), "] --state " + as_shown(r.file) + " rejected: " + r.reason + "\n")) << r.reason;
        }
    }
}

TEST(FrontendNvram, WrittenAtFrame120RestoredNextRunAndAWrongSizeIgnored) {
    harness h;
    std::string rom = h.rom();
    std::string file = h.data + "/nvram/tg_main-7E57C0DE.nv";
    ASSERT_EQ(h.run({"--no-menu", "--frames", "130", rom}), 0);
    std::string image = read_text(file);
    ASSERT_EQ(image.size(), size_t(TEST_GAME_NVRAM));
    uint64_t played = fe_get_le64(reinterpret_cast<const uint8_t*>(image.data()));
    EXPECT_EQ(played, 120u);  // not written again at the end: it exists and is not due

    uint64_t restored = 99;
    h.script = [&](int turn) {
        if (turn != 0) return;
        restored = fe_get_le64(test_game_nvram());
        push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(restored, 120u);
    EXPECT_TRUE(has(h.log(), "] NVRAM restored from " + as_shown(file) + "\n"));

    write_text(file, image.substr(0, 15));
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(restored, 0u);
    EXPECT_TRUE(has(h.log(), "] NVRAM file " + as_shown(file) + " ignored (unexpected size 15)\n"));
    EXPECT_EQ(read_text(file).size(), 15u);  // the refused file is left as it was
}

// The test game telling whether its NVRAM changed since the image last
// handed out or taken back (none yet counts as changed), as the PGM game does.
std::vector<uint8_t> tg_last_nvram;
size_t tracked_get_nvram(void* buffer, size_t capacity) {
    size_t n = test_game_versions[0].get_nvram(buffer, capacity);
    if (n) tg_last_nvram.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
    return n;
}
int tracked_set_nvram(const void* data, size_t size) {
    int ok = test_game_versions[0].set_nvram(data, size);
    if (ok) tg_last_nvram.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return ok;
}
int tracked_load_rom(const char* path, char* err, size_t errsize) {
    tg_last_nvram.clear();
    return test_game_versions[0].load_rom(path, err, errsize);
}
int tracked_nvram_changed() {
    return tg_last_nvram.size() != TEST_GAME_NVRAM ||
           memcmp(tg_last_nvram.data(), test_game_nvram(), TEST_GAME_NVRAM) != 0;
}
// Due, as the PGM game's, a minute of play (3,600 frames) after the image
// last handed out or taken back, when it changed since.
int tracked_nvram_due() {
    if (tg_last_nvram.size() != TEST_GAME_NVRAM) return 1;
    uint64_t since = fe_get_le64(test_game_nvram()) - fe_get_le64(tg_last_nvram.data());
    return since >= 3600 && tracked_nvram_changed();
}
// The frames played that the test game's NVRAM file holds (0 without one).
uint64_t played_in_file(const std::string& file) {
    std::string image = read_text(file);
    return image.size() == TEST_GAME_NVRAM ? fe_get_le64(reinterpret_cast<const uint8_t*>(image.data())) : 0;
}

const fe_app& tracked_nvram_app() {
    static fe_adapter versions[3] = {test_game_versions[0], test_game_versions[1], test_game_versions[2]};
    versions[0].load_rom = tracked_load_rom;
    versions[0].get_nvram = tracked_get_nvram;
    versions[0].set_nvram = tracked_set_nvram;
    versions[0].nvram_changed = tracked_nvram_changed;
    versions[0].nvram_due = tracked_nvram_due;
    static fe_app app = test_game_app;
    app.versions = versions;
    return app;
}

// However the game is left a few frames after the file was written at frame
// 120, long before its next write would be due, the file keeps every frame
// played; and a game left unchanged since the last write leaves the file alone.
TEST(FrontendNvram, WhatChangedSinceTheLastWriteIsWrittenWhenTheGameIsLeft) {
    struct row {
        const char* way;
        std::vector<std::string> args;
        std::function<void(harness&)> leave;  // null: the --frames limit ends the run
        bool look_after_the_run;              // else right after leaving, before the exit
    };
    const std::vector<row> rows = {
        {"the --frames limit", {"--frames", "150"}, nullptr, true},
        {"a quit request", {}, [](harness&) { push_quit(); }, true},
        {"a game end", {}, [](harness&) { fe_end_game(0); }, false},
        {"a ROM load", {}, [](harness& h) { fe_load_rom(h.rom().c_str()); }, false},
        {"a version switch", {}, [](harness&) { fe_switch_version(1); }, false},
    };
    for (const row& r : rows) {
        harness h(false, &tracked_nvram_app());
        std::string rom = h.rom();
        std::string file = h.data + "/nvram/tg_main-7E57C0DE.nv";
        uint64_t played = 0, in_file = 0;
        h.script = [&](int turn) {
            if (turn != 0 || !r.leave) return;
            fe.paused = 1;
            drive(150);
            played = fe_get_le64(test_game_nvram());
            r.leave(h);
            if (!r.look_after_the_run) {
                in_file = played_in_file(file);
                push_quit();
            }
        };
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--no-menu", rom});
        ASSERT_EQ(h.run(args), 0) << r.way;
        if (!r.leave) played = 150;
        if (r.look_after_the_run) in_file = played_in_file(file);
        EXPECT_EQ(played, 150u) << r.way;
        EXPECT_EQ(in_file, played) << r.way;
    }

    harness h(false, &tracked_nvram_app());
    std::string rom = h.rom();
    std::string file = h.data + "/nvram/tg_main-7E57C0DE.nv";
    h.script = [&](int turn) {
        if (turn != 0) return;
        fe.paused = 1;
        drive(150);
        fe_end_game(0);  // written, and then nothing changes
        write_text(file, "kept as it is");
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(read_text(file), "kept as it is");
}

// During play the file is looked at every 120 frames but written again only
// when the game says a write is due: the NVRAM changes with every frame, yet
// after the first write (the file was missing) the next waits for the
// game's minute, whatever changed since.
TEST(FrontendNvram, DuringPlayTheFileIsWrittenAgainOnlyWhenTheGameSaysItIsDue) {
    harness h(false, &tracked_nvram_app());
    std::string rom = h.rom();
    std::string file = h.data + "/nvram/tg_main-7E57C0DE.nv";
    std::vector<uint64_t> written;  // the frames played that each write put in the file
    h.script = [&](int turn) {
        if (turn != 0) return;
        fe.paused = 1;
        uint64_t in_file = 0;
        while (fe.frames < 4000) {
            drive(1);
            uint64_t now = played_in_file(file);
            if (now != in_file) written.push_back(now);
            in_file = now;
        }
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(written, (std::vector<uint64_t>{120, 3720}));
}

// Settings, NVRAM and autosave that cannot be written (every name each
// write could put its temporary file under is taken, which stops root as
// well): each kind is told by one toast naming the file while its failure
// lasts, shown when the toast line is free (after a version switch's own
// toast), and told again after a success; the files stay as they were and
// the game plays on.
TEST(FrontendWrites, AFailedWriteIsToldOncePerKindWhileItLasts) {
    harness h;
    std::string rom = h.rom();
    const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv",
                      autosave = h.data + kFolder + "autosave.fest";
    const std::vector<std::string> files = {settings, nvram, autosave};
    auto block = [&](bool blocked) {
        for (const std::string& f : files) take_temporary_names(f, blocked);
    };
    auto told = [&](int k) {
        static const char* const what[] = {"Settings save failed", "NVRAM save failed", "Autosave failed"};
        // Each toast carries the reason its log line gives.
        return std::string(what[k]) + ": cannot write " + as_shown(files[size_t(k)]) + ": File exists";
    };
    auto restart = [] {
        fe_start_game();
        fe.paused = 1;  // frames run only where the test drives them
    };
    // A write of each kind: settings, a missing NVRAM file at the 120-frame
    // check, the autosave at a game's end.
    auto write_all = [&] {
        fe_settings_save();
        drive(120);
        fe_end_game(1);
        restart();
    };
    h.script = [](int turn) {
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);  // settings.ini as a start leaves it
    const std::string settings_before = read_text(settings);
    ASSERT_FALSE(settings_before.empty());
    std::remove(nvram.c_str());  // written at the first check, which fails
    block(true);

    std::vector<std::string> seen;  // the toast showing at each turn ("-": none)
    std::string switch_toast;
    std::vector<int> unchanged, playing;
    h.script = [&](int turn) {
        seen.push_back(fe.dialog.toast[0] && fe_now() <= fe.dialog.toast_until ? fe.dialog.toast : "-");
        fe.dialog.toast_until = 0;  // each toast is looked at once, then the line is free
        playing.push_back(fe.running && !fe.menu.menu_open);
        if (turn == 0) {
            fe.paused = 1;
            drive(240);  // two writes of the missing NVRAM file
            fe_settings_save();
        } else if (turn == 1) {
            fe_end_game(1);
            fe_switch_version(0);
            switch_toast = fe.dialog.toast;
            restart();
        } else if (turn == 5) {
            unchanged.push_back(read_text(settings) == settings_before && read_text(nvram).empty() &&
                                read_text(autosave).empty());
            block(false);
            write_all();
            unchanged.push_back(!read_text(settings).empty() && !read_text(nvram).empty() &&
                                !read_text(autosave).empty());
        } else if (turn == 6) {
            std::remove(nvram.c_str());
            block(true);
            write_all();
        } else if (turn == 10) {
            // Failing anew at the exit (the autosave, then settings and
            // NVRAM): nothing is drawn any more, only the log tells.
            block(false);
            write_all();
            std::remove(nvram.c_str());
            block(true);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(seen, std::vector<std::string>({"-", told(0), switch_toast, told(1), told(2), "-", "-", told(0),
                                              told(1), told(2), "-"}));
    EXPECT_EQ(unchanged, std::vector<int>({1, 1}));
    EXPECT_EQ(playing, std::vector<int>(seen.size(), 1));
    // Each toast twice, none at the exit; the writers' own lines with the
    // system's reason, once for each of the three failures of their kind
    // (the last at the game's end, or at the exit for the settings),
    // however many writes each failure saw.
    std::string log = h.log();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(count_of(log, "] " + told(k) + "\n"), 2) << told(k);
    std::string exit_log = log.substr(std::min(log.size(), log.rfind("] exit: ")));
    const std::string why = ": File exists\n";
    const std::string lines[] = {"] could not write settings to " + as_shown(settings) + why,
                                 "] NVRAM save failed: " + as_shown(nvram) + why,
                                 "] Save failed: cannot write " + as_shown(autosave) + why};
    for (const std::string& line : lines) EXPECT_EQ(count_of(log, line), 3) << line << log;
    EXPECT_TRUE(has(exit_log, lines[0]));
}

TEST(FrontendScreenshot, F12WritesTheTurnedPictureUnderItsNameAndNeverReplacesOne) {
    harness h;
    std::string rom = h.rom();
    std::string shots = h.data + "/screenshots/";
    std::vector<std::string> taken;
    std::vector<std::string> names;
    std::vector<uint32_t> source;
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn == 1) {
            drive(1234, some_input);
            // The names of frame 1234 for this second and the next two are
            // taken (just before the shots, whatever the frames before took).
            taken = occupy_names(shots, "tg_main-shot-", "-234.png");
            source = picture();
            push_key(SDL_SCANCODE_F12);
            push_key(SDL_SCANCODE_F12);
        } else if (turn == 2) {
            dir_entry* list = nullptr;
            int n = dir_list(shots.c_str(), &list);
            for (int i = 0; i < n; ++i) names.push_back(list[i].name);
            free(list);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", "--rotate", "3", rom}), 0);
    // The shots in the order taken, as the log names them.
    std::vector<std::string> made;
    const std::string log = h.log(), saved = "] Screenshot saved: ";
    for (size_t p = log.find(saved); p != std::string::npos; p = log.find(saved, p + 1)) {
        size_t from = p + saved.size();
        made.push_back(log.substr(from, log.find('\n', from) - from));
    }
    for (const std::string& t : taken) EXPECT_EQ(read_text(shots + t), "keep") << t;
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(names.size(), 5u);  // nothing was replaced
    // Each shot took the first free name of its second: a twin of a taken
    // name while the shots came within the seconds taken (they come at once).
    std::set<std::string> existing(taken.begin(), taken.end());
    auto shot_name = [](const std::string& stamp, int k) {
        return "tg_main-shot-" + stamp + "-234" + (k > 1 ? "-" + std::to_string(k) : "") + ".png";
    };
    for (const std::string& n : made) {
        EXPECT_EQ(n, free_name_of_its_second(n, "tg_main-shot-", existing, shot_name));
        existing.insert(n);
        decoded_png png = decode_png(read_text(shots + n));
        ASSERT_TRUE(png.ok) << png.error;
        ASSERT_EQ(png.width, 48);
        ASSERT_EQ(png.height, 64);
        int bad = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 48; ++x) bad += png.pixel(x, y) != source[size_t(x * 64 + (63 - y))];
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(png.pixel(0, 0), source[63]);  // the source's top-right pixel
    }
}

// The screenshots folder removed while the program runs is made again by
// the next F12; where it cannot be made (a file stands at its path) the
// failure says why, in the toast and the log.
TEST(FrontendScreenshot, F12MakesARemovedFolderAgainAndAFailureSaysWhy) {
    harness h;
    std::string rom = h.rom();
    const std::string shots = h.data + "/screenshots";
    std::vector<std::string> toasts;
    int folder_back = 0;
    h.script = [&](int turn) {
        if (turn == 0) {
            fe.paused = 1;
            EXPECT_EQ(rmdir(shots.c_str()), 0);
            push_key(SDL_SCANCODE_F12);
        } else if (turn == 1) {
            toasts.push_back(fe.dialog.toast);
            folder_back = path_is_dir(shots.c_str()) && path_exists_in(shots);
            EXPECT_EQ(system(("rm -r '" + shots + "'").c_str()), 0);
            write_text(shots, "a file where the folder was");
            push_key(SDL_SCANCODE_F12);
        } else if (turn == 2) {
            toasts.push_back(fe.dialog.toast);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(folder_back, 1);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].rfind("Screenshot saved: tg_main-shot-", 0), 0u) << toasts[0];
    const std::string failed = "Screenshot failed: " + as_shown(shots) + "/tg_main-shot-",
                      why = ".png: Not a directory";
    EXPECT_EQ(toasts[1].rfind(failed, 0), 0u) << toasts[1];
    EXPECT_EQ(toasts[1].substr(toasts[1].size() - std::min(toasts[1].size(), why.size())), why);
    EXPECT_TRUE(has(h.log(), "] " + toasts[1] + "\n"));
    EXPECT_EQ(read_text(shots), "a file where the folder was");
}

TEST(FrontendRewind, HoldingBackspaceStepsBackThroughTheCaptures) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\nrewind_mb = 16\n");
    const int K = 12;
    std::vector<std::vector<uint32_t>> captured(K + 1);
    std::vector<game_state> captured_state(K + 1);
    std::vector<int> shown_capture;  // which capture each rewinding turn showed
    std::vector<int> rewinding;
    int count_after_captures = 0, count_after_rom_load = -1, count_after_switch = -1;
    bool budget_kept = false, storage_before_reset = false, storage_after_reset = true;
    game_state after_release{};
    h.script = [&](int turn) {
        if (turn == 0) {
            fe.paused = 1;
        } else if (turn == 1) {
            for (int i = 1; i <= 4 * K; ++i) {
                drive(1, some_input);
                if (fe.frames % 4 == 0) {
                    captured[fe.frames / 4] = picture();
                    captured_state[fe.frames / 4] = now_state();
                }
            }
            count_after_captures = fe.rewind.count;
            budget_kept = fe.rewind.bytes <= fe.rewind.budget && fe.rewind.budget == 16u << 20;
            fe.paused = 0;
            key_down(SDL_SCANCODE_BACKSPACE, true);
        } else if (turn >= 2 && turn < 2 + K + 2) {
            std::vector<uint32_t> now(fe.frame32, fe.frame32 + 64 * 48);
            int which = -1;
            for (int k = 1; k <= K; ++k)
                if (captured[size_t(k)] == now && captured_state[size_t(k)] == now_state()) which = k;
            shown_capture.push_back(which);
            rewinding.push_back(fe.rewind.rewinding);
            if (turn == 2 + K + 1) {
                key_down(SDL_SCANCODE_BACKSPACE, false);
                fe.paused = 1;
                drive(1);
                after_release = now_state();
                fe_load_rom(fe.rom_path);  // a new ROM load leaves no snapshot behind
                count_after_rom_load = fe.rewind.count;
                fe_start_game();
                drive(8);
                fe_switch_version(0);
                count_after_switch = fe.rewind.count;
                storage_before_reset = fe.rewind.entries != nullptr;
                fe_menu_open(PAGE_MAIN_MENU);
                fe_confirm(CONFIRM_RESET_SETTINGS, 0, "Reset all settings and controls to defaults? Save states are kept.");
                push_key(SDL_SCANCODE_LEFT);  // Yes
                push_key(SDL_SCANCODE_RETURN);
            }
        } else if (turn == 2 + K + 3) {
            storage_after_reset = fe.rewind.entries != nullptr;  // rewind is off by default
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(count_after_captures, K);
    EXPECT_TRUE(budget_kept);
    // Step n shows capture K - n + 1; the oldest capture is never loaded.
    std::vector<int> want;
    for (int n = 1; n <= K - 1; ++n) want.push_back(K - n + 1);
    want.push_back(2);
    want.push_back(2);
    want.push_back(2);
    EXPECT_EQ(shown_capture, want);
    EXPECT_EQ(rewinding, std::vector<int>(size_t(K + 2), 1));
    EXPECT_EQ(after_release.frames, 4u * 2 + 1);  // play goes on from capture 2
    EXPECT_EQ(count_after_rom_load, 0);
    EXPECT_EQ(count_after_switch, 0);
    EXPECT_TRUE(storage_before_reset);
    EXPECT_FALSE(storage_after_reset);
}

// "<< REWIND" is drawn while the rewinding flag is set; once no frame runs
// (menu opened or game paused with the key still held, game ended) nothing
// rewinds and the mark must not stay over the menu or the paused picture.
TEST(FrontendRewind, TheMarkGoesWhenTheGameStopsRunningFrames) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\n");
    std::vector<int> seen;  // the flag in the turn after each step
    h.script = [&](int turn) {
        if (turn == 0) {
            drive(4 * 6, some_input);
            key_down(SDL_SCANCODE_BACKSPACE, true);
        } else if (turn == 2) {
            seen.push_back(fe.rewind.rewinding);  // rewinding
            push_key(SDL_SCANCODE_ESCAPE);        // the menu opens, the key still held
        } else if (turn == 4) {
            seen.push_back(fe.rewind.rewinding);
            fe_menu_close();
        } else if (turn == 6) {
            seen.push_back(fe.rewind.rewinding);  // rewinding again
            push_key(SDL_SCANCODE_P);             // Pause
        } else if (turn == 8) {
            seen.push_back(fe.rewind.rewinding);
            key_down(SDL_SCANCODE_BACKSPACE, false);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

namespace {

uint64_t audio_sum;

int summing_run_frame(int16_t* audio, int* frames, char* err, size_t errsize) {
    int rc = test_game_versions[0].run_frame(audio, frames, err, errsize);
    for (int i = 0; i < 2 * *frames; ++i) audio_sum = (audio_sum ^ uint16_t(audio[i])) * 1099511628211ull;
    return rc;
}

}  // namespace

TEST(FrontendMovies, RecordStopAndPlayLatestGiveTheSamePictureAndSound) {
    harness h;
    std::string rom = h.rom();
    std::vector<uint32_t> recorded_picture, played_picture;
    uint64_t recorded_sum = 0, played_sum = 0;
    std::string status_rec, status_play, status_after, name;
    size_t file_size = 0, container = 0;
    int played = 0, playing_after = -1;
    h.script = [&](int turn) {
        if (turn == 0) {
            fe.paused = 1;
            fe.adapter.run_frame = summing_run_frame;
        }
        if (turn != 1) return;
        drive(20, some_input);
        fe_movie_record_start();
        status_rec = fe.movie.status;
        fe.paused = 1;  // starting a recording closes the menu; the test runs the frames
        audio_sum = 0;
        drive(200, [](int i, uint8_t* keys) { some_input(i / 3, keys); });
        recorded_sum = audio_sum;
        recorded_picture = picture();
        name = status_rec.substr(4);
        fe_movie_record_stop();
        std::string file = read_text(h.data + "/movies/" + name);
        file_size = file.size();
        container = file.size() >= 12 ? fe_get_le32(reinterpret_cast<const uint8_t*>(file.data()) + 8) : 0;
        drive(50, [](int i, uint8_t* keys) { keys[SDL_SCANCODE_Z] = i % 5 == 0; });
        played = femovie_play_latest();
        status_play = fe.movie.status;
        audio_sum = 0;
        // Live keys are ignored while a movie plays.
        drive(200, [](int, uint8_t* keys) { keys[SDL_SCANCODE_X] = 1; });
        played_sum = audio_sum;
        played_picture = picture();
        drive(1);  // no words left: the playback ends
        playing_after = fe.movie.play != nullptr;
        status_after = fe.movie.status;
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    ASSERT_EQ(status_rec.substr(0, 4), "REC ");
    EXPECT_EQ(name.substr(0, 14), "movie-tg_main-");
    EXPECT_EQ(name.size(), std::string("movie-tg_main-20240101-120000.femv").size());
    EXPECT_EQ(file_size, 12 + container + 200 * 4);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(status_play, "PLAY " + name);
    EXPECT_EQ(played_sum, recorded_sum);
    EXPECT_EQ(played_picture, recorded_picture);
    EXPECT_EQ(playing_after, 0);
    EXPECT_EQ(status_after, "");
    std::string log = h.log();
    EXPECT_TRUE(has(log, "] Recording inputs to " + name + "\n"));
    EXPECT_TRUE(has(log, "] Recording saved\n"));
    EXPECT_TRUE(has(log, "] Playback finished\n"));
    EXPECT_TRUE(has(log, "] movie playback finished\n"));
}

TEST(FrontendMovies, ARecordingNeverReplacesAMovieOfTheSameSecond) {
    harness h;
    std::string rom = h.rom();
    std::string movies = h.data + "/movies/";
    std::vector<std::string> taken;
    std::string status;
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        // Names for this second and the next two are already taken (taken
        // here, not before the start, which may last seconds on a busy machine).
        taken = occupy_names(movies, "movie-tg_main-", ".femv");
        fe_movie_record_start();
        status = fe.movie.status;
        fe_movie_record_stop();
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    for (const std::string& t : taken) EXPECT_EQ(read_text(movies + t), "keep") << t;
    std::string name = status.substr(4);
    auto movie_name = [](const std::string& stamp, int k) {
        char twin[16] = "";
        if (k > 1) snprintf(twin, sizeof twin, "_%02d", k);
        return "movie-tg_main-" + stamp + twin + ".femv";
    };
    EXPECT_EQ(name, free_name_of_its_second(name, "movie-tg_main-", {taken.begin(), taken.end()}, movie_name));
    EXPECT_EQ(read_text(movies + name).substr(0, 8), "FEMOVIE1");
}

TEST(FrontendMovies, DamagedMoviesAreRefusedWithTheirSentence) {
    harness h;
    std::string rom = h.rom();
    std::string movies = h.data + "/movies/";
    std::string good;  // a valid movie of two words
    struct row {
        std::function<void()> prepare;  // leaves the movies folder with what is tried
        std::string logged;
    };
    auto only = [&](const std::string& content) {
        return [&, content] {
            std::string cmd = "rm -rf '" + movies + "'";
            ASSERT_EQ(system(cmd.c_str()), 0);
            path_mkdirs(movies.c_str());
            write_text(movies + "movie-tg_main-20000101-000000.femv", content);
        };
    };
    auto patched = [&](size_t at, const std::string& bytes) {
        return [&, at, bytes] {
            std::string m = good;
            m.replace(at, bytes.size(), bytes);
            only(m)();
        };
    };
    std::vector<row> rows;
    std::vector<std::string> refused_logs;
    std::vector<int> results, untouched;
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        drive(6, some_input);
        size_t n = 0;
        uint8_t* c = festate_build(&n);
        good = "FEMOVIE1" + std::string(4, '\0') + std::string(reinterpret_cast<char*>(c), n) + "abcdefgh";
        free(c);
        fe_put_le32(reinterpret_cast<uint8_t*>(&good[8]), uint32_t(n));
        rows = {
            {only("FEMOVIE"), "] Movie file is not valid\n"},
            {patched(0, "FEMOVIE2"), "] Movie file is not valid\n"},
            {patched(8, std::string("\xFF\xFF\x00\x00", 4)), "] Movie file is truncated\n"},
            {patched(8, "\xF8\xFF\xFF\xFF"), "] Movie file is truncated\n"},
            {patched(12 + 40, "?"), "] Cannot play movie: file is damaged (checksum mismatch)\n"},
            {[&] {
                 std::string cmd = "rm -rf '" + movies + "'";
                 ASSERT_EQ(system(cmd.c_str()), 0);
                 path_mkdirs((movies + "movie-tg_main-20990101-000000.femv").c_str());  // a folder
                 write_text(movies + "movie-tg_16-20990101-000000.femv", good);  // another version
             },
             "] No recorded movies yet\n"},
        };
        for (row& r : rows) {
            r.prepare();
            game_state before = now_state();
            results.push_back(femovie_play_latest());
            untouched.push_back(now_state() == before && fe.running && !fe.movie.play);
            if (fe.menu.menu_open) fe_menu_close();
        }
        only(good)();
        results.push_back(femovie_play_latest());  // the unchanged file plays
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(results, std::vector<int>({0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(untouched, std::vector<int>(rows.size(), 1));
    std::string log = h.log();
    for (const row& r : rows) EXPECT_TRUE(has(log, r.logged)) << r.logged;
}

// A movie that cannot be played is named in its message, as every other
// file that the front-end cannot use.
TEST(FrontendMovies, TheMessageOfAMovieThatCannotBePlayedNamesTheFile) {
    harness h;
    std::string rom = h.rom();
    std::string file = h.data + "/movies/movie-tg_main-20000101-000000.femv";
    std::string title, text;
    h.script = [&](int turn) {
        if (turn != 1) return;
        std::string head = "FEMOVIE1" + std::string(4, '\0');
        fe_put_le32(reinterpret_cast<uint8_t*>(&head[8]), 16);
        write_text(file, head + "not a state file");
        EXPECT_EQ(femovie_play_latest(), 0);
        title = fe.dialog.message_title;
        text = fe.dialog.message_text;
        push_quit();
    };
    ASSERT_EQ(h.run({rom}), 0);
    EXPECT_EQ(title, "Cannot play movie");
    EXPECT_TRUE(has(text, as_shown(file))) << text;
}

// The slot pages driven with keys: save from Paused into an empty slot,
// overwrite it, load it and delete it.
TEST(FrontendSlotPages, SaveOverwriteLoadAndDeleteThroughThePages) {
    harness h;
    std::string rom = h.rom();
    std::vector<std::string> confirms;
    std::vector<std::string> seen;  // what each check found
    game_state saved{};
    int step = 0;
    auto open_paused_row = [&](int row) {
        fe_menu_open(PAGE_PAUSED);
        fe.menu.selected[PAGE_PAUSED] = row;
    };
    auto note = [&] {
        seen.push_back(std::to_string(fe.menu.menu_open ? fe_top_page() : -1) + " slot " + std::to_string(fe.set.slot));
    };
    // One action per turn; a key pushed now is handled in the next turn.
    std::vector<std::function<void()>> actions = {
        [&] { fe.paused = 1; },
        [&] { drive(5, some_input); },
        [&] { open_paused_row(2); },                                        // Save State
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { fe.menu.selected[PAGE_SAVE_STATE] = 2; },                     // Slot 3, empty
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { note(); saved = now_state(); drive(4, some_input); },         // saved; the game runs on
        [&] { open_paused_row(2); },
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { fe.menu.selected[PAGE_SAVE_STATE] = 2; },
        [&] { push_key(SDL_SCANCODE_RETURN); },                              // asks first
        [&] { confirms.push_back(fe.dialog.confirm_text); push_key(SDL_SCANCODE_LEFT); push_key(SDL_SCANCODE_RETURN); },
        [&] { note(); saved = now_state(); drive(6); },                      // overwritten from Paused: resumed
        [&] { open_paused_row(3); },                                         // Load State
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { fe.menu.selected[PAGE_LOAD_STATE] = 3; },                      // Slot 3 (the autosave is row 0)
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { confirms.push_back(fe.dialog.confirm_text); push_key(SDL_SCANCODE_LEFT); push_key(SDL_SCANCODE_RETURN); },
        [&] { note(); seen.push_back(now_state() == saved ? "restored" : "not restored"); },
        [&] { open_paused_row(2); },
        [&] { push_key(SDL_SCANCODE_RETURN); },
        [&] { fe.menu.selected[PAGE_SAVE_STATE] = 2; },
        [&] { push_key(SDL_SCANCODE_DELETE); },
        [&] { confirms.push_back(fe.dialog.confirm_text); push_key(SDL_SCANCODE_LEFT); push_key(SDL_SCANCODE_RETURN); },
        [&] {
            note();
            fe.menu.selected[PAGE_SAVE_STATE] = 4;  // Slot 5 is empty: Delete does nothing
            push_key(SDL_SCANCODE_DELETE);
        },
        [&] {
            char v[64];
            ui_slot_value(3, v, sizeof v);  // the page has scanned the slots again
            seen.push_back(v);
            note();
            push_quit();
        },
    };
    h.script = [&](int turn) {
        if (turn >= 1 && step < int(actions.size())) actions[size_t(step++)]();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    std::vector<std::string> want_confirms = {"Overwrite slot 3 (saved ", "Load Slot 3? Unsaved progress will be lost.",
                                              "Delete slot 3?"};
    ASSERT_EQ(confirms.size(), 3u);
    EXPECT_EQ(confirms[0].substr(0, want_confirms[0].size()), want_confirms[0]);
    EXPECT_EQ(confirms[0].size(), want_confirms[0].size() + 16 + 2);  // the save time and ")?"
    EXPECT_EQ(confirms[1], want_confirms[1]);
    EXPECT_EQ(confirms[2], want_confirms[2]);
    std::vector<std::string> want_seen = {"-1 slot 3",  "-1 slot 3", "-1 slot 3", "restored",
                                          "11 slot 3", "Empty",     "11 slot 3"};
    EXPECT_EQ(seen, want_seen);
    std::string log = h.log();
    EXPECT_TRUE(has(log, "] Saved to slot 3\n"));
    EXPECT_TRUE(has(log, "] Loaded slot 3\n"));
    EXPECT_TRUE(path_is_file((h.data + kFolder + "slot03.fest.bak").c_str()));
    EXPECT_FALSE(path_is_file((h.data + kFolder + "slot03.fest").c_str()));
}
