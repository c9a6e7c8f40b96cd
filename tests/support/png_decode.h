// A strict little PNG reader for the tests: 8-bit RGB, filter 0 rows only
// (what the front-end writes), every chunk CRC checked.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// The result of decode_png: when ok is false, error names the first check that failed, and the
// other fields may be partly filled.
struct decoded_png {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs the pixel at column x, row y as 0xRRGGBB; for example, bytes 12, 34, 56 give 0x0C2238.
    // x and y must lie inside width and height of a decoded image.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline uint32_t png_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline decoded_png decode_png(const std::string& file) {
    decoded_png r;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(file.data());
    size_t n = file.size();
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || std::string(file, 0, 8) != std::string(reinterpret_cast<const char*>(sig), 8)) {
        r.error = "signature";
        return r;
    }
    size_t pos = 8;
    std::vector<uint8_t> idat;
    bool end = false;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the body, then a CRC-32 over type
    // and body, so it takes 12 bytes besides its body.
    while (pos + 12 <= n && !end) {
        uint32_t len = png_be32(d + pos);
        if (pos + 12 + len > n) {
            r.error = "chunk length";
            return r;
        }
        std::string type(reinterpret_cast<const char*>(d + pos + 4), 4);
        uint32_t crc = uint32_t(crc32(0, d + pos + 4, 4 + len));
        if (crc != png_be32(d + pos + 8 + len)) {
            r.error = "crc of " + type;
            return r;
        }
        const uint8_t* body = d + pos + 8;
        if (type == "IHDR") {
            r.width = int(png_be32(body));
            r.height = int(png_be32(body + 4));
            // Byte 8 of IHDR is the bit depth and byte 9 the colour type, where 2 is truecolour
            // RGB; anything else is refused.
            if (body[8] != 8 || body[9] != 2) {
                r.error = "format";
                return r;
            }
        } else if (type == "IDAT") {
            idat.insert(idat.end(), body, body + len);
        } else if (type == "IEND") {
            end = true;
        }
        pos += 12 + len;
    }
    // The file must end exactly after IEND, with no bytes following it.
    if (!end || pos != n) {
        r.error = "no IEND at the end";
        return r;
    }
    // Each inflated row is one filter-type byte followed by three bytes per pixel; a 10-pixel-wide
    // image has rows of 31 bytes.
    size_t row = size_t(r.width) * 3 + 1;
    std::vector<uint8_t> raw(row * size_t(r.height));
    uLongf rl = uLongf(raw.size());
    // The inflated data must exactly fill the expected size, so a short stream fails.
    if (uncompress(raw.data(), &rl, idat.data(), uLong(idat.size())) != Z_OK || rl != raw.size()) {
        r.error = "inflate";
        return r;
    }
    r.rgb.resize(size_t(r.width) * size_t(r.height) * 3);
    for (int y = 0; y < r.height; ++y) {
        // Only filter type 0 is accepted, so each row's bytes copy straight into rgb with its
        // leading filter byte dropped.
        if (raw[row * size_t(y)] != 0) {
            r.error = "filter";
            return r;
        }
        std::copy(raw.begin() + long(row * size_t(y) + 1), raw.begin() + long(row * size_t(y + 1)),
                  r.rgb.begin() + long(size_t(y) * (row - 1)));
    }
    r.ok = true;
    return r;
}
