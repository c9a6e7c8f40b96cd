// The PNG writer: 8-bit RGB rows, zlib-compressed, written through a temporary file.
#include "host/png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/files.h"

// Stores v with its most significant byte first, as PNG wants for every length, dimension and CRC,
// and returns the byte after the four it wrote so that calls chain.
static uint8_t* put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    return p + 4;
}

// Writes one chunk (length, type, data, CRC over type and data).
static uint8_t* put_chunk(uint8_t* p, const char* type, const uint8_t* data, uint32_t n) {
    p = put_be32(p, n);
    // The CRC covers the type and the data but not the length, so it starts at the type's first
    // byte.
    uint8_t* crc_from = p;
    memcpy(p, type, 4);
    p += 4;
    if (n) memcpy(p, data, n);
    p += n;
    // Each chunk takes 12 bytes beyond its data: four of length, four of type and the four of CRC
    // written after the data.
    uLong crc = crc32(0L, crc_from, uInt(4 + n));
    return put_be32(p, uint32_t(crc));
}

// Every allocation failure in png_write_rgb returns through here, so it always fails with errno
// set to ENOMEM.
static int out_of_memory() {
    errno = ENOMEM;
    return 0;
}

int png_write_rgb(const char* path, const uint8_t* rgb, int width, int height) {
    if (!path || !rgb || width <= 0 || height <= 0) {
        errno = EINVAL;
        return 0;
    }
    // Each row of the zlib stream is a filter-type byte followed by width*3 colour bytes: a width
    // of 2 gives rows of 7 bytes.
    size_t row = size_t(width) * 3 + 1;
    size_t raw_len = row * size_t(height);
    uint8_t* raw = static_cast<uint8_t*>(malloc(raw_len));
    if (!raw) return out_of_memory();
    for (int y = 0; y < height; ++y) {
        // Filter type 0 on every row, so the RGB bytes go into the stream unchanged.
        raw[row * size_t(y)] = 0;
        memcpy(raw + row * size_t(y) + 1, rgb + size_t(y) * size_t(width) * 3, row - 1);
    }
    // compressBound is the most compress2 can produce for raw_len bytes; compress2 then replaces
    // zlen with the size it used.
    uLongf zlen = compressBound(uLong(raw_len));
    uint8_t* z = static_cast<uint8_t*>(malloc(zlen));
    if (!z || compress2(z, &zlen, raw, uLong(raw_len), 6) != Z_OK) {
        free(raw);
        free(z);
        return out_of_memory();  // the only way compression fails into its bound
    }
    free(raw);
    // 57 bytes besides the compressed data: the 8-byte signature, 12 + 13 for IHDR, 12 for IDAT
    // and 12 for IEND.
    size_t total = size_t(zlen) + 57;
    uint8_t* file = static_cast<uint8_t*>(malloc(total));
    if (!file) {
        free(z);
        return out_of_memory();
    }
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    memcpy(file, sig, 8);
    uint8_t ihdr[13];
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // compression
    ihdr[11] = 0;  // filter
    ihdr[12] = 0;  // interlace
    uint8_t* p = put_chunk(file + 8, "IHDR", ihdr, 13);
    p = put_chunk(p, "IDAT", z, uint32_t(zlen));
    put_chunk(p, "IEND", nullptr, 0);
    free(z);
    int ok = file_write_atomic(path, file, total);
    // errno is kept across free so that the caller sees the reason file_write_atomic left.
    int err = errno;
    free(file);
    errno = err;
    return ok;
}
