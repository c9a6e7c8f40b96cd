// Filling the ROM regions: fixed placement of each expected file.
#include "pgm/pgm_rom_regions.h"

#include <cstring>

#include "pgm/pgm_rom_files.h"

namespace {

void copy_bytes(std::vector<uint8_t>& region, size_t at, const uint8_t* data, size_t size) {
    if (at >= region.size()) return;
    size_t n = size < region.size() - at ? size : region.size() - at;
    if (n) memcpy(region.data() + at, data, n);
}

// Whole little-endian pairs of `data` into 16-bit words from word `at`.
void copy_words(std::vector<uint16_t>& region, size_t at, const uint8_t* data, size_t size) {
    if (at >= region.size()) return;
    size_t words = size / 2;
    if (words > region.size() - at) words = region.size() - at;
    uint16_t* out = region.data() + at;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (words) memcpy(out, data, words * 2);
#else
    for (size_t i = 0; i < words; i++) out[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
#endif
}

}  // namespace

void rom_regions_allocate(rom_regions& regions, int game) {
    regions.game = game;
    regions.maincpu.assign(ROM_MAINCPU_WORDS, 0);
    regions.tiles.assign(ROM_TILES_BYTES, 0);
    regions.sprcol.assign(ROM_SPRCOL_WORDS, 0);
    regions.sprmask.assign(ROM_SPRMASK_WORDS, 0);
    regions.ics.assign(ROM_ICS_BYTES, 0);
    regions.sram.clear();
    regions.crc = 0;
}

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
