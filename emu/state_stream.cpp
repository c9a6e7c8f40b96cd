// Little-endian byte streams of the machine save state, with a sticky error flag.
#include "emu/state_stream.h"

#include <cstring>

namespace {
// Appends the low `bytes` bytes of v, least significant first; for example, uint16_t 0x1234 with
// bytes 2 pushes 0x34, then 0x12.
template <typename T>
void put_le(std::vector<uint8_t>& out, T v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

template <typename T>
T get_le(const uint8_t* b, int bytes) {
    // Gathers `bytes` little-endian bytes into 64 bits before narrowing to T, and reads no byte
    // past that count.
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b[i]) << (8 * i);
    return T(v);
}
}  // namespace

// A little-endian host holds its words in the stored order already.
constexpr bool HOST_LITTLE_ENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void put_le16_words(uint8_t* out, const uint16_t* words, size_t count) {
    if (HOST_LITTLE_ENDIAN) {
        std::memcpy(out, words, 2 * count);
        return;
    }
    // Off a little-endian host, each word is split low byte first, so the stored bytes match those
    // a little-endian host copies directly.
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(words[i]);
        out[2 * i + 1] = uint8_t(words[i] >> 8);
    }
}

void get_le16_words(uint16_t* words, const uint8_t* in, size_t count) {
    if (HOST_LITTLE_ENDIAN) {
        std::memcpy(words, in, 2 * count);
        return;
    }
    for (size_t i = 0; i < count; ++i) words[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
}

void state_writer::put_bytes(const void* bytes, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + n);
}
void state_writer::put_u16(uint16_t v) { put_le(data, v, 2); }
void state_writer::put_u32(uint32_t v) { put_le(data, v, 4); }
void state_writer::put_u64(uint64_t v) { put_le(data, v, 8); }
void state_writer::put_time(const emu_time& t) {
    put_s32(t.seconds);
    put_s64(t.attoseconds);
}

void state_writer::put_u16_words(const uint16_t* words, size_t count) {
    if (HOST_LITTLE_ENDIAN) {
        put_bytes(words, 2 * count);  // no zero-fill before the copy
        return;
    }
    // The buffer grows first, and the words are then written into its new tail in place.
    const size_t at = data.size();
    data.resize(at + 2 * count);
    put_le16_words(data.data() + at, words, count);
}

void state_reader::take_bytes(void* out, size_t n) {
    // Testing n against size first keeps size - n from wrapping; on a short read the error flag is
    // set, out is zeroed and pos does not move.
    if (n > size || pos > size - n) {
        error = true;
        if (n) std::memset(out, 0, n);
        return;
    }
    if (n) std::memcpy(out, data + pos, n);
    pos += n;
}

// Every reader goes through take_bytes, so a short read gives zero; signed types take their sign
// from narrowing, so bytes FF FF FF FF read as int32_t give -1.
#define TAKE_LE(name, type, bytes)        \
    void state_reader::name(type& v) {    \
        uint8_t b[bytes];                 \
        take_bytes(b, bytes);             \
        v = type(get_le<uint64_t>(b, bytes)); \
    }
TAKE_LE(take_u8, uint8_t, 1)
TAKE_LE(take_u16, uint16_t, 2)
TAKE_LE(take_u32, uint32_t, 4)
TAKE_LE(take_u64, uint64_t, 8)
TAKE_LE(take_s8, int8_t, 1)
TAKE_LE(take_s16, int16_t, 2)
TAKE_LE(take_s32, int32_t, 4)
TAKE_LE(take_s64, int64_t, 8)
#undef TAKE_LE

void state_reader::take_bool(bool& v) {
    uint8_t b;
    take_u8(b);
    // Any nonzero byte reads as true.
    v = b != 0;
}

void state_reader::take_time(emu_time& t) {
    // Same order as put_time: seconds in 4 bytes, then attoseconds in 8.
    take_s32(t.seconds);
    take_s64(t.attoseconds);
}

void state_reader::take_u16_words(uint16_t* words, size_t count) {
    // Comparing count with size / 2 first keeps 2 * count within size, so size - 2 * count cannot
    // wrap.
    if (count > size / 2 || pos > size - 2 * count) {
        error = true;
        std::memset(words, 0, 2 * count);
        return;
    }
    get_le16_words(words, data + pos, count);
    pos += 2 * count;
}
