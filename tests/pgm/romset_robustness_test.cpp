// Bad input never crashes, hangs or reads out of bounds (these run under the
// sanitizers): random, damaged and truncated archives, a zip bomb, absurd
// declared sizes, FIFOs where files are expected, and patch files of random
// text. Every outcome is a refusal with a sentence.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>

#include "pgm/pgm_patch.h"
#include "pgm/pgm_rom_regions.h"
#include "pgm/pgm_romset.h"
#include "tests/support/romset_fixture.h"

namespace {

// Opens the path as a source and reads every entry and its CRC; returns the
// number of entries read successfully.
int open_and_read_all(const std::string& path) {
    rom_source_list list;
    add_rom_source(list, path.c_str());
    int good = 0;
    for (auto& src : list)
        for (rom_source_entry& e : src->entries) {
            std::vector<uint8_t> out;
            good += src->read(e, out);
            src->crc(e);
        }
    return good;
}

// A small archive with stored and deflated entries, sub-folders and a directory.
std::vector<uint8_t> small_archive() {
    std::vector<test_zip_entry> entries;
    for (int i = 0; i < 4; i++) {
        test_zip_entry e;
        e.name = "dir/file" + std::to_string(i) + ".bin";
        for (int k = 0; k < 40 + 30 * i; k++) e.data.push_back(uint8_t(k * (i + 3)));
        e.deflate = i & 1;
        entries.push_back(e);
    }
    entries.push_back(text_entry("dir/", ""));
    return test_zip_bytes(entries);
}

long peak_rss_kib() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

TEST(RomSetRobustness, RandomDamagedAndTruncatedArchives) {
    temp_dir dir;
    const std::string path = dir / "x.zip";
    std::mt19937 rng(1234);
    const std::vector<uint8_t> good = small_archive();
    ASSERT_TRUE(write_bytes(path, good));
    ASSERT_EQ(open_and_read_all(path), 4);

    int opened = 0, round = 0;
    auto check = [&](const std::vector<uint8_t>& bytes) {
        // A fresh name each time: rewriting one file would make the file
        // system flush it at every close.
        const std::string path = dir / ("r" + std::to_string(round++) + ".zip");
        ASSERT_TRUE(write_bytes(path, bytes));
        rom_source_list list;
        add_rom_source(list, path.c_str());
        opened += !list.empty();
        open_and_read_all(path);
        std::string err;
        EXPECT_FALSE(verify_rom_set(0, path.c_str(), err));
        EXPECT_FALSE(err.empty());
        unlink(path.c_str());
    };
    // Every truncation.
    for (size_t n = 0; n < good.size(); n++) check(std::vector<uint8_t>(good.begin(), good.begin() + n));
    // A few bytes changed anywhere.
    for (int i = 0; i < 600; i++) {
        std::vector<uint8_t> bytes = good;
        for (int k = 1 + int(rng() % 6); k; k--) bytes[rng() % bytes.size()] ^= uint8_t(1 + rng() % 255);
        check(bytes);
    }
    // Random bytes, some behind a local-header or end-of-directory signature.
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> bytes(rng() % 600);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        if (i % 3 == 0 && bytes.size() >= 4) bytes[0] = 'P', bytes[1] = 'K', bytes[2] = 3, bytes[3] = 4;
        if (i % 3 == 1 && bytes.size() >= 22) {
            const uint8_t eocd[4] = {'P', 'K', 5, 6};
            std::copy(eocd, eocd + 4, bytes.end() - 22);
        }
        check(bytes);
    }
    EXPECT_GT(opened, 0);  // some damaged archives still open and are read entry by entry
}

TEST(RomSetRobustness, ZipBombAndAbsurdSizes) {
    temp_dir dir;
    const rom_file_spec& nvram = table_row(0, 7);
    // Declared as the NVRAM image, inflating to 64 MiB of zeros.
    test_zip_entry bomb;
    bomb.name = nvram.file;
    bomb.zeros = 64u << 20;
    bomb.deflate = true;
    bomb.crc = nvram.crc;
    bomb.declared_size = nvram.size;

    const long before = peak_rss_kib();
    rom_source_list list;
    add_rom_source(list, write_zip(dir / "bomb.zip", {bomb}).c_str());
    ASSERT_EQ(list.size(), 1u);
    std::vector<uint8_t> out;
    EXPECT_FALSE(list[0]->read(list[0]->entries[0], out));
    // The bomb is stopped as soon as it runs past its declared size.
    EXPECT_LT(peak_rss_kib() - before, 32L << 10);

    // Declared sizes far from the data: the archive is refused when opened,
    // or the read fails or ends at the data's real end; the file is never taken.
    const uint64_t sizes[] = {0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x10000001, 0x0FFFFFFF, 0x20000, 0, 0x100000004};
    for (uint64_t s : sizes)
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(std::to_string(s) + (deflate ? " deflated" : " stored"));
            test_zip_entry e = text_entry(nvram.file, "tiny");
            e.declared_size = int64_t(s);
            e.deflate = deflate;
            rom_source_list absurd;
            add_rom_source(absurd, write_zip(dir / ("absurd" + std::to_string(s) + ".zip"), {e}).c_str());
            if (absurd.empty()) continue;
            ASSERT_EQ(absurd[0]->entries.size(), 1u);
            EXPECT_EQ(absurd[0]->entries[0].size, s);
            // A read may end at the data's real end; the size then differs.
            if (absurd[0]->read(absurd[0]->entries[0], out)) {
                EXPECT_NE(out.size(), s);
            }
            int rows = 0;
            std::string err;
            EXPECT_FALSE(read_rom_file(rom_file_table(0, &rows), rows, absurd, err, nvram.file, out));
        }

    // A set whose NVRAM image is the bomb verifies by its directory and
    // fails to load with the file's sentence.
    std::vector<test_zip_entry> set = claimed_set(0);
    for (int r = 1; r < 7; r++) set[r] = row_entry(0, r);
    set[7] = bomb;
    const std::string set_path = write_zip(dir / "tav.zip", set);
    std::string err;
    EXPECT_TRUE(verify_rom_set(0, set_path.c_str(), err)) << err;
    rom_regions r;
    EXPECT_FALSE(load_rom_regions(0, set_path.c_str(), &r, err));
    EXPECT_EQ(err,
              "\"" + set_path + "\" is damaged: tav_nvram.bin holds more data than the archive's directory says.");
    EXPECT_TRUE(r.maincpu.empty());
}

TEST(RomSetRobustness, FifosWhereFilesAreExpected) {
    temp_dir dir;
    // A folder set whose program is a FIFO: the FIFO is not listed.
    const std::string folder = dir / "tav";
    mkdir(folder.c_str(), 0755);
    mkfifo((folder + "/tavrel_v100.u38").c_str(), 0644);
    mkfifo((folder + "/tav_nvram.bin").c_str(), 0644);
    std::string err;
    EXPECT_FALSE(verify_rom_set(0, folder.c_str(), err));
    EXPECT_EQ(err, "tavrel_v100.u38 is missing or has the wrong CRC.");
    // A FIFO named as the set.
    mkfifo((dir / "fifo.zip").c_str(), 0644);
    EXPECT_FALSE(verify_rom_set(0, (dir / "fifo.zip").c_str(), err));
    EXPECT_EQ(err, "Cannot open \"" + dir / "fifo.zip" + "\" as a zip archive or a folder.");
    // A FIFO as tav.zip beside an Arrange archive: the tav folder is tried next.
    mkfifo((dir / "tav.zip").c_str(), 0644);
    write_zip(dir / "tavarr17.zip", {text_entry("patch.cpp", test_romset_patch(test_romset_options()))});
    EXPECT_FALSE(verify_rom_set(1, (dir / "tavarr17.zip").c_str(), err));
    EXPECT_EQ(err,
              "Tavrel Arrange 1.7 is made from the original Tavrel program (tavrel_v100.u38, reference set 'tav'). "
              "Set the Tavrel game files first, or put tav.zip beside the Arrange archive.");
}

TEST(RomSetRobustness, PatchFilesOfRandomText) {
    std::mt19937 rng(99);
    const char* const tokens[] = {"void patch_v100_arr17()", "\nvoid ", "_addr = 0x", "{", "}", "0x", "FF", "7",
                                  "10", " ", ",", "\n", "zz", "-", "+", std::string(1, '\0').c_str()};
    const size_t token_count = sizeof tokens / sizeof tokens[0];
    const std::set<std::string> sentences = {
        "The patch file has no patch_v100_arr17.", "The patch file holds no patches.", "The patch file is damaged.",
        "The patch file writes outside the program ROM."};
    int applied = 0;
    for (int i = 0; i < 4000; i++) {
        std::string text;
        if (i % 4 == 0) {
            for (size_t n = rng() % 200; n; n--) text += char(rng());
        } else {
            for (size_t n = rng() % 40; n; n--) {
                const size_t t = rng() % token_count;
                text += t == token_count - 1 ? std::string(1, '\0') : std::string(tokens[t]);
            }
        }
        std::vector<uint8_t> image(rng() % 64);
        std::string err;
        if (apply_arrange_patch(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image, err))
            applied++;
        else
            EXPECT_TRUE(sentences.count(err)) << err;
    }
    EXPECT_GT(applied, 0);

    // Through the whole path: the sentence reaches the caller.
    temp_dir dir;
    write_zip(dir / "tav.zip", claimed_set(0));
    for (int i = 0; i < 20; i++) {
        std::string text = "void patch_v100_arr17()\n";
        for (size_t n = rng() % 300; n; n--) text += char(rng());
        const std::string path = write_zip(dir / "tavarr17.zip", {text_entry("patch.cpp", text)});
        std::string err;
        EXPECT_FALSE(verify_rom_set(1, path.c_str(), err));
        EXPECT_TRUE(sentences.count(err) ||
                    err.rfind("This patch archive does not produce Arrange 1.7", 0) == 0)
            << err;
    }
}

// Every file of a set has a largest size it can take: the archive, the patch
// file (in a folder, or as an archive entry by its directory), a ROM file in
// a folder (its row's size). One byte over, or many GiB over as a sparse file,
// it is refused from its size, unread, with the sentence that names it.
TEST(RomSetRobustness, FilesOverTheirLimitsAreRefusedUnreadAndNamed) {
    const uint64_t patch_limit = patch_max_bytes();
    const uint64_t huge = uint64_t(64) << 30;
    auto sparse = [](const std::string& path, uint64_t size) {
        write_text(path, "");
        EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
        return path;
    };
    auto declared = [](uint64_t size) {
        test_zip_entry e = text_entry("patch.cpp", "void patch_v100_arr17()");
        e.declared_size = int64_t(size);
        return e;
    };
    auto too_large = [](const std::string& what, uint64_t size, const char* kind, uint64_t limit) {
        return what + " is too large for " + kind + " (" + std::to_string(size) + " bytes, at most " +
               std::to_string(limit) + ").";
    };
    struct row {
        int game;
        std::function<std::string(const std::string& dir)> path;  // lays the files out, returns the set's path
        std::function<std::string(const std::string& path)> said;
    };
    std::vector<row> rows;
    for (uint64_t size : {ROM_ARCHIVE_LIMIT + 1, huge})
        rows.push_back({GAME_TAVREL, [=](const std::string& dir) { return sparse(dir + "/tav.zip", size); },
                        [=](const std::string& path) {
                            return too_large("\"" + path + "\"", size, "a ROM archive", ROM_ARCHIVE_LIMIT);
                        }});
    rows.push_back({GAME_TAVREL_ARRANGE,
                    [=](const std::string& dir) {
                        write_zip(dir + "/tav.zip", claimed_set(GAME_TAVREL));
                        mkdir((dir + "/tavarr17").c_str(), 0755);
                        sparse(dir + "/tavarr17/patch.cpp", patch_limit + 1);
                        return dir + "/tavarr17";
                    },
                    [=](const std::string&) { return too_large("patch.cpp", patch_limit + 1, "a patch file", patch_limit); }});
    for (uint64_t size : {patch_limit + 1, uint64_t(0xFFFFFFFE)})
        rows.push_back({GAME_TAVREL_ARRANGE,
                        [=](const std::string& dir) {
                            write_zip(dir + "/tav.zip", claimed_set(GAME_TAVREL));
                            return write_zip(dir + "/tavarr17.zip", {declared(size)});
                        },
                        [=](const std::string&) { return too_large("patch.cpp", size, "a patch file", patch_limit); }});
    for (uint64_t size : {uint64_t(table_row(GAME_TAVREL, 0).size) + 1, huge})
        rows.push_back({GAME_TAVREL,
                        [=](const std::string& dir) {
                            std::vector<test_zip_entry> rest = claimed_set(GAME_TAVREL);
                            rest.erase(rest.begin());
                            write_folder(dir + "/tav", rest);
                            sparse(dir + "/tav/" + table_row(GAME_TAVREL, 0).file, size);
                            return dir + "/tav";
                        },
                        [](const std::string&) {
                            return std::string(table_row(GAME_TAVREL, 0).file) + " is missing or has the wrong CRC.";
                        }});
    for (const row& r : rows) {
        temp_dir dir;
        const std::string path = r.path(dir.path);
        SCOPED_TRACE(r.said(path));
        std::string err;
        EXPECT_FALSE(verify_rom_set(r.game, path.c_str(), err));
        EXPECT_EQ(err, r.said(path));
    }
}

// A patch file of exactly its largest size is read and applied: the patch
// that makes the Arrange program, padded to the limit by a comment at its
// end, in a folder and as an archive entry, with Tavrel's set beside it.
TEST(RomSetRobustness, APatchFileOfExactlyItsLargestSizeIsRead) {
    const uint64_t limit = patch_max_bytes();
    std::string text = test_romset_patch(test_romset_options()) + "//";
    ASSERT_LT(text.size(), limit);
    text.resize(size_t(limit) - 1, ' ');
    text += '\n';
    test_zip_entry patch = text_entry("patch.cpp", text);
    patch.deflate = true;  // the archive stays small
    temp_dir dir;
    write_zip(dir / "tav.zip", claimed_set(GAME_TAVREL));
    for (const std::string& path :
         {write_folder(dir / "tavarr17", {patch}), write_zip(dir / "tavarr17.zip", {patch})}) {
        SCOPED_TRACE(path);
        std::string err;
        EXPECT_TRUE(verify_rom_set(GAME_TAVREL_ARRANGE, path.c_str(), err)) << err;
    }
}
