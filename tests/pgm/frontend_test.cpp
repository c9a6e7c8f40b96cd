// The three games in the real front-end: the program run headless on a
// synthetic set draws the test program's picture, compiled and on the
// interpreter alike; a set picked in the ROM browser loads and runs, and a
// broken one is refused with its sentence in the message and the log while
// the program keeps running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/pgm_app.h"
#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "frontend/fe_state.h"
#include "pgm/pgm_adapter.h"
#include "pgm/pgm_board.h"
#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_romset.h"
#include "tests/frontend/menu_script.h"
#include "tests/pgm/program_picture.h"
#include "tests/support/png_decode.h"
#include "tests/support/program_sets.h"
#include "tests/support/settings_texts.h"
#include "tests/support/state_fixture.h"
#include "tools/make_test_romset/test_zip.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string picture_mismatch(const decoded_png& png) {
    if (!png.ok) return "no picture: " + png.error;
    if (png.width != 448 || png.height != 224)
        return "a picture of " + std::to_string(png.width) + "x" + std::to_string(png.height);
    return program_picture::mismatch([&](int x, int y) { return png.pixel(x, y); });
}

struct program_run {
    int status = -1;
    std::string output;
    decoded_png picture;
};

// Runs tavrel-recomp twice at once, compiled and with --interpreter, each
// in its own working and data folder with SDL's dummy drivers.
void run_both(const std::string& version, const std::string& rom, program_run out[2]) {
    temp_dir work;
    std::string line = "cd '" + work.path + "' && ";
    for (int i = 0; i < 2; i++) {
        const std::string home = work / ("home" + std::to_string(i));
        line += "(mkdir '" + home + "' && env HOME='" + home + "' XDG_DATA_HOME='" + home +
                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TAVREL_INTERPRETER= " + APP_EXE + " --version " +
                version + " --rom '" + rom + "' --no-menu --frames 600 --screenshot '" +
                (work / ("shot" + std::to_string(i) + ".png")) + "'" + (i ? " --interpreter" : "") + " >'" +
                (work / ("out" + std::to_string(i))) + "' 2>&1; echo $? >'" + (work / ("rc" + std::to_string(i))) +
                "') & ";
    }
    line += "wait";
    ASSERT_EQ(system(line.c_str()), 0);
    for (int i = 0; i < 2; i++) {
        out[i].status = atoi(read_text(work / ("rc" + std::to_string(i))).c_str());
        out[i].output = read_text(work / ("out" + std::to_string(i)));
        out[i].picture = decode_png(read_text(work / ("shot" + std::to_string(i) + ".png")));
    }
}

struct game_case {
    int game;
    const char* version;
};
void PrintTo(const game_case& c, std::ostream* os) { *os << c.version; }

class ProgramRuns : public ::testing::TestWithParam<game_case> {};

// 600 frames, compiled and interpreted: exit 0 and the program's picture,
// the same in both; game 1 from the patch-only archive beside tav.zip.
TEST_P(ProgramRuns, DrawTheTestProgramsPictureCompiledAndInterpreted) {
    const game_case c = GetParam();
    ASSERT_EQ(program_sets::missing(), "");
    program_run runs[2];
    run_both(c.version, program_sets::path(c.game, true), runs);
    const char* const mode[2] = {"compiled", "--interpreter"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(mode[i]);
        EXPECT_EQ(runs[i].status, 0) << runs[i].output;
        EXPECT_EQ(picture_mismatch(runs[i].picture), "");
        EXPECT_TRUE(has(runs[i].output, "] exit: 600 frames, ")) << runs[i].output;
    }
    EXPECT_TRUE(has(runs[0].output, "] 68000 program recompiled: ")) << runs[0].output;
    EXPECT_TRUE(has(runs[1].output, "] 68000 on the interpreter (--interpreter)\n")) << runs[1].output;
    EXPECT_EQ(runs[0].picture.rgb, runs[1].picture.rgb) << "the two pictures differ";
}

INSTANTIATE_TEST_SUITE_P(Games, ProgramRuns,
                         ::testing::Values(game_case{0, "tavrel"}, game_case{1, "tavrel_arrange"},
                                           game_case{2, "corvane"}),
                         [](const ::testing::TestParamInfo<game_case>& i) { return std::string(i.param.version); });

// Tavrel's set without its first sprite colour file.
void write_incomplete_set(const std::string& path) {
    test_romset_options options;
    std::vector<test_zip_entry> entries;
    int rows = 0;
    const rom_file_spec* table = rom_file_table(0, &rows);
    for (int row = 0; row < rows; row++) {
        if (row == ROM_ROW_SPRCOL_A) continue;
        test_zip_entry e;
        e.name = table[row].file;
        e.data = test_romset_file(0, row, options);
        entries.push_back(std::move(e));
    }
    ASSERT_TRUE(write_test_zip(path, entries));
}

// Started with a broken set: its sentence is the status and in the log, and
// the menu runs. Then through the ROM browser: the broken set is refused with
// the sentence in the message and the log; Tavrel's synthetic set loads,
// starts and draws the test program's picture.
TEST(PgmFrontend, ASetPickedInTheBrowserLoadsAndRunsABrokenOneIsRefused) {
    harness h(false, pgm_app());
    ASSERT_EQ(program_sets::missing(), "");
    const std::string good = h.home / "tav.zip", broken = h.home / "broken.zip";
    ASSERT_EQ(symlink(program_sets::path(0, true).c_str(), good.c_str()), 0);
    write_incomplete_set(broken);
    std::string sentence;
    ASSERT_FALSE(verify_rom_set(0, broken.c_str(), sentence));
    ASSERT_TRUE(has(sentence, "Missing:")) << sentence;

    force_interpreter = true;
    menu_script m;
    std::string status_at_start, refusal_title, refusal, toast, picture;
    bool running = false;
    uint64_t frames = 0;
    m.then([&] { status_at_start = fe.status; });
    m.press("ROM Configuration");
    m.press("Tavrel");
    m.press("broken.zip");
    m.then([&] {
        refusal_title = fe.dialog.message_title;
        refusal = fe.dialog.message_text;
        push_key(SDL_SCANCODE_RETURN);  // dismissed
    });
    m.wait(1);
    m.press("tav.zip");
    m.then([&] { toast = fe.dialog.toast; });
    m.key(SDL_SCANCODE_ESCAPE);  // the Main Menu
    m.press("Start Game");
    m.wait(40);
    m.then([&] {
        running = fe.running;
        frames = fe.frames;
        picture = program_picture::mismatch([](int x, int y) { return fe.frame32[size_t(y) * 448 + size_t(x)]; });
    });
    ASSERT_EQ(m.run(h, {"--version", "tavrel", "--rom", broken, "--window", "1280x800"}), 0);
    force_interpreter = false;

    EXPECT_EQ(status_at_start, sentence);
    EXPECT_EQ(refusal_title, "ROM not usable");
    EXPECT_EQ(refusal, "broken.zip\n\n" + sentence + "\n\nExpected: tav.zip (reference set, unmodified).");
    const std::string log = h.log();
    EXPECT_TRUE(has(log, "] ROM " + as_shown(broken) + " rejected: " + sentence + "\n")) << log;
    EXPECT_TRUE(has(log, "] ROM not usable: broken.zip\n\n" + sentence)) << log;
    EXPECT_EQ(toast, "ROM ready: tav.zip");
    EXPECT_TRUE(running);
    EXPECT_GT(frames, 5u);
    EXPECT_EQ(picture, "");
    int rows = 0;
    char fingerprint[16];
    snprintf(fingerprint, sizeof fingerprint, "%08X", unsigned(rom_file_table(0, &rows)[ROM_ROW_PROGRAM].crc));
    EXPECT_TRUE(has(log, "] ROM loaded: " + as_shown(good) + " (fingerprint " + fingerprint + ")\n")) << log;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    const std::string t = read_text(path);
    return std::vector<uint8_t>(t.begin(), t.end());
}

// Tavrel's NVRAM file in the harness's data folder.
std::string tavrel_nvram_file(const harness& h) {
    int rows = 0;
    char name[64];
    snprintf(name, sizeof name, "tavrel-%08X.nv", unsigned(rom_file_table(0, &rows)[ROM_ROW_PROGRAM].crc));
    return h.data + "/nvram/" + name;
}

// The NVRAM file: written when the game has run, rewritten when due and
// only when main RAM changed since, restored at the next start; and a save
// slot holding the machine state that loads again.
TEST(PgmFrontend, NvramFilesAndSaveSlotsOfARunningGame) {
    harness h(false, pgm_app());
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    force_interpreter = true;
    int rows = 0;
    char name[64];
    snprintf(name, sizeof name, "tavrel-%08X.nv", unsigned(rom_file_table(0, &rows)[ROM_ROW_PROGRAM].crc));
    const std::string nv = h.data + "/nvram/" + name;
    const std::vector<uint8_t> marker(0x20000, 0xA5);

    std::vector<uint8_t> first, due_changed, after_unchanged, after_change, ram_at_quit;
    int slot_loaded = -1;
    std::string slot_head;
    uint64_t frames_at_save = 0, frames_after_load = 0;
    enum { WAIT_FIRST, MAKE_DUE, WAIT_REWRITE, FREEZE, WAIT_UNCHANGED, THAW, WAIT_CHANGED, SLOTS, DONE };
    int phase = WAIT_FIRST;
    uint64_t since = 0;
    auto wait_frames = [&](uint64_t n) { return fe.frames >= since + n; };
    h.script = [&](int) {
        pgm_adapter_state& a = pgm_adapter();
        switch (phase) {
            case WAIT_FIRST:  // the front-end writes a missing file at its first save, at frame 120
                if (fe.frames < 125) return;
                first = read_bytes(nv);
                phase = MAKE_DUE;
                break;
            case MAKE_DUE:  // as after a minute of play
                a.frames_since_nvram = PGM_NVRAM_INTERVAL;
                since = fe.frames;
                phase = WAIT_REWRITE;
                break;
            case WAIT_REWRITE:
                if (!wait_frames(130)) return;
                due_changed = read_bytes(nv);
                phase = FREEZE;
                break;
            case FREEZE:  // the 68000 held: main RAM stays as it is
                a.machine->maincpu_slot.set_line_state(LINE_HALT, LINE_ASSERT);
                since = fe.frames;
                phase = WAIT_UNCHANGED;
                break;
            case WAIT_UNCHANGED:
                if (!wait_frames(2)) return;
                write_text(nv, std::string(marker.begin(), marker.end()));
                a.nvram_image.clear();
                a.machine->get_nvram(a.nvram_image);  // as if just written
                a.frames_since_nvram = PGM_NVRAM_INTERVAL;
                since = fe.frames;
                phase = THAW;
                break;
            case THAW:
                if (!wait_frames(130)) return;
                after_unchanged = read_bytes(nv);
                a.machine->maincpu_slot.set_line_state(LINE_HALT, LINE_CLEAR);
                a.frames_since_nvram = PGM_NVRAM_INTERVAL;
                since = fe.frames;
                phase = WAIT_CHANGED;
                break;
            case WAIT_CHANGED:
                if (!wait_frames(130)) return;
                after_change = read_bytes(nv);
                fe_save_slot(1);
                frames_at_save = a.machine->frame_count;
                phase = SLOTS;
                since = fe.frames;
                break;
            case SLOTS: {
                if (!wait_frames(10)) return;
                char path[FE_PATH_MAX];
                fe_slot_path(1, path);
                slot_head = read_text(path).substr(0, 8);
                slot_loaded = fe_load_slot(1);
                frames_after_load = a.machine->frame_count;
                a.machine->get_nvram(ram_at_quit);
                phase = DONE;
                push_quit();
                break;
            }
        }
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
    EXPECT_EQ(first.size(), 0x20000u) << "not written when the game first ran";
    EXPECT_EQ(due_changed.size(), 0x20000u);
    EXPECT_NE(due_changed, first) << "not rewritten when due";
    EXPECT_EQ(after_unchanged, marker) << "rewritten although main RAM had not changed";
    EXPECT_EQ(after_change.size(), 0x20000u);
    EXPECT_NE(after_change, marker) << "not rewritten after main RAM changed";
    EXPECT_EQ(slot_head, "FESTATE1");
    EXPECT_EQ(slot_loaded, 1);
    EXPECT_EQ(frames_after_load, frames_at_save);

    // The next start powers the board on with the file.
    const std::vector<uint8_t> kept = read_bytes(nv);
    ASSERT_EQ(kept.size(), 0x20000u);
    std::vector<uint8_t> ram_at_start;
    h.script = [&](int turn) {
        if (turn == 0) pgm_adapter().machine->get_nvram(ram_at_start);
        if (turn == 1) push_quit();
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom}), 0);
    force_interpreter = false;
    EXPECT_EQ(ram_at_start, kept);
    EXPECT_TRUE(has(h.log(), "] NVRAM restored from " + as_shown(nv) + "\n")) << h.log();
}

// A hand-edited settings.ini of 70 KB, more than the settings take, with the
// volume and bindings changed, and an NVRAM file of a size the game refuses:
// a run of Tavrel that writes both keeps each old file whole under its kept
// name, and says so in the log and in a toast while the window shows.
TEST(PgmFrontend, FilesTheProgramDidNotTakeAreKeptWholeBeforeItWritesItsOwn) {
    harness h(false, pgm_app());
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true), nv = tavrel_nvram_file(h);
    const std::string settings = h.data + "/settings.ini";
    const std::string players_settings = hand_edited_settings(
        "[audio]\nvolume = 35\n\n[input]\ntav_p1_b1 = 4,22,-1\ntav_p1_start = 30,-1,6\n\n"
        "[hotkeys]\nscreenshot = 69,-1,-1\n",
        71970);
    std::string players_nvram(0x1FFFF, 0);
    for (size_t i = 0; i < players_nvram.size(); i++) players_nvram[i] = char(i * 7 + 3);
    path_mkdirs((h.data + "/nvram").c_str());
    write_text(settings, players_settings);
    write_text(nv, players_nvram);
    ASSERT_EQ(read_text(settings).size(), 71970u);

    force_interpreter = true;
    std::vector<std::string> seen;
    int volume_played = -1, ended_at = -1;
    h.script = [&](int turn) {
        seen.push_back(take_toast());
        if (turn == 0) volume_played = fe.set.volume;
        if (ended_at < 0 && fe.frames >= 130) {
            fe_end_game(0);  // the NVRAM file is written as the game ends
            ended_at = turn;
        } else if (ended_at >= 0 && turn == ended_at + 2) {
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
    force_interpreter = false;
    EXPECT_EQ(volume_played, 80) << "the settings were read after all";
    EXPECT_EQ(read_text(settings + ".bak"), players_settings);
    EXPECT_EQ(read_text(nv + ".bak"), players_nvram);
    EXPECT_EQ(read_bytes(nv).size(), 0x20000u);
    EXPECT_TRUE(has(h.settings(), "\nvolume = 80\n"));

    const std::string log = h.log(), too_large = "file is too large for a settings file (71970 bytes, at most 65536)";
    const std::string shown_settings = as_shown(settings), shown_nv = as_shown(nv);
    EXPECT_TRUE(has(log, "] settings " + shown_settings + " not read: " + too_large + "; using the defaults\n")) << log;
    EXPECT_TRUE(has(log, "] " + shown_settings + " moved to " + shown_settings + ".bak: " + too_large + "\n")) << log;
    EXPECT_TRUE(has(log, "] NVRAM file " + shown_nv + " ignored (unexpected size 131071)\n")) << log;
    EXPECT_TRUE(has(log, "] " + shown_nv + " moved to " + shown_nv + ".bak: the game did not take its 131071 bytes\n"))
        << log;
    const std::string kept_settings = "Settings file not read; kept as " + shown_settings + ".bak",
                      kept_nvram = "NVRAM file not used; kept as " + shown_nv + ".bak";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kept_settings), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kept_nvram), 1);
}

// A settings.ini an editor saved as UTF-16, or one whose lines a tool ended
// with a carriage return alone (with a line added after them by a line feed
// or not), is kept whole beside the one the program writes: moved aside as
// the first run's window comes up and told at its first drawn turn (no game
// runs, nothing else saves), and left as it is by a second run that plays
// and saves the settings anew.
TEST(PgmFrontend, AnEditorsSettingsFileNotTakenIsKeptWholeOverTwoRunsThatWriteTheSettings) {
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    const struct {
        const char* what;
        std::string text;
        const char* why;
    } rows[] = {
        {"UTF-16", players_utf16_settings(), "it is saved as UTF-16 text, not UTF-8"},
        {"carriage returns alone", players_cr_settings(), "its lines end in a carriage return alone, not a line feed"},
        {"carriage returns, a line added at the end", players_cr_settings() + "\n",
         "its line 1 holds lines that end in a carriage return alone, not a line feed"},
    };
    ASSERT_EQ(rows[0].text.size(), 3142u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        harness h(false, pgm_app());
        const std::string settings = h.data + "/settings.ini", kept = settings + ".bak";
        path_mkdirs(h.data.c_str());
        write_text(settings, r.text);

        std::vector<std::string> seen;
        int volume_used = -1;
        h.script = watch_the_start(seen, volume_used);
        ASSERT_EQ(h.run({"--version", "tavrel"}), 0);
        const std::string first_log = h.log();
        EXPECT_EQ(volume_used, 80);
        EXPECT_EQ(seen, std::vector<std::string>({"-", "Settings file not read; kept as " + as_shown(kept), "-"}));
        EXPECT_TRUE(
            has(first_log, "] settings " + as_shown(settings) + " not read: " + r.why + "; using the defaults\n"))
            << first_log;
        EXPECT_TRUE(has(first_log, "] " + as_shown(settings) + " moved to " + as_shown(kept) + ": " + r.why + "\n"))
            << first_log;

        force_interpreter = true;
        h.script = [&](int turn) {
            if (turn == 0) {
                volume_used = fe.set.volume;
                fe.set.volume = 37;
                fe_settings_save();
            } else if (turn == 2) {
                push_quit();
            }
        };
        ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
        force_interpreter = false;
        EXPECT_EQ(volume_used, 80);
        EXPECT_TRUE(read_text(kept) == r.text) << kept << " is not the player's file";
        EXPECT_FALSE(path_exists((settings + ".1.bak").c_str()));
        EXPECT_TRUE(has(h.settings(), "\n[audio]\nvolume = 37\n"));
        EXPECT_FALSE(has(h.log(), " moved to ")) << h.log();
    }
}

// Quitting keeps what the game changed in main RAM since the NVRAM file was
// last written, though the next write during play is a minute away: after a
// quit request (the game ends, then the program), and when the --frames
// limit ends the program.
TEST(PgmFrontend, QuittingWritesTheNvramChangedSinceTheLastWrite) {
    harness h(false, pgm_app());
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true), nv = tavrel_nvram_file(h);
    force_interpreter = true;

    std::vector<uint8_t> written_at_120, ram_at_quit;
    h.script = [&](int) {
        if (fe.frames < 200 || fe.paused) return;
        written_at_120 = read_bytes(nv);
        fe.paused = 1;  // no frame runs between this look at main RAM and the quit
        pgm_adapter().machine->get_nvram(ram_at_quit);
        push_quit();
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
    ASSERT_EQ(written_at_120.size(), 0x20000u);
    ASSERT_NE(ram_at_quit, written_at_120) << "the program changed nothing in main RAM";
    EXPECT_EQ(read_bytes(nv), ram_at_quit) << "a quit request lost the changes";

    std::vector<uint8_t> before_limit;
    h.script = [&](int) {
        if (fe.frames >= 150 && before_limit.empty()) before_limit = read_bytes(nv);
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu", "--frames", "300"}), 0);
    force_interpreter = false;
    ASSERT_EQ(before_limit.size(), 0x20000u);
    const std::vector<uint8_t> at_exit = read_bytes(nv);
    EXPECT_EQ(at_exit.size(), 0x20000u);
    EXPECT_NE(at_exit, before_limit) << "the end of a --frames run lost the changes";
}

// A slot Tavrel saved after 20 frames: its file, the frame count then, and
// where the clock's block stands in it.
struct tavrel_slot {
    std::string file, clock_block;
    size_t clock_at = std::string::npos;
    uint64_t frames = 0;

    // The file with a field of the clock's set to `value` (its BCD copies
    // following, as the clock keeps them), resealed.
    std::string with_clock(int32_t serial_rtc::*field, int32_t value) const {
        serial_rtc c;
        state_reader rd(clock_block.data(), clock_block.size());
        c.load(rd);
        c.*field = value;
        c.update_bcd();
        state_writer w;
        c.save(w);
        std::string changed = file;
        changed.replace(clock_at, w.data.size(), reinterpret_cast<const char*>(w.data.data()), w.data.size());
        fix_crc(changed);
        return changed;
    }
};

// Saves slot n (0: the autosave) of Tavrel on the interpreter after 20
// frames, and quits without an autosave.
void save_tavrel_slot(harness& h, const std::string& rom, int n, tavrel_slot& out) {
    h.script = [&](int) {
        if (fe.frames < 20 || fe.paused) return;
        fe.paused = 1;
        fe_save_slot(n);
        char path[FE_PATH_MAX];
        fe_slot_path(n, path);
        out.file = read_text(path);
        state_writer w;
        pgm_adapter().machine->rtc.save(w);
        out.clock_block.assign(w.data.begin(), w.data.end());
        out.frames = pgm_adapter().machine->frame_count;
        fe.set.autosave_exit = 0;
        push_quit();
    };
    ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
    out.clock_at = out.file.find(out.clock_block);
    ASSERT_NE(out.clock_at, std::string::npos) << "the clock's block is not in the slot";
    ASSERT_EQ(out.file.find(out.clock_block, out.clock_at + 1), std::string::npos);
}

// A save state the program wrote, with the clock's second or day beyond
// what the clock can hold and the container resealed: --state refuses it
// with the load's sentence and the game does not start; as written, it loads.
TEST(PgmFrontend, AStateWithTheClockPastWhatItHoldsIsRefusedByTheStateOption) {
    harness h(false, pgm_app());
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    force_interpreter = true;
    tavrel_slot slot;
    save_tavrel_slot(h, rom, 1, slot);

    struct row {
        const char* what;
        int32_t serial_rtc::*field;
        int32_t value;
    };
    const row rows[] = {
        {"as written", nullptr, 0},
        {"second 2,147,483,647", &serial_rtc::second, 2147483647},
        {"second 2,000,000,000", &serial_rtc::second, 2000000000},
        {"day 2,147,483,647", &serial_rtc::day, 2147483647},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = h.home / (std::to_string(&r - rows) + ".fest");
        write_text(path, r.field ? slot.with_clock(r.field, r.value) : slot.file);
        bool running = false;
        uint64_t frames = 0;
        h.script = [&](int turn) {
            if (turn != 0) return;
            running = fe.running;
            frames = pgm_adapter().machine->frame_count;
            push_quit();
        };
        ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--state", path}), 0);
        const bool refused = has(h.log(), "] --state " + as_shown(path) +
                                              " rejected: The state file is damaged or does not match this version.\n");
        EXPECT_EQ(refused, r.field != nullptr) << h.log();
        EXPECT_EQ(running, r.field == nullptr);
        EXPECT_EQ(frames, r.field ? 0u : slot.frames) << "a refused state changed the machine";
    }
    force_interpreter = false;
}

// An autosave the program wrote, its machine state cut to half, cut to its
// header, or with the clock's second past what the clock holds, and the
// container resealed: the Load State page shows it unusable with the load's
// reason, and over two runs that each write the autosave as the game ends
// it stays whole in the data folder, kept aside where no save writes.
TEST(PgmFrontend, AnAutosaveTheLoadWouldRefuseStaysWholeOverTwoRunsThatWriteIt) {
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    force_interpreter = true;
    tavrel_slot written;
    {
        harness h(false, pgm_app());
        save_tavrel_slot(h, rom, 0, written);
    }
    const size_t payload = written.file.size() - payload_length_at(written.file) - 8;

    const std::string damaged = "The state file is damaged or does not match this version.";
    struct row {
        const char* what;
        std::function<void(std::string&)> change;
    };
    const row rows[] = {
        {"the machine state cut to half", [&](std::string& c) { cut_payload(c, payload / 2); }},
        {"only the machine state's header", [&](std::string& c) { cut_payload(c, 20); }},
        {"the clock's second at 2,000,000,000",
         [&](std::string& c) { c = written.with_clock(&serial_rtc::second, 2000000000); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness h(false, pgm_app());
        std::string changed = written.file;
        r.change(changed);
        ASSERT_NE(changed, written.file);
        std::string autosave;
        std::vector<std::string> slot_shown, logs;
        for (int run = 0; run < 2; ++run) {
            h.script = [&](int turn) {
                if (turn == 0 && run == 0) {
                    char path[FE_PATH_MAX];
                    fe_slot_path(0, path);
                    autosave = path;
                    write_text(autosave, changed);
                    fe.slots_rescan = 1;
                }
                if (turn == 1 && run == 0) {
                    fe_scan_slots();
                    const fe_slot& s = fe.slots[0];
                    slot_shown = {std::to_string(s.exists), std::to_string(s.valid), s.error};
                }
                if (fe.frames < 5) return;
                fe_end_game(1);  // the autosave is written as the game ends
                push_quit();
                h.script = nullptr;
            };
            ASSERT_EQ(h.run({"--version", "tavrel", "--rom", rom, "--no-menu"}), 0);
            logs.push_back(h.log());
        }
        EXPECT_EQ(slot_shown, std::vector<std::string>({"1", "0", damaged})) << "not shown as it is";
        const std::string kept = autosave + ".1.bak";
        EXPECT_TRUE(read_text(kept) == changed) << kept << " is not the autosave that stood there";
        EXPECT_TRUE(has(logs[0], "] " + as_shown(autosave) + " moved to " + as_shown(kept) + ": " + damaged + "\n"))
            << logs[0];
        EXPECT_EQ(read_text(autosave).compare(0, 8, "FESTATE1"), 0);
        EXPECT_EQ(read_text(autosave + ".bak").compare(0, 8, "FESTATE1"), 0) << "the first run's autosave is not kept";
    }
    force_interpreter = false;
}

// Tavrel's window (448 x 224 turned, 4:3) on SDL's dummy desktop of
// 1024 x 768: 3x would be 672 x 896. Each way the program sizes the window
// (Window Size, leaving fullscreen, Restore Defaults, Reset All Settings)
// keeps it inside the display's bounds, lowering the scale as start-up does
// and moving back a window that was dragged past the desktop's bottom right
// corner; Window Size says so where it cannot grow.
TEST(PgmFrontend, TheWindowStaysInsideTheDesktopWhateverSizesIt) {
    harness h(false, pgm_app());
    menu_script m;
    std::vector<std::string> outside;
    std::string size_row, toast;
    auto check = [&](const std::string& after) {
        m.then([&, after] {
            SDL_Rect area{}, win{};
            SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(fe.window), &area);
            SDL_GetWindowPosition(fe.window, &win.x, &win.y);
            SDL_GetWindowSize(fe.window, &win.w, &win.h);
            bool inside = win.x >= area.x && win.y >= area.y && win.x + win.w <= area.x + area.w &&
                          win.y + win.h <= area.y + area.h;
            if (!inside)
                outside.push_back(after + ": " + std::to_string(win.w) + "x" + std::to_string(win.h) + " at " +
                                  std::to_string(win.x) + "," + std::to_string(win.y));
        });
    };
    auto drag_past_the_corner = [&] {
        m.then([] {
            SDL_Rect area{};
            SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(fe.window), &area);
            SDL_SetWindowPosition(fe.window, area.x + area.w - 100, area.y + area.h - 100);
        });
    };
    check("start-up");
    m.press("Display Settings");
    drag_past_the_corner();
    m.press("Window Size", {SDL_SCANCODE_RIGHT});
    check("Window Size 3x");
    m.then([&] {
        const menu_row* r = m.row("Window Size");
        size_row = r ? r->value : "";
        toast = fe.dialog.toast;
    });
    drag_past_the_corner();
    m.press("Mode");
    m.press("Mode");
    check("leaving fullscreen");
    drag_past_the_corner();
    m.press("Restore Defaults");
    check("Restore Defaults");
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Extras");
    m.press("Reset All Settings");
    drag_past_the_corner();
    m.key(SDL_SCANCODE_LEFT);  // Yes
    m.key(SDL_SCANCODE_RETURN);
    check("Reset All Settings");
    ASSERT_EQ(m.run(h, {"--version", "tavrel"}), 0);
    EXPECT_EQ(outside, std::vector<std::string>{});
    EXPECT_EQ(size_row, "2x");  // 3x does not fit
    EXPECT_EQ(toast, "Window Size 3x does not fit the desktop");
    EXPECT_TRUE(has(h.log(), "] Window Size 3x does not fit the desktop\n")) << h.log();
    EXPECT_TRUE(has(h.settings(), "\nwindow_scale = 2\n")) << h.settings();
}

// Tavrel with every gadget on, paused, rewinding and recording, at the
// default window and at 1280 x 800, with the gadgets at their default
// anchors (Frame Time and Recompiled Code share the top left) and with top
// and bottom anchors exchanged (those two share the bottom left, stacked
// upwards, and the movie status stands above FPS at the bottom right): no
// gadget covers another, no overlay covers a gadget, and the input display
// has a cell for each of a player's nine inputs (the ninth, the coin, had
// none).
TEST(PgmFrontend, GadgetsStackedAtAnAnchorNeverCoverEachOther) {
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    const std::vector<std::string> gadget_names = {"FPS", "Frame Time", "Input Display", "Current Game",
                                                   "Recompiled Code"};
    auto is_gadget = [&](const drawn_box& b) {
        return b.kind == DRAWN_PANEL &&
               std::find(gadget_names.begin(), gadget_names.end(), std::string(b.text)) != gadget_names.end();
    };
    auto meet = [](const drawn_box& a, const drawn_box& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    const int upside_down[6] = {2, 3, 0, 1, 5, 4};  // Top left <-> Bottom left, and so on
    const struct {
        bool flipped;
        std::vector<std::string> window;
    } cases[] = {{false, {}}, {false, {"--window", "1280x800"}}, {true, {}}, {true, {"--window", "1280x800"}}};
    force_interpreter = true;
    for (const auto& c : cases) {
        const bool flipped = c.flipped;
        const std::vector<std::string>& window = c.window;
        harness h(false, pgm_app());
        std::vector<drawn_box> boxes;
        h.script = [&](int) {
            if (fe.frames < 20) return;
            for (int g = 0; g < 3 + fe.desc->gadget_count; ++g) {
                fe.set.gadgets[g].enabled = 1;
                if (flipped) fe.set.gadgets[g].anchor = upside_down[fe.set.gadgets[g].anchor];
            }
            fe.paused = 1;
            fe.rewind.rewinding = 1;
            snprintf(fe.movie.status, sizeof fe.movie.status, "REC tavrel-20250101-120000.femv");
            draw_record(1);
            fe_draw_output();
            draw_record(0);
            boxes.assign(drawn_boxes(), drawn_boxes() + drawn_box_count());
            push_quit();
            h.script = nullptr;
        };
        std::vector<std::string> args = {"--version", "tavrel", "--rom", rom, "--no-menu"};
        args.insert(args.end(), window.begin(), window.end());
        ASSERT_EQ(h.run(args), 0);
        const std::string where =
            (window.empty() ? "default window" : window[1]) + (flipped ? ", upside down" : ", default anchors");
        std::vector<std::string> shown, covered;
        for (const drawn_box& a : boxes) {
            if (is_gadget(a)) shown.push_back(a.text);
            for (const drawn_box& b : boxes) {
                bool text_on_panel = a.kind == DRAWN_TEXT && is_gadget(b);
                bool two_gadgets = is_gadget(a) && is_gadget(b) && &a < &b;
                bool inside = a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
                if ((two_gadgets || (text_on_panel && !inside)) && meet(a, b))
                    covered.push_back(std::string(a.text) + " / " + b.text);
            }
        }
        EXPECT_EQ(shown, gadget_names) << where;
        EXPECT_EQ(covered, std::vector<std::string>{}) << where;
        // The cells of the input display, by the inputs' labels.
        const drawn_box* display = nullptr;
        for (const drawn_box& b : boxes)
            if (is_gadget(b) && std::string(b.text) == "Input Display") display = &b;
        ASSERT_NE(display, nullptr);
        std::vector<std::string> cells, inputs;
        for (const drawn_box& b : boxes)
            if (b.kind == DRAWN_PANEL && !is_gadget(b) && b.x >= display->x && b.x + b.w <= display->x + display->w)
                cells.push_back(b.text);
        for (int p = 1; p <= fe.desc->players; ++p)
            for (int j = 0; j < fe.desc->input_count; ++j)
                if (fe.desc->inputs[j].player == p) inputs.push_back(fe.desc->inputs[j].label);
        EXPECT_EQ(cells, inputs) << where;
    }
    force_interpreter = false;
}

}  // namespace

// Both restore actions, taken while Corvane is current, reach Tavrel too:
// after a switch to Tavrel its bindings are the defaults, and after Reset All
// Settings its service mode as well (the controls' restore leaves switches
// alone). Tavrel's ROM path, NVRAM file and save slot stay as they were
// (looked at before the switch, which loads the game).
TEST(PgmFrontend, RestoringDefaultsWhileAnotherGameIsCurrentResetsEveryGame) {
    ASSERT_EQ(program_sets::missing(), "");
    struct row {
        const char* page;
        const char* action;
        const char* service_mode_after;
    };
    const row rows[] = {{"Extras", "Reset All Settings", "Off"},
                        {"Controller Settings", "Restore Default Controls", "On"}};
    force_interpreter = true;
    for (const row& r : rows) {
        SCOPED_TRACE(r.action);
        harness h(false, pgm_app());
        const std::string rom = h.roms / "tav.zip";  // remembered in settings.ini
        ASSERT_EQ(symlink(program_sets::path(0, true).c_str(), rom.c_str()), 0);
        const std::string nv = tavrel_nvram_file(h), slot = h.data + "/states/tavrel-kept/slot01.fest";
        ASSERT_TRUE(path_mkdirs((h.data + "/states/tavrel-kept").c_str()));
        ASSERT_TRUE(path_mkdirs((h.data + "/nvram").c_str()));
        write_text(nv, "nvram image");
        write_text(slot, "saved slot");
        write_text(h.data + "/settings.ini",
                   "[paths]\nrom_tavrel = " + rom +
                       "\n[input]\ntav_p1_up = 26,-1,11\ntav_p1_start = 10,-1,-1\ncrv_p1_up = 26,-1,11\n"
                       "[gameplay.tavrel]\ndsw1 = 0xFFFE\n");
        menu_script m;
        std::vector<std::string> controls, gameplay;
        std::string ini_after_reset, nv_after_reset, slot_after_reset;
        m.press(r.page);
        m.press(r.action);
        m.key(SDL_SCANCODE_LEFT);  // Yes
        m.key(SDL_SCANCODE_RETURN);
        m.then([&] {
            ini_after_reset = h.settings();
            nv_after_reset = read_text(nv);
            slot_after_reset = read_text(slot);
        });
        m.key(SDL_SCANCODE_ESCAPE);
        m.press("Select Game");
        m.press("Tavrel");
        m.press("Controller Settings");
        m.then([&] { controls = m.shown(); });
        m.key(SDL_SCANCODE_ESCAPE);
        m.press("Gameplay Settings");
        m.then([&] { gameplay = m.shown(); });
        ASSERT_EQ(m.run(h, {"--version", "corvane", "--window", "1280x800"}), 0);
        EXPECT_EQ(std::string(fe.desc->id), "tavrel");
        auto shown = [&](const std::string& label) {
            for (const std::string& s : controls)
                if (s.rfind(label + "=", 0) == 0) return s;
            return std::string("no row ") + label;
        };
        EXPECT_EQ(shown("P1 Up"), "P1 Up=Up / -   |   D-Up");
        EXPECT_EQ(shown("P1 Start"), "P1 Start=Return / 1   |   Start");
        EXPECT_EQ(gameplay.at(0), std::string("Service Mode (SW1:1)=") + r.service_mode_after);
        EXPECT_TRUE(has(ini_after_reset, "\ntav_p1_up = 82,-1,11\n")) << ini_after_reset;
        EXPECT_TRUE(has(ini_after_reset, "\ncrv_p1_up = 82,-1,11\n")) << ini_after_reset;
        EXPECT_TRUE(has(ini_after_reset, "\nrom_tavrel = " + rom + "\n")) << ini_after_reset;
        EXPECT_EQ(nv_after_reset, "nvram image");
        EXPECT_EQ(slot_after_reset, "saved slot");
    }
    force_interpreter = false;
}

namespace {

// What stands at a path: its kind, and a file's bytes or a link's target.
std::string kind_at(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISLNK(st.st_mode)) {
        char target[512] = "";
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return "a link to " + std::string(target, size_t(n > 0 ? n : 0));
    }
    if (S_ISREG(st.st_mode)) return "a file of " + std::to_string(st.st_size) + " bytes";
    return "something else";
}

// Runs tavrel-recomp on Tavrel's synthetic set with the environment a
// harness set (its data folder, SDL's dummy drivers), its standard error
// into `err`: once the NVRAM file
// has been written at the 120-frame check, SIGTERM ends the game (with the
// autosave) and the program. "" when it ended so, with status 0; otherwise
// where it stood still, after which it is killed.
std::string run_until_terminated(const std::string& nvram, const std::string& err) {
    temp_dir work;
    const std::string rom = program_sets::path(0, true);
    std::vector<std::string> args = {APP_EXE, "--version", "tavrel", "--rom", rom, "--no-menu", "--interpreter"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (to < 0 || dup2(to, 2) < 0 || chdir(work.path.c_str()) != 0) _exit(97);
        execv(argv[0], argv.data());
        _exit(98);
    }
    if (child < 0) return "cannot start the program";
    auto wait_for = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    int status = 0;
    bool ended = false;
    auto has_ended = [&] { return ended || (ended = waitpid(child, &status, WNOHANG) == child); };
    auto stuck = [&](const std::string& where) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "still running after 30 s " + where;
    };
    if (!wait_for([&] { return has_ended() || kind_at(nvram) == "a file of 131072 bytes"; }))
        return stuck("without an NVRAM file");
    if (!has_ended()) {
        kill(child, SIGTERM);
        if (!wait_for(has_ended)) return stuck("after SIGTERM");
    }
    if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? "" : "ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

// The real program with a named pipe at frontend.log and at the temporary
// names of the settings, the NVRAM file and the autosave (a file opened for
// writing there waits for a reader for ever: at the start, during play, at
// the exit, where SIGTERM no longer ends it), then with links there to files
// outside the data folder (which a write through them would overwrite, and
// make the player's file a link to): the program starts, plays, writes each
// file and ends on SIGTERM, logging to standard error only where the log is
// a named pipe; whatever stood at each name is left as it was, the outside
// files as well.
TEST(PgmFrontend, NothingStandingAtTheLogOrATemporaryNameHoldsTheProgramOrIsWrittenThrough) {
    ASSERT_EQ(program_sets::missing(), "");
    for (bool pipes : {true, false}) {
        SCOPED_TRACE(pipes ? "named pipes" : "links outside the data folder");
        harness h(false, pgm_app());
        const std::string nv = tavrel_nvram_file(h), settings = h.data + "/settings.ini";
        const std::string nv_name = path_basename(nv.c_str());  // "tavrel-<fingerprint>.nv"
        const std::string states = h.data + "/states/" + nv_name.substr(0, nv_name.size() - 3);
        const std::string autosave_file = states + "/autosave.fest";
        ASSERT_TRUE(path_mkdirs((h.data + "/nvram").c_str()));
        ASSERT_TRUE(path_mkdirs(states.c_str()));
        const std::string outside = h.home / "outside";
        ASSERT_TRUE(path_mkdirs(outside.c_str()));
        const std::vector<std::string> names = {settings + ".tmp", nv + ".tmp", autosave_file + ".tmp"};
        std::vector<std::string> outside_files;
        for (const std::string& name : names) {
            if (pipes) {
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0) << name;
            } else {
                outside_files.push_back(outside + "/" + path_basename(name.c_str()));
                write_text(outside_files.back(), "the player's own " + outside_files.back());
                ASSERT_EQ(symlink(outside_files.back().c_str(), name.c_str()), 0) << name;
            }
        }
        if (pipes) {
            ASSERT_EQ(mkfifo((h.data + "/frontend.log").c_str(), 0644), 0);
        }
        std::vector<std::string> before;
        for (const std::string& name : names) before.push_back(kind_at(name));

        const std::string err = h.home / "stderr";
        EXPECT_EQ(run_until_terminated(nv, err), "");

        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(kind_at(names[i]), before[i]) << names[i];
        for (const std::string& f : outside_files)
            EXPECT_TRUE(read_text(f) == "the player's own " + f) << f << " was written through a link";
        EXPECT_EQ(kind_at(settings).rfind("a file of ", 0), 0u) << kind_at(settings);
        EXPECT_EQ(kind_at(nv), "a file of 131072 bytes");
        EXPECT_EQ(read_text(autosave_file).substr(0, 8), "FESTATE1") << kind_at(autosave_file);
        const std::string told = read_text(err);
        EXPECT_TRUE(has(told, "] autosaved to " + as_shown(autosave_file) + "\n")) << told;
        const std::string no_log = "] log file " + as_shown(h.data) + "/frontend.log not opened: not a regular file; "
                                   "logging to standard error only\n";
        EXPECT_EQ(has(told, no_log), pipes) << told;
        if (pipes)
            EXPECT_EQ(kind_at(h.data + "/frontend.log"), "a named pipe");
        else
            EXPECT_TRUE(has(h.log(), "] autosaved to " + as_shown(autosave_file) + "\n")) << h.log();
    }
}
