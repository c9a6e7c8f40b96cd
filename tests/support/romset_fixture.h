// Pieces of synthetic ROM sets for the ROM-set tests: the builder's files,
// zip entries holding them or only claiming them in the directory, and
// folders and archives written into a temporary folder.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_rom_source.h"
#include "tests/support/test_files.h"
#include "tools/make_test_romset/test_romset.h"
#include "tools/make_test_romset/test_zip.h"

// Row `row` of game `game`'s table.
inline const rom_file_spec& table_row(int game, int row) {
    int rows = 0;
    return rom_file_table(game, &rows)[row];
}

inline int table_rows(int game) {
    int rows = 0;
    rom_file_table(game, &rows);
    return rows;
}

// The builder's file for a row (default options), made once per process.
inline const std::vector<uint8_t>& set_file(int game, int row) {
    static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
    auto key = std::make_pair(game, row);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, test_romset_file(game, row, test_romset_options())).first;
    return it->second;
}

// A zip entry holding a row's real file, under its own name or `name`.
inline test_zip_entry row_entry(int game, int row, const std::string& name = "") {
    test_zip_entry e;
    e.name = name.empty() ? table_row(game, row).file : name;
    e.data = set_file(game, row);
    return e;
}

// A zip entry whose directory claims a row's size and CRC-32 over a few bytes
// of other data: enough for a verification, which reads only the program,
// and a damaged entry for anything that reads it.
inline test_zip_entry claim_entry(int game, int row, const std::string& name = "") {
    test_zip_entry e;
    e.name = name.empty() ? table_row(game, row).file : name;
    e.data = {1, 2, 3, 4};
    e.crc = table_row(game, row).crc;
    e.declared_size = table_row(game, row).size;
    return e;
}

// Game `game`'s set for a verification: the real program, the other rows claimed.
inline std::vector<test_zip_entry> claimed_set(int game) {
    std::vector<test_zip_entry> v{row_entry(game, 0)};
    for (int r = 1; r < table_rows(game); r++) v.push_back(claim_entry(game, r));
    return v;
}

// Game `game`'s complete set with real files.
inline std::vector<test_zip_entry> real_set(int game) {
    std::vector<test_zip_entry> v;
    for (int r = 0; r < table_rows(game); r++) v.push_back(row_entry(game, r));
    return v;
}

inline test_zip_entry text_entry(const std::string& name, const std::string& text) {
    test_zip_entry e;
    e.name = name;
    e.data.assign(text.begin(), text.end());
    return e;
}

inline bool write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> v;
    struct stat st;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    if (fstat(fileno(f), &st) == 0) v.resize(size_t(st.st_size));
    v.resize(fread(v.data(), 1, v.size(), f));
    fclose(f);
    return v;
}

// Writes the entries as a folder of files (names as given, no sub-folders).
inline std::string write_folder(const std::string& path, const std::vector<test_zip_entry>& entries) {
    mkdir(path.c_str(), 0755);
    for (const test_zip_entry& e : entries) write_bytes(path + "/" + e.name, e.data);
    return path;
}

inline std::string write_zip(const std::string& path, const std::vector<test_zip_entry>& entries) {
    write_test_zip(path, entries);
    return path;
}

// The archive's bytes with every entry said to be imploded (method 6, in its
// local header and in the directory), which the reader does not undo: each
// entry is listed with its size and CRC-32, and none can be read.
inline std::vector<uint8_t> imploded_zip_bytes(const std::vector<test_zip_entry>& entries) {
    std::vector<uint8_t> b = test_zip_bytes(entries);
    auto u16 = [&b](size_t at) { return size_t(b[at]) | size_t(b[at + 1]) << 8; };
    auto u32 = [&u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t end = b.size() - 22;  // the end record, without a comment
    size_t central = u32(end + 16);
    for (size_t i = 0; i < u16(end + 10); ++i) {
        b[central + 10] = b[u32(central + 42) + 8] = 6;
        central += 46 + u16(central + 28) + u16(central + 30) + u16(central + 32);
    }
    return b;
}
