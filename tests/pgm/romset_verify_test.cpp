// ROM-set verification: every sentence in the order the checks run, another
// game's set recognised, the Arrange version from its patch with Tavrel's set
// found beside it or configured, and game detection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "pgm/pgm_romset.h"
#include "tests/support/romset_fixture.h"

namespace {

// Expected when Tavrel's set is verified as Corvane (game 2): the set is recognised as another
// game's before any of Corvane's files is looked for, even though Corvane's program is absent from
// it too.
const char TAV_IN_CORVANE[] =
    "This holds Tavrel: Velmaroth (2003/01/01. Master Ver.) (reference set 'tav'), not Corvane. Choose it under "
    "Tavrel, or pick the 'corvan' set here.";
// The same refusal in the other direction, for Corvane's set verified as Tavrel (game 0); the test
// also expects game 2 to be reported as detected.
const char CORVANE_IN_TAV[] =
    "This holds Corvane (2003/10/15 Master Ver) (reference set 'corvan'), not Tavrel. Choose it under Corvane, or "
    "pick the 'tav' set here.";
// Expected for the Arrange version (game 1) whenever no patch file turns up: Tavrel's set alone, a
// Tavrel folder, or an Arrange archive holding only a readme.
const char CHOOSE_PATCH[] =
    "Choose Varrick's Arrange 1.7 archive (tavarr17.zip) or a reference 'tavarr' set for Tavrel Arrange 1.7.";
// Expected when the Arrange version cannot find Tavrel's program: nothing beside or configured, a
// configured path that does not open, or a tav.zip beside that lacks the program even when a tav
// folder beside holds it.
const char NEEDS_TAVREL[] =
    "Tavrel Arrange 1.7 is made from the original Tavrel program (tavrel_v100.u38, reference set 'tav'). Set the "
    "Tavrel game files first, or put tav.zip beside the Arrange archive.";
// Expected when a patch applies without error but the patched image's CRC is not the Arrange
// program's, as with the patch whose address is shifted in ArrangeFromItsPatch.
const char NOT_ARRANGE[] =
    "This patch archive does not produce Arrange 1.7 (the patched program's CRC is not the reference "
    "tavarr17_v100.u38).";

// Indices in `rows` refer to positions in the original set, so removing several at once needs no
// adjusting; the kept entries stay in order, and indices past the end are simply never matched.
// Example: without(tav, {0, 1, 2}) keeps rows 3 to 7.
std::vector<test_zip_entry> without(std::vector<test_zip_entry> set, const std::vector<int>& rows) {
    std::vector<test_zip_entry> kept;
    // A linear search per entry is enough for a set of eight rows.
    for (size_t i = 0; i < set.size(); i++)
        if (std::find(rows.begin(), rows.end(), int(i)) == rows.end()) kept.push_back(set[i]);
    return kept;
}

// The set with row `row` replaced by `e`.
std::vector<test_zip_entry> with(std::vector<test_zip_entry> set, int row, const test_zip_entry& e) {
    // `set` is taken by value, so the caller's vector is never changed; `row` must be a valid
    // index of it.
    set[row] = e;
    return set;
}

// Only the name changes; data and CRC stay, so the verification cases show that a row is matched
// by its content rather than its name, while the sentences report the new name.
test_zip_entry renamed(test_zip_entry e, const std::string& name) {
    e.name = name;
    return e;
}

// The entry with `size` as its declared size.
test_zip_entry declaring(test_zip_entry e, int64_t size) {
    // Only the size the directory declares changes, not the data. This lets the cases give a size
    // that is wrong only above bit 31, which a 32-bit comparison would miss.
    e.declared_size = size;
    return e;
}

// An entry named like the row whose directory CRC-32 is another.
test_zip_entry wrong_crc(int game, int row) {
    // The name stays the row's own, so the wrong entry sits exactly where the row is expected.
    test_zip_entry e = claim_entry(game, row);
    // XOR with a nonzero mask always gives a different value, so the directory CRC can never equal
    // the table's.
    e.crc = table_row(game, row).crc ^ 0x80000000;
    return e;
}

// The fixture's patch with default options, which the cases expect to produce the Arrange program;
// the name can be changed, as with "src/PATCH.CPP", to show the lookup ignores case and
// sub-folders.
test_zip_entry patch_entry(const std::string& name = "patch.cpp") {
    return text_entry(name, test_romset_patch(test_romset_options()));
}

}  // namespace

// The cases show the order of the checks: the path must open, then another game's set is
// recognised, then a patch is required for the Arrange version, then the program alone is
// reported, and only then every other row, missing ones first and wrong ones after.
TEST(VerifyRomSet, SentencesInTheOrderTheChecksRun) {
    temp_dir dir;
    const std::vector<test_zip_entry> tav = claimed_set(0), corvan = claimed_set(2);
    // Its directory promises the program, so the set passes the directory checks and fails only
    // when the data is read.
    test_zip_entry damaged_program = claim_entry(0, 0);  // the directory is right, the data is not

    const struct {
        const char* what;
        int game;
        std::vector<test_zip_entry> set;  // written as DIR/<what>.zip unless `path` is given
        const char* path;                 // "-": null
        bool ok;
        const char* sentence;
        int detected;  // -1: none
    } cases[] = {
        {"null path", 0, {}, "-", false, "Cannot open \"\" as a zip archive or a folder.", -1},
        {"empty path", 0, {}, "", false, "Cannot open \"\" as a zip archive or a folder.", -1},
        {"missing path", 0, {}, "/nonexistent/tav.zip", false, "\"/nonexistent/tav.zip\" does not exist.", -1},
        {"complete Tavrel", 0, tav, nullptr, true, "", -1},
        {"complete Corvane", 2, corvan, nullptr, true, "", -1},
        {"program under another name", 0, with(tav, 0, renamed(tav[0], "program.bin")), nullptr, true, "", -1},
        {"rows under other names", 2, with(with(corvan, 3, renamed(corvan[3], "a")), 6, renamed(corvan[6], "b")),
         nullptr, true, "", -1},
        {"Corvane's text tiles under Tavrel's name", 2, with(corvan, 1, claim_entry(0, 1)), nullptr, true, "", -1},
        {"Tavrel's set as Corvane", 2, tav, nullptr, false, TAV_IN_CORVANE, 0},
        {"Corvane's set as Tavrel", 0, corvan, nullptr, false, CORVANE_IN_TAV, 2},
        {"Tavrel's set as the Arrange version without a patch", 1, tav, nullptr, false, CHOOSE_PATCH, -1},
        {"missing program", 0, without(tav, {0}), nullptr, false, "tavrel_v100.u38 is missing or has the wrong CRC.",
         -1},
        {"missing program and tiles: only the program is told", 0, without(tav, {0, 1, 2}), nullptr, false,
         "tavrel_v100.u38 is missing or has the wrong CRC.", -1},
        {"program with a wrong CRC", 2, with(corvan, 0, wrong_crc(2, 0)), nullptr, false,
         "corvan_v100.u38 is missing or has the wrong CRC.", -1},
        {"damaged program data", 0, with(tav, 0, damaged_program), nullptr, false,
         "\"{path}\" is damaged: tavrel_v100.u38 fails its CRC check.", -1},
        {"missing samples and a wrong tile ROM", 0, with(without(tav, {6}), 2, wrong_crc(0, 2)), nullptr, false,
         "Not the complete reference 0.264 'tav' set. Missing: tav_samples.rom. Wrong size/CRC: tav_bg.rom.", -1},
        {"several missing in row order", 2, without(corvan, {1, 5, 6}), nullptr, false,
         "Not the complete reference 0.264 'corvan' set. Missing: corvan_text.rom corvan_sprmask.rom "
         "corvan_samples.rom.",
         -1},
        {"a named file with a wrong CRC is wrong even when its content is there", 0,
         [&] {
             // The named row carries a flipped CRC while a copy of the right file sits under
             // another name; the expected sentence still lists tav_nvram.bin as wrong, so a row
             // found by name is not replaced by matching content elsewhere.
             std::vector<test_zip_entry> s = with(tav, 7, wrong_crc(0, 7));
             // The third argument gives the claimed entry a name of its own.
             s.push_back(claim_entry(0, 7, "copy_of_nvram.bin"));
             return s;
         }(),
         nullptr, false, "Not the complete reference 0.264 'tav' set. Wrong size/CRC: tav_nvram.bin.", -1},
        {"a wrong size counts as wrong", 0, with(tav, 1, declaring(claim_entry(0, 1), 0x1FFFFF)), nullptr, false,
         "Not the complete reference 0.264 'tav' set. Wrong size/CRC: tav_text.rom.", -1},
        // Sizes beyond 32 bits, whose low 32 bits are the right size.
        {"a size 4 GiB too large counts as wrong", 0,
         with(tav, 1, declaring(claim_entry(0, 1), (int64_t(1) << 32) + table_row(0, 1).size)), nullptr, false,
         "Not the complete reference 0.264 'tav' set. Wrong size/CRC: tav_text.rom.", -1},
        {"a program 4 GiB too large is not the program", 0,
         with(tav, 0, declaring(row_entry(0, 0), (int64_t(1) << 32) + table_row(0, 0).size)), nullptr, false,
         "tavrel_v100.u38 is missing or has the wrong CRC.", -1},
        {"the complete Arrange set", 1, [] {
             // The Arrange set itself, whose program is the already patched image, so this case
             // needs no patch and no Tavrel set beside it.
             std::vector<test_zip_entry> s = claimed_set(1);
             return s;
         }(),
         nullptr, true, "", -1},
        {"the Arrange set short of files names Tavrel's set", 1, without(claimed_set(1), {3, 4}), nullptr, false,
         "Not the complete reference 0.264 'tav' set. Missing: tav_sprcol_a.rom tav_sprcol_b.rom.", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path;
        // A given `path` is used as it stands and no archive is written; otherwise the set is
        // written under a name taken from the case description.
        if (c.path)
            path = c.path;
        else
            path = write_zip(dir / (std::string(c.what) + ".zip"), c.set);
        // "-" stands for a null pointer, so the null and empty cases can both expect the same
        // quoted empty path.
        const char* p = c.path && std::string(c.path) == "-" ? nullptr : path.c_str();
        // A failure must overwrite this with its sentence; on success `err` is not compared.
        std::string err = "untouched";
        // The pointer starts at a real game's entry, so a case that expects null proves that
        // verify_rom_set writes null and does not just leave the old value in place.
        const game_info* detected = game_info_at(1);
        EXPECT_EQ(verify_rom_set(c.game, p, err, &detected), c.ok);
        if (!c.ok) {
            std::string said = c.sentence;
            const size_t at = said.find("{path}");
            // 6 is the length of "{path}"; the placeholder is there because the written archive's
            // path is known only at run time.
            if (at != std::string::npos) said.replace(at, 6, path);
            EXPECT_EQ(err, said);
        }
        // Only the two cross-game cases detect a game: Tavrel's set checked as Corvane yields
        // game_info_at(0), and the reverse yields game_info_at(2).
        EXPECT_EQ(detected, c.detected < 0 ? nullptr : game_info_at(c.detected));
    }
}

// A path that gives no set says what it is: nothing, an empty file, an
// archive without files (told only when the set fails, as an empty Arrange
// archive may still find all it needs beside it), a file that is no zip
// archive, one cut short, or one the zip reader refuses, with the reader's
// reason. An archive whose entry is damaged says so once, naming the archive
// and the entry, whichever archive of the set holds it.
TEST(VerifyRomSet, APathWithoutASetSaysWhatItIs) {
    temp_dir dir;
    write_text(dir / "file", "x");
    write_text(dir / "empty.zip", "");
    write_zip(dir / "none.zip", {});
    write_text(dir / "text.zip", "this is not an archive");
    // A set whose end record counts one entry more than its directory holds.
    const std::vector<uint8_t> whole = test_zip_bytes(claimed_set(GAME_TAVREL));
    std::vector<uint8_t> bytes = whole;
    // With no archive comment, the 22-byte end record ends the file and its entry counts sit at
    // offsets 8 and 10, which are 14 and 12 bytes from the end; raising both low bytes keeps the
    // two counts equal but one above the directory.
    bytes[bytes.size() - 12]++;
    bytes[bytes.size() - 14]++;
    write_bytes(dir / "damaged.zip", bytes);
    // The set cut in the middle, and only its end record cut off.
    write_bytes(dir / "half.zip", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    // Cutting the last 22 bytes removes exactly the end record, since the written archive has no
    // comment after it.
    write_bytes(dir / "no_end.zip", std::vector<uint8_t>(whole.begin(), whole.end() - 22));
    write_zip(dir / "tav.zip", claimed_set(GAME_TAVREL));  // beside none.zip: no patch in it

    // Tavrel's program whose data is not what the directory's CRC-32 says,
    // and one whose deflated data cannot be unpacked (a block of the
    // reserved type 3 where it starts).
    test_zip_entry bad_crc = row_entry(GAME_TAVREL, 0);
    // Setting the table's CRC explicitly makes the directory promise the right file.
    bad_crc.crc = table_row(GAME_TAVREL, 0).crc;
    // Flipping one bit of the data makes its real CRC differ, so the error shows up only when the
    // data is read; the program must be longer than 0x1234 bytes.
    bad_crc.data[0x1234] ^= 0x40;
    test_zip_entry deflated = row_entry(GAME_TAVREL, 0);
    deflated.deflate = true;
    std::vector<uint8_t> bad_data = test_zip_bytes({deflated});
    // A local header is 30 fixed bytes plus the name (no extra field here), so this is the first
    // byte of the deflate stream. In 0x07, bit 0 marks the final block and bits 1 and 2 give block
    // type 3.
    bad_data[30 + deflated.name.size()] = 0x07;
    write_bytes(dir / "bad_data.zip", bad_data);
    // Compressed by imploding (method 6), which the reader does not undo:
    // the method in the local header and in the directory.
    std::vector<uint8_t> imploded = test_zip_bytes({row_entry(GAME_TAVREL, 0)});
    // Offset 8 of a local header is the compression method's low byte.
    imploded[8] = 6;
    const uint8_t central[4] = {'P', 'K', 1, 2};
    // The method also sits 10 bytes into the central directory header; the first PK\1\2 is that
    // header, as the archive has one entry. Both copies are changed so that the reader sees the
    // same method in each.
    imploded[size_t(std::search(imploded.begin(), imploded.end(), central, central + 4) - imploded.begin()) + 10] = 6;
    write_bytes(dir / "imploded.zip", imploded);
    write_zip(dir / "bad_crc.zip", with(claimed_set(GAME_TAVREL), 0, bad_crc));
    // Renamed, the damaged entry is still taken as the program, and the sentence names it as it
    // appears in the archive.
    write_zip(dir / "bad_crc_renamed.zip", with(claimed_set(GAME_TAVREL), 0, renamed(bad_crc, "program.bin")));
    // For the Arrange version the damaged program lies in tav.zip beside the
    // patch; or the patch file itself is damaged.
    mkdir((dir / "arrange").c_str(), 0755);
    write_zip(dir / "arrange/tavarr17.zip", {patch_entry()});
    // The damaged program lies in the Tavrel archive beside the patch, so the case's `archive`
    // field expects this archive, not the Arrange path, to be quoted.
    write_zip(dir / "arrange/tav.zip", with(claimed_set(GAME_TAVREL), 0, bad_crc));
    mkdir((dir / "patch").c_str(), 0755);
    test_zip_entry bad_patch = patch_entry();
    // XOR with 1 makes the directory CRC differ from the patch text's real CRC, so the patch fails
    // when it is read.
    bad_patch.crc = int64_t(rom_crc32(bad_patch.data.data(), bad_patch.data.size()) ^ 1);
    write_zip(dir / "patch/tavarr17.zip", {bad_patch});
    write_zip(dir / "patch/tav.zip", claimed_set(GAME_TAVREL));

    const struct {
        int game;
        std::string path;
        std::string said;     // after the quoted path of the archive named
        // Left empty, the sentence quotes the case's own path.
        std::string archive = "";  // the archive named, when not `path`
    } cases[] = {
        {GAME_TAVREL, dir / "gone.zip", " does not exist."},
        {GAME_TAVREL, dir / "gone/tav", " does not exist."},
        {GAME_TAVREL, dir / "file/tav.zip", " does not exist."},
        {GAME_TAVREL, dir / "empty.zip", " is an empty file."},
        {GAME_TAVREL, dir / "none.zip", " is an empty zip archive."},
        {GAME_TAVREL_ARRANGE, dir / "none.zip", " is an empty zip archive."},
        {GAME_CORVANE, dir / "text.zip", " is not a zip archive."},
        {GAME_TAVREL, dir / "half.zip", " is a damaged zip archive: its end, with the list of its files, is missing."},
        {GAME_TAVREL_ARRANGE, dir / "no_end.zip",
         " is a damaged zip archive: its end, with the list of its files, is missing."},
        {GAME_TAVREL, dir / "damaged.zip", " is not a zip archive or is damaged: zip archive inconsistent."},
        {GAME_TAVREL, dir / "bad_crc.zip", " is damaged: tavrel_v100.u38 fails its CRC check."},
        {GAME_TAVREL, dir / "bad_crc_renamed.zip", " is damaged: program.bin fails its CRC check."},
        {GAME_TAVREL, dir / "bad_data.zip",
         " is damaged: tavrel_v100.u38 holds compressed data that cannot be unpacked."},
        {GAME_TAVREL, dir / "imploded.zip", ": tavrel_v100.u38 cannot be read (compression method not supported)."},
        {GAME_TAVREL_ARRANGE, dir / "arrange/tavarr17.zip", " is damaged: tavrel_v100.u38 fails its CRC check.",
         dir / "arrange/tav.zip"},
        {GAME_TAVREL_ARRANGE, dir / "patch/tavarr17.zip", " is damaged: patch.cpp fails its CRC check."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string err;
        EXPECT_FALSE(verify_rom_set(c.game, c.path.c_str(), err));
        // Every sentence here begins with the quoted path of the archive at fault, so each case
        // lists only the text after it.
        EXPECT_EQ(err, "\"" + (c.archive.empty() ? c.path : c.archive) + "\"" + c.said);
    }
}

// A name from outside, a folder's on the way to the set or an entry's in
// the archive, shows its control characters in the sentence that names it
// (a line feed as "\n"), so that each refusal stays one line of the log and
// of the dialog, and no name can begin a line of its own.
TEST(VerifyRomSet, NamesFromOutsideShowTheirControlCharactersOnOneLine) {
    temp_dir t;
    // `dir` holds a real line feed; `shown_dir` is how the sentence must show it, as a backslash
    // followed by n.
    const std::string dir = t / "roms\nline2", shown_dir = t / "roms\\nline2";
    mkdir(dir.c_str(), 0755);
    write_text(dir + "/text.zip", "this is not an archive");
    test_zip_entry bad_crc = row_entry(GAME_TAVREL, 0, "prog\nline2.u38");
    // The same bit flip as in APathWithoutASetSaysWhatItIs, so this entry's name appears in a
    // CRC-failure sentence.
    bad_crc.crc = table_row(GAME_TAVREL, 0).crc;
    bad_crc.data[0x1234] ^= 0x40;
    write_zip(dir + "/lf.zip", with(claimed_set(GAME_TAVREL), 0, bad_crc));
    write_zip(dir + "/controls.zip",
              with(claimed_set(GAME_TAVREL), 0, renamed(bad_crc, std::string("a\rb\tc\x01" "d\x7F\xC2\x85.u38"))));
    write_bytes(dir + "/unreadable.zip", imploded_zip_bytes({row_entry(GAME_TAVREL, 0, "prog\nline2.u38")}));
    mkdir((dir + "/arr").c_str(), 0755);
    write_zip(dir + "/arr/tav.zip", claimed_set(GAME_TAVREL));
    test_zip_entry patch = text_entry("patch.cpp", "void patch_v100_arr17()");
    // Any CRC other than the text's own makes the patch fail its check; the expected sentence
    // confirms that this one differs.
    patch.crc = 0x12345678;
    write_zip(dir + "/arr/tavarr17.zip", {patch});
    const struct {
        int game;
        std::string path;
        std::string said;
    } rows[] = {
        {GAME_TAVREL, dir + "/gone.zip", "\"" + shown_dir + "/gone.zip\" does not exist."},
        {GAME_TAVREL, dir + "/text.zip", "\"" + shown_dir + "/text.zip\" is not a zip archive."},
        {GAME_TAVREL, dir + "/lf.zip", "\"" + shown_dir + "/lf.zip\" is damaged: prog\\nline2.u38 fails its CRC check."},
        {GAME_TAVREL, dir + "/controls.zip",
         "\"" + shown_dir + "/controls.zip\" is damaged: a\\rb\\tc\\x01d\\x7F\\u0085.u38 fails its CRC check."},
        {GAME_TAVREL, dir + "/unreadable.zip",
         "\"" + shown_dir + "/unreadable.zip\": prog\\nline2.u38 cannot be read (compression method not supported)."},
        {GAME_TAVREL_ARRANGE, dir + "/arr/tavarr17.zip",
         "\"" + shown_dir + "/arr/tavarr17.zip\" is damaged: patch.cpp fails its CRC check."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.said);
        std::string err;
        EXPECT_FALSE(verify_rom_set(r.game, r.path.c_str(), err));
        EXPECT_EQ(err, r.said);
    }
}

TEST(VerifyRomSet, FoldersVerifyLikeArchives) {
    // The program, a text tile ROM of the right size and other content, the rest missing.
    temp_dir dir;
    // The text tile ROM has the right size but other content; a folder cannot claim a CRC, so its
    // content is checked and the file is reported as wrong.
    const std::string folder =
        write_folder(dir / "tav", {row_entry(0, 0), text_entry("tav_text.rom", std::string(0x200000, 'x'))});
    // Missing files are listed in row order, and the wrong ones follow in a sentence of their own.
    const char* incomplete =
        "Not the complete reference 0.264 'tav' set. Missing: tav_bg.rom tav_sprcol_a.rom tav_sprcol_b.rom "
        "tav_sprmask.rom tav_samples.rom tav_nvram.bin. Wrong size/CRC: tav_text.rom.";
    const struct {
        int game;
        std::string path;
        const char* sentence;
    } cases[] = {
        {0, folder, incomplete},
        {0, folder + "/", incomplete},
        {2, folder, TAV_IN_CORVANE},
        {1, folder, CHOOSE_PATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " as game " + std::to_string(c.game));
        std::string err;
        EXPECT_FALSE(verify_rom_set(c.game, c.path.c_str(), err));
        EXPECT_EQ(err, c.sentence);
    }
}

TEST(VerifyRomSet, ArrangeFromItsPatch) {
    // Each case lays out a folder; the Arrange path and the configured path are
    // relative to it.
    struct layout_item {
        const char* name;
        std::vector<test_zip_entry> entries;
        bool folder;
    };
    const std::vector<test_zip_entry> tav = claimed_set(0);
    // A folder cannot claim files: Tavrel's program alone shows that the
    // folder was found (the patch applies, the other files are missing).
    const std::vector<test_zip_entry> tav_program = {row_entry(0, 0)};
    const char* tav_folder_found =
        "Not the complete reference 0.264 'tav' set. Missing: tav_text.rom tav_bg.rom tav_sprcol_a.rom "
        "tav_sprcol_b.rom tav_sprmask.rom tav_samples.rom tav_nvram.bin.";
    const std::vector<test_zip_entry> patch_only = {patch_entry()};
    std::string other_patch = test_romset_patch(test_romset_options());
    // 8 is the length of "0x1FFFFC"; find must succeed, or replace throws std::out_of_range.
    other_patch.replace(other_patch.find("0x1FFFFC"), 8, "0x1FFFF0");  // applies cleanly, yields another image

    const struct {
        const char* what;
        std::vector<layout_item> layout;
        const char* arrange;  // relative path of the Arrange archive
        const char* parent;   // relative configured path, or null
        bool ok;
        const char* sentence;
    } cases[] = {
        {"tav.zip beside", {{"tavarr17.zip", patch_only, false}, {"tav.zip", tav, false}}, "tavarr17.zip", nullptr,
         true, ""},
        {"tav folder beside", {{"tavarr17.zip", patch_only, false}, {"tav", tav_program, true}}, "tavarr17.zip",
         nullptr, false, tav_folder_found},
        {"tav.zip beside wins over the tav folder",
         {{"tavarr17.zip", patch_only, false}, {"tav.zip", without(tav, {0}), false}, {"tav", tav_program, true}},
         "tavarr17.zip", nullptr, false, NEEDS_TAVREL},
        {"a patch folder, tav.zip beside", {{"tavarr17", patch_only, true}, {"tav.zip", tav, false}}, "tavarr17",
         nullptr, true, ""},
        {"a patch folder named with a trailing slash", {{"tavarr17", patch_only, true}, {"tav.zip", tav, false}},
         "tavarr17/", nullptr, true, ""},
        {"configured path", {{"a/tavarr17.zip", patch_only, false}, {"b/mine.zip", tav, false}}, "a/tavarr17.zip",
         "b/mine.zip", true, ""},
        {"a configured path that does not open is not replaced by tav.zip beside",
         {{"tavarr17.zip", patch_only, false}, {"tav.zip", tav, false}}, "tavarr17.zip", "gone.zip", false,
         NEEDS_TAVREL},
        {"no Tavrel set anywhere", {{"tavarr17.zip", patch_only, false}}, "tavarr17.zip", nullptr, false, NEEDS_TAVREL},
        {"no patch file", {{"tavarr17.zip", {text_entry("readme.txt", "hello")}, false}, {"tav.zip", tav, false}},
         "tavarr17.zip", nullptr, false, CHOOSE_PATCH},
        {"PATCH.CPP in capitals", {{"tavarr17.zip", {patch_entry("src/PATCH.CPP")}, false}, {"tav.zip", tav, false}},
         "tavarr17.zip", nullptr, true, ""},
        {"the Arrange archive's patch comes before one in Tavrel's set",
         {{"tavarr17.zip", patch_only, false},
          {"tav.zip", [&] {
               // A bare patch header with no patches is put first in Tavrel's set; the case
               // expects success, so the Arrange archive's own patch is the one taken.
               std::vector<test_zip_entry> s = tav;
               s.insert(s.begin(), text_entry("patch.cpp", "void patch_v100_arr17()"));
               return s;
           }(),
           false}},
         "tavarr17.zip", nullptr, true, ""},
        {"a patch from Tavrel's set alone is used", {{"tavarr17.zip", {}, false}, {"tav.zip", [&] {
                                                                                         // Here the Arrange archive is empty and the working
                                                                                         // patch sits at the end of Tavrel's set, which shows
                                                                                         // a patch is looked for there as well.
                                                                                         std::vector<test_zip_entry> s =
                                                                                             tav;
                                                                                         s.push_back(patch_entry());
                                                                                         return s;
                                                                                     }(),
                                                                                     false}},
         "tavarr17.zip", nullptr, true, ""},
        {"a patch that yields another program",
         {{"tavarr17.zip", {text_entry("patch.cpp", other_patch)}, false}, {"tav.zip", tav, false}}, "tavarr17.zip",
         nullptr, false, NOT_ARRANGE},
        {"a broken patch tells why", {{"tavarr17.zip", {text_entry("patch.cpp", "int main() {}")}, false},
                                      {"tav.zip", tav, false}},
         "tavarr17.zip", nullptr, false, "The patch file has no patch_v100_arr17."},
        {"damaged Tavrel program data", {{"tavarr17.zip", patch_only, false}, {"tav.zip", with(tav, 0, claim_entry(0, 0)), false}},
         "tavarr17.zip", nullptr, false, "\"{dir}/tav.zip\" is damaged: tavrel_v100.u38 fails its CRC check."},
        {"the Arrange program in the Arrange path is used without a patch",
         {{"tavarr.zip", {row_entry(1, 0, "whatever.bin")}, false}, {"tav.zip", without(tav, {0}), false}},
         "tavarr.zip", nullptr, true, ""},
        {"rows missing from Tavrel's set", {{"tavarr17.zip", patch_only, false}, {"tav.zip", without(tav, {7}), false}},
         "tavarr17.zip", nullptr, false, "Not the complete reference 0.264 'tav' set. Missing: tav_nvram.bin."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so no earlier case's files can be found beside the Arrange
        // path.
        temp_dir dir;
        // a and b are made for every case, because the configured-path case writes its archives
        // into them.
        mkdir((dir / "a").c_str(), 0755);
        mkdir((dir / "b").c_str(), 0755);
        for (const layout_item& item : c.layout) {
            if (item.folder)
                write_folder(dir / item.name, item.entries);
            else
                write_zip(dir / item.name, item.entries);
        }
        const std::string arrange = dir / c.arrange;
        const std::string parent = c.parent ? dir / c.parent : "";
        std::string err;
        // The detected-game pointer is not needed here; the configured path is passed only when
        // the case gives one, so null stays distinct from an empty string.
        EXPECT_EQ(verify_rom_set(1, arrange.c_str(), err, nullptr, c.parent ? parent.c_str() : nullptr), c.ok);
        if (!c.ok) {
            std::string said = c.sentence;
            const size_t at = said.find("{dir}");
            // 5 is the length of "{dir}", which stands for this case's temporary folder.
            if (at != std::string::npos) said.replace(at, 5, dir.path);
            EXPECT_EQ(err, said);
        }
    }
}

TEST(VerifyRomSet, ParentSourceLookup) {
    temp_dir dir;
    // Each source holds one entry with its own name, so the entry read back shows which source
    // add_parent_source took.
    write_zip(dir / "tav.zip", {text_entry("a", "1")});
    write_folder(dir / "tav", {text_entry("b", "2")});
    mkdir((dir / "only_folder").c_str(), 0755);
    write_folder(dir / "only_folder/tav", {text_entry("c", "3")});
    mkdir((dir / "empty").c_str(), 0755);
    write_folder(dir / "conf", {text_entry("d", "4")});

    const struct {
        const char* what;
        std::string arrange;
        std::string parent;
        // At most one source is expected: for "tav.zip beside" the zip holding "a" is taken and
        // the tav folder holding "b" is not added after it.
        int added;         // sources added
        const char* name;  // the one entry of the added source
    } cases[] = {
        {"configured path", dir / "x.zip", dir / "conf", 1, "d"},
        {"configured path that does not open", dir / "x.zip", dir / "gone", 0, nullptr},
        {"tav.zip beside", dir / "x.zip", "", 1, "a"},
        {"tav folder beside", dir / "only_folder/x.zip", "", 1, "c"},
        {"nothing beside", dir / "empty/x.zip", "", 0, nullptr},
        {"the last separator may be a backslash", dir / "only_folder\\x.zip", "", 1, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rom_source_list list;
        add_parent_source(list, c.arrange.c_str(), c.parent.empty() ? nullptr : c.parent.c_str());
        // A mismatch stops the case here, before entries of an absent source are read.
        ASSERT_EQ(int(list.size()), c.added);
        if (c.added) {
            ASSERT_EQ(list[0]->entries.size(), 1u);
            EXPECT_EQ(list[0]->entries[0].name, c.name);
        }
    }
    // A path without a folder part looks in the working folder.
    char cwd[4096];
    // getcwd returns null when the path does not fit the buffer, which stops the test before the
    // folder is changed.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    rom_source_list list;
    add_parent_source(list, "tavarr17.zip", nullptr);
    // The old folder is restored before the assertions below, because a failed ASSERT returns
    // early and would leave the process inside the temporary folder.
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->entries[0].name, "a");
}

TEST(VerifyRomSet, DetectGame) {
    temp_dir dir;
    const struct {
        const char* name;
        std::vector<test_zip_entry> set;
        int game;  // -1: none
    } cases[] = {
        {"tav.zip", claimed_set(0), 0},
        {"corvan.zip", claimed_set(2), 2},
        {"tavarr.zip", claimed_set(1), 1},
        {"junk.zip", {text_entry("readme.txt", "hi")}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each set is written and detected at once; a set of no known game must give null, not an
        // error.
        EXPECT_EQ(detect_game(write_zip(dir / c.name, c.set).c_str()), c.game < 0 ? nullptr : game_info_at(c.game));
    }
    // A null path is accepted and detects nothing.
    EXPECT_EQ(detect_game(nullptr), nullptr);
}
