// A small PNG encoder: 8-bit RGB, one IDAT chunk (zlib level 6).
#pragma once

#include <cstdint>

int png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
