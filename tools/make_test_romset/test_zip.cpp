// The test zip writer: local headers and data, then the central directory and
// its end record, without data descriptors; zip64 only for a declared size
// beyond 32 bits, in each header's extra field.
#include "tools/make_test_romset/test_zip.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

// A single zero buffer, shared by the hole writer, the zero CRC and the deflate input.
constexpr size_t ZERO_CHUNK = 1 << 16;
const uint8_t zero_block[ZERO_CHUNK] = {};

// Where the archive goes: a file (zeros become a hole) or a byte vector.
struct zip_sink {
    FILE* file = nullptr;
    std::vector<uint8_t>* bytes = nullptr;
    uint64_t pos = 0;
    bool failed = false;

    void put(const void* p, size_t n) {
        if (!n) return;
        // A short write sets failed, which stays set; the return value of insert is not checked.
        if (file)
            failed |= fwrite(p, 1, n, file) != n;
        else
            bytes->insert(bytes->end(), (const uint8_t*)p, (const uint8_t*)p + n);
        pos += n;
    }
    void zeros(uint64_t n) {
        if (file) {
            // Seeking past the end leaves a hole. The file reaches full length only once later
            // data is written, and the central directory always follows.
            failed |= fseeko(file, off_t(n), SEEK_CUR) != 0;
            pos += n;
        } else {
            while (n) {
                size_t k = n < ZERO_CHUNK ? size_t(n) : ZERO_CHUNK;
                put(zero_block, k);
                n -= k;
            }
        }
    }
    void u16(uint32_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(b, 2);
    }
    // Takes a 64-bit value but keeps only its low four bytes, little-endian.
    void u32(uint64_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    }
    void u64(uint64_t v) {
        u32(v);
        u32(v >> 32);
    }
};

constexpr uint64_t SIZE_IN_ZIP64 = 0xFFFFFFFF;  // a 32-bit size field saying "in the zip64 extra field"
constexpr uint16_t ZIP64_EXTRA = 0x0001;

// CRC-32 of n zero bytes, by doubling.
uint32_t zeros_crc(uint64_t n) {
    // piece holds the CRC of len zero bytes and doubles each round, and result absorbs the pieces
    // for n's set bits. For n = 5, result takes the 1-byte piece and then the 4-byte piece. When n
    // is 0, the result is the empty CRC.
    uLong result = crc32(0L, Z_NULL, 0);
    uLong piece = crc32(0L, zero_block, 1);  // one zero byte
    for (uint64_t len = 1; n; len <<= 1, n >>= 1) {
        if (n & 1) result = crc32_combine(result, piece, z_off_t(len));
        piece = crc32_combine(piece, piece, z_off_t(len));
    }
    return uint32_t(result);
}

const std::vector<uint8_t>& bytes_of(const test_zip_entry& e) { return e.borrowed ? *e.borrowed : e.data; }

// The CRC of the data is extended by e.zeros zero bytes without reading them.
uint32_t entry_crc(const test_zip_entry& e) {
    uLong crc = crc32(0L, bytes_of(e).data(), uInt(bytes_of(e).size()));
    return uint32_t(e.zeros ? crc32_combine(crc, zeros_crc(e.zeros), z_off_t(e.zeros)) : crc);
}

std::vector<uint8_t> deflate_entry(const test_zip_entry& e) {
    std::vector<uint8_t> out;
    z_stream z{};
    // A window of -15 produces raw deflate data with no zlib header or trailer, as zip method 8
    // stores it.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> buf(1 << 16);
    auto pump = [&](const uint8_t* p, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(p);
        z.avail_in = uInt(n);
        // The loop repeats while the output buffer comes back full, since more output may still be
        // pending.
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(bytes_of(e).data(), bytes_of(e).size(), Z_NO_FLUSH);
    for (uint64_t left = e.zeros; left;) {
        size_t k = left < ZERO_CHUNK ? size_t(left) : ZERO_CHUNK;
        pump(zero_block, k, Z_NO_FLUSH);
        left -= k;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// name points into the caller's entry, which must outlive central_directory. zip64 depends only on
// the uncompressed size.
struct written {
    uint32_t crc;
    uint64_t comp, size, offset;
    uint16_t method;
    const std::string* name;

    bool zip64() const { return size > SIZE_IN_ZIP64; }
};

// The local header's zip64 field holds both sizes, the central one only
// the uncompressed size (the only one that needs it here).
void local_header(zip_sink& s, const written& w) {
    // Version 45 marks zip64. The 20-byte extra field is a 4-byte header and two 8-byte sizes,
    // uncompressed before compressed.
    s.u32(0x04034b50);
    s.u16(w.zip64() ? 45 : 20);
    s.u16(0);
    s.u16(w.method);
    s.u16(0);     // time
    s.u16(0x21);  // date: 1980-01-01
    s.u32(w.crc);
    s.u32(w.zip64() ? SIZE_IN_ZIP64 : w.comp);
    s.u32(w.zip64() ? SIZE_IN_ZIP64 : w.size);
    s.u16(uint32_t(w.name->size()));
    s.u16(w.zip64() ? 20 : 0);
    s.put(w.name->data(), w.name->size());
    if (w.zip64()) {
        s.u16(ZIP64_EXTRA);
        s.u16(16);
        s.u64(w.size);
        s.u64(w.comp);
    }
}

// The offset is taken before the header is written. A non-negative e.crc or e.declared_size
// replaces the computed value. For a stored entry, comp is the bytes actually written, which may
// differ from a declared size.
written add_entry(zip_sink& s, const test_zip_entry& e) {
    written w;
    w.name = &e.name;
    w.offset = s.pos;
    w.crc = e.crc >= 0 ? uint32_t(e.crc) : entry_crc(e);
    const std::vector<uint8_t>& data = bytes_of(e);
    w.size = e.declared_size >= 0 ? uint64_t(e.declared_size) : data.size() + e.zeros;
    w.method = e.deflate ? 8 : 0;
    if (e.deflate) {
        std::vector<uint8_t> packed = deflate_entry(e);
        w.comp = packed.size();
        local_header(s, w);
        s.put(packed.data(), packed.size());
    } else {
        w.comp = data.size() + e.zeros;
        local_header(s, w);
        s.put(data.data(), data.size());
        s.zeros(e.zeros);
    }
    return w;
}

uint64_t central_size(const std::vector<written>& ws) {
    uint64_t n = 0;
    // Each entry takes a 46-byte fixed part, its name, and 12 more bytes for the zip64 extra field
    // (a 4-byte header and an 8-byte size). This must match what central_directory writes, or the
    // padding sum is off.
    for (const written& w : ws) n += 46 + w.name->size() + (w.zip64() ? 12 : 0);
    return n;
}

void central_directory(zip_sink& s, const std::vector<written>& ws) {
    const uint64_t start = s.pos;
    for (const written& w : ws) {
        s.u32(0x02014b50);
        s.u16(w.zip64() ? 45 : 20);
        s.u16(w.zip64() ? 45 : 20);
        s.u16(0);
        s.u16(w.method);
        s.u16(0);
        s.u16(0x21);
        s.u32(w.crc);
        s.u32(w.comp);
        s.u32(w.zip64() ? SIZE_IN_ZIP64 : w.size);
        s.u16(uint32_t(w.name->size()));
        s.u16(w.zip64() ? 12 : 0);
        s.u16(0);
        s.u16(0);
        s.u16(0);
        const bool dir = !w.name->empty() && w.name->back() == '/';
        // An entry whose name ends in '/' gets the directory attribute 0x10.
        s.u32(dir ? 0x10 : 0);
        s.u32(w.offset);
        s.put(w.name->data(), w.name->size());
        if (w.zip64()) {
            s.u16(ZIP64_EXTRA);
            s.u16(8);
            s.u64(w.size);
        }
    }
    const uint64_t size = s.pos - start;
    // The 22-byte end record: disk numbers 0, then entry counts, the directory size and its start
    // offset, then no comment.
    s.u32(0x06054b50);
    s.u16(0);
    s.u16(0);
    s.u16(uint32_t(ws.size()));
    s.u16(uint32_t(ws.size()));
    s.u32(size);
    s.u32(start);
    s.u16(0);
}

}  // namespace

bool write_test_zip(const std::string& path, const std::vector<test_zip_entry>& entries, uint64_t pad_to) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    zip_sink s;
    s.file = f;
    std::vector<written> ws;
    for (const test_zip_entry& e : entries) ws.push_back(add_entry(s, e));
    test_zip_entry pad;
    if (pad_to) {
        pad.name = "padding.bin";
        // The padding's local header (30 + name) is added to the whole central directory, the
        // padding's own entry (46 + name) and the 22-byte end record. Its zero data fills what
        // remains, so the file ends exactly at pad_to.
        const uint64_t fixed = s.pos + 30 + pad.name.size() + central_size(ws) + 46 + pad.name.size() + 22;
        if (fixed > pad_to) {
            // When the fixed part already exceeds pad_to, the file is closed and false is
            // returned, leaving only the entries written so far.
            fclose(f);
            return false;
        }
        pad.zeros = pad_to - fixed;
        ws.push_back(add_entry(s, pad));
    }
    central_directory(s, ws);
    bool ok = !s.failed;
    return fclose(f) == 0 && ok;
}

// Builds the archive in memory without padding; any zeros in an entry are stored as real bytes.
std::vector<uint8_t> test_zip_bytes(const std::vector<test_zip_entry>& entries) {
    std::vector<uint8_t> bytes;
    zip_sink s;
    s.bytes = &bytes;
    std::vector<written> ws;
    for (const test_zip_entry& e : entries) ws.push_back(add_entry(s, e));
    central_directory(s, ws);
    return bytes;
}
