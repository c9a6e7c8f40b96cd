// Path, file and folder-listing utility tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/log.h"
#include "tests/support/test_files.h"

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
    mkdir((t / "blocked").c_str(), 0755);
    mkdir((t / "blocked/data.bin.tmp").c_str(), 0755);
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
        {"write where a folder stands at the temporary name",
         [&] { return !file_write_atomic((t / "blocked/data.bin").c_str(), "x", 1); }, EISDIR},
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
