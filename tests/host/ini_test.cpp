// settings.ini store tests: the line parser, numbers, writing and large files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/ini.h"
#include "tests/support/settings_texts.h"
#include "tests/support/test_files.h"

TEST(Ini, TolerantLineParser) {
    temp_dir t;
    write_text(t / "s.ini",
               "top = 1\n"
               "  [audio]\r\n"
               "   volume   =   80  \t\n"
               "expr = a=b\n"
               "note = 5 ; remark\n"
               "# comment = no\n"
               "; other = no\n"
               "[broken\n"
               "nokey\n"
               "volume = 90\n"
               "[ui]\n"
               "slot = 3");  // no final line feed
    ini_store s{};
    ASSERT_TRUE(ini_load(&s, (t / "s.ini").c_str()));
    EXPECT_STREQ(ini_get(&s, "", "top"), "1");
    EXPECT_STREQ(ini_get(&s, "audio", "volume"), "90");  // last value, first position
    EXPECT_STREQ(ini_get(&s, "audio", "expr"), "a=b");
    EXPECT_STREQ(ini_get(&s, "audio", "note"), "5 ; remark");
    EXPECT_EQ(ini_get(&s, "audio", "# comment"), nullptr);
    EXPECT_STREQ(ini_get(&s, "ui", "slot"), "3");
    EXPECT_EQ(s.count, 5);
    EXPECT_STREQ(s.entries[1].key, "volume");
    EXPECT_EQ(ini_get(&s, "Audio", "volume"), nullptr);  // case matters
    ini_free(&s);
    EXPECT_EQ(s.entries, nullptr);
    EXPECT_FALSE(ini_load(&s, (t / "missing.ini").c_str()));
    EXPECT_EQ(s.count, 0);
}

// A settings file that stands at the path but is not read gets its reason,
// so that the caller can say so and keep it; no file at all is no reason.
TEST(Ini, ALoadThatFailsSaysWhyWhenAFileStandsThere) {
    temp_dir t;
    mkdir((t / "folder.ini").c_str(), 0755);
    ASSERT_EQ(symlink("loop.ini", (t / "loop.ini").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere/x.ini", (t / "dangling.ini").c_str()), 0);
    write_text(t / "big.ini", std::string(INI_MAX_BYTES + 1, '#'));
    const struct {
        const char* name;
        const char* why;
    } rows[] = {
        {"missing.ini", ""},
        {"folder.ini", "Is a directory"},
        {"loop.ini", "Too many levels of symbolic links"},
        {"dangling.ini", "No such file or directory"},
        {"big.ini", "file is too large for a settings file (65537 bytes, at most 65536)"},
    };
    for (const auto& r : rows) {
        ini_store s{};
        char err[200] = "x";
        EXPECT_FALSE(ini_load(&s, (t / r.name).c_str(), err, sizeof err)) << r.name;
        EXPECT_STREQ(err, r.why) << r.name;
        EXPECT_EQ(s.count, 0);
    }
}

TEST(Ini, NumbersFollowTheirPrefix) {
    ini_store s{};
    struct {
        const char* text;
        int want;
    } cases[] = {{"12", 12}, {"0x4", 4}, {"010", 8}, {"-3", -3}, {"7abc", 7}, {"", 99}, {"abc", 99},
                 // beyond int: the nearer end, never a wrapped value
                 {"4294967297", INT_MAX}, {"99999999999999999999999", INT_MAX}, {"-4294967297", INT_MIN}};
    for (auto& c : cases) {
        ini_set(&s, "n", "k", c.text);
        EXPECT_EQ(ini_get_int(&s, "n", "k", 99), c.want) << c.text;
    }
    EXPECT_EQ(ini_get_int(&s, "n", "absent", 42), 42);
    // Blanks before a number are skipped (no stored value begins with one).
    EXPECT_EQ(fe_parse_number(" 5", 99), 5);
    ini_free(&s);
}

TEST(Ini, WriteGroupsSectionsInFirstOrderAndGrows) {
    temp_dir t;
    write_text(t / "in.ini", "[ui]\na = 1\n[paths]\nrom = /x\n[ui]\nb = 2\n");
    ini_store s{};
    ASSERT_TRUE(ini_load(&s, (t / "in.ini").c_str()));
    std::string big(2047, 'v');
    for (int i = 0; i < 25; ++i) ini_set(&s, "bulk", ("k" + std::to_string(i)).c_str(), big.c_str());
    ini_set_int(&s, "", "loose", -5);
    ASSERT_TRUE(ini_write(&s, (t / "out.ini").c_str()));
    std::string out = read_text(t / "out.ini");
    EXPECT_EQ(out.rfind("# Settings written by the frontend. Safe to edit while the game is closed.\n\n[ui]\n", 0),
              0u);
    EXPECT_NE(out.find("\n[ui]\na = 1\nb = 2\n\n[paths]\nrom = /x\n"), std::string::npos);
    EXPECT_NE(out.find("\n[]\nloose = -5\n"), std::string::npos);
    ini_store back{};
    ASSERT_TRUE(ini_load(&back, (t / "out.ini").c_str()));
    EXPECT_EQ(back.count, s.count);
    EXPECT_STREQ(ini_get(&back, "bulk", "k24"), big.c_str());
    // A store whose text would be larger than any settings file read is not
    // written: the file written before stays, and reads back.
    for (int i = 25; i < 40; ++i) ini_set(&s, "bulk", ("k" + std::to_string(i)).c_str(), big.c_str());
    EXPECT_FALSE(ini_write(&s, (t / "out.ini").c_str()));
    EXPECT_EQ(read_text(t / "out.ini"), out);
    ini_free(&s);
    ini_free(&back);
}

// Every text written can be read back: a store whose text is exactly as
// large as a settings file may be is written and reads back whole; with one
// byte more it is not written, the file before it stays, and the reason gives
// the text's size and then the limit.
TEST(Ini, AStoreAtTheLargestTextIsWrittenAndOneByteMoreIsToldWithBothSizes) {
    temp_dir t;
    const std::string path = t / "settings.ini";
    const struct {
        size_t bytes;
        const char* why;  // "": written
    } rows[] = {
        {INI_MAX_BYTES, ""},
        {INI_MAX_BYTES + 1, "the text would be 65537 bytes, at most 65536"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        // Values of 2,000 characters, then one that brings the text to its size.
        ini_store s{};
        auto text_size = [&s] {
            size_t n = 0;
            free(ini_format(&s, &n));
            return n;
        };
        const std::string value(2000, 'v');
        for (int i = 0; text_size() + 2047 < r.bytes; ++i)
            ini_set(&s, "bulk", ("k" + std::to_string(i)).c_str(), value.c_str());
        ini_set(&s, "bulk", "last", "");
        const std::string last(r.bytes - text_size(), 'z');
        ini_set(&s, "bulk", "last", last.c_str());
        ASSERT_EQ(text_size(), r.bytes);

        const std::string before = read_text(path);
        char err[200] = "x";
        errno = 0;
        const int written = ini_write(&s, path.c_str(), err, sizeof err);
        const int why = errno;
        EXPECT_STREQ(err, r.why);
        if (*r.why) {
            EXPECT_FALSE(written);
            EXPECT_EQ(why, EFBIG) << strerror(why);
            EXPECT_EQ(read_text(path), before);
        } else {
            EXPECT_TRUE(written) << strerror(why);
            EXPECT_EQ(read_text(path).size(), r.bytes);
            ini_store back{};
            char load_err[200] = "x";
            EXPECT_TRUE(ini_load(&back, path.c_str(), load_err, sizeof load_err)) << load_err;
            EXPECT_EQ(back.count, s.count);
            EXPECT_STREQ(ini_get(&back, "bulk", "last"), last.c_str());
            ini_free(&back);
        }
        ini_free(&s);
    }
}

TEST(Ini, ManyLinesKeepOrderAndLoadingAgainReplacesInPlace) {
    temp_dir t;
    // 3,000 keys in 300 sections that recur in turn, then the file again
    // with new values: every key keeps its first place.
    std::string text, again;
    for (int i = 0; i < 3000; ++i) {
        std::string sec = "[s" + std::to_string(i % 300) + "]\n";
        text += sec + "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        again += sec + "k" + std::to_string(i) + " = x" + std::to_string(i) + "\n";
    }
    write_text(t / "a.ini", text);
    write_text(t / "b.ini", again);
    ini_store s{};
    ASSERT_TRUE(ini_load(&s, (t / "a.ini").c_str()));
    ASSERT_EQ(s.count, 3000);
    ASSERT_TRUE(ini_load(&s, (t / "b.ini").c_str()));
    ASSERT_EQ(s.count, 3000);
    EXPECT_STREQ(s.entries[2999].key, "k2999");
    EXPECT_STREQ(ini_get(&s, "s7", "k1207"), "x1207");
    ASSERT_TRUE(ini_write(&s, (t / "out.ini").c_str()));
    std::string out = read_text(t / "out.ini");
    // Sections in first order, each with its keys in store order.
    EXPECT_NE(out.find("\n[s0]\nk0 = x0\nk300 = x300\nk600 = x600\n"), std::string::npos);
    EXPECT_NE(out.find("k2700 = x2700\n\n[s1]\nk1 = x1\n"), std::string::npos);
    EXPECT_EQ(out.find("[s299]"), out.rfind("["));
    ini_free(&s);
}

// What is stored is what a written file reads back as: a line ends at a NUL
// byte (nothing after it can be stored), and a key or value cut to its field
// loses the blanks the cut leaves at its end.
TEST(Ini, StoredTextsReadBackTheSameFromTheWrittenFile) {
    const std::string long_key = std::string(62, 'k');
    const std::string long_value = std::string(2046, 'v');
    const struct {
        std::string text;
        const char* key;
        std::string want;
    } cases[] = {
        {std::string("[input]\nkey = 1,2,3\nkey \t\0junk = -9\n", 36), "key", "1,2,3"},
        {std::string("[input]\nkey = 5\0 = 6\n", 20), "key", "5"},
        {"[input]\n" + long_key + " \tx = 1\n", long_key.c_str(), "1"},
        {"[input]\nlong = " + long_value + " \tyz\n", "long", long_value},
    };
    for (const auto& c : cases) {
        ini_store s{};
        ini_load_text(&s, c.text.data(), c.text.size());
        const char* v = ini_get(&s, "input", c.key);
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(v, c.want) << c.key;
        size_t n = 0;
        char* written = ini_format(&s, &n);
        ini_store back{};
        ini_load_text(&back, written, n);
        free(written);
        ASSERT_EQ(back.count, s.count) << c.key;
        for (int i = 0; i < s.count; ++i) {
            EXPECT_STREQ(back.entries[i].section, s.entries[i].section);
            EXPECT_STREQ(back.entries[i].key, s.entries[i].key);
            EXPECT_STREQ(back.entries[i].value, s.entries[i].value);
        }
        ini_free(&s);
        ini_free(&back);
    }
}

// The store never writes an entry that its reader would read back as
// another: a text with a line feed or a carriage return (a path through a
// folder so named would come back cut, with lines of its own after it, which
// could set other settings), a section name with "]", a key with "=" or one
// that begins as a comment or a section does, or blanks at the ends of a key
// or a value. Such an entry is not stored and the store keeps what it held;
// every entry stored reads back from the written file as it stands.
TEST(Ini, AnEntryThatWouldReadBackOtherwiseIsNotStored) {
    const struct {
        const char *section, *key;
        std::string value;
        const char* why;  // of the value; null: stored
    } rows[] = {
        {"paths", "rom_tavrel", "/home/p/roms\nline2/tav.zip", "holds a line feed"},
        // Looked at whole, far past the length of a key.
        {"paths", "rom_tavrel", "/home/player/" + std::string(60, 'd') + "/x\n[ui]\nslot = 7/tav.zip",
         "holds a line feed"},
        {"paths", "browse_dir", "/home/p/x\n[display]\nwindow_scale = 1", "holds a line feed"},
        {"paths", "browse_dir", "/home/p/old\rmac", "holds a carriage return"},
        {"paths", "browse_dir", "/home/p/roms ", "begins or ends with a blank"},
        {"audio", "device", "\tUSB Audio", "begins or ends with a blank"},
        {"paths\n[ui]", "rom_tavrel", "/roms/tav.zip", nullptr},
        {"pa]ths", "rom_tavrel", "/roms/tav.zip", nullptr},
        {"paths", "rom=x", "/roms/tav.zip", nullptr},
        {"paths", "#rom", "/roms/tav.zip", nullptr},
        {"paths", ";rom", "/roms/tav.zip", nullptr},
        {"paths", "[rom", "/roms/tav.zip", nullptr},
        {"paths", " rom", "/roms/tav.zip", nullptr},
        {"paths", "rom\r", "/roms/tav.zip", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key + " = " + r.value);
        ini_store s{};
        ASSERT_TRUE(ini_set(&s, "paths", "rom_tavrel", "/old/tav.zip"));
        errno = 0;
        EXPECT_EQ(ini_set(&s, r.section, r.key, r.value.c_str()), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(s.count, 1);
        EXPECT_STREQ(ini_get(&s, "paths", "rom_tavrel"), "/old/tav.zip");
        if (r.why) {
            EXPECT_STREQ(ini_value_refused(r.value.c_str()), r.why);
        }
        ini_free(&s);
    }
    // What is stored reads back the same, whatever else it holds.
    const struct {
        const char *section, *key, *value;
    } stored[] = {
        {"paths", "rom_tavrel", "/home/p/my roms/tav.zip"},
        {"paths", "browse_dir", "#not a comment; [nor a section] = x"},
        {" spaced section ", "key with spaces", "a\tb\x01" "c \xC2\x85 d"},
        {"", "loose", ""},
        {"ui", "k;x", "=value"},
    };
    ini_store s{};
    for (const auto& r : stored) {
        EXPECT_EQ(ini_value_refused(r.value), nullptr) << r.value;
        EXPECT_TRUE(ini_set(&s, r.section, r.key, r.value)) << r.key;
    }
    size_t n = 0;
    char* written = ini_format(&s, &n);
    ini_store back{};
    ini_load_text(&back, written, n);
    free(written);
    ASSERT_EQ(back.count, s.count);
    for (const auto& r : stored) {
        const char* v = ini_get(&back, r.section, r.key);
        ASSERT_NE(v, nullptr) << r.key;
        EXPECT_STREQ(v, r.value) << r.key;
    }
    ini_free(&s);
    ini_free(&back);

    // A value a file already holds, a carriage return inside its line (as
    // the earlier build stored a path through a folder so named), is kept
    // when it is set again, and reads back as it stands; another such value
    // is not stored.
    const std::string file = "[paths]\nrom_tavrel = /home/p/cr\rname/tav.zip\n";
    ini_store held{};
    ini_load_text(&held, file.data(), file.size());
    EXPECT_TRUE(ini_set(&held, "paths", "rom_tavrel", "/home/p/cr\rname/tav.zip"));
    errno = 0;
    EXPECT_FALSE(ini_set(&held, "paths", "rom_tavrel", "/home/p/cr\rother/tav.zip"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(ini_set(&held, "paths", "browse_dir", "/home/p/cr\rname/tav.zip"));
    written = ini_format(&held, &n);
    ini_store again{};
    ini_load_text(&again, written, n);
    free(written);
    EXPECT_EQ(again.count, 1);
    EXPECT_STREQ(ini_get(&again, "paths", "rom_tavrel"), "/home/p/cr\rname/tav.zip");
    ini_free(&held);
    ini_free(&again);
}

// What an editor on another system adds to a file is not part of its text:
// with CR LF line ends it reads as the same file with LF (the CR is trailing
// whitespace of every line kind), and a UTF-8 byte order mark before the
// first line leaves that line as it stands (a section header stays one).
TEST(Ini, WhatAnEditorAddsIsNotPartOfTheText) {
    const struct {
        const char* text;
        const char* section;
        const char* key;
        const char* want;  // null: no such entry
    } rows[] = {
        {"[paths]\r\nbrowse_dir = /roms\r\n", "paths", "browse_dir", "/roms"},
        {"[paths]\r\nbrowse_dir = /roms \t\r\n", "paths", "browse_dir", "/roms"},
        {"[paths]\r\nbrowse_dir =\r\n", "paths", "browse_dir", ""},
        {"[paths]\r\nbrowse_dir\r = /roms\r\n", "paths", "browse_dir", "/roms"},
        {"[ui]\r\nslot = 3\r", "ui", "slot", "3"},  // the last line without its LF
        {"[ui]\r\n\r\n# slot = 4\r\nslot = 5\r\n", "ui", "slot", "5"},
        {"[ui]\r\n\r\n# slot = 4\r\n", "ui", "# slot", nullptr},
        {"\xEF\xBB\xBF[audio]\r\nvolume = 37\r\n", "audio", "volume", "37"},
        {"\xEF\xBB\xBFvolume = 37\n", "", "volume", "37"},
        {"\xEF\xBB\xBF# my settings\n[audio]\nvolume = 37\n", "audio", "volume", "37"},
    };
    for (const auto& r : rows) {
        ini_store s{};
        ini_load_text(&s, r.text, strlen(r.text));
        const char* v = ini_get(&s, r.section, r.key);
        if (r.want) {
            ASSERT_NE(v, nullptr) << r.text;
            EXPECT_STREQ(v, r.want) << r.text;
        } else {
            EXPECT_EQ(v, nullptr) << r.text;
        }
        EXPECT_EQ(s.count, r.want ? 1 : 0) << r.text;
        ini_free(&s);
    }
}

// A file the store cannot take whole (UTF-16 text, a NUL byte, lines ended
// by a carriage return alone in the whole file or in part of it, a field
// longer than the store holds, nothing read from what is more than notes)
// is not taken at all, with its reason: writing the store would lose what
// it holds. The parser's tolerance stays for the files it takes, a carriage
// return that ends no line part of its line.
TEST(Ini, AFileTheStoreCannotTakeWholeIsNotTakenAndSaysWhy) {
    temp_dir t;
    for (const settings_text_row& r : settings_text_rows()) {
        SCOPED_TRACE(r.what);
        write_text(t / "settings.ini", r.text);
        ini_store s{};
        ini_set(&s, "audio", "volume", "80");
        char err[200] = "x";
        EXPECT_EQ(ini_load(&s, (t / "settings.ini").c_str(), err, sizeof err), r.why.empty() ? 1 : 0);
        EXPECT_EQ(err, r.why);
        if (r.why.empty()) {
            ini_store alone{};
            ini_load_text(&alone, r.text.data(), r.text.size());
            EXPECT_EQ(s.count, 1 + alone.count - (ini_get(&alone, "audio", "volume") ? 1 : 0));
            for (int i = 0; i < alone.count; ++i) {
                const ini_entry& e = alone.entries[i];
                EXPECT_STREQ(ini_get(&s, e.section, e.key), e.value) << e.key;
            }
            ini_free(&alone);
        } else {
            EXPECT_EQ(s.count, 1);
            EXPECT_STREQ(ini_get(&s, "audio", "volume"), "80");
        }
        ini_free(&s);
    }
}
