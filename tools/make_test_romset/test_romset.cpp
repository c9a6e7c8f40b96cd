// The synthetic ROM-set builder: deterministic file contents per table row,
// CRCs forged to the tables, the Arrange patch generated as the XOR
// difference of the two programs, and the sets written as zips and folders.
#include "tools/make_test_romset/test_romset.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <utility>

#include "pgm/pgm_games.h"
#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_rom_regions.h"
#include "pgm/pgm_rom_source.h"
#include "tools/make_test_romset/crc_forge.h"
#include "tools/make_test_romset/test_zip.h"

const char* const test_romset_arrange_set = "tavarr";
const char* const test_romset_patch_set = "tavarr17";

namespace {

// The last four bytes of the program file are overwritten by forge_crc32, so the program may use
// only the bytes before them.
constexpr size_t PROGRAM_ROOM = 0x200000 - 4;

// The set that owns the content of a row: the Arrange version takes rows 1-7
// from Tavrel, Corvane its text tiles; the random fill of the Arrange program
// is Tavrel's, so that the two programs differ only where they must.
int owner(int game, int row) {
    if (game == GAME_TAVREL_ARRANGE) return GAME_TAVREL;
    if (game == GAME_CORVANE && row == ROM_ROW_TEXT) return GAME_TAVREL;
    return game;
}

// The choice order is this game's program, then game 0's program, then a 0x402-byte fallback that
// is built once and kept for the process's lifetime.
const std::vector<uint8_t>& program_of(int game, const test_romset_options& o) {
    static const std::vector<uint8_t> fallback = [] {
        std::vector<uint8_t> p(0x402, 0);
        const uint8_t vectors[8] = {0x00, 0x82, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};  // SSP 0x820000, PC 0x400
        std::copy(vectors, vectors + 8, p.begin());
        p[0x400] = 0x60;  // BRA.S to itself
        p[0x401] = 0xFE;
        return p;
    }();
    if (!o.program[game].empty()) return o.program[game];
    if (!o.program[0].empty()) return o.program[0];
    return fallback;
}

// A xorshift64 generator whose seed is first mixed by a multiply-add. Each step yields eight
// bytes, low byte first, and the last group is cut short when the size is not a multiple of 8.
void fill_random(std::vector<uint8_t>& v, uint64_t seed) {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < v.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < v.size(); k++) v[i + k] = uint8_t(x >> (8 * k));
    }
}

// Byte b (0-4) of the 5-byte cycle that packs eight 5-bit pens of value `pen`.
uint8_t solid5(unsigned pen, size_t b) {
    // Pen 1 sets bits 0, 5, 10 and so on, so byte 0 is 0x21 and byte 1 is 0x84; pen 31 gives 0xFF
    // in every byte.
    uint64_t v = 0;
    for (int k = 0; k < 8; k++) v |= uint64_t(pen & 31) << (5 * k);
    return uint8_t(v >> (8 * b));
}

void fill_pattern(std::vector<uint8_t>& v, int game, int row) {
    const size_t n = v.size();
    switch (row) {
    case ROM_ROW_TEXT:
        // Each 32-byte tile holds its pen in both nibbles: tile 3 is all 0x33, and tile 19 is also
        // 0x33.
        for (size_t o = 0; o < n; o++) v[o] = uint8_t(((o / 32) & 15) * 0x11);
        break;
    case ROM_ROW_BG: {
        // Offsets are made relative to the tile region. Since 640 is a multiple of 5, every tile
        // starts at byte 0 of its 5-byte cycle. Corvane shifts each tile's pen by 16.
        const unsigned shift = game == GAME_CORVANE ? 16 : 0;
        uint8_t cycle[32][5];
        for (unsigned p = 0; p < 32; p++)
            for (size_t b = 0; b < 5; b++) cycle[p][b] = solid5(p, b);
        for (size_t o = 0; o < n; o++) {
            const size_t ro = ROM_BG_TILES_AT + o;
            v[o] = cycle[(ro / 640 + shift) & 31][(ro % 640) % 5];
        }
        break;
    }
    case ROM_ROW_SPRCOL_A:
    case ROM_ROW_SPRCOL_B: {
        // ROM B continues the word numbering at ROM_SPRCOL_B_AT, so both files count words of one
        // region. For w = 1 the pens are 3, 4 and 5, giving 3 | 4 << 5 | 5 << 10 = 0x1483, stored
        // low byte first. An odd trailing byte stays at its earlier value.
        const size_t base = row == ROM_ROW_SPRCOL_B ? ROM_SPRCOL_B_AT : 0;
        for (size_t o = 0; o + 1 < n; o += 2) {
            const size_t w = base + o / 2;
            const uint16_t word = uint16_t(((3 * w) & 31) | ((3 * w + 1) & 31) << 5 | ((3 * w + 2) & 31) << 10);
            v[o] = uint8_t(word);
            v[o + 1] = uint8_t(word >> 8);
        }
        break;
    }
    case ROM_ROW_SPRMASK:
        for (size_t o = 0; o + 1 < n; o += 2) {
            const size_t w = o / 2;
            // Words 3, 7, 11 and so on are 0xF00F; all others, including words 0 and 1, are 0.
            const uint16_t word = w >= 2 && w % 4 == 3 ? 0xF00F : 0;
            v[o] = uint8_t(word);
            v[o + 1] = uint8_t(word >> 8);
        }
        break;
    case ROM_ROW_SAMPLES:
        for (size_t o = 0; o < n; o++) {
            const int i = int(o & 255);
            // The first half rises from -128 (0x80) to 126, and the second half falls from 127 at
            // i = 128 to -127 at i = 255.
            v[o] = uint8_t(i < 128 ? 2 * i - 128 : 383 - 2 * i);
        }
        break;
    case ROM_ROW_NVRAM:
        for (size_t o = 0; o < n; o++) v[o] = uint8_t(o * 13 + (o >> 8));
        break;
    default: break;
    }
}

// The result of fclose counts too, so a buffered write that fails only on close is still reported.
bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Succeeds when the folder is created or already exists as a directory; an existing file of that
// name fails.
bool make_folder(const std::string& path) {
    struct stat st;
    return mkdir(path.c_str(), 0755) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// data is borrowed: it points into the caller's map or local vector, which must outlive write_set.
struct named_file {
    std::string name;
    const std::vector<uint8_t>* data;
};

// The zip is written before the folder. The first failure stops the call and leaves its sentence
// in err.
bool write_set(const std::string& dir, const std::string& set, const std::vector<named_file>& files,
               const test_romset_options& o, std::string& err) {
    if (o.zips) {
        std::vector<test_zip_entry> entries;
        for (const named_file& f : files) {
            test_zip_entry e;
            e.name = f.name;
            e.borrowed = f.data;
            e.deflate = o.deflate;
            entries.push_back(std::move(e));
        }
        const std::string path = dir + "/" + set + ".zip";
        if (!write_test_zip(path, entries)) {
            err = "Cannot write " + path + ".";
            return false;
        }
    }
    if (o.folders) {
        const std::string folder = dir + "/" + set;
        if (!make_folder(folder)) {
            err = "Cannot create the folder " + folder + ".";
            return false;
        }
        for (const named_file& f : files)
            if (!write_file(folder + "/" + f.name, f.data->data(), f.data->size())) {
                err = "Cannot write " + folder + "/" + f.name + ".";
                return false;
            }
    }
    return true;
}

}  // namespace

// An out-of-range row gives an empty vector. The random seed uses the owner, so the Arrange set
// draws the same bytes as Tavrel and its program file differs only where the programs differ.
std::vector<uint8_t> test_romset_file(int game, int row, const test_romset_options& o) {
    int rows = 0;
    const rom_file_spec* table = rom_file_table(game, &rows);
    if (row < 0 || row >= rows) return {};
    std::vector<uint8_t> v;
    rom_reserve(v, table[row].size);
    v.assign(table[row].size, 0);
    const int from = owner(game, row);
    if (o.incompressible) fill_random(v, uint64_t(from) * 16 + uint64_t(row) + 1);
    if (row == ROM_ROW_PROGRAM) {
        const std::vector<uint8_t>& p = program_of(game, o);
        const size_t n = p.size() < PROGRAM_ROOM ? p.size() : PROGRAM_ROOM;
        // Each pair of bytes is swapped: p[0] goes to v[1] and p[1] to v[0]. For n = 3, p[2] lands
        // in v[3], and v[2] is set to 0 on the next line.
        for (size_t i = 0; i < n; i++) v[i ^ 1] = p[i];  // big-endian words to low byte first
        if (n & 1) v[n - 1] = 0;                         // the low byte of the last, odd word
    } else if (!o.incompressible) {
        fill_pattern(v, from, row);
    }
    // This runs last, because every earlier step may change the bytes the CRC covers.
    forge_crc32(v.data(), v.size(), table[row].crc);
    return v;
}

// Both program files are built with the same options, so the XOR covers the forged CRC bytes as
// well. The addresses are offsets in the stored low-byte-first file.
std::string test_romset_patch(const test_romset_options& o) {
    const std::vector<uint8_t> from = test_romset_file(GAME_TAVREL, ROM_ROW_PROGRAM, o);
    const std::vector<uint8_t> to = test_romset_file(GAME_TAVREL_ARRANGE, ROM_ROW_PROGRAM, o);
    std::string text =
        "// Tavrel Arrange 1.7 from the Tavrel program: each block is XORed into the\n"
        "// program from its address on (synthetic test set).\n"
        "#include <stdint.h>\n\n"
        "void patch_v100_arr17()\n{\n";
    constexpr size_t GAP = 16;  // differences closer than this share a block
    int block = 0;
    char line[96];
    for (size_t i = 0; i < from.size();) {
        if (from[i] == to[i]) {
            i++;
            continue;
        }
        size_t end = i + 1, last = i;
        // A block stretches until 17 bytes pass with no difference. Differences at 0x10 and 0x1F
        // form one 16-byte block, while 0x10 and 0x21 form two blocks. Equal bytes inside a block
        // XOR to 0.
        while (end < from.size() && end - last <= GAP) {
            if (from[end] != to[end]) last = end;
            end++;
        }
        snprintf(line, sizeof line, "    static const uint32_t p%d_addr = 0x%zX;\n", block, i);
        text += line;
        snprintf(line, sizeof line, "    static const uint8_t p%d[] = {", block);
        text += line;
        for (size_t k = i; k <= last; k++) {
            // Each group of 16 bytes starts on a new indented line.
            snprintf(line, sizeof line, "%s0x%02X,", (k - i) % 16 ? " " : "\n        ", from[k] ^ to[k]);
            text += line;
        }
        text += "\n    };\n";
        block++;
        i = last + 1;
    }
    text +=
        "}\n\n"
        "void patch_xor(uint8_t* rom, uint32_t addr, const uint8_t* p, uint32_t n)\n{\n"
        "    for (uint32_t i = 0; i < n; i++) rom[addr + i] ^= p[i];\n}\n";
    return text;
}

bool make_test_romset(const std::string& dir, const test_romset_options& o, std::string& err) {
    // Every game's program is checked, including games not selected in o.games.
    for (int g = 0; g < GAME_COUNT; g++)
        if (program_of(g, o).size() > PROGRAM_ROOM) {
            err = std::string("The program for ") + game_info_at(g)->title + " is longer than 0x1FFFFC bytes.";
            return false;
        }
    if (!make_folder(dir)) {
        err = "Cannot create the folder " + dir + ".";
        return false;
    }
    // Each distinct file is made once: the Arrange set shares Tavrel's rows.
    std::map<std::pair<int, int>, std::vector<uint8_t>> made;
    auto file = [&](int game, int row) -> const std::vector<uint8_t>* {
        // The program row is keyed by the game itself, because the Arrange and Tavrel programs
        // differ. Every other row is keyed by its owner, so shared files are built only once.
        const std::pair<int, int> key(row == ROM_ROW_PROGRAM ? game : owner(game, row), row);
        auto it = made.find(key);
        if (it == made.end()) it = made.emplace(key, test_romset_file(key.first, row, o)).first;
        return &it->second;
    };
    for (int g = 0; g < GAME_COUNT; g++) {
        if (!(o.games >> g & 1)) continue;
        int rows = 0;
        const rom_file_spec* table = rom_file_table(g, &rows);
        std::vector<named_file> files;
        for (int r = 0; r < rows; r++) files.push_back({table[r].file, file(g, r)});
        const std::string set = g == GAME_TAVREL_ARRANGE ? test_romset_arrange_set : game_info_at(g)->set_id;
        if (!write_set(dir, set, files, o, err)) return false;
        if (g == GAME_TAVREL_ARRANGE) {
            const std::string patch = test_romset_patch(o);
            const std::vector<uint8_t> bytes(patch.begin(), patch.end());
            // bytes lives until write_set returns, which is as long as the borrowed pointer must
            // stay valid.
            if (!write_set(dir, test_romset_patch_set, {{"patch.cpp", &bytes}}, o, err)) return false;
        }
    }
    return true;
}
