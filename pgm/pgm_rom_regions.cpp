// Filling the ROM regions from a verified set: fixed placement of each
// expected file, and the fingerprint of the program.
#include "pgm/pgm_rom_regions.h"

#include <cstring>

#include "pgm/pgm_patch.h"
#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_romset.h"

namespace {

// Clamps the copy to the region's end. For example, a 0x800000-byte region with at 0x700000 and
// size 0x200000 takes only 0x100000 bytes, and a start at or past the end copies nothing.
void copy_bytes(std::vector<uint8_t>& region, size_t at, const uint8_t* data, size_t size) {
    if (at >= region.size()) return;
    size_t n = size < region.size() - at ? size : region.size() - at;
    if (n) memcpy(region.data() + at, data, n);
}

// Whole little-endian pairs of `data` into 16-bit words from word `at`.
void copy_words(std::vector<uint16_t>& region, size_t at, const uint8_t* data, size_t size) {
    // Only whole pairs are copied, so an odd trailing byte is dropped; the word count is then cut
    // to the room left after word `at`.
    if (at >= region.size()) return;
    size_t words = size / 2;
    if (words > region.size() - at) words = region.size() - at;
    uint16_t* out = region.data() + at;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (words) memcpy(out, data, words * 2);
#else
    // Builds each word low byte first, giving the same words the memcpy gives on a little-endian
    // host.
    for (size_t i = 0; i < words; i++) out[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
#endif
}

// Refills the region with exactly n zeros.
template <class T>
void zeroed(std::vector<T>& region, size_t n) {
    rom_reserve(region, n);
    region.assign(n, 0);
}

}  // namespace

// Gives each region its fixed size in zeros, so any part no file covers reads as zero. It also
// empties the NVRAM image and clears the fingerprint.
void rom_regions_allocate(rom_regions& regions, int game) {
    regions.game = game;
    zeroed(regions.maincpu, ROM_MAINCPU_WORDS);
    zeroed(regions.tiles, ROM_TILES_BYTES);
    zeroed(regions.sprcol, ROM_SPRCOL_WORDS);
    zeroed(regions.sprmask, ROM_SPRMASK_WORDS);
    zeroed(regions.ics, ROM_ICS_BYTES);
    regions.sram.clear();
    regions.crc = 0;
}

// The row alone picks the destination. Text and background tiles share one byte region, with
// background from ROM_BG_TILES_AT, and both colour halves share sprcol. The NVRAM row replaces
// sram at the file's own size, and any other row is ignored.
void rom_regions_place(rom_regions& regions, int row, const uint8_t* data, size_t size) {
    switch (row) {
    case ROM_ROW_PROGRAM: copy_words(regions.maincpu, 0, data, size); break;
    case ROM_ROW_TEXT: copy_bytes(regions.tiles, 0, data, size); break;
    case ROM_ROW_BG: copy_bytes(regions.tiles, ROM_BG_TILES_AT, data, size); break;
    case ROM_ROW_SPRCOL_A: copy_words(regions.sprcol, 0, data, size); break;
    case ROM_ROW_SPRCOL_B: copy_words(regions.sprcol, ROM_SPRCOL_B_AT, data, size); break;
    case ROM_ROW_SPRMASK: copy_words(regions.sprmask, 0, data, size); break;
    case ROM_ROW_SAMPLES: copy_bytes(regions.ics, ROM_ICS_SAMPLES_AT, data, size); break;
    case ROM_ROW_NVRAM: regions.sram.assign(data, data + size); break;
    default: break;
    }
}

bool read_rom_file(const rom_file_spec* table, int rows, rom_source_list& sources, std::string& err,
                   const char* name, std::vector<uint8_t>& out) {
    const rom_file_spec* row = nullptr;
    for (int r = 0; r < rows && !row; r++)
        if (strcmp(table[r].file, name) == 0) row = &table[r];
    if (!row) {
        err = std::string(name) + ": not part of this set.";
        return false;
    }
    rom_source* src = nullptr;
    rom_source_entry* entry = nullptr;
    const std::string unread = std::string(name) + ": read error or CRC mismatch.";
    // A successful read needs the row's exact size and CRC; on any failure rom_read_failure builds
    // the sentence from the generic message.
    if (!find_rom_file(sources, *row, &src, &entry)) {
        err = unread;
        return false;
    }
    if (src->read(*entry, out, row->size) && out.size() == row->size && rom_crc32(out.data(), out.size()) == row->crc)
        return true;
    err = rom_read_failure(*src, *entry, unread);
    return false;
}

// The set is verified first. For game 1 the parent path is searched after the game's own path.
bool load_rom_regions(int game, const char* path, rom_regions* regions, std::string& err, const char* parent_path) {
    if (!verify_rom_set(game, path, err, nullptr, parent_path)) return false;
    rom_source_list sources;
    add_rom_source(sources, path);
    if (game == 1) add_parent_source(sources, path, parent_path);
    int rows = 0;
    const rom_file_spec* table = rom_file_table(game, &rows);

    rom_regions loaded;
    std::vector<uint8_t> data;
    // The program comes from read_program_rom, which may build the Arrange image by patching. Its
    // CRC is taken as the regions' fingerprint before placement.
    if (!read_program_rom(game, sources, data, err)) return false;
    rom_regions_allocate(loaded, game);
    loaded.crc = rom_crc32(data.data(), data.size());
    rom_regions_place(loaded, ROM_ROW_PROGRAM, data.data(), data.size());
    // Starts after the program row; Corvane's seven rows stop before the NVRAM row, so its sram
    // stays empty.
    for (int row = ROM_ROW_PROGRAM + 1; row < rows; row++) {
        if (!read_rom_file(table, rows, sources, err, table[row].file, data)) return false;
        rom_regions_place(loaded, row, data.data(), data.size());
    }
    *regions = std::move(loaded);
    return true;
}
