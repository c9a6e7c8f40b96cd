// Forging a CRC-32: choose a buffer's last four bytes so that its CRC-32 is
// any given value.
#pragma once

#include <cstddef>
#include <cstdint>

// Overwrites data[size-4 .. size-1] so that the CRC-32 (zlib polynomial,
// initial value 0) of the whole buffer is `target`. `size` must be at least 4.
void forge_crc32(uint8_t* data, size_t size, uint32_t target);
