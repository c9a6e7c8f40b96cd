// ROM sources: which paths open, archive names and sizes, folder listing,
// size limits, reading, damaged data, the lazy folder CRC and the look-up of
// an expected file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pgm/pgm_rom_source.h"
#include "tests/support/romset_fixture.h"

namespace {

// Gives the characters of text without its terminating NUL.
std::vector<uint8_t> bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

test_zip_entry entry(const std::string& name, const char* text) {
    test_zip_entry e;
    e.name = name;
    e.data = bytes(text);
    return e;
}

std::vector<std::string> names_of(const rom_source& s) {
    std::vector<std::string> v;
    for (const rom_source_entry& e : s.entries) v.push_back(e.name);
    return v;
}

// ftruncate sets the size without writing data, so files of 16 MiB and more are made cheaply.
// Close runs even when ftruncate fails, and the result is true only if both succeed.
bool make_sparse(const std::string& path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, size) == 0;
    return close(fd) == 0 && ok;
}

}  // namespace

// Only a zip archive with entries and a directory become sources; every other path adds nothing to
// the list. Opening the FIFO for reading in the usual blocking way would stall the test until some
// writer appeared.
TEST(RomSource, WhichPathsOpen) {
    temp_dir dir;
    write_text(dir / "empty.zip", "");
    write_text(dir / "notes.txt", "this is not a zip archive");
    write_zip(dir / "good.zip", {entry("a.bin", "abc")});
    mkdir((dir / "folder").c_str(), 0755);
    mkfifo((dir / "pipe.zip").c_str(), 0644);

    const struct {
        const char* what;
        std::string path;
        bool null_path;
        bool added;
        bool is_zip;
    } cases[] = {
        {"null path", "", true, false, false},
        {"empty path", "", false, false, false},
        {"missing file", dir / "missing.zip", false, false, false},
        {"empty file", dir / "empty.zip", false, false, false},
        {"not a zip archive", dir / "notes.txt", false, false, false},
        {"a FIFO (never waits for a writer)", dir / "pipe.zip", false, false, false},
        {"a character device", "/dev/zero", false, false, false},
        {"zip archive", dir / "good.zip", false, true, true},
        {"folder", dir / "folder", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_source_list list;
        add_rom_source(list, c.null_path ? nullptr : c.path.c_str());
        ASSERT_EQ(list.size(), c.added ? 1u : 0u);
        if (!c.added) continue;
        EXPECT_EQ(list[0]->ok, 1);
        EXPECT_EQ(list[0]->is_zip, c.is_zip ? 1 : 0);
        // A zip source keeps an empty path; a folder source keeps the path it was given.
        EXPECT_EQ(list[0]->path, c.is_zip ? "" : c.path);
    }
}

// An entry is named by what follows its last '/' or '\'. Entries ending in a separator ("roms/",
// "roms/a/") are left out, but index keeps the archive position, so indices skip 3 and 4. Letter
// case stays as it is, and the two "b.bin" entries both stay.
TEST(RomSource, ArchiveEntriesAreNamedByTheirLastComponent) {
    temp_dir dir;
    test_zip_entry forced = entry("forced.bin", "data");
    // Listing takes these directory values without checking them against the stored data.
    forced.crc = 0x01234567;  // the directory's values are taken as they stand
    forced.declared_size = 0x200000;
    write_zip(dir / "names.zip", {entry("roms/a/b.bin", "1"), entry("roms\\c.bin", "22"), entry("x\\y/z.bin", "333"),
                                  entry("roms/", ""), entry("roms/a/", ""), entry("plain.BIN", "4444"),
                                  entry("other/b.bin", "55555"), forced});
    rom_source_list list;
    add_rom_source(list, (dir / "names.zip").c_str());
    ASSERT_EQ(list.size(), 1u);
    const rom_source& s = *list[0];
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"b.bin", "c.bin", "z.bin", "plain.BIN", "b.bin", "forced.bin"}));
    const uint32_t indices[] = {0, 1, 2, 5, 6, 7};
    for (size_t i = 0; i < s.entries.size(); i++) {
        EXPECT_EQ(s.entries[i].index, indices[i]);
        // Every archive entry has its CRC known from the directory.
        EXPECT_EQ(s.entries[i].crc_known, 1);
    }
    EXPECT_EQ(s.entries[1].size, 2u);
    EXPECT_EQ(s.entries[1].crc, rom_crc32(bytes("22").data(), 2));
    EXPECT_EQ(s.entries[5].size, 0x200000u);
    EXPECT_EQ(s.entries[5].crc, 0x01234567u);
}

TEST(RomSource, FolderListsRegularFilesOnly) {
    temp_dir dir;
    const std::string f = dir / "set";
    mkdir(f.c_str(), 0755);
    write_text(f + "/a.rom", "aaaa");
    write_text(f + "/b.rom", "bb");
    mkdir((f + "/sub").c_str(), 0755);
    write_text(f + "/sub/c.rom", "c");
    mkfifo((f + "/pipe.rom").c_str(), 0644);
    // The link to a regular file is listed under its own name with the target's size; the dangling
    // link is not.
    ASSERT_EQ(symlink((f + "/a.rom").c_str(), (f + "/link.rom").c_str()), 0);       // followed
    ASSERT_EQ(symlink((f + "/nowhere").c_str(), (f + "/dangling.rom").c_str()), 0);  // left out
    rom_source_list list;
    add_rom_source(list, f.c_str());
    ASSERT_EQ(list.size(), 1u);
    std::vector<std::string> names = names_of(*list[0]);
    // Sorted because the order of directory listing is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.rom", "b.rom", "link.rom"}));
    for (const rom_source_entry& e : list[0]->entries) {
        // Folder entries carry no archive index, and their CRC stays unknown until something
        // computes it.
        EXPECT_EQ(e.index, ROM_NO_INDEX);
        EXPECT_EQ(e.crc_known, 0);
        EXPECT_EQ(e.size, e.name == "b.rom" ? 2u : 4u);
    }
}

TEST(RomSource, SizeLimitsHoldToTheByte) {
    temp_dir dir;
    // A folder lists files of up to 16 MiB.
    const std::string f = dir / "big";
    mkdir(f.c_str(), 0755);
    // 16 << 20 is 16777216 bytes, which is listed. The one-byte-larger file is left out silently
    // while the folder is still added.
    ASSERT_TRUE(make_sparse(f + "/limit.rom", 16 << 20));
    ASSERT_TRUE(make_sparse(f + "/over.rom", (16 << 20) + 1));
    rom_source_list folder;
    add_rom_source(folder, f.c_str());
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(names_of(*folder[0]), std::vector<std::string>{"limit.rom"});
    EXPECT_EQ(folder[0]->entries[0].size, 16u << 20);

    // An archive of exactly 256 MiB opens; one byte more does not.
    const struct {
        const char* name;
        uint64_t size;
        bool opens;
    } archives[] = {{"limit.zip", 256ull << 20, true}, {"over.zip", (256ull << 20) + 1, false}};
    for (const auto& a : archives) {
        SCOPED_TRACE(a.name);
        const std::string path = dir / a.name;
        // The helper pads the archive to the requested total size with an entry named
        // "padding.bin", which then shows up in the listing.
        ASSERT_TRUE(write_test_zip(path, {entry("a.bin", "abc")}, a.size));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        ASSERT_EQ(uint64_t(st.st_size), a.size);
        rom_source_list list;
        add_rom_source(list, path.c_str());
        ASSERT_EQ(list.size(), a.opens ? 1u : 0u);
        if (a.opens) {
            EXPECT_EQ(names_of(*list[0]), (std::vector<std::string>{"a.bin", "padding.bin"}));
        }
        // Each large archive is removed before the next one is written.
        unlink(path.c_str());
    }
}

TEST(RomSource, ReadingEntries) {
    temp_dir dir;
    test_zip_entry packed = entry("packed.bin", "deflated data deflated data deflated data");
    packed.deflate = true;
    test_zip_entry damaged = entry("damaged.bin", "these bytes are not what the directory says");
    damaged.crc = 0x12345678;
    test_zip_entry bad_deflated = damaged;
    bad_deflated.name = "damaged_deflated.bin";
    bad_deflated.deflate = true;
    // No data where the directory declares some, or where it declares no
    // data with the CRC-32 of some: the archive holds nothing to check, so
    // the reader checks it itself.
    test_zip_entry hollow = entry("hollow.bin", "");
    hollow.declared_size = 4;
    hollow.crc = 0xED82CD11;  // the CRC-32 of "abcd"
    test_zip_entry empty_damaged = entry("empty_damaged.bin", "");
    empty_damaged.crc = 0xED82CD11;
    write_zip(dir / "r.zip", {entry("plain.bin", "stored data"), packed, damaged, bad_deflated, entry("empty.bin", ""),
                              hollow, empty_damaged});
    write_folder(dir / "f", {entry("plain.bin", "folder data")});
    // The zip is added first and the folder second, so list[0] is the archive and list[1] the
    // folder.
    const std::string zip_path = dir / "r.zip", folder_path = dir / "f";
    rom_source_list list;
    add_rom_source(list, zip_path.c_str());
    add_rom_source(list, folder_path.c_str());
    ASSERT_EQ(list.size(), 2u);
    rom_source& z = *list[0];
    rom_source& f = *list[1];

    // Why a read failed is what the player is told ("... fails its CRC
    // check."): the reader's own check of an entry without data says so too.
    const struct {
        rom_source* src;
        size_t entry;
        bool ok;
        const char* data;
        rom_read_fault fault;
    } cases[] = {
        {&z, 0, true, "stored data", ROM_READ_DONE},
        {&z, 1, true, "deflated data deflated data deflated data", ROM_READ_DONE},
        {&z, 2, false, nullptr, ROM_READ_BAD_CRC},  // the data's CRC-32 differs from the directory's
        {&z, 3, false, nullptr, ROM_READ_BAD_CRC},
        {&z, 4, true, "", ROM_READ_DONE},
        {&z, 5, false, nullptr, ROM_READ_BAD_CRC},
        {&z, 6, false, nullptr, ROM_READ_BAD_CRC},
        {&f, 0, true, "folder data", ROM_READ_DONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src->entries[c.entry].name);
        // Out starts as {9, 9}. A successful read must replace it rather than append to it, and a
        // failed read must leave it as it was.
        std::vector<uint8_t> out{9, 9};
        EXPECT_EQ(c.src->read(c.src->entries[c.entry], out), c.ok);
        EXPECT_EQ(out, c.ok ? bytes(c.data) : (std::vector<uint8_t>{9, 9}));
        // read_fault is kept on the source and records the outcome of its last read.
        EXPECT_EQ(int(c.src->read_fault), int(c.fault));
    }
    // A folder file that has gone is a failed read that leaves `out` alone.
    unlink((folder_path + "/plain.bin").c_str());
    std::vector<uint8_t> out{7};
    EXPECT_FALSE(f.read(f.entries[0], out));
    EXPECT_EQ(out, std::vector<uint8_t>{7});
}

TEST(RomSource, FolderCrcIsComputedOnceAndOnlyForMatchingSizes) {
    temp_dir dir;
    write_folder(dir / "f", {entry("right.bin", "0123456789abcdef"), entry("other.bin", "short")});
    rom_source_list list;
    add_rom_source(list, (dir / "f").c_str());
    ASSERT_EQ(list.size(), 1u);
    rom_source& s = *list[0];
    rom_source_entry* right = nullptr;
    rom_source_entry* other = nullptr;
    // The entry named right.bin is bound to right, and the other entry to other.
    for (rom_source_entry& e : s.entries) (e.name == "right.bin" ? right : other) = &e;
    ASSERT_TRUE(right && other);

    const uint32_t crc = rom_crc32(bytes("0123456789abcdef").data(), 16);
    // The fields are file name, size, CRC and region.
    const rom_file_spec row = {"wanted.bin", 16, crc, "tiles"};
    rom_source_entry* found = nullptr;
    // nullptr is accepted for the source out-argument. The row's name matches no entry, so the
    // entry is found by content.
    ASSERT_TRUE(find_rom_file(list, row, nullptr, &found));
    EXPECT_EQ(found, right);
    EXPECT_EQ(right->crc_known, 1);
    // Only entries whose size equals the row's 16 bytes get their CRC computed; other.bin has 5
    // bytes.
    EXPECT_EQ(other->crc_known, 0);  // another size: never read

    // The remembered CRC stands even after the file changes or goes.
    write_text(dir / "f/right.bin", "fedcba9876543210");
    // The cached CRC is returned without reading the file again.
    EXPECT_EQ(s.crc(*right), crc);
    unlink((dir / "f/right.bin").c_str());
    EXPECT_EQ(s.crc(*right), crc);
    // An unreadable file keeps CRC 0 and is not tried again.
    unlink((dir / "f/other.bin").c_str());
    // A failed read marks the CRC known with value 0, so later calls return 0 even after the file
    // is back.
    EXPECT_EQ(s.crc(*other), 0u);
    EXPECT_EQ(other->crc_known, 1);
    write_text(dir / "f/other.bin", "short");
    EXPECT_EQ(s.crc(*other), 0u);
}

// Sources are tried in list order. Within a source, an entry with the row's name, in any letter
// case, decides. If its size or CRC is wrong, that whole source is passed over, even when another
// of its entries holds the right content. Without such a name, the first entry of matching size
// and CRC wins. So "PROG.Bin" beats an earlier "x.bin" with the same content, and a content match
// in an earlier source beats a named one in a later source.
TEST(FindRomFile, NameFirstThenContent) {
    temp_dir dir;
    const char* content = "0123456789abcdef";
    const rom_file_spec row = {"prog.bin", 16, rom_crc32(bytes(content).data(), 16), "maincpu"};
    const char* wrong = "fedcba9876543210";  // same size, another CRC
    struct archive {
        const char* name;
        std::vector<test_zip_entry> entries;
    };
    const struct {
        const char* what;
        std::vector<archive> sources;
        int source;  // -1: not found
        const char* entry;
    } cases[] = {
        {"own name, any letter case", {{"a", {entry("x.bin", content), entry("PROG.Bin", content)}}}, 0, "PROG.Bin"},
        {"by content under another name", {{"a", {entry("x.bin", wrong), entry("y.bin", content)}}}, 0, "y.bin"},
        {"first matching entry wins", {{"a", {entry("y.bin", content), entry("z.bin", content)}}}, 0, "y.bin"},
        {"named entry with a wrong CRC blocks its source",
         {{"a", {entry("prog.bin", wrong), entry("y.bin", content)}}},
         -1,
         nullptr},
        {"named entry with a wrong size blocks its source",
         {{"a", {entry("prog.bin", "0123"), entry("y.bin", content)}}},
         -1,
         nullptr},
        {"the right content in a later source",
         {{"a", {entry("prog.bin", wrong), entry("y.bin", content)}}, {"b", {entry("copy.bin", content)}}},
         1,
         "copy.bin"},
        {"the earlier source wins", {{"a", {entry("y.bin", content)}}, {"b", {entry("prog.bin", content)}}}, 0, "y.bin"},
        {"nothing", {{"a", {entry("y.bin", wrong)}}}, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_source_list list;
        // write_zip returns the path it wrote. The archive names are reused from case to case, and
        // each case overwrites the files it needs.
        for (const archive& s : c.sources) add_rom_source(list, write_zip(dir / (std::string(s.name) + ".zip"), s.entries).c_str());
        ASSERT_EQ(list.size(), c.sources.size());
        rom_source* src = nullptr;
        rom_source_entry* e = nullptr;
        // The result is true only when a match is found; only then are src and e read.
        EXPECT_EQ(find_rom_file(list, row, &src, &e), c.source >= 0);
        if (c.source < 0) continue;
        // The list owns its sources through smart pointers, so the raw pointer is compared.
        EXPECT_EQ(src, list[c.source].get());
        EXPECT_EQ(e->name, c.entry);
    }
}
