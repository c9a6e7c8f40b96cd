// ROM-set verification: the program first (or another game's program), then
// every other expected file, missing ones apart from wrong ones.
#include "pgm/pgm_romset.h"

#include <cstring>
#include <vector>

#include "pgm/pgm_patch.h"

namespace {

// The folder that holds `path`: the text before its last '/' or '\', "."
// without one. Separators at the end of a folder path are not its last
// component, so they are passed over first.
std::string folder_of(const char* path) {
    std::string p = path ? path : "";
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

// The other hosted game whose program the sources hold, when verifying
// Tavrel or Corvane (they are told apart by their programs); else -1.
int other_game(int game, rom_source_list& list) {
    int other = game == GAME_TAVREL ? GAME_CORVANE : game == GAME_CORVANE ? GAME_TAVREL : -1;
    if (other < 0) return -1;
    int rows = 0;
    return find_rom_file(list, rom_file_table(other, &rows)[0], nullptr, nullptr) ? other : -1;
}

// Why the user's path gave no source. The plain "Cannot open" sentence stays
// for what is there but cannot be opened (no path, a device, no permission).
std::string open_failure(const rom_source& src, const char* path) {
    switch (src.failure) {
    case ROM_OPEN_MISSING: return rom_quoted(path) + " does not exist.";
    case ROM_OPEN_EMPTY: return rom_quoted(path) + " is an empty file.";
    case ROM_OPEN_TOO_LARGE:
        return rom_quoted(path) + " is too large for a ROM archive (" + std::to_string(src.file_size) +
               " bytes, at most " + std::to_string(ROM_ARCHIVE_LIMIT) + ").";
    case ROM_OPEN_NOT_ZIP: return rom_quoted(path) + " is not a zip archive.";
    case ROM_OPEN_CUT_ZIP:
        return rom_quoted(path) + " is a damaged zip archive: its end, with the list of its files, is missing.";
    case ROM_OPEN_BAD_ZIP:
        return rom_quoted(path) + " is not a zip archive or is damaged: " + rom_reader_reason(src.zip_error) + ".";
    default: return "Cannot open " + rom_quoted(path) + " as a zip archive or a folder.";
    }
}

}  // namespace

void add_parent_source(rom_source_list& list, const char* arrange_path, const char* parent_path) {
    if (parent_path && *parent_path) {
        add_rom_source(list, parent_path);
        return;
    }
    const std::string folder = folder_of(arrange_path);
    const game_info& tav = *game_info_at(GAME_TAVREL);
    size_t before = list.size();
    add_rom_source(list, (folder + "/" + tav.archive).c_str());
    if (list.size() == before) add_rom_source(list, (folder + "/" + tav.set_id).c_str());
}

bool verify_rom_set(int game, const char* path, std::string& err, const game_info** detected,
                    const char* parent_path) {
    if (detected) *detected = nullptr;
    std::unique_ptr<rom_source> src(new rom_source);
    src->open(path);
    if (!src->ok) {
        err = open_failure(*src, path);
        return false;
    }
    // An archive without files can still be the Arrange path whose set lies
    // beside it; when the set fails, the empty archive is what to tell.
    const bool empty_zip = src->is_zip && src->entries.empty();
    rom_source_list list;
    list.push_back(std::move(src));
    if (game == GAME_TAVREL_ARRANGE) add_parent_source(list, path, parent_path);
    if (verify_rom_sources(game, list, err, detected)) return true;
    if (empty_zip) err = rom_quoted(path) + " is an empty zip archive.";
    return false;
}

bool verify_rom_sources(int game, rom_source_list& list, std::string& err, const game_info** detected) {
    if (detected) *detected = nullptr;
    std::vector<uint8_t> image;
    std::string program_err;
    const bool program_ok = read_program_rom(game, list, image, program_err);
    std::vector<uint8_t>().swap(image);

    int rows = 0;
    const rom_file_spec* table = rom_file_table(game, &rows);
    std::string missing, wrong;
    for (int r = 1; r < rows; r++) {
        if (find_rom_file(list, table[r], nullptr, nullptr)) continue;
        bool named = false;
        for (auto& src : list) named = named || rom_source_has_name(*src, table[r].file);
        (named ? wrong : missing) += std::string(" ") + table[r].file;
    }

    const game_info& want = *game_info_at(game);
    if (program_ok) {
        if (missing.empty() && wrong.empty()) return true;
        // Tavrel's set supplies these files to the Arrange version.
        const char* set = game == GAME_TAVREL_ARRANGE ? game_info_at(GAME_TAVREL)->set_id : want.set_id;
        err = std::string("Not the complete reference 0.264 '") + set + "' set.";
        if (!missing.empty()) err += " Missing:" + missing + ".";
        if (!wrong.empty()) err += " Wrong size/CRC:" + wrong + ".";
        return false;
    }
    int other = other_game(game, list);
    if (other >= 0) {
        const game_info& g = *game_info_at(other);
        if (detected) *detected = &g;
        err = std::string("This holds ") + g.description + " (reference set '" + g.set_id + "'), not " + want.title +
              ". Choose it under " + g.title + ", or pick the '" + want.set_id + "' set here.";
        return false;
    }
    err = program_err;
    return false;
}

const game_info* detect_game(const char* path) {
    std::string err;
    for (int g = 0; g < GAME_COUNT; g++)
        if (verify_rom_set(g, path, err)) return game_info_at(g);
    return nullptr;
}
