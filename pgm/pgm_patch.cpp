// The program image and the Arrange patch: a plain substring scan of the
// patch text for the function patch_v100_arr17 and its records, each a start
// offset and a brace block of byte values XORed into the program.
#include "pgm/pgm_patch.h"

#include <cstdlib>
#include <cstring>

#include "pgm/pgm_games.h"

namespace {

const char PATCH_FILE[] = "patch.cpp";
const char PATCH_HEADER[] = "void patch_v100_arr17()";
const char BODY_END[] = "\nvoid ";
const char RECORD[] = "_addr = 0x";
const char VALUE[] = "0x";

// The sentences name the files from the tables and the sets from the catalogue.
std::string no_patch_file() {
    const game_info& arr = *game_info_at(GAME_TAVREL_ARRANGE);
    return std::string("Choose Varrick's Arrange 1.7 archive (") + arr.archive + ") or a reference '" + arr.set_id +
           "' set for " + arr.title + ".";
}

std::string no_original_program(const rom_file_spec& original) {
    const game_info& arr = *game_info_at(GAME_TAVREL_ARRANGE);
    const game_info& tav = *game_info_at(GAME_TAVREL);
    return std::string(arr.title) + " is made from the original " + tav.title + " program (" + original.file +
           ", reference set '" + tav.set_id + "'). Set the " + tav.title + " game files first, or put " +
           tav.archive + " beside the Arrange archive.";
}

std::string wrong_result(const rom_file_spec& program) {
    return std::string("This patch archive does not produce Arrange 1.7 (the patched program's CRC is not the "
                       "reference ") +
           program.file + ").";
}

// Position of the first `needle` at or after `from`, or `npos`.
size_t find(const std::string& text, const char* needle, size_t from) { return text.find(needle, from); }

// The hexadecimal number at `p`, read as strtoul reads with base 16 (leading
// white space and a sign accepted, 0 without digits), low 32 bits. `text` is
// NUL-terminated, so the reading stops at its end.
uint32_t hex_at(const std::string& text, size_t p) {
    return uint32_t(strtoul(text.c_str() + p, nullptr, 16));
}

// Reads a found entry whole and checks it against its row: data that differs
// from what the directory or the folder promised counts as a failed read.
bool read_row(rom_source* src, const rom_source_entry& entry, const rom_file_spec& row, std::vector<uint8_t>& out) {
    if (!src->read(entry, out, row.size)) return false;
    return out.size() == row.size && rom_crc32(out.data(), out.size()) == row.crc;
}

}  // namespace

uint64_t patch_max_bytes() {
    int rows = 0;
    return PATCH_TEXT_PER_BYTE * rom_file_table(GAME_TAVREL_ARRANGE, &rows)[0].size;
}

bool apply_arrange_patch(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::string& err) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string::size_type npos = std::string::npos;
    const size_t s = image.size();

    size_t header = find(text, PATCH_HEADER, 0);
    if (header == npos) {
        err = "The patch file has no patch_v100_arr17.";
        return false;
    }
    size_t end = find(text, BODY_END, header + strlen(PATCH_HEADER));
    if (end == npos) end = text.size();
    size_t record = find(text, RECORD, header);
    if (record == npos || record >= end) {
        err = "The patch file holds no patches.";
        return false;
    }
    for (;;) {
        uint32_t offset = hex_at(text, record + strlen(RECORD));
        size_t open = find(text, "{", record);
        size_t close = find(text, "}", record);
        if (open == npos || close == npos || close < open || close > end) {
            err = "The patch file is damaged.";
            return false;
        }
        for (size_t v = find(text, VALUE, open); v != npos && v < close; v = find(text, VALUE, v + 2)) {
            uint32_t value = hex_at(text, v + 2);
            if (offset >= s) {
                err = "The patch file writes outside the program ROM.";
                return false;
            }
            image[offset] ^= uint8_t(value);
            offset++;
        }
        record = find(text, RECORD, close + 1);
        if (record == npos || record >= end) return true;
    }
}

bool read_program_rom(int game, rom_source_list& sources, std::vector<uint8_t>& image, std::string& err) {
    int rows = 0;
    const rom_file_spec& program = rom_file_table(game, &rows)[0];
    rom_source* src = nullptr;
    rom_source_entry* entry = nullptr;
    if (find_rom_file(sources, program, &src, &entry)) {
        if (read_row(src, *entry, program, image)) return true;
        err = rom_read_failure(*src, *entry, std::string(program.file) + ": read error.");
        return false;
    }
    if (game != GAME_TAVREL_ARRANGE) {
        err = std::string(program.file) + " is missing or has the wrong CRC.";
        return false;
    }

    // The Arrange program from Tavrel's program and the patch; the Arrange
    // path's own source comes first in the list, so its patch file wins.
    rom_source* patch_src = nullptr;
    const rom_source_entry* patch_entry = nullptr;
    for (auto& s : sources) {
        for (const rom_source_entry& e : s->entries)
            if (rom_name_equal(e.name.c_str(), PATCH_FILE)) {
                patch_src = s.get();
                patch_entry = &e;
                break;
            }
        if (patch_entry) break;
    }
    const uint64_t patch_limit = patch_max_bytes();
    if (patch_entry && patch_entry->size > patch_limit) {
        err = rom_shown(patch_entry->name) + " is too large for a patch file (" + std::to_string(patch_entry->size) +
              " bytes, at most " + std::to_string(patch_limit) + ").";
        return false;
    }
    std::vector<uint8_t> patch;
    if (!patch_entry) {
        err = no_patch_file();
        return false;
    }
    if (!patch_src->read(*patch_entry, patch, patch_limit)) {
        err = rom_read_failure(*patch_src, *patch_entry, no_patch_file());
        return false;
    }
    const rom_file_spec& original = rom_file_table(GAME_TAVREL, &rows)[0];
    if (!find_rom_file(sources, original, &src, &entry)) {
        err = no_original_program(original);
        return false;
    }
    if (!read_row(src, *entry, original, image)) {
        err = rom_read_failure(*src, *entry, std::string(original.file) + ": read error.");
        return false;
    }
    if (!apply_arrange_patch(patch.data(), patch.size(), image, err)) return false;
    if (rom_crc32(image.data(), image.size()) != program.crc) {
        err = wrong_result(program);
        return false;
    }
    return true;
}
