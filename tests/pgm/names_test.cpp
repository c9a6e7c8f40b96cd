// Names from outside in the real program: a folder or an archive entry whose
// name holds a line feed keeps every sentence of the log, the standard error,
// the status and the dialog on one line, shown with "\n"; and a ROM path or a
// browser folder that settings.ini cannot hold as it stands is told and never
// remembered as another path, nor as settings of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/pgm_app.h"
#include "frontend/fe_draw.h"
#include "host/ini.h"
#include "pgm/pgm_adapter.h"
#include "pgm/pgm_games.h"
#include "pgm/pgm_romset.h"
#include "tests/frontend/menu_script.h"
#include "tests/support/cut_texts.h"
#include "tests/support/program_sets.h"
#include "tests/support/romset_fixture.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The lines of a text for which `bad` holds.
template <class Test>
std::vector<std::string> lines_where(const std::string& text, Test bad) {
    std::vector<std::string> found;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (bad(line)) found.push_back(line);
        at = end + 1;
    }
    return found;
}

// The lines of a text in which a backslash does not begin a whole escape
// (the names of these runs hold no backslash of their own).
std::vector<std::string> lines_with_half_an_escape(const std::string& text) {
    return lines_where(text, [](const std::string& line) {
        for (size_t i = line.find('\\'); i != std::string::npos; i = line.find('\\', i + 1))
            if (fe_text_unit(line.c_str() + i) < 2) return true;
        return false;
    });
}

// The line of a text that holds `what`, from there to its end.
std::string line_from(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

bool valid_utf8(const std::string& text) {
    for (const char* p = text.c_str(); *p;)
        if (utf8_next(&p) == 0xFFFD) return false;
    return true;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Tavrel's set whose program entry is named "prog", a line feed,
// "line2.u38", with one byte of its data changed, so its CRC check fails.
void write_set_with_a_line_feed_in_a_name(const std::string& path) {
    test_zip_entry program = row_entry(GAME_TAVREL, 0, "prog\nline2.u38");
    program.crc = table_row(GAME_TAVREL, 0).crc;
    program.data[0x1234] ^= 0x40;
    std::vector<test_zip_entry> set = claimed_set(GAME_TAVREL);
    set[0] = program;
    write_zip(path, set);
}

struct program_run {
    int status = -1;
    std::string err;  // what it wrote on the standard error
    std::string log;  // frontend.log
    std::string settings;
};

// Runs tavrel-recomp with `args` (as given: a line feed in one stays in it)
// on the interpreter, with SDL's dummy drivers and a data folder in `home`.
program_run run_program(const std::string& home, const std::vector<std::string>& args) {
    const std::string out = home + "/stderr.txt";
    pid_t child = fork();
    if (child == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0 || dup2(fd, 1) < 0 || chdir(home.c_str()) != 0) _exit(99);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TAVREL_INTERPRETER", "1", 1);
        std::vector<char*> argv{const_cast<char*>(APP_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(APP_EXE, argv.data());
        _exit(98);
    }
    program_run r;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    const std::string data = home + "/Halvorine/" + pgm_app()->name;
    r.err = read_text(out);
    r.log = read_text(data + "/frontend.log");
    r.settings = read_text(data + "/settings.ini");
    return r;
}

}  // namespace

// A ROM path through a folder whose name holds a line feed, to an archive
// that is missing, is no zip, or holds a program entry whose name holds one
// and whose data fails its CRC check: the refusal names the folder and the
// entry with "\n" in place of each line feed, and every line of the log and
// of the standard error is a line of its own, with its time stamp.
TEST(PgmFrontend, ANameWithALineFeedKeepsEverySentenceOfTheLogOnOneLine) {
    temp_dir t;
    const std::string dir = t / "roms\nline2", shown_dir = as_shown(t.path) + "/roms\\nline2";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    write_text(dir + "/notzip.zip", "this is not an archive");
    write_set_with_a_line_feed_in_a_name(dir + "/x.zip");
    const struct {
        const char* name;
        std::string sentence;
    } rows[] = {
        {"gone.zip", "\"" + shown_dir + "/gone.zip\" does not exist."},
        {"notzip.zip", "\"" + shown_dir + "/notzip.zip\" is not a zip archive."},
        {"x.zip", "\"" + shown_dir + "/x.zip\" is damaged: prog\\nline2.u38 fails its CRC check."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir home;
        const program_run run =
            run_program(home.path, {"--version", "tavrel", "--rom", dir + "/" + r.name, "--no-menu", "--frames", "5"});
        EXPECT_EQ(run.status, 1) << run.err;
        for (const std::string* text : {&run.log, &run.err}) {
            EXPECT_EQ(lines_without_stamp(*text), std::vector<std::string>()) << *text;
            EXPECT_TRUE(has(*text, "] ROM " + shown_dir + "/" + r.name + " rejected: " + r.sentence + "\n")) << *text;
            EXPECT_TRUE(has(*text, "] --no-menu: the game cannot start: " + r.sentence + "\n")) << *text;
        }
    }
}

// The ROM path given once through a folder whose name holds a line feed runs
// the game, and is told as not remembered (once, though the settings are
// saved more than once); settings.ini keeps the path it held before, or none,
// never the part before the line feed nor a line of the rest, so the next
// start runs the game from the path before, or finds no ROM set.
TEST(PgmFrontend, AROMPathSettingsCannotHoldIsToldAndNeverRememberedAsAnother) {
    ASSERT_EQ(program_sets::missing(), "");
    temp_dir t;
    const std::string dir = t / "roms\nline2", rom = dir + "/tav.zip", before = program_sets::path(0, true);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // A copy: a link would be followed to where it leads.
    write_text(rom, read_text(before));
    const std::string shown_rom = as_shown(t.path) + "/roms\\nline2/tav.zip";
    for (const std::string& kept : {before, std::string()}) {
        SCOPED_TRACE(kept.empty() ? "no path before" : "a path before");
        temp_dir home;
        const std::string data = home.path + "/Halvorine/" + pgm_app()->name;
        ASSERT_TRUE(path_mkdirs(data.c_str()));
        if (!kept.empty()) write_text(data + "/settings.ini", "[paths]\nrom_tavrel = " + kept + "\n");

        const program_run first =
            run_program(home.path, {"--version", "tavrel", "--rom", rom, "--no-menu", "--frames", "30"});
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_TRUE(has(first.log, "] ROM loaded: " + shown_rom + " (fingerprint ")) << first.log;
        EXPECT_EQ(count_of(first.log, "] ROM path of Tavrel not remembered: \"" + shown_rom + "\" holds a line feed\n"),
                  1)
            << first.log;
        EXPECT_EQ(lines_without_stamp(first.log), std::vector<std::string>()) << first.log;
        ini_store written{};
        ASSERT_TRUE(ini_load(&written, (data + "/settings.ini").c_str())) << first.settings;
        const char* remembered = ini_get(&written, "paths", "rom_tavrel");
        EXPECT_EQ(remembered ? remembered : "", kept);
        EXPECT_FALSE(has(first.settings, "line2")) << first.settings;
        ini_free(&written);

        const program_run second = run_program(home.path, {"--version", "tavrel", "--no-menu", "--frames", "30"});
        EXPECT_FALSE(has(second.log, "does not exist")) << second.log;
        if (!kept.empty()) {
            EXPECT_EQ(second.status, 0) << second.err;
            EXPECT_TRUE(has(second.log, "] ROM loaded: " + kept + " (fingerprint ")) << second.log;
        } else {
            EXPECT_EQ(second.status, 1) << second.err;
        }
    }
}

// A settings.ini the earlier build read line by line is read so still: a
// carriage return inside a comment, inside the ROM path the earlier build
// remembered through a folder so named, or inside the audio device's name,
// costs no setting. The volume of 37 is in use, the remembered path runs and
// stays as it was written, the device is asked for by its name and stays,
// neither is told as not remembered, and nothing is moved aside.
TEST(PgmFrontend, ASettingsFileTheEarlierBuildReadIsReadAsBefore) {
    ASSERT_EQ(program_sets::missing(), "");
    // Plain: settings.ini holds the ROM path through it, which a line feed
    // would end.
    temp_dir t(temp_dir::plain);
    const std::string dir = t / "cr\rname", rom = dir + "/tav.zip", plain = program_sets::path(0, true);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    write_text(rom, read_text(plain));
    const struct {
        const char* what;
        std::string settings, rom, shown_rom;
    } rows[] = {
        {"a comment with a carriage return",
         "# Set\rtings\n[paths]\nrom_tavrel = " + plain + "\n[audio]\nvolume = 37\ndevice = USB\rAudio\n", plain, plain},
        {"a ROM path through a folder named with a carriage return",
         "# Settings written by the frontend. Safe to edit while the game is closed.\n\n[paths]\nrom_tavrel = " + rom +
             "\n\n[audio]\nvolume = 37\ndevice = USB\rAudio\n",
         rom, t / "cr\\rname/tav.zip"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir home;
        const std::string data = home.path + "/Halvorine/" + pgm_app()->name;
        ASSERT_TRUE(path_mkdirs(data.c_str()));
        write_text(data + "/settings.ini", r.settings);
        const program_run run = run_program(home.path, {"--version", "tavrel", "--no-menu", "--frames", "30"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.log, "] ROM loaded: " + r.shown_rom + " (fingerprint ")) << run.log;
        EXPECT_FALSE(has(run.log, "not read")) << run.log;
        EXPECT_FALSE(has(run.log, "not remembered")) << run.log;
        EXPECT_EQ(lines_without_stamp(run.log), std::vector<std::string>()) << run.log;
        EXPECT_FALSE(path_exists((data + "/settings.ini.bak").c_str()));
        EXPECT_TRUE(has(run.settings, "\nrom_tavrel = " + r.rom + "\n")) << run.settings;
        EXPECT_TRUE(has(run.settings, "\nvolume = 37\n")) << run.settings;
        // The dummy audio driver has no device of that name: asking for it
        // shows that it was read.
        EXPECT_TRUE(has(run.log, "] audio device 'USB\\rAudio' unavailable (")) << run.log;
        EXPECT_TRUE(has(run.settings, "\ndevice = USB\rAudio\n")) << run.settings;
    }
}

// A name whose shown form is too long for the sentence's buffer loses its
// middle ("…"), never the words after it, and no cut leaves half an escape:
// the refusal of a set in a folder named with 150 control characters, in
// the loader's buffer and the ROM Configuration page's, and in the real
// program's status, log and standard error; and the sentence of a path not
// remembered whose shown form outgrows a line of the log.
TEST(PgmFrontend, ALongNameLosesItsMiddleAndEverySentenceKeepsItsWords) {
    ASSERT_EQ(program_sets::missing(), "");
    temp_dir t;
    const std::string dir = t / std::string(150, '\x01');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    write_set_with_a_line_feed_in_a_name(dir + "/x.zip");
    const struct {
        const char* name;
        const char* end;
    } rows[] = {{"missing.zip", "\" does not exist."}, {"x.zip", " fails its CRC check."}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir + "/" + r.name;
        std::string whole;
        ASSERT_FALSE(verify_rom_set(GAME_TAVREL, path.c_str(), whole));
        for (size_t size : {size_t(512), size_t(300)}) {
            char err[512];
            EXPECT_EQ(pgm_check_rom(GAME_TAVREL, path.c_str(), err, size), 0);
            EXPECT_LT(strlen(err), size);
            EXPECT_TRUE(ends_with(err, r.end)) << err;
            EXPECT_NE(std::string(err).find("\xE2\x80\xA6"), std::string::npos) << err;
            EXPECT_EQ(cut_fault(whole, err), "");
        }
        temp_dir home;
        const program_run run =
            run_program(home.path, {"--version", "tavrel", "--rom", path, "--no-menu", "--frames", "5"});
        EXPECT_EQ(run.status, 1) << run.err;
        for (const std::string* text : {&run.log, &run.err}) {
            EXPECT_EQ(lines_without_stamp(*text), std::vector<std::string>()) << *text;
            EXPECT_EQ(lines_with_half_an_escape(*text), std::vector<std::string>()) << *text;
            EXPECT_TRUE(ends_with(line_from(*text, "] --no-menu: the game cannot start: \"/"), r.end)) << *text;
            const std::string rejected = line_from(*text, "] ROM /");
            EXPECT_NE(rejected.find(" rejected: \""), std::string::npos) << *text;
            EXPECT_TRUE(ends_with(rejected, r.end)) << *text;
        }
    }

    // Three folders of 250 control characters, the first with a line feed
    // before them: some 3,000 bytes shown, more than a line of the log holds.
    const std::string folder = std::string(250, '\x02'), deep = t / ("a\n" + folder) + "/" + folder + "/" + folder;
    ASSERT_TRUE(path_mkdirs(deep.c_str()));
    write_text(deep + "/tav.zip", read_text(program_sets::path(0, true)));
    temp_dir home;
    const program_run run =
        run_program(home.path, {"--version", "tavrel", "--rom", deep + "/tav.zip", "--no-menu", "--frames", "30"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines_without_stamp(run.log), std::vector<std::string>()) << run.log;
    EXPECT_EQ(lines_with_half_an_escape(run.log), std::vector<std::string>()) << run.log;
    const std::string told = line_from(run.log, "] ROM path of Tavrel not remembered: \"" + as_shown(t.path) + "/a\\n");
    EXPECT_TRUE(ends_with(told, "\\x02/tav.zip\" holds a line feed")) << run.log;
    EXPECT_NE(told.find("\xE2\x80\xA6"), std::string::npos) << told;
    EXPECT_LE(told.size(), 2 + 2047u);
    EXPECT_TRUE(ends_with(line_from(run.log, "] ROM loaded: " + as_shown(t.path) + "/a\\n"), ")")) << run.log;

    // Seen through the menus: the ROM Configuration page's row of another
    // game whose set is missing in the folder of 150 control characters
    // gives its reason whole in its 300 bytes, and the toast of the deep
    // path not remembered ends with its reason.
    harness h(false, pgm_app());
    menu_script m;
    std::vector<std::string> toasts;
    m.each_turn = [&] {
        const std::string toast = take_toast();
        if (toast != "-") toasts.push_back(toast);
    };
    m.then([&] {
        fe_copy_text(fe.rom_paths[GAME_CORVANE], FE_PATH_MAX, (dir + "/missing.zip").c_str());
        fe_version_status();
        fe_settings_save();
    });
    m.press("ROM Configuration");
    std::string hint = "-";
    m.then([&] {
        if (const menu_row* r = m.row(pgm_app()->versions[GAME_CORVANE].title)) hint = r->hint;
    });
    ASSERT_EQ(m.run(h, {"--version", "tavrel", "--rom", deep + "/tav.zip"}), 0);
    EXPECT_TRUE(ends_with(hint, "\" does not exist.")) << hint;
    EXPECT_NE(hint.find("\xE2\x80\xA6"), std::string::npos) << hint;
    EXPECT_EQ(lines_with_half_an_escape(hint), std::vector<std::string>()) << hint;
    const auto not_remembered = std::find_if(toasts.begin(), toasts.end(), [](const std::string& toast) {
        return toast.rfind("ROM path of Tavrel not remembered: \"", 0) == 0;
    });
    ASSERT_NE(not_remembered, toasts.end()) << ::testing::PrintToString(toasts);
    EXPECT_TRUE(ends_with(*not_remembered, "/tav.zip\" holds a line feed")) << *not_remembered;
}

// A profile's ROM hint is a file name: it is looked for as it stands (a tab
// in it a tab), and shown with "\t" only where a sentence names it. A file
// named with a backslash and a "t" in its place is another file. Its title
// of 40 "日", longer than the title's field, keeps the 31 whole characters
// that fit, so the sentence that names it, in the log and on the standard
// error, is whole UTF-8.
TEST(PgmFrontend, AProfilesROMHintIsLookedForAsItStandsAndShownWhereASentenceNamesIt) {
    ASSERT_EQ(program_sets::missing(), "");
    const std::string set = read_text(program_sets::path(0, true));
    for (const bool tab : {true, false}) {
        SCOPED_TRACE(tab ? "the file named with a tab" : "a file named with a backslash and a t");
        temp_dir home;
        const std::string data = home.path + "/Halvorine/" + pgm_app()->name;
        ASSERT_TRUE(path_mkdirs((data + "/profiles").c_str()) && path_mkdirs((data + "/roms").c_str()));
        std::string title;
        for (int i = 0; i < 40; ++i) title += "\xE6\x97\xA5";
        write_text(data + "/profiles/tavrel.json",
                   R"({"id": "tavrel", "rom_hint": "my\trom.zip", "title": ")" + title + "\"}");
        const std::string rom = data + (tab ? "/roms/my\trom.zip" : "/roms/my\\trom.zip");
        write_text(rom, set);
        const program_run run = run_program(home.path, {"--version", "tavrel", "--no-menu", "--frames", "30"});
        EXPECT_EQ(lines_without_stamp(run.log), std::vector<std::string>()) << run.log;
        EXPECT_TRUE(valid_utf8(run.log)) << run.log;
        EXPECT_TRUE(valid_utf8(run.err)) << run.err;
        if (tab) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(has(run.log, "] found my\\trom.zip at " + as_shown(data) + "/roms/my\\trom.zip\n")) << run.log;
            EXPECT_TRUE(has(run.log, "] ROM loaded: " + as_shown(data) + "/roms/my\\trom.zip (fingerprint ")) << run.log;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string told = "] --no-menu: the game cannot start: No ROM set for " + title.substr(0, 31 * 3) +
                                     ". Open ROM Configuration and pick my\\trom.zip.\n";
            EXPECT_TRUE(has(run.err, told)) << run.err;
            EXPECT_TRUE(has(run.log, told)) << run.log;
        }
    }
}

// In the menus: the status at the start, the ROM browser's rows and the
// dialog of a set refused show a folder's and an entry's line feeds as "\n";
// a good set picked in the browser's folder, named with a line feed and
// settings after it, runs, and its path and the folder are told as not
// remembered, once each, in toasts of their own after the set's own toast,
// and write none of their settings into settings.ini.
TEST(PgmFrontend, TheMenusShowANameWithALineFeedOnItsLineAndKeepItOutOfTheSettings) {
    harness h(false, pgm_app());
    const std::string dir = h.home / "x\n[ui]\nslot = 7", shown_dir = as_shown(h.home.path) + "/x\\n[ui]\\nslot = 7";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/sub\nfolder").c_str(), 0755), 0);
    write_set_with_a_line_feed_in_a_name(dir + "/x.zip");
    ASSERT_EQ(program_sets::missing(), "");
    ASSERT_EQ(symlink(program_sets::path(0, true).c_str(), (dir + "/tav.zip").c_str()), 0);
    const std::string sentence = "\"" + shown_dir + "/x.zip\" is damaged: prog\\nline2.u38 fails its CRC check.";

    menu_script m;
    std::string status_at_start, message;
    std::vector<std::string> browser_rows, toasts;
    m.each_turn = [&] {
        const std::string toast = take_toast();
        if (toast != "-") toasts.push_back(toast);
    };
    m.then([&] { status_at_start = fe.status; });
    m.press("ROM Configuration");
    m.press("Tavrel");
    m.press("x\\n[ui]\\nslot = 7/");
    m.then([&] { browser_rows = m.shown(); });
    m.press("x.zip");
    m.then([&] {
        message = fe.dialog.message_text;
        push_key(SDL_SCANCODE_RETURN);  // dismissed
    });
    m.wait(1);
    m.press("tav.zip");
    m.wait(4);
    force_interpreter = true;
    ASSERT_EQ(m.run(h, {"--version", "tavrel", "--rom", dir + "/x.zip", "--window", "1280x800"}), 0);
    force_interpreter = false;

    EXPECT_EQ(status_at_start, sentence);
    EXPECT_NE(std::find(browser_rows.begin(), browser_rows.end(), "sub\\nfolder/=folder"), browser_rows.end())
        << ::testing::PrintToString(browser_rows);
    EXPECT_NE(std::find(browser_rows.begin(), browser_rows.end(), "x.zip=zip"), browser_rows.end())
        << ::testing::PrintToString(browser_rows);
    EXPECT_EQ(message, "x.zip\n\n" + sentence + "\n\nExpected: tav.zip (reference set, unmodified).");
    const std::string rom_told = "ROM path of Tavrel not remembered: \"" + shown_dir + "/tav.zip\" holds a line feed",
                      folder_told = "ROM browser folder not remembered: \"" + shown_dir + "\" holds a line feed";
    EXPECT_EQ(toasts, std::vector<std::string>({"ROM ready: tav.zip", rom_told, folder_told}));
    const std::string log = h.log();
    EXPECT_EQ(count_of(log, "] " + rom_told + "\n"), 1) << log;
    EXPECT_EQ(count_of(log, "] " + folder_told + "\n"), 1) << log;
    EXPECT_FALSE(has(h.settings(), "slot = 7")) << h.settings();
    EXPECT_FALSE(has(h.settings(), "browse_dir")) << h.settings();
    ini_store written{};
    ASSERT_TRUE(ini_load(&written, (h.data + "/settings.ini").c_str()));
    EXPECT_EQ(ini_get_int(&written, "ui", "slot", -1), 1);
    ini_free(&written);
}

// Sets whose file names hold a line feed between the two bytes that mark a
// name in a sentence being fitted (0x1E, 0x1F), in a folder named with them,
// picked in the ROM browser: the browser's header names the folder, a
// refused set's dialog names its file, the set made ready is named in its
// toast, in the ROM Configuration page's row and, picked again while its
// game runs, in the question before the switch, each with "\x1E\n\x1F" in
// their place. No text drawn in the run holds a control character.
TEST(PgmFrontend, EverySinkShowsAFileNamedWithALineFeedOnItsLine) {
    harness h(false, pgm_app());
    const std::string raw = "\x1E\n\x1F", seen = "\\x1E\\n\\x1F";
    const std::string dir = h.home / ("sets" + raw + "folder"), shown_dir = as_shown(h.home.path) + "/sets" + seen + "folder";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    write_text(dir + "/bad" + raw + "set.zip", "this is not an archive");
    ASSERT_EQ(program_sets::missing(), "");
    ASSERT_EQ(symlink(program_sets::path(0, true).c_str(), (dir + "/my" + raw + "tav.zip").c_str()), 0);

    menu_script m;
    std::vector<std::string> toasts, drawn, with_controls, config;
    std::string message, question;
    // Each turn: the toast showing, and the texts the turn before drew.
    m.each_turn = [&] {
        const std::string toast = take_toast();
        if (toast != "-") toasts.push_back(toast);
        for (int i = 0; i < drawn_box_count(); ++i) {
            const drawn_box& b = drawn_boxes()[i];
            if (b.kind != DRAWN_TEXT) continue;
            drawn.push_back(b.text);
            for (const char* c = b.text; *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) with_controls.push_back(b.text);
        }
        draw_record(1);
    };
    m.press("ROM Configuration");
    m.press("Tavrel");
    m.press("sets" + seen + "folder/");  // the browser starts at home
    m.press("bad" + seen + "set.zip");
    m.then([&] {
        message = fe.dialog.message_text;
        push_key(SDL_SCANCODE_RETURN);  // dismissed
    });
    m.wait(1);
    m.press("my" + seen + "tav.zip");
    m.then([&] { config = m.shown(); });  // back on ROM Configuration
    m.key(SDL_SCANCODE_ESCAPE);  // the Main Menu
    m.press("Start Game");
    m.key(SDL_SCANCODE_ESCAPE);  // Paused
    m.then([] {
        fe.target_version = fe.version;
        push_page(PAGE_ROM_SELECTION);
    });
    m.wait(1);
    m.press("my" + seen + "tav.zip");
    m.then([&] { question = fe.dialog.confirm_text; });
    force_interpreter = true;
    ASSERT_EQ(m.run(h, {"--version", "tavrel", "--window", "1280x800"}), 0);
    force_interpreter = false;
    draw_record(0);

    EXPECT_TRUE(std::count(drawn.begin(), drawn.end(), shown_dir) > 0)
        << "the browser's folder is not drawn as " << shown_dir;
    EXPECT_EQ(message, "bad" + seen + "set.zip\n\n\"" + shown_dir + "/bad" + seen +
                           "set.zip\" is not a zip archive.\n\nExpected: tav.zip (reference set, unmodified).");
    EXPECT_EQ(toasts.empty() ? "-" : toasts[0], "ROM ready: my" + seen + "tav.zip") << ::testing::PrintToString(toasts);
    EXPECT_EQ(config.empty() ? "-" : config[0], "Tavrel=my" + seen + "tav.zip") << ::testing::PrintToString(config);
    EXPECT_EQ(question, "Switch to my" + seen + "tav.zip? The current game will end.");
    EXPECT_EQ(with_controls, std::vector<std::string>());
}
