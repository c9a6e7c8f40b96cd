// The files the front-end writes by itself (settings, NVRAM, the autosave):
// one it did not take is moved aside whole before it is first written over,
// and a write that keeps failing is logged and told once while it lasts.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/frontend/harness.h"
#include "tests/support/cut_texts.h"
#include "tests/support/settings_texts.h"
#include "tests/support/state_fixture.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

void drive(int frames) {
    for (int i = 0; i < frames; ++i) {
        uint8_t keys[512] = {};
        run_game_frame(keys);
    }
}

// What stands at a path, whole: a file's bytes, the file inside a folder, a
// link's target, a pipe, a device's numbers.
std::string what_stands_at(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[256] = "";
        return "a link to " + std::string(target, size_t(std::max<ssize_t>(0, readlink(path.c_str(), target, 255))));
    }
    if (S_ISDIR(st.st_mode)) return "a folder holding " + read_text(path + "/inside");
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISCHR(st.st_mode))
        return "the device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    return read_text(path);
}

// The test game with its NVRAM file always due: a file there is written over
// at every 120-frame check.
const fe_app& nvram_always_due_app() {
    static fe_adapter versions[3] = {test_game_versions[0], test_game_versions[1], test_game_versions[2]};
    versions[0].nvram_due = [] { return 1; };
    static fe_app app = test_game_app;
    app.versions = versions;
    return app;
}

// Runs the front-end as a user that the file modes bind: as root, in a child
// process as nobody (65534), with the test's folders given to it first. It
// needs nothing outside them: it starts in its working folder, not in the
// folder the tests were started in, which may be closed to it, and keeps
// none of root's groups.
int run_bound_by_modes(harness& h, const std::vector<std::string>& args) {
    if (geteuid() != 0) return h.run(args);
    std::string own = "chown -R 65534:65534 '" + h.home.path + "' '" + h.work.path + "' '" + h.roms.path + "'";
    if (system(own.c_str()) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        if (chdir(h.work.path.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
            setuid(65534) != 0)
            _exit(99);
        // A check that failed in the child (the harness's on the log) ends it
        // with a status of its own, as the parent cannot see the failure.
        const int rc = h.run(args);
        _exit(::testing::Test::HasFailure() ? 97 : rc);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A slot or autosave file that is no state of this game as a load would
// take it (no read permission, too large to be a state, one the program
// wrote, changed and resealed: another game's or revision's, its payload
// cut to half or to its header) and anything else standing at its name (a
// folder, a pipe, a link that leads round to itself, a device) is moved
// whole to a free kept name before the save, past the ".bak" that each save
// copies the file before it to, so a later save keeps it too; the toast of
// the save names the kept file (the autosave's as its other files'). With
// every kept name taken it stays as it is and the save is not made, told by
// a toast (the autosave's once, as its other failures).
TEST(KeptFiles, ASlotFileNotTakenIsMovedAsideWholeBeforeTheSave) {
    const uint64_t huge = uint64_t(64) << 30;
    enum kind {
        UNREADABLE,
        TOO_LARGE,
        ANOTHER_REVISION,
        ANOTHER_GAME,
        HALF_PAYLOAD,
        HEADER_ONLY,
        FOLDER,
        PIPE,
        LINK_LOOP,
        DEVICE
    };
    struct row {
        const char* what;
        int slot;
        kind made;
        int taken;         // kept names taken: ".bak", then ".1.bak" ...
        const char* kept;  // "": none free
        std::string why, told;
    };
    const std::string too_large = "file is too large for a save state (" + std::to_string(huge) + " bytes, at most ";
    const std::string slot_kept = "Saved to slot 2; its old file was not read and is kept as ",
                      autosave_kept = "Autosave not read; kept as ", not_ours = "This state does not belong to the test game.",
                      no_file = "cannot read file: not a file but a pipe, socket or device";
    const std::vector<row> rows = {
        {"an autosave without read permission", 0, UNREADABLE, 1, ".1.bak", "cannot read file: Permission denied",
         autosave_kept},
        {"slot 2 without read permission", 2, UNREADABLE, 2, ".2.bak", "cannot read file: Permission denied",
         slot_kept},
        {"slot 2 too large for a state", 2, TOO_LARGE, 0, ".1.bak", too_large, slot_kept},
        {"an autosave resealed with another ROM revision", 0, ANOTHER_REVISION, 1, ".1.bak",
         "state was made with a different ROM revision", autosave_kept},
        {"slot 2 resealed as another game's", 2, ANOTHER_GAME, 0, ".1.bak",
         "state belongs to another game or version (Test Sixteen)", slot_kept},
        {"slot 2 with half its payload, resealed", 2, HALF_PAYLOAD, 0, ".1.bak", not_ours, slot_kept},
        {"an autosave with only its payload's header, resealed", 0, HEADER_ONLY, 1, ".1.bak", not_ours,
         autosave_kept},
        {"a folder at slot 2's name", 2, FOLDER, 0, ".1.bak", "cannot read file: Is a directory", slot_kept},
        {"a folder at the autosave's name", 0, FOLDER, 1, ".1.bak", "cannot read file: Is a directory",
         autosave_kept},
        {"a pipe at slot 2's name", 2, PIPE, 0, ".1.bak", no_file, slot_kept},
        {"a link to itself at the autosave's name", 0, LINK_LOOP, 0, ".1.bak",
         "cannot read file: Too many levels of symbolic links", autosave_kept},
        {"a device at slot 2's name", 2, DEVICE, 0, ".1.bak", no_file, slot_kept},
        {"an autosave too large, every name taken", 0, TOO_LARGE, 100, "", "File exists",
         "Autosave failed: %s was not used and cannot be moved aside"},
        {"slot 2 too large, every name taken", 2, TOO_LARGE, 100, "", "File exists",
         "Save failed: %s was not used and cannot be moved aside"},
    };
    std::vector<std::string> not_run;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness h;
        const std::string rom = h.rom();
        const std::string dir = h.data + "/states/tg_main-7E57C0DE";
        const std::string file = dir + (r.slot ? "/slot02.fest" : "/autosave.fest");
        path_mkdirs(dir.c_str());
        std::string mine = "a state the player keeps, unread";
        const bool resealed = r.made == ANOTHER_REVISION || r.made == ANOTHER_GAME || r.made == HALF_PAYLOAD ||
                              r.made == HEADER_ONLY;
        if (r.made == FOLDER) {
            mkdir(file.c_str(), 0755);
            write_text(file + "/inside", "kept inside");
        } else if (r.made == PIPE) {
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        } else if (r.made == LINK_LOOP) {
            ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0);
        } else if (r.made == DEVICE) {
            // Only root may make one (the null device's numbers).
            if (mknod(file.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
                not_run.push_back(std::string(r.what) + " (mknod: " + strerror(errno) + ")");
                continue;
            }
        } else {
            write_text(file, mine);
        }
        if (r.made == UNREADABLE) {
            chmod(file.c_str(), 0);
        } else if (r.made == TOO_LARGE) {
            ASSERT_EQ(truncate(file.c_str(), off_t(huge)), 0);
        }
        const std::string stood = r.made >= FOLDER ? what_stands_at(file) : "";
        for (int n = 0; n < r.taken; ++n)
            write_text(file + (n ? "." + std::to_string(n) : std::string()) + ".bak", "kept before");
        h.script = [&](int turn) {
            if (turn == 0) {
                fe.paused = 1;
                fe.set.autosave_exit = 0;
                if (resealed) {
                    // A state the program wrote, changed where the header names
                    // the game or the ROM revision or where the payload ends,
                    // and resealed.
                    remove(file.c_str());
                    fe_save_slot(r.slot);
                    remove((file + ".bak").c_str());
                    mine = read_text(file);
                    if (r.made == ANOTHER_GAME)
                        mine.replace(12, 6, std::string("tg_16\0", 6));
                    else if (r.made == ANOTHER_REVISION)
                        mine.replace(76, 4, "\x01\x02\x03\x04");
                    const size_t payload = mine.size() - payload_length_at(mine) - 8;
                    if (r.made == HALF_PAYLOAD) cut_payload(mine, payload / 2);
                    if (r.made == HEADER_ONLY) cut_payload(mine, 8);  // its name and the program's fingerprint
                    fix_crc(mine);
                    write_text(file, mine);
                }
                fe_save_slot(r.slot);
                fe_save_slot(r.slot);  // a second save copies the first to ".bak"
            } else if (turn == 2) {
                push_quit();
            }
        };
        const std::vector<std::string> args = {"--no-menu", rom};
        ASSERT_EQ(r.made == UNREADABLE ? run_bound_by_modes(h, args) : h.run(args), 0);
        struct stat st;
        const std::string log = h.log();
        if (r.kept[0]) {
            const std::string kept = file + r.kept;
            if (lstat(kept.c_str(), &st) != 0) {
                ADD_FAILURE() << "nothing was kept at " << kept << "\n" << log;
                continue;
            }
            if (r.made == TOO_LARGE) {
                EXPECT_EQ(uint64_t(st.st_size), huge);
            } else if (r.made == UNREADABLE) {
                chmod(kept.c_str(), 0600);
                EXPECT_TRUE(read_text(kept) == mine) << kept << " is not the file that stood there";
            } else {
                EXPECT_TRUE(what_stands_at(kept) == (resealed ? mine : stood))
                    << kept << " is not what stood there: " << what_stands_at(kept);
            }
            for (int n = 1; n < r.taken; ++n) EXPECT_EQ(read_text(file + "." + std::to_string(n) + ".bak"), "kept before");
            EXPECT_EQ(read_text(file).compare(0, 8, "FESTATE1"), 0) << "the slot was not saved";
            EXPECT_EQ(read_text(file + ".bak").compare(0, 8, "FESTATE1"), 0) << "no copy of the first save";
            EXPECT_EQ(count_of(log, "] " + as_shown(file) + " moved to " + as_shown(kept) + ": " + r.why), 1) << log;
            // The save that moved it names the kept file; a slot's other saves,
            // the resealed file's first one included, say only that it saved.
            EXPECT_EQ(count_of(log, "] " + r.told + as_shown(kept) + "\n"), 1) << log;
            if (r.slot) {
                EXPECT_EQ(count_of(log, "] Saved to slot 2\n"), 1 + resealed) << log;
            }
        } else {
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(uint64_t(st.st_size), huge) << "the file was written over";
            char told[FE_PATH_MAX + 100];
            snprintf(told, sizeof told, r.told.c_str(), as_shown(file).c_str());
            EXPECT_EQ(count_of(log, "] " + as_shown(file) +
                                        " not written over, as it could not be moved aside: File exists\n"),
                      r.slot ? 2 : 1)
                << log;
            EXPECT_EQ(count_of(log, "] " + std::string(told) + "\n"), r.slot ? 2 : 1) << log;
        }
    }
    // Said, never passed over in silence.
    for (const std::string& what : not_run) printf("[   NOTE   ] row not run: %s\n", what.c_str());
    RecordProperty("rows_not_run", int(not_run.size()));
}

// A settings.ini or an NVRAM file that the program did not take (too large,
// not a file it can read, refused by the game) is moved whole to a free
// name, never over an earlier kept file, before the program first writes
// its own there; the log and a toast name the kept file.
TEST(KeptFiles, AFileNotTakenIsMovedAsideWholeBeforeItIsWrittenOver) {
    auto file_of = [](const std::string& text) { return [text](const std::string& p) { write_text(p, text); }; };
    auto folder = [](const std::string& p) {
        mkdir(p.c_str(), 0755);
        write_text(p + "/inside", "kept inside");
    };
    auto self_link = [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); };
    struct row {
        const char* what;
        const char* file;  // in the data folder
        std::function<void(const std::string&)> make;
        bool earlier_kept;  // "<file>.bak" is taken by a file kept before
        std::string why;
        const char* told;
    };
    const char* const settings = "/settings.ini";
    const char* const nvram = "/nvram/tg_main-7E57C0DE.nv";
    const std::vector<row> rows = {
        {"settings over 64 KiB", settings, file_of(hand_edited_settings("[audio]\nvolume = 35\n", 71970)), false,
         "file is too large for a settings file (71970 bytes, at most 65536)", "Settings file not read"},
        {"settings that are a folder", settings, folder, true, "Is a directory", "Settings file not read"},
        {"settings that are a link to themselves", settings, self_link, false, "Too many levels of symbolic links",
         "Settings file not read"},
        {"NVRAM over 1 MiB", nvram, file_of(std::string((1 << 20) + 1, 'N')), false,
         "file is too large for an NVRAM file (1048577 bytes, at most 1048576)", "NVRAM file not used"},
        {"NVRAM of a size the game refuses", nvram, file_of("fifteen bytes!!"), true,
         "the game did not take its 15 bytes", "NVRAM file not used"},
        {"NVRAM that is a folder", nvram, folder, false, "Is a directory", "NVRAM file not used"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness h(false, &nvram_always_due_app());
        const std::string rom = h.rom(), file = h.data + r.file;
        const std::string kept = file + (r.earlier_kept ? ".1.bak" : ".bak");
        path_mkdirs(file.substr(0, file.rfind('/')).c_str());
        r.make(file);
        if (r.earlier_kept) write_text(file + ".bak", "kept before");
        const std::string before = what_stands_at(file);
        std::vector<std::string> seen;
        h.script = [&](int turn) {
            seen.push_back(take_toast());
            if (turn == 0) {
                fe.paused = 1;
                drive(120);  // the NVRAM check; the settings were saved at the start
            } else if (turn == 2) {
                push_quit();
            }
        };
        ASSERT_EQ(h.run({"--no-menu", rom}), 0);
        EXPECT_TRUE(what_stands_at(kept) == before) << kept << " is not what stood at " << file;
        if (r.earlier_kept) {
            EXPECT_EQ(read_text(file + ".bak"), "kept before");
        }
        if (std::string(r.file) == settings) {
            EXPECT_EQ(h.settings().rfind("# Settings written by the frontend.", 0), 0u);
        } else {
            EXPECT_EQ(read_text(file).size(), size_t(TEST_GAME_NVRAM));
        }
        const std::string log = h.log();
        EXPECT_EQ(count_of(log, "] " + as_shown(file) + " moved to " + as_shown(kept) + ": " + r.why + "\n"), 1) << log;
        const std::string told = std::string(r.told) + "; kept as " + as_shown(kept);
        EXPECT_EQ(seen, std::vector<std::string>({"-", told, "-"}));
        EXPECT_EQ(count_of(log, "] " + told + "\n"), 1);
    }
}

// A settings.ini that the store cannot take whole (UTF-16 text, random
// bytes, a NUL byte, lines ended by a carriage return alone, a field longer
// than the store holds, nothing read from it) or could not read is moved
// aside whole as the window comes up, and told at the first drawn turn,
// though no save has happened yet: the defaults are in use. A second run
// that writes the settings anew keeps it as it was. A file taken (comments
// and a key of another program in it) is read and stays, every entry of it
// kept.
TEST(KeptFiles, ASettingsFileNotTakenWholeIsMovedAsideAtStartAndToldAtOnce) {
    for (const settings_text_row& r : settings_text_rows()) {
        SCOPED_TRACE(r.what);
        harness h;
        const std::string settings = h.data + "/settings.ini", kept = settings + ".bak";
        path_mkdirs(h.data.c_str());
        write_text(settings, r.text);
        ini_store file{};
        ini_load_text(&file, r.text.data(), r.text.size());
        const int volume = r.why.empty() ? ini_get_int(&file, "audio", "volume", 80) : 80;
        std::vector<std::string> seen;
        int volume_used = -1;
        h.script = watch_the_start(seen, volume_used);
        ASSERT_EQ(h.run({}), 0);  // no ROM: nothing saves the settings before the exit
        const std::string log = h.log();
        EXPECT_EQ(volume_used, volume);
        h.script = [&](int turn) {
            if (turn == 0) {
                fe.set.volume = 55;
                fe_settings_save();
                push_quit();
            }
        };
        ASSERT_EQ(h.run({}), 0);
        ini_store written{};
        ASSERT_TRUE(ini_load(&written, settings.c_str()));
        EXPECT_EQ(ini_get_int(&written, "audio", "volume", -1), 55);
        EXPECT_EQ(h.settings().rfind("# Settings written by the frontend.", 0), 0u);
        EXPECT_FALSE(path_exists((settings + ".1.bak").c_str()));
        if (r.why.empty()) {
            EXPECT_FALSE(path_exists(kept.c_str()));
            EXPECT_EQ(seen, std::vector<std::string>({"-", "-", "-"}));
            for (int i = 0; i < file.count; ++i) {
                const ini_entry& e = file.entries[i];
                if (strcmp(e.key, "volume") != 0) {
                    EXPECT_STREQ(ini_get(&written, e.section, e.key), e.value) << e.key;
                }
            }
        } else {
            EXPECT_TRUE(read_text(kept) == r.text) << kept << " is not the player's file";
            EXPECT_EQ(
                count_of(log, "] settings " + as_shown(settings) + " not read: " + r.why + "; using the defaults\n"), 1)
                << log;
            EXPECT_EQ(count_of(log, "] " + as_shown(settings) + " moved to " + as_shown(kept) + ": " + r.why + "\n"), 1)
                << log;
            EXPECT_EQ(seen, std::vector<std::string>({"-", "Settings file not read; kept as " + as_shown(kept), "-"}));
        }
        ini_free(&file);
        ini_free(&written);
    }
}

// A file not taken that is removed while the program runs leaves nothing to
// keep: the next write writes, without a failure logged or told. The
// settings.ini stays at first (every kept name is taken, which is logged
// and told); the NVRAM file, refused by the game, is removed before the
// first NVRAM write.
TEST(KeptFiles, AFileNotTakenThatIsRemovedWhileTheProgramRunsIsWrittenAnew) {
    for (const bool settings_row : {true, false}) {
        SCOPED_TRACE(settings_row ? "settings.ini" : "NVRAM");
        harness h(false, &nvram_always_due_app());
        const std::string rom = h.rom();
        const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv";
        const std::string file = settings_row ? settings : nvram;
        path_mkdirs((h.data + "/nvram").c_str());
        write_text(settings, settings_row ? players_utf16_settings() : "[audio]\nvolume = 37\n");
        if (!settings_row) write_text(nvram, "fifteen bytes!!");
        if (settings_row)
            for (int n = 0; n <= 99; ++n)
                write_text(settings + (n ? "." + std::to_string(n) : std::string()) + ".bak", "kept before");
        std::vector<std::string> seen;
        h.script = [&](int turn) {
            seen.push_back(take_toast());
            if (turn == 0) fe.paused = 1;
            if (turn == 2) {
                remove(file.c_str());
                fe.set.volume = 55;
                fe_settings_save();
                drive(120);
            } else if (turn == 4) {
                push_quit();
            }
        };
        ASSERT_EQ(h.run({"--no-menu", rom}), 0);
        EXPECT_EQ(read_text(nvram).size(), size_t(TEST_GAME_NVRAM));
        EXPECT_NE(h.settings().find("\nvolume = 55\n"), std::string::npos) << "settings.ini was not written";
        for (int n = 0; settings_row && n <= 99; ++n)
            EXPECT_EQ(read_text(settings + (n ? "." + std::to_string(n) : std::string()) + ".bak"), "kept before");
        const std::string log = h.log();
        EXPECT_EQ(count_of(log, " not written over, as it could not be moved aside: "), settings_row ? 1 : 0) << log;
        const std::string not_moved =
            "Settings save failed: " + as_shown(settings) + " was not used and cannot be moved aside";
        EXPECT_EQ(seen, std::vector<std::string>({"-", settings_row ? not_moved : "-", "-", "-", "-"}));
    }
}

// A settings text that would be too large to write back (a file near the
// largest read, of short lines that the store writes longer) is not
// written, and the toast carries the reason that the log gives.
TEST(FrontendWrites, ASettingsTextTooLargeToWriteBackIsToldWithItsReason) {
    harness h;
    const std::string settings = h.data + "/settings.ini";
    std::string dense = "[notes]\n";
    for (int i = 0; dense.size() + 12 <= INI_MAX_BYTES; ++i) dense += "n" + std::to_string(100000 + i) + "=1\n";
    path_mkdirs(h.data.c_str());
    write_text(settings, dense);
    std::vector<std::string> seen;
    h.script = [&](int turn) {
        seen.push_back(take_toast());
        if (turn == 0) fe_settings_save();
        if (turn == 2) push_quit();
    };
    ASSERT_EQ(h.run({}), 0);
    EXPECT_TRUE(read_text(settings) == dense) << "the player's file changed";
    const std::string log = h.log(), logged = "] could not write settings to " + as_shown(settings) + ": ";
    const size_t at = log.find(logged);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string why = log.substr(at + logged.size(), log.find('\n', at) - at - logged.size());
    EXPECT_EQ(why.rfind("the text would be ", 0), 0u) << why;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], "Settings save failed: cannot write " + as_shown(settings) + ": " + why);
}

// A ROM path, the ROM browser's folder or an audio device's name that
// settings.ini cannot hold (one with a line feed) is not stored, and is told
// once while it is the one in use, logged and toasted with its shown form;
// after a value that is stored, the same value taken again is told again.
// settings.ini keeps the value stored between them.
TEST(FrontendWrites, AValueSettingsCannotHoldIsToldEachTimeItComesIntoUse) {
    const struct {
        const char* what;
        char* field;
        size_t size;
        std::string refused, stored, told, line;
    } rows[] = {
        {"ROM path", fe.rom_path, sizeof fe.rom_path, "/roms\nline2/tg.rom", "/roms/tg.rom",
         "ROM path of Test Main not remembered: \"/roms\\nline2/tg.rom\" holds a line feed",
         "\nrom_tg_main = /roms/tg.rom\n"},
        {"browser folder", fe.browser.dir, sizeof fe.browser.dir, "/roms\nline2", "/roms",
         "ROM browser folder not remembered: \"/roms\\nline2\" holds a line feed", "\nbrowse_dir = /roms\n"},
        {"audio device", fe.set.device, sizeof fe.set.device, "USB\nAudio", "USB Audio",
         "Audio device not remembered: \"USB\\nAudio\" holds a line feed", "\ndevice = USB Audio\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        harness h;
        std::vector<std::string> toasts;
        h.script = [&](int turn) {
            const std::string toast = take_toast();
            if (toast != "-") toasts.push_back(toast);
            if (turn == 0 || turn == 2) {
                fe_copy_text(r.field, r.size, r.refused.c_str());
                fe_settings_save();
                fe_settings_save();
            } else if (turn == 1) {
                fe_copy_text(r.field, r.size, r.stored.c_str());
                fe_settings_save();
            } else if (turn == 4) {
                push_quit();
            }
        };
        ASSERT_EQ(h.run({}), 0);
        EXPECT_EQ(toasts, std::vector<std::string>({r.told, r.told}));
        const std::string log = h.log();
        EXPECT_EQ(count_of(log, "] " + r.told + "\n"), 2) << log;
        EXPECT_EQ(count_of(h.settings(), r.line), 1) << h.settings();
        EXPECT_EQ(count_of(h.settings(), "line2"), 0) << h.settings();
    }
}

// With every kept name taken, a settings.ini and an NVRAM file that were not
// taken stay as they are, however often the program would write them: each
// is logged with its reason and told once; once a name is free again, the
// next write moves the file there and writes.
TEST(KeptFiles, AFileThatCannotBeMovedAsideIsNotWrittenOverAndToldOnce) {
    harness h(false, &nvram_always_due_app());
    const std::string rom = h.rom();
    const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv";
    const std::string settings_text = hand_edited_settings("[audio]\nvolume = 35\n", 70000);
    path_mkdirs((h.data + "/nvram").c_str());
    write_text(settings, settings_text);
    write_text(nvram, "fifteen bytes!!");
    for (const std::string& f : {settings, nvram}) {
        write_text(f + ".bak", "kept before");
        for (int n = 1; n <= 99; ++n) write_text(f + "." + std::to_string(n) + ".bak", "kept before");
    }
    std::vector<std::string> seen;
    std::vector<int> unchanged;
    h.script = [&](int turn) {
        seen.push_back(take_toast());
        if (turn == 0) {
            fe.paused = 1;
            drive(360);  // three NVRAM checks
            fe_settings_save();
        } else if (turn == 3) {
            fe_settings_save();
            unchanged.push_back(read_text(settings) == settings_text && read_text(nvram) == "fifteen bytes!!");
            remove((settings + ".bak").c_str());
            remove((nvram + ".bak").c_str());
            fe_settings_save();
            drive(120);
        } else if (turn == 6) {
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(unchanged, std::vector<int>{1});
    EXPECT_EQ(read_text(settings + ".bak"), settings_text);
    EXPECT_EQ(read_text(nvram + ".bak"), "fifteen bytes!!");
    EXPECT_EQ(read_text(nvram).size(), size_t(TEST_GAME_NVRAM));
    for (int n = 1; n <= 99; ++n) EXPECT_EQ(read_text(settings + "." + std::to_string(n) + ".bak"), "kept before");
    const std::string log = h.log();
    for (const std::string& f : {settings, nvram})
        EXPECT_EQ(
            count_of(log, "] " + as_shown(f) + " not written over, as it could not be moved aside: File exists\n"), 1)
            << log;
    const std::string not_moved = " was not used and cannot be moved aside";
    EXPECT_EQ(seen, std::vector<std::string>({"-", "Settings save failed: " + as_shown(settings) + not_moved,
                                              "NVRAM save failed: " + as_shown(nvram) + not_moved, "-",
                                              "Settings file not read; kept as " + as_shown(settings) + ".bak",
                                              "NVRAM file not used; kept as " + as_shown(nvram) + ".bak", "-"}));
}

// With a data folder the program may not write into, F5 tells the first
// step that failed with its reason: the slot's folder could not be made,
// not being allowed to (run as nobody where the tests run as root); so does
// the autosave's toast.
TEST(FrontendWrites, QuickSaveIntoAReadOnlyDataFolderSaysWhichFolderCannotBeMade) {
    harness h;
    const std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    ASSERT_EQ(chmod(h.data.c_str(), 0555), 0);
    const std::string seen_file = h.home / "seen.txt";  // outside the data folder
    h.script = [&](int turn) {
        if (turn == 0) {
            fe.paused = 1;
            push_key(SDL_SCANCODE_F5);
        } else if (turn == 1) {
            write_text(seen_file, std::string(fe.dialog.toast) + "\n");
            fe.dialog.toast_until = 0;
            fe_save_slot(0);
        } else if (turn < 4) {
            // The settings' failure is told first.
            write_text(seen_file, read_text(seen_file) + fe.dialog.toast + "\n");
            fe.dialog.toast_until = 0;
        } else {
            push_quit();
        }
    };
    ASSERT_EQ(run_bound_by_modes(h, {"--no-menu", rom}), 0);
    chmod(h.data.c_str(), 0755);
    const std::string folder = as_shown(h.data) + "/states/tg_main-7E57C0DE: Permission denied";
    EXPECT_EQ(read_text(seen_file), "Save failed: cannot make folder " + folder +
                                        "\nSettings save failed: cannot write " + as_shown(h.data) +
                                        "/settings.ini: Permission denied\nAutosave failed: cannot make folder " +
                                        folder + "\n");
    EXPECT_FALSE(path_exists((h.data + "/states").c_str()));
}

// `told` is `before`, the name (shown) and `after`, the name whole or
// cut in its middle, so that the words after it stay; else a failed check.
void expect_name_cut_in_its_middle(const std::string& where, const std::string& told, const std::string& before,
                                   const std::string& name, const std::string& after) {
    const std::string whole = as_shown(name);
    const bool framed = told.size() >= before.size() + after.size() && told.compare(0, before.size(), before) == 0 &&
                        told.compare(told.size() - after.size(), after.size(), after) == 0;
    ASSERT_TRUE(framed) << where << ": \"" << told << "\" is not \"" << before << "<name>" << after << "\"";
    const std::string kept = told.substr(before.size(), told.size() - before.size() - after.size());
    const size_t last = kept.rfind("\xE2\x80\xA6");
    const std::string end = last == std::string::npos ? kept : kept.substr(last + 3);
    EXPECT_EQ(cut_fault(whole, kept), "") << where;
    EXPECT_TRUE(whole.size() >= end.size() && whole.compare(whole.size() - end.size(), end.size(), end) == 0)
        << where << ": the name does not keep its end: " << kept;
}

// In a data folder whose path is some 1,850 bytes, every byte of its
// folders' names a control character (the two that mark a name in a
// sentence being fitted among them), each failed write is told with the
// words around the file's name whole, the name losing its middle where the
// sentence is too long: the toast of a settings.ini, an NVRAM file, an
// autosave and a slot that cannot be written, of a settings.ini not taken
// that cannot be moved aside and then is kept aside, and their log lines.
TEST(FrontendWrites, AFailedWriteInAFolderOfALongNameKeepsTheWordsAfterTheName) {
    harness h(false, &nvram_always_due_app());
    const std::string rom = h.rom();
    std::string name;
    for (int i = 0; name.size() < 200; ++i) name += char(1 + i % 31);
    std::string deep = h.home.path;
    for (int i = 0; i < 9; ++i) deep += "/" + name;
    ASSERT_TRUE(path_mkdirs(deep.c_str()));
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    h.data = deep + "/Halvorine/" + h.app->name;
    const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv",
                      autosave = h.data + "/states/tg_main-7E57C0DE/autosave.fest",
                      slot = h.data + "/states/tg_main-7E57C0DE/slot01.fest";
    ASSERT_GT(settings.size(), 1850u);
    ASSERT_LT(autosave.size() + 7, size_t(FE_PATH_MAX));
    for (const std::string& f : {nvram, autosave, slot}) take_temporary_names(f);
    write_text(settings, players_utf16_settings());  // not taken, and every kept name taken
    for (int n = 0; n <= 99; ++n) write_text(settings + (n ? "." + std::to_string(n) : "") + ".bak", "kept before");
    std::vector<std::string> seen;
    h.script = [&](int turn) {
        const std::string toast = take_toast();
        if (toast != "-") seen.push_back(toast);
        if (turn == 0) {
            fe.paused = 1;
            drive(120);
            fe_settings_save();
            fe_save_slot(0);
            fe_save_slot(1);
        } else if (turn == 6) {
            remove((settings + ".bak").c_str());
            fe_settings_save();
        } else if (turn == 9) {
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    unsetenv("XDG_DATA_HOME");
    const std::string exists = ": File exists";
    struct told {
        const char *before, *after;
        std::string name;
    };
    const std::vector<told> rows = {
        {"Save failed: cannot write ", ": File exists", slot},
        {"Settings save failed: ", " was not used and cannot be moved aside", settings},
        {"NVRAM save failed: cannot write ", ": File exists", nvram},
        {"Autosave failed: cannot write ", ": File exists", autosave},
        {"Settings file not read; kept as ", "", settings + ".bak"},
    };
    ASSERT_EQ(seen.size(), rows.size()) << ::testing::PrintToString(seen);
    for (size_t i = 0; i < rows.size(); ++i)
        expect_name_cut_in_its_middle("toast " + std::to_string(i), seen[i], rows[i].before, rows[i].name,
                                      rows[i].after);
    // Each toast is logged with its words whole too: the line that begins
    // with its words and ends with its name's end and the words after it.
    const std::string log = h.log();
    for (const told& row : rows) {
        const std::string shown_name = as_shown(row.name), tail = shown_name.substr(shown_name.size() - 20) + row.after;
        std::string line;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = std::min(log.find('\n', at), log.size());
            const size_t from = log.find("] ", at);
            const std::string text = from < end ? log.substr(from + 2, end - from - 2) : "";
            if (text.rfind(row.before, 0) == 0 && text.size() >= tail.size() &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
                line = text;
        }
        ASSERT_FALSE(line.empty()) << row.before << "..." << tail << " is not logged:\n" << log;
        expect_name_cut_in_its_middle("log", line, row.before, row.name, row.after);
    }
}

// With a data folder that takes no file (every name each write could put
// its temporary file under is taken, which stops root as well), a run of 600 frames
// that tries the NVRAM file at every check, saves the settings and the
// autosave again and again, logs each failure once, with its reason.
TEST(FrontendWrites, AFailingWriteIsLoggedOnceOverARun) {
    harness h;
    const std::string rom = h.rom();
    const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv",
                      autosave = h.data + "/states/tg_main-7E57C0DE/autosave.fest";
    for (const std::string& f : {settings, nvram, autosave}) take_temporary_names(f);
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn < 1 || turn > 6) return;
        drive(100);
        fe_settings_save();
        fe_save_slot(0);
        if (turn == 6) push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    const std::string log = h.log();
    EXPECT_EQ(fe.frames, 600u);
    const std::string why = ": File exists\n";
    EXPECT_EQ(count_of(log, "] could not write settings to " + as_shown(settings) + why), 1) << log;
    EXPECT_EQ(count_of(log, "] NVRAM save failed: " + as_shown(nvram) + why), 1) << log;
    EXPECT_EQ(count_of(log, "] Save failed: cannot write " + as_shown(autosave) + why), 1) << log;
}
