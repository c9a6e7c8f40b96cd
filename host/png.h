// A small PNG encoder: 8-bit RGB, one IDAT chunk (zlib level 6).
#pragma once

#include <cstdint>

// 1 when the file was written; 0 with the reason in errno.
int png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
