// The bytes a device's block of the machine state must hold, written down
// field by field in the order the format lists them: a layout test fills
// the device's record through block_pattern, in that order and at the
// widths the format gives, saves the record and compares the bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emu/emu_time.h"

// Each field gets the next bytes of a running count (1 to 255, then 1
// again), so that two fields exchanged, a field of another width or a
// field left out shifts bytes that cannot be mistaken for one another.
struct block_pattern {
    std::vector<uint8_t> want;
    uint8_t next = 1;

    // A field of `width` bytes: the next bytes of the count.
    template <class T>
    void field(T& x, int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; i++) {
            v |= uint64_t(next) << (8 * i);
            want.push_back(next);
            next = next == 255 ? 1 : uint8_t(next + 1);
        }
        x = T(v);
    }
    // Several fields of one width, in this order.
    template <class... T>
    void fields(int width, T&... x) {
        (field(x, width), ...);
    }
    // A field that can hold only some values (a flag, a count the block
    // depends on): the given value, little-endian at `width` bytes.
    template <class T>
    void value(T& x, uint64_t v, int width) {
        x = T(v);
        put(v, width);
    }
    // An emu_time: its seconds (4 bytes), then its attoseconds (8).
    void time(emu_time& t) {
        field(t.seconds, 4);
        field(t.attoseconds, 8);
    }
    // Bytes of a block this pattern does not fill (another device's, pinned
    // by its own test).
    void bytes(const std::vector<uint8_t>& b) { want.insert(want.end(), b.begin(), b.end()); }
    void put(uint64_t v, int width) {
        for (int i = 0; i < width; i++) want.push_back(uint8_t(v >> (8 * i)));
    }
};

// Equal blocks, or where the first difference lies.
inline ::testing::AssertionResult same_block(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    const size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(got[i]) << ", not " << int(want[i]);
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes, not " << want.size();
    return ::testing::AssertionSuccess();
}
