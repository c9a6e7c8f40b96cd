// Fuzz target: a ROM-set archive held in memory. The archive is opened, every
// entry is read, and the set is verified for each game (Tavrel Arrange 1.7
// with a complete Tavrel set as its parent). What must hold: an entry that
// reads has the directory's CRC-32 and no more bytes than it declares; a set
// that verifies has every expected file; a refusal is one sentence on one
// line, whatever the names in the archive hold (no control character in it),
// and it names another game exactly when that game is reported as detected;
// kept in the buffers the program keeps it in (512 bytes for a load, 300 for
// a version's status), it is a cut of that sentence between whole characters
// and escapes, and it ends as the sentence does wherever its words fit.
#include <zip.h>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "host/files.h"
#include "pgm/pgm_games.h"
#include "pgm/pgm_romset.h"
#include "tests/support/cut_texts.h"
#include "tests/support/romset_fixture.h"

namespace {

rom_source parent;  // Tavrel's complete set, the Arrange version's parent

void check_entries(rom_source& src) {
    for (rom_source_entry& e : src.entries) {
        zip_stat_t zs;
        zip_stat_init(&zs);
        FUZZ_CHECK(zip_stat_index(src.zip, e.index, 0, &zs) == 0, "entry %u cannot be looked at again", e.index);
        std::vector<uint8_t> out;
        if (!src.read(e, out)) continue;
        FUZZ_CHECK(rom_crc32(out.data(), out.size()) == e.crc, "entry \"%s\" read with another CRC-32 than %08X",
                   e.name.c_str(), e.crc);
        FUZZ_CHECK(!(zs.valid & ZIP_STAT_SIZE) || out.size() <= zs.size,
                   "entry \"%s\" read %zu bytes where %llu are declared", e.name.c_str(), out.size(),
                   (unsigned long long)zs.size);
    }
}

// The refusal as kept in a buffer of `size` bytes, against the whole one.
void check_kept(int game, const std::string& marked, const std::string& whole, size_t size) {
    const std::string kept = fe_fitted_sentence(marked.c_str(), size);
    size_t words = 0, names = 0;
    bool in_name = false;
    for (char c : marked) {
        if (c == FE_NAME_OPEN || c == FE_NAME_CLOSE) {
            in_name = c == FE_NAME_OPEN;
            names += in_name;
        } else {
            words += !in_name;
        }
    }
    const std::string fault = cut_fault(whole, kept);
    FUZZ_CHECK(kept.size() < size && fault.empty() && !fe_name_has_controls(kept.c_str()),
               "game %d refused with \"%s\", kept in %zu bytes as \"%s\": %s", game, whole.c_str(), size,
               kept.c_str(), fault.c_str());
    FUZZ_CHECK(words + 3 * names >= size || kept.back() == '.',
               "game %d: the refusal kept in %zu bytes lost its end: \"%s\"", game, size, kept.c_str());
}

void check_verdict(int game, rom_source_list& list) {
    std::string err = "unchanged";
    const game_info* detected = nullptr;
    bool verified;
    {
        rom_names_marked marks;  // as the program verifies a set it loads
        verified = verify_rom_sources(game, list, err, &detected);
    }
    const std::string marked = err;
    err = fe_fitted_sentence(marked.c_str(), 0);
    if (verified) {
        FUZZ_CHECK(err == "unchanged" && !detected, "a set that verifies reports \"%s\"", err.c_str());
        int rows = 0;
        const rom_file_spec* table = rom_file_table(game, &rows);
        for (int r = 1; r < rows; ++r)
            FUZZ_CHECK(find_rom_file(list, table[r], nullptr, nullptr), "game %d verified without %s", game,
                       table[r].file);
        return;
    }
    FUZZ_CHECK(!err.empty() && err != "unchanged" && err.back() == '.' && !fe_name_has_controls(err.c_str()),
               "game %d refused with \"%s\"", game, shown(err.c_str()).text());
    const bool names_other = err.rfind("This holds ", 0) == 0;
    FUZZ_CHECK(names_other == (detected != nullptr), "game %d: \"%s\" with %s detected", game, err.c_str(),
               detected ? detected->id : "nothing");
    FUZZ_CHECK(!detected || detected->index != game, "game %d detected as itself", game);
    for (size_t size : {size_t(512), size_t(300)}) check_kept(game, marked, err, size);
}

}  // namespace

void fuzz_setup() {
    parent.open_memory(nullptr, 0);  // an empty buffer never opens
    FUZZ_CHECK(!parent.ok, "an empty archive opened");
    const std::vector<uint8_t> bytes = test_zip_bytes(real_set(GAME_TAVREL));
    parent.open_memory(bytes.data(), bytes.size());
    FUZZ_CHECK(parent.ok, "Tavrel's synthetic set does not open");
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    auto deflated = [](std::vector<test_zip_entry> v) {
        for (test_zip_entry& e : v) e.deflate = true;
        return v;
    };
    seeds.add("tav-claimed.zip", test_zip_bytes(deflated(claimed_set(GAME_TAVREL))));
    seeds.add("corvan-claimed.zip", test_zip_bytes(deflated(claimed_set(GAME_CORVANE))));
    seeds.add("tavarr-claimed.zip", test_zip_bytes(deflated(claimed_set(GAME_TAVREL_ARRANGE))));
    seeds.add("tavarr17-patch.zip",
              test_zip_bytes({text_entry("patch.cpp", test_romset_patch(test_romset_options()))}));
    std::vector<test_zip_entry> odd = {text_entry("dir/", ""), text_entry("Sub\\PATCH.CPP", "void patch_v100_arr17()"),
                                       claim_entry(GAME_TAVREL, 0, "TAVREL_V100.U38"),
                                       claim_entry(GAME_CORVANE, 0, "renamed.bin")};
    odd[1].deflate = true;
    odd.push_back(odd[2]);
    odd.back().name = "a/b/tav_text.rom";
    odd.back().crc = 0x12345678;
    seeds.add("odd-names.zip", test_zip_bytes(odd));
    // Tavrel's program under a name with a line feed, its data changed so
    // that it fails its CRC check, or said to be imploded so that it cannot
    // be read: the verification reads it first, and its refusal names it.
    test_zip_entry program = row_entry(GAME_TAVREL, 0, "prog\nline2.u38");
    program.deflate = true;
    test_zip_entry damaged = program;
    damaged.crc = table_row(GAME_TAVREL, 0).crc;
    damaged.data[0x1234] ^= 0x40;
    seeds.add("damaged-lf-name.zip", test_zip_bytes({damaged}));
    seeds.add("unreadable-lf-name.zip", imploded_zip_bytes({program}));
    // The same damaged program under a name of 100 control characters,
    // some 400 bytes shown: kept in a version's 300 bytes, the refusal must
    // cut the name in its middle to keep its words.
    std::string controls;
    for (int i = 0; i < 100; ++i) controls += char(1 + i % 31);
    damaged.name = controls + ".u38";
    seeds.add("damaged-long-name.zip", test_zip_bytes({damaged}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<rom_source> archive(new rom_source);
    archive->open_memory(data, size);
    if (!archive->ok) return 0;
    check_entries(*archive);
    for (int game = 0; game < GAME_COUNT; ++game) {
        rom_source_list list;
        list.push_back(std::move(archive));
        // The parent is borrowed: it goes back out of the list unharmed.
        if (game == GAME_TAVREL_ARRANGE) list.emplace_back(&parent);
        check_verdict(game, list);
        if (game == GAME_TAVREL_ARRANGE) (void)list.back().release();
        archive = std::move(list.front());
    }
    return 0;
}
