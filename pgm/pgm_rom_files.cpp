// The expected-file tables of the three games, kept together so that the
// files the games share are written once.
//
// PLACEHOLDERS: the CRC-32 values below (and the names other than the two
// program files) stand in for the reference sets' values, which have not been
// filled in yet. Every value is distinct, so no two different files can be
// taken for one another by size and CRC-32.
#include "pgm/pgm_rom_files.h"

const bool rom_file_crcs_are_placeholders = true;

namespace {

// Rows 1-7 of Tavrel and Tavrel Arrange 1.7 are the same files; the Arrange
// version differs only in its program.
#define TAVREL_SHARED_ROWS                                        \
    {"tav_text.rom", 0x200000, 0x7E0A1101, "tiles"},   /* PLACEHOLDER */ \
    {"tav_bg.rom", 0x800000, 0x7E0A1102, "tiles"},     /* PLACEHOLDER */ \
    {"tav_sprcol_a.rom", 0x800000, 0x7E0A1103, "sprcol"}, /* PLACEHOLDER */ \
    {"tav_sprcol_b.rom", 0x800000, 0x7E0A1104, "sprcol"}, /* PLACEHOLDER */ \
    {"tav_sprmask.rom", 0x800000, 0x7E0A1105, "sprmask"}, /* PLACEHOLDER */ \
    {"tav_samples.rom", 0x400000, 0x7E0A1106, "ics"},  /* PLACEHOLDER */ \
    {"tav_nvram.bin", 0x20000, 0x7E0A1107, "sram"}     /* PLACEHOLDER */

const rom_file_spec tavrel_files[8] = {
    {"tavrel_v100.u38", 0x200000, 0x7E0A1100, "maincpu"},  // PLACEHOLDER CRC
    TAVREL_SHARED_ROWS,
};

const rom_file_spec tavrel_arrange_files[8] = {
    {"tavarr17_v100.u38", 0x200000, 0x7E0A1700, "maincpu"},  // PLACEHOLDER CRC
    TAVREL_SHARED_ROWS,
};

// Row 1 is the board's text tile ROM again, under Corvane's own name.
const rom_file_spec corvane_files[7] = {
    {"corvan_v100.u38", 0x200000, 0x7E0A2100, "maincpu"},  // PLACEHOLDER
    {"corvan_text.rom", 0x200000, 0x7E0A1101, "tiles"},    // PLACEHOLDER, = tav_text.rom
    {"corvan_bg.rom", 0x800000, 0x7E0A2102, "tiles"},      // PLACEHOLDER
    {"corvan_sprcol_a.rom", 0x800000, 0x7E0A2103, "sprcol"},  // PLACEHOLDER
    {"corvan_sprcol_b.rom", 0x800000, 0x7E0A2104, "sprcol"},  // PLACEHOLDER
    {"corvan_sprmask.rom", 0x800000, 0x7E0A2105, "sprmask"},  // PLACEHOLDER
    {"corvan_samples.rom", 0x400000, 0x7E0A2106, "ics"},      // PLACEHOLDER
};

#undef TAVREL_SHARED_ROWS

}  // namespace

const rom_file_spec* rom_file_table(int game, int* rows) {
    if (game == 0) {
        *rows = 8;
        return tavrel_files;
    }
    if (game == 1) {
        *rows = 8;
        return tavrel_arrange_files;
    }
    *rows = 7;
    return corvane_files;
}
