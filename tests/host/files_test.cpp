// Path, file and folder-listing utility tests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/cut_texts.h"
#include "host/log.h"
#include "tests/support/guarded_child.h"
#include "tests/support/test_files.h"

namespace {

// The calls that put a write on the disk, seen while `disk_seam` is set:
// "flush file <inode>", "flush folder <inode>" and "rename <name> to <name>";
// a flush of a file or a folder fails with the error set for it.
struct disk_calls {
    std::vector<std::string> seen;
    int file_error = 0, folder_error = 0;
};
disk_calls* disk_seam = nullptr;

int seen_flush(int fd, long call) {
    if (disk_seam) {
        struct stat st {};
        fstat(fd, &st);
        bool folder = S_ISDIR(st.st_mode);
        disk_seam->seen.push_back((folder ? "flush folder " : "flush file ") + std::to_string(st.st_ino));
        if (int err = folder ? disk_seam->folder_error : disk_seam->file_error) {
            errno = err;
            return -1;
        }
    }
    return int(syscall(call, fd));
}

// What stands at a path, whole: its kind, inode and time of change, and a
// file's bytes, a link's target or a folder's file.
std::string what_stands_at(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    const std::string id = " (inode " + std::to_string(st.st_ino) + ", changed " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec) + ")";
    if (S_ISLNK(st.st_mode)) {
        char target[512] = "";
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return "a link to " + std::string(target, size_t(n > 0 ? n : 0)) + id;
    }
    if (S_ISDIR(st.st_mode)) return "a folder holding " + read_text(path + "/inside") + id;
    if (S_ISFIFO(st.st_mode)) return "a named pipe" + id;
    if (S_ISREG(st.st_mode)) return "a file holding " + read_text(path) + id;
    return "something else" + id;
}

// The names in a folder, sorted, a link that leads nowhere among them.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` as a user without root, whom the file modes bind: as root, in
// a child process as nobody (65534, without root's groups) that is given
// `folder` (made under /tmp) first; otherwise in this process. What `body`
// returns, or why it could not be run.
std::string as_user_without_root(const std::string& folder, const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    if (chown(folder.c_str(), 65534, 65534) != 0) return std::string("cannot give the folder: ") + strerror(errno);
    int said[2];
    if (pipe(said) != 0) return std::string("no pipe: ") + strerror(errno);
    const std::string ended = run_in_guarded_child(10, [&] {
        close(said[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 99;
        const std::string text = body();
        return write(said[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 98;
    });
    close(said[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(said[0]);
    return ended.empty() ? text : "the child as nobody " + ended;
}

}  // namespace

extern "C" int fsync(int fd) { return seen_flush(fd, SYS_fsync); }
extern "C" int fdatasync(int fd) { return seen_flush(fd, SYS_fdatasync); }
extern "C" int rename(const char* from, const char* to) noexcept {
    if (disk_seam)
        disk_seam->seen.push_back(std::string("rename ") + path_basename(from) + " to " + path_basename(to));
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

// A name from outside is shown with each control character written visibly
// and everything else as it stands (UTF-8 text, backslashes, quotes); a cut
// never splits what stands for one character, and the whole length is told.
TEST(Names, ShowTheirControlCharactersAndNothingElse) {
    const struct {
        std::string name, shown;
    } rows[] = {
        {"/home/player/roms/tav.zip", "/home/player/roms/tav.zip"},
        {"roms\nline2/tav.zip", "roms\\nline2/tav.zip"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("\x01\x1B[2J\x1F\x7F", 7), "\\x01\\x1B[2J\\x1F\\x7F"},
        {"next\xC2\x85line \xC2\x9F", "next\\u0085line \\u009F"},
        {"\xC2\x80 first C1", "\\u0080 first C1"},
        {"del\x7F", "del\\x7F"},
        {"caf\xC3\xA9 \xC2\xA0\xC2\xA9 \xE2\x80\xA8", "caf\xC3\xA9 \xC2\xA0\xC2\xA9 \xE2\x80\xA8"},
        {"C:\\Games\\n \"q\"", "C:\\Games\\n \"q\""},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        char out[64];
        EXPECT_EQ(fe_show_name(out, sizeof out, r.name.c_str()), r.shown.size());
        EXPECT_EQ(std::string(out), r.shown);
        EXPECT_EQ(std::string(shown(r.name.c_str()).text()), r.shown);
        EXPECT_EQ(fe_name_has_controls(r.name.c_str()), r.shown != r.name ? 1 : 0);
    }
    // Cut to the room: "ab" and then no part of "\n".
    for (size_t room : {size_t(3), size_t(4), size_t(5)}) {
        char out[8] = "xxxxxxx";
        EXPECT_EQ(fe_show_name(out, room, "ab\ncd"), 6u);
        EXPECT_STREQ(out, room == 5 ? "ab\\n" : "ab") << room;
    }
    EXPECT_EQ(fe_show_name(nullptr, 0, "a\n"), 3u);
    // The longest path, every byte a control, is held whole by shown(): four
    // bytes each.
    const std::string controls(FE_PATH_MAX - 1, '\x01');
    const std::string whole = shown(controls.c_str()).text();
    EXPECT_EQ(whole.size(), 4 * controls.size());
    EXPECT_EQ(whole.substr(whole.size() - 8), "\\x01\\x01");
}

// A cut falls between characters and escapes: never inside a UTF-8
// character, nor inside "\n", "\x01" or "\u0085", whatever cuts (a copy
// into a smaller buffer, a shown name in its room, a JSON text in its field).
TEST(Names, ACutLeavesNoHalfCharacterNorHalfEscape) {
    const struct {
        std::string text;
        size_t room;  // bytes before the terminator
        std::string kept;
    } rows[] = {
        {"ab\\x01cd", 5, "ab"},
        {"ab\\x01cd", 6, "ab\\x01"},
        {"ab\\u0085", 7, "ab"},
        {"ab\\ncd", 3, "ab"},
        {"caf\xC3\xA9!", 4, "caf"},
        {"\xE2\x80\xA6\xE2\x80\xA6", 5, "\xE2\x80\xA6"},
        // A backslash before anything else, and a stray byte, stand alone.
        {"a\\qb", 2, "a\\"},
        {"a\\x0g", 3, "a\\x"},
        {"a\\u008g", 2, "a\\"},
        {"a\xC3" "b", 2, "a\xC3"},
        // A character of four bytes (an emoji in a folder's name) is kept
        // whole or left out.
        {"a\xF0\x9F\x98\x80" "b", 4, "a"},
        {"a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text + " in " + std::to_string(r.room));
        EXPECT_EQ(fe_text_cut(r.text.c_str(), r.room), r.kept.size());
        char out[16];
        fe_copy_text(out, r.room + 1, r.text.c_str());
        EXPECT_EQ(std::string(out), r.kept);
    }
    // A name is shown whole character by whole character: "é" is kept or
    // left out, never half of it.
    char out[8];
    EXPECT_EQ(fe_show_name(out, 5, "caf\xC3\xA9\n"), 7u);
    EXPECT_STREQ(out, "caf");
}

// A sentence that names things from outside (each given as named()) and
// must fit its buffer: the names lose their middles, "…" in their place,
// the longest first, down to the same length, before any word is cut; every
// cut falls between characters and escapes.
TEST(Names, ASentenceThatMustBeCutLosesTheMiddleOfItsNamesNotItsWords) {
    const std::string controls(150, '\x01'), folder = "/tmp/" + controls;
    struct row {
        std::string sentence;  // with its names marked
        size_t size;
        std::string fitted;
    };
    // The table's names given both ways a sentence may give them.
    const std::function<std::string(const std::string&)> ways[] = {
        [](const std::string& name) { return fe_named_string(name.c_str()); },
        [](const std::string& name) { return std::string(named(name.c_str()).text()); },
    };
    for (const auto& nm : ways) {
        const row rows[] = {
            {"\"" + nm(folder + "/missing.zip") + "\" does not exist.", 64,
             "\"/tmp/\\x01\\x01\\x01\\x01\xE2\x80\xA6\\x01\\x01/missing.zip\" does not exist."},
            // Two names: the longer gives up its middle, the shorter stays whole.
            {"\"" + nm(folder + "/x.zip") + "\" is damaged: " + nm("prog\nline2.u38") + " fails its CRC check.", 80,
             "\"/tmp/\\x01\\x01\xE2\x80\xA6\\x01/x.zip\" is damaged: prog\\nline2.u38 fails its CRC check."},
            // It fits: the marks go, nothing else.
            {"ROM path of Tavrel not remembered: \"" + nm("/a\nb") + "\" holds a line feed", 100,
             "ROM path of Tavrel not remembered: \"/a\\nb\" holds a line feed"},
            // Too small even for the words: the name is its mark alone, and
            // then the words' end goes.
            {"\"" + nm("/tmp/nothing.zip") + "\" does not exist.", 10, "\"\xE2\x80\xA6\" doe"},
            // As much of a name's start as of its end.
            {nm("abcdefghij"), 8, "ab\xE2\x80\xA6ij"},
            {nm("abcdefghij"), 10, "abc\xE2\x80\xA6hij"},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.fitted);
            char out[128];
            EXPECT_EQ(fe_fit_sentence(out, r.size, r.sentence.c_str()), r.fitted.size());
            EXPECT_EQ(std::string(out), r.fitted);
            EXPECT_LT(r.fitted.size(), r.size);
        }
    }
    const std::string sentence = "\"" + fe_named_string((folder + "/x.zip").c_str()) + "\" is damaged: " +
                                 fe_named_string("prog\nline2.u38") + " fails its CRC check.",
                      whole = fe_fitted_sentence(sentence.c_str(), 0);
    // At every size, the sentence is whole or a cut of it, and from the
    // size that holds its words and a mark for each name on, it ends as
    // the whole does.
    const size_t words = std::string("\"\" is damaged:  fails its CRC check.").size();
    for (size_t size = 1; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(size);
        const std::string fitted = fe_fitted_sentence(sentence.c_str(), size);
        EXPECT_LT(fitted.size(), size);
        EXPECT_EQ(cut_fault(whole, fitted), "");
        if (size > words + 6) {
            EXPECT_EQ(fitted.substr(fitted.size() - 21), " fails its CRC check.");
        }
    }
    // A one-line sentence shows its words' control characters too, and a
    // name's marks can come from nothing but named().
    char out[64];
    fe_fit_sentence(out, sizeof out, ("a\tb " + fe_named_string("\x1E\x1F") + " c").c_str(), 1);
    EXPECT_STREQ(out, "a\\tb \\x1E\\x1F c");
}

std::string format_whole(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_whole(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = fe_vformat(format, ap);
    va_end(ap);
    return text;
}

// A sentence is formatted whole before it is fitted, whatever its length:
// around the 512 bytes formatted at first, and far beyond.
TEST(Names, ASentenceIsFormattedWhole) {
    for (size_t n : {size_t(0), size_t(1), size_t(510), size_t(511), size_t(512), size_t(513), size_t(9000)}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'a');
        EXPECT_EQ(format_whole("%s", text.c_str()), text);
        EXPECT_EQ(format_whole("<%s>", text.c_str()), "<" + text + ">");
    }
}

TEST(Paths, JoinBasenameAndDirname) {
    char out[64];
    EXPECT_TRUE(path_join(out, sizeof out, "/", "a.zip"));
    EXPECT_STREQ(out, "/a.zip");
    EXPECT_TRUE(path_join(out, sizeof out, "roms", "a.zip"));
    EXPECT_STREQ(out, "roms/a.zip");
    EXPECT_TRUE(path_join(out, sizeof out, "c:\\x\\", "a.zip"));
    EXPECT_STREQ(out, "c:\\x\\a.zip");
    EXPECT_TRUE(path_join(out, sizeof out, "", "n"));
    EXPECT_STREQ(out, "/n");
    EXPECT_FALSE(path_join(out, 8, "/a/long/folder", "name"));

    // At the buffer's edge: the five characters of "ab/cd" and the
    // terminator fit in 6 bytes; in 5 the last character is cut, which is
    // a failure, whichever form the join takes.
    struct {
        const char* folder;
        size_t size;
        bool fits;
    } edges[] = {{"ab", 7, true},  {"ab", 6, true},  {"ab", 5, false},  {"ab", 1, false},
                 {"ab/", 7, true}, {"ab/", 6, true}, {"ab/", 5, false}, {"ab/", 1, false}};
    for (const auto& e : edges) {
        char buffer[8];
        EXPECT_EQ(path_join(buffer, e.size, e.folder, "cd") != 0, e.fits) << e.folder << " in " << e.size;
        if (e.fits) {
            EXPECT_STREQ(buffer, "ab/cd") << e.folder << " in " << e.size;
        }
    }

    EXPECT_STREQ(path_basename("/x/y\\z.zip"), "z.zip");
    EXPECT_STREQ(path_basename("plain"), "plain");

    struct {
        const char* in;
        const char* want;
    } cases[] = {{"/file", "/"},         {"file", ""},          {"/a/b/", "/a/b"},
                 {"/a/b/c.zip", "/a/b"}, {"C:\\game.zip", "C:\\"}, {"a\\b", "a"}};
    for (auto& c : cases) {
        path_dirname(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.in;
    }
}

TEST(Paths, MkdirsCreatesChainsAndAcceptsExistingFolders) {
    temp_dir t;
    std::string deep = t / "one/two/three/";
    EXPECT_TRUE(path_mkdirs(deep.c_str()));
    EXPECT_TRUE(path_is_dir((t / "one/two/three").c_str()));
    EXPECT_TRUE(path_mkdirs(deep.c_str()));
    write_text(t / "file", "x");
    EXPECT_TRUE(path_is_file((t / "file").c_str()));
    EXPECT_FALSE(path_is_dir((t / "file").c_str()));
    EXPECT_FALSE(path_mkdirs((t / "file/sub").c_str()));
    // The reason is the first missing folder's: a file stands where it goes.
    for (const char* p : {"file", "file/sub/deeper"}) {
        errno = 0;
        EXPECT_FALSE(path_mkdirs((t / p).c_str()));
        EXPECT_EQ(errno, ENOTDIR) << p << ": " << strerror(errno);
    }
    // Under a folder its user may not write, the first folder is refused
    // (Permission denied); the ones inside it are only missing.
    temp_dir own;
    const std::string read_only = own / "read-only";
    const std::string reasons = as_user_without_root(own.path, [&] {
        if (mkdir(read_only.c_str(), 0555) != 0) return std::string(strerror(errno));
        std::string said;
        for (const char* p : {"a", "a/b/c"}) {
            errno = 0;
            const int made = path_mkdirs((read_only + "/" + p).c_str());
            said += std::string(p) + ": " + (made ? "made" : strerror(errno)) + "\n";
        }
        return said;
    });
    EXPECT_EQ(reasons, "a: Permission denied\na/b/c: Permission denied\n");
}

TEST(Files, AtomicWriteReplacesAndFailsCleanly) {
    temp_dir t;
    std::string f = t / "data.bin";
    ASSERT_TRUE(file_write_atomic(f.c_str(), "first", 5));
    ASSERT_TRUE(file_write_atomic(f.c_str(), "second", 6));
    size_t n = 0;
    char* back = static_cast<char*>(file_read_all(f.c_str(), &n, 6));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(back, "second");  // one extra NUL after the data
    free(back);
    EXPECT_FALSE(path_is_file((f + ".tmp").c_str()));

    // The folder does not exist: nothing is written and nothing is left.
    std::string bad = t / "missing/data.bin";
    EXPECT_FALSE(file_write_atomic(bad.c_str(), "x", 1));
    // The target is a folder: the rename fails and the temporary file goes.
    std::string dir = t / "adir";
    mkdir(dir.c_str(), 0755);
    write_text(dir + "/keep", "k");
    EXPECT_FALSE(file_write_atomic(dir.c_str(), "x", 1));
    EXPECT_FALSE(path_is_file((dir + ".tmp").c_str()));
    // With another program's file at "adir.tmp" the write's own is
    // "adir.1.tmp": only that one goes.
    write_text(dir + ".tmp", "another program's");
    EXPECT_FALSE(file_write_atomic(dir.c_str(), "x", 1));
    EXPECT_EQ(read_text(dir + ".tmp"), "another program's");
    EXPECT_FALSE(path_exists((dir + ".1.tmp").c_str()));
    EXPECT_EQ(file_read_all((t / "nothing").c_str(), &n, SIZE_MAX), nullptr);
}

// Only regular files are read: a folder, or a named pipe given as a save
// state, movie or settings file (no one writes into it), gives null at once
// instead of an error later or a wait that never ends.
TEST(Files, ReadAllTakesOnlyRegularFiles) {
    temp_dir t;
    std::string dir = t / "adir", fifo = t / "pipe.fest";
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    alarm(10);  // a read that blocks ends the test program instead of hanging it
    size_t n = 7;
    for (const std::string& p : {dir, fifo}) {
        EXPECT_EQ(file_read_all(p.c_str(), &n, SIZE_MAX), nullptr) << p;
        EXPECT_EQ(n, 0u) << p;
    }
    alarm(0);
}

// Every way a read or an atomic write fails leaves the system's reason in
// errno, for the message that tells it (the first step that failed: not the
// removal of the temporary file after it).
TEST(Files, AFailedReadOrWriteLeavesTheReasonInErrno) {
    temp_dir t;
    mkdir((t / "adir").c_str(), 0755);
    // Every temporary name taken: "data.bin.tmp", "data.bin.1.tmp" ... "data.bin.99.tmp".
    mkdir((t / "taken").c_str(), 0755);
    for (int n = 0; n < 100; ++n)
        write_text(t / ("taken/data.bin." + (n ? std::to_string(n) + "." : std::string()) + "tmp"), "taken");
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("loop", (t / "loop").c_str()), 0);
    write_text(t / "big", "12345");
    struct row {
        const char* what;
        std::function<bool()> fails;
        int err;
    };
    const std::vector<row> rows = {
        {"write into a missing folder", [&] { return !file_write_atomic((t / "none/x").c_str(), "x", 1); }, ENOENT},
        {"write where every temporary name is taken",
         [&] { return !file_write_atomic((t / "taken/data.bin").c_str(), "x", 1); }, EEXIST},
        {"write over a folder", [&] { return !file_write_atomic((t / "adir").c_str(), "x", 1); }, EISDIR},
        {"read a missing file", [&] { return !file_read_all((t / "none").c_str(), nullptr, 9); }, ENOENT},
        {"read a folder", [&] { return !file_read_all((t / "adir").c_str(), nullptr, 9); }, EISDIR},
        {"read a named pipe", [&] { return !file_read_all((t / "pipe").c_str(), nullptr, 9); }, EINVAL},
        {"read a link to itself", [&] { return !file_read_all((t / "loop").c_str(), nullptr, 9); }, ELOOP},
        {"read a file over the limit", [&] { return !file_read_all((t / "big").c_str(), nullptr, 4); }, EFBIG},
    };
    for (const row& r : rows) {
        errno = 0;
        EXPECT_TRUE(r.fails()) << r.what;
        EXPECT_EQ(errno, r.err) << r.what << ": " << strerror(errno);
    }
    EXPECT_FALSE(path_is_file((t / "adir.tmp").c_str()));
    EXPECT_FALSE(path_exists((t / "taken/data.bin").c_str()));
    EXPECT_FALSE(path_exists((t / "taken/data.bin.100.tmp").c_str()));
}

// Whatever stands at "<file>.tmp" (a named pipe, which opened for writing
// would wait for ever for a reader; a link to a file outside the folder,
// which would be written through and become the file; a link that leads
// nowhere; a folder; a file another program left) is neither opened nor
// changed: the write goes to a new file under a free name beside it, and the
// file written is a regular file holding the new data.
TEST(Files, AnAtomicWriteOpensNothingThatStandsAtItsTemporaryName) {
    temp_dir t;
    const std::string outside = t / "outside";
    mkdir(outside.c_str(), 0755);
    write_text(outside + "/notes.txt", "the player's own notes");
    struct row {
        const char* what;
        std::function<int(const std::string& tmp)> make;
    };
    const std::vector<row> rows = {
        {"a named pipe", [](const std::string& tmp) { return mkfifo(tmp.c_str(), 0644); }},
        {"a link to a file outside the folder",
         [&](const std::string& tmp) { return symlink((outside + "/notes.txt").c_str(), tmp.c_str()); }},
        {"a link that leads nowhere",
         [&](const std::string& tmp) { return symlink((outside + "/none.txt").c_str(), tmp.c_str()); }},
        {"a folder",
         [](const std::string& tmp) {
             if (mkdir(tmp.c_str(), 0755) != 0) return -1;
             write_text(tmp + "/inside", "a folder's file");
             return 0;
         }},
        {"a file another program left", [](const std::string& tmp) {
             write_text(tmp, "left by another program");
             return 0;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string folder = t / ("data" + std::to_string(&r - rows.data()));
        const std::string file = folder + "/settings.ini", tmp = file + ".tmp";
        mkdir(folder.c_str(), 0755);
        write_text(file, "old settings");
        ASSERT_EQ(r.make(tmp), 0) << strerror(errno);
        const std::string at_tmp = what_stands_at(tmp), at_outside = what_stands_at(outside + "/notes.txt");

        EXPECT_EQ(run_in_guarded_child(10, [&] { return file_write_atomic(file.c_str(), "new settings", 12) ? 0 : 1; }),
                  "");
        EXPECT_EQ(what_stands_at(tmp), at_tmp);
        EXPECT_EQ(what_stands_at(outside + "/notes.txt"), at_outside);
        EXPECT_FALSE(path_exists((outside + "/none.txt").c_str()));
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the file written is not a regular file";
        EXPECT_EQ(read_text(file), "new settings");
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"settings.ini", "settings.ini.tmp"}));
    }
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"notes.txt"});

    // With every temporary name up to ".98.tmp" taken, the last one is used.
    const std::string last = t / "last", file = last + "/settings.ini";
    mkdir(last.c_str(), 0755);
    for (int n = 0; n <= 98; ++n) write_text(file + (n ? "." + std::to_string(n) : std::string()) + ".tmp", "taken");
    disk_calls calls;
    disk_seam = &calls;
    errno = 0;
    const int written = file_write_atomic(file.c_str(), "new settings", 12);
    const int err = errno;
    disk_seam = nullptr;
    EXPECT_TRUE(written) << strerror(err);
    EXPECT_EQ(read_text(file), "new settings");
    EXPECT_EQ(std::count(calls.seen.begin(), calls.seen.end(), "rename settings.ini.99.tmp to settings.ini"), 1);
    EXPECT_EQ(names_in(last).size(), 100u);
    EXPECT_EQ(read_text(file + ".98.tmp"), "taken");
}

// A folder that may be written and searched but not read (mode 0300) cannot
// be opened for its flush after the rename: nothing more can be done, and
// the write, whose file stands, succeeds.
TEST(Files, AnAtomicWriteIntoAFolderThatCannotBeReadSucceeds) {
    temp_dir t;
    const std::string folder = t / "write-only", file = folder + "/settings.ini";
    const std::string written = as_user_without_root(t.path, [&] {
        mkdir(folder.c_str(), 0700);
        write_text(file, "old settings");
        if (chmod(folder.c_str(), 0300) != 0) return std::string(strerror(errno));
        errno = 0;
        if (!file_write_atomic(file.c_str(), "new settings", 12)) return std::string("not written: ") + strerror(errno);
        return read_text(file);
    });
    EXPECT_EQ(written, "new settings");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0) << strerror(errno);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(read_text(file), "new settings");
}

// The data is on the disk before the rename gives it the file's name, and
// the folder after it, so that after a power cut the old file or the new one
// is found whole. A flush that fails is told; where the file's fails, the
// old file stays and the temporary one goes. A file system that cannot flush
// a folder (EINVAL) does not fail the write.
TEST(Files, AnAtomicWriteIsOnTheDiskBeforeItsRenameAndTheFolderAfterIt) {
    temp_dir t;
    const std::string file = t / "slot01.fest";
    struct stat folder_st;
    ASSERT_EQ(stat(t.path.c_str(), &folder_st), 0);
    const std::string folder_flush = "flush folder " + std::to_string(folder_st.st_ino);
    const std::string renamed = "rename slot01.fest.tmp to slot01.fest";
    struct row {
        const char* what;
        int file_error, folder_error;
        bool written;
        int err;
        const char* holds;
    };
    const row rows[] = {
        {"both flushes succeed", 0, 0, true, 0, "new state"},
        {"the file's flush fails", EIO, 0, false, EIO, "old state"},
        {"the folder's flush fails", 0, EIO, false, EIO, "new state"},
        {"the folder cannot be flushed on this file system", 0, EINVAL, true, 0, "new state"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_text(file, "old state");
        disk_calls calls;
        calls.file_error = r.file_error;
        calls.folder_error = r.folder_error;
        disk_seam = &calls;
        errno = 0;
        const int written = file_write_atomic(file.c_str(), "new state", 9);
        const int err = errno;
        disk_seam = nullptr;
        EXPECT_EQ(written != 0, r.written);
        if (!r.written) {
            EXPECT_EQ(err, r.err) << strerror(err);
        }
        EXPECT_EQ(read_text(file), r.holds);
        EXPECT_EQ(names_in(t.path), std::vector<std::string>{"slot01.fest"});
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        const std::string file_flush = "flush file " + std::to_string(st.st_ino);
        if (r.file_error) {
            ASSERT_EQ(calls.seen.size(), 1u);
            EXPECT_TRUE(calls.seen[0].rfind("flush file ", 0) == 0) << calls.seen[0];
        } else {
            EXPECT_EQ(calls.seen, (std::vector<std::string>{file_flush, renamed, folder_flush}));
        }
    }
}

// A file moved aside goes whole to the first free name; an earlier one is
// never replaced, whatever stands at the path (a file, a folder, a link that
// leads nowhere); with every name taken nothing moves.
TEST(Files, KeepAsideMovesTheWholeFileToAFreeNameAndNeverReplacesOne) {
    temp_dir t;
    const std::string f = t / "settings.ini";
    char kept[FE_PATH_MAX];
    write_text(f, "first");
    ASSERT_TRUE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(std::string(kept), f + ".bak");
    EXPECT_FALSE(path_exists(f.c_str()));

    write_text(f, std::string("second\0whole", 12));
    ASSERT_TRUE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(std::string(kept), f + ".1.bak");
    EXPECT_EQ(read_text(f + ".1.bak"), std::string("second\0whole", 12));
    EXPECT_EQ(read_text(f + ".bak"), "first");

    mkdir(f.c_str(), 0755);
    write_text(f + "/inside", "in a folder");
    ASSERT_TRUE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(std::string(kept), f + ".2.bak");
    EXPECT_EQ(read_text(f + ".2.bak/inside"), "in a folder");

    ASSERT_EQ(symlink("/nowhere/settings.ini", f.c_str()), 0);
    ASSERT_TRUE(file_keep_aside(f.c_str(), kept, sizeof kept));
    char target[64] = "";
    EXPECT_GT(readlink((f + ".3.bak").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/nowhere/settings.ini");

    errno = 0;
    EXPECT_FALSE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(errno, ENOENT);

    // With every name up to ".98.bak" taken (one of them by a folder), the
    // last one is still used; with that one taken too, nothing moves.
    for (int n = 4; n <= 98; ++n) write_text(f + "." + std::to_string(n) + ".bak", "taken");
    remove((f + ".50.bak").c_str());
    mkdir((f + ".50.bak").c_str(), 0755);
    write_text(f, std::string("third\0whole", 11));
    ASSERT_TRUE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(std::string(kept), f + ".99.bak");
    EXPECT_EQ(read_text(f + ".99.bak"), std::string("third\0whole", 11));
    EXPECT_FALSE(path_exists(f.c_str()));
    write_text(f, "fourth");
    errno = 0;
    EXPECT_FALSE(file_keep_aside(f.c_str(), kept, sizeof kept));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text(f), "fourth");
    EXPECT_EQ(read_text(f + ".99.bak"), std::string("third\0whole", 11));
    EXPECT_FALSE(path_exists((f + ".100.bak").c_str()));
}

TEST(Files, DirListPutsFoldersFirstAndSkipsHiddenNames) {
    temp_dir t;
    mkdir((t / "A").c_str(), 0755);
    write_text(t / "b.zip", "");
    write_text(t / "a.zip", "");
    write_text(t / ".hidden", "");
    dir_entry* e = nullptr;
    int n = dir_list(t.path.c_str(), &e);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(e[0].name, "A");
    EXPECT_EQ(e[0].is_dir, 1);
    EXPECT_STREQ(e[1].name, "a.zip");
    EXPECT_STREQ(e[2].name, "b.zip");
    free(e);
    EXPECT_EQ(dir_list((t / "none").c_str(), &e), -1);
}

TEST(Log, LinesAreStampedCutAndFlushed) {
    temp_dir t;
    std::string f = t / "frontend.log";
    log_open(f.c_str());
    std::string longmsg(3000, 'x');
    log_printf("%s", longmsg.c_str());
    log_printf("two\nlines");
    std::string text = read_text(f);  // flushed: readable before closing
    log_close();
    size_t first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    // "[HH:MM:SS] " is 11 characters, then 2,047 of the message.
    EXPECT_EQ(first_end, 11u + 2047u);
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.substr(9, 2), "] ");
    EXPECT_EQ(text.substr(first_end + 12), "two\nlines\n");
    // A log that cannot be created leaves messages on standard error only.
    log_open((t / "no/such/folder/x.log").c_str());
    EXPECT_GT(log_printf("still fine"), 0);
    log_close();
}

// Each run's log begins empty: a second run with fewer and shorter lines
// leaves no line of the first in the file.
TEST(Log, ALogOpenedAgainHoldsOnlyTheLinesWrittenSince) {
    temp_dir t;
    const std::string f = t / "frontend.log";
    log_open(f.c_str());
    for (int i = 0; i < 20; ++i) log_printf("first run, line %d: %s", i, std::string(100, 'x').c_str());
    log_close();
    log_open(f.c_str());
    log_printf("second run");
    log_close();
    const std::string text = read_text(f);  // "[HH:MM:SS] second run\n"
    ASSERT_EQ(text.size(), 22u) << text;
    EXPECT_EQ(text.substr(9), "] second run\n");
}

// A log path that cannot be opened at once (a named pipe, which opened for
// writing waits for a reader, and with one would hold every later line that
// it does not take; a missing folder; a folder) leaves the program without a
// log file, said in one line on standard error, and every line after it on
// standard error; a link to a file elsewhere is followed.
TEST(Log, ALogFileThatCannotBeOpenedAtOnceIsLeftOutAndSaidOnStandardError) {
    temp_dir t;
    const std::string elsewhere = t / "elsewhere.log";
    write_text(elsewhere, "an older log");
    ASSERT_EQ(symlink(elsewhere.c_str(), (t / "linked.log").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "pipe.log").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((t / "read-pipe.log").c_str(), 0644), 0);
    mkdir((t / "folder.log").c_str(), 0755);
    struct row {
        const char* name;
        bool reader;         // something reads from the named pipe
        const char* reason;  // "": the log file is opened
    };
    const row rows[] = {
        {"pipe.log", false, "not a regular file"},
        {"read-pipe.log", true, "not a regular file"},
        {"no/such/folder/frontend.log", false, "No such file or directory"},
        {"folder.log", false, "Is a directory"},
        {"linked.log", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = t / r.name, err = t / "stderr", piped = t / "piped";
        const std::string guard = run_in_guarded_child(10, [&] {
            int reader = r.reader ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (to < 0 || dup2(to, 2) < 0) return 2;
            log_open(path.c_str());
            log_printf("a line after the open");
            log_close();
            char taken[256];
            ssize_t n = reader >= 0 ? read(reader, taken, sizeof taken) : 0;
            write_text(piped, std::string(taken, size_t(n > 0 ? n : 0)));
            return 0;
        });
        EXPECT_EQ(guard, "");
        // The lines without their time stamps.
        std::string told;
        const std::string text = read_text(err);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            told += text.substr(at + std::min<size_t>(11, end - at), end - at - std::min<size_t>(11, end - at)) + "\n";
            at = end + 1;
        }
        const std::string said = *r.reason ? "log file " + path + " not opened: " + r.reason +
                                                 "; logging to standard error only\n"
                                           : "";
        EXPECT_EQ(told, said + "a line after the open\n");
        EXPECT_EQ(read_text(piped), "") << "the log's lines went into the named pipe";
    }
    EXPECT_TRUE(path_is_dir((t / "folder.log").c_str()));
    const std::string kept = read_text(elsewhere);  // "[HH:MM:SS] " and the line
    ASSERT_EQ(kept.size(), 33u) << kept;
    EXPECT_EQ(kept.substr(9), "] a line after the open\n");
}
