// A zip writer for tests with exact control over what the archive says:
// stored or deflated entries, names taken as given (sub-folders, backslashes,
// directory entries ending in '/'), a CRC-32 or size in the headers that need
// not match the data (a size beyond 32 bits in a zip64 field), and an
// archive padded to an exact length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct test_zip_entry {
    std::string name;            // stored as given
    std::vector<uint8_t> data;
    const std::vector<uint8_t>* borrowed = nullptr;  // when set, used instead of `data` (no copy)
    uint64_t zeros = 0;          // this many zero bytes follow `data` (stored: written as a hole)
    bool deflate = false;        // method 8 instead of stored
    int64_t crc = -1;            // >= 0: written in both headers instead of the data's CRC-32
    int64_t declared_size = -1;  // >= 0: the uncompressed size written instead of the real one
};

// Writes the archive; with `pad_to` > 0 a last stored entry "padding.bin" of
// zeros makes the file exactly `pad_to` bytes long (false when it cannot).
bool write_test_zip(const std::string& path, const std::vector<test_zip_entry>& entries, uint64_t pad_to = 0);

// The archive's bytes in memory (no padding).
std::vector<uint8_t> test_zip_bytes(const std::vector<test_zip_entry>& entries);
