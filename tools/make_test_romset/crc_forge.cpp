// CRC-32 is affine over GF(2) in the message bits: with the last four bytes
// zeroed the buffer has some CRC c0, and setting bit j of those bytes flips a
// fixed set of CRC bits d_j that does not depend on what comes before. The
// 32 bits x_j with XOR of x_j * d_j = target ^ c0 come out of a 32x32 system,
// solved by Gaussian elimination.
#include "tools/make_test_romset/crc_forge.h"

#include <cstring>
#include <utility>

#include "pgm/pgm_rom_source.h"

void forge_crc32(uint8_t* data, size_t size, uint32_t target) {
    if (size < 4) return;
    uint8_t* tail = data + size - 4;
    memset(tail, 0, 4);
    const uint32_t c0 = rom_crc32(data, size);

    // Column j: the CRC bits that bit j of the tail flips.
    const uint8_t zero[4] = {0, 0, 0, 0};
    const uint32_t base = rom_crc32(zero, 4);
    uint32_t column[32];
    for (int j = 0; j < 32; j++) {
        uint8_t bit[4] = {0, 0, 0, 0};
        bit[j / 8] = uint8_t(1u << (j % 8));
        column[j] = rom_crc32(bit, 4) ^ base;
    }
    // Row i of the system: which tail bits flip CRC bit i, and the wanted flip.
    uint32_t row[32];
    uint32_t rhs = target ^ c0;
    uint32_t want[32];
    for (int i = 0; i < 32; i++) {
        row[i] = 0;
        for (int j = 0; j < 32; j++) row[i] |= ((column[j] >> i) & 1u) << j;
        want[i] = (rhs >> i) & 1u;
    }
    // Reduce to the identity; the CRC's linear map is invertible.
    for (int j = 0; j < 32; j++) {
        int pivot = j;
        while (pivot < 32 && !((row[pivot] >> j) & 1u)) pivot++;
        if (pivot == 32) return;  // cannot happen for CRC-32
        std::swap(row[j], row[pivot]);
        std::swap(want[j], want[pivot]);
        for (int i = 0; i < 32; i++)
            if (i != j && ((row[i] >> j) & 1u)) {
                row[i] ^= row[j];
                want[i] ^= want[j];
            }
    }
    uint32_t x = 0;
    for (int j = 0; j < 32; j++) x |= want[j] << j;
    for (int k = 0; k < 4; k++) tail[k] = uint8_t(x >> (8 * k));
}
