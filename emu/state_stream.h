// Byte streams of the machine save state.
//
// Fields are raw little-endian at their declared width with no padding, tags
// or alignment. A reader take that does not fit zero-fills the field, sets the
// sticky error flag and leaves the position alone; loaders carry on taking
// their remaining fields and the caller judges the flag (and any bytes left
// over) at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emu/emu_time.h"

// Blocks of 16-bit words as bytes, each word low byte first, whatever the
// host's order (RAM images in states and NVRAM files).
void put_le16_words(uint8_t* out, const uint16_t* words, size_t count);
void get_le16_words(uint16_t* words, const uint8_t* in, size_t count);

struct state_writer {
    std::vector<uint8_t> data;

    void put_bytes(const void* bytes, size_t n);
    void put_u8(uint8_t v) { data.push_back(v); }
    void put_bool(bool v) { data.push_back(v ? 1 : 0); }
    void put_u16(uint16_t v);
    void put_u32(uint32_t v);
    void put_u64(uint64_t v);
    void put_s8(int8_t v) { put_u8(uint8_t(v)); }
    void put_s16(int16_t v) { put_u16(uint16_t(v)); }
    void put_s32(int32_t v) { put_u32(uint32_t(v)); }
    void put_s64(int64_t v) { put_u64(uint64_t(v)); }
    void put_time(const emu_time& t);
    void put_u16_words(const uint16_t* words, size_t count);

    size_t size() const { return data.size(); }
};

struct state_reader {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    bool error = false;

    state_reader() = default;
    state_reader(const void* bytes, uint64_t n) : data(static_cast<const uint8_t*>(bytes)), size(n) {}

    // Copies n bytes out, or zero-fills them and sets the error flag.
    void take_bytes(void* out, size_t n);
    void take_u8(uint8_t& v);
    void take_bool(bool& v);
    void take_u16(uint16_t& v);
    void take_u32(uint32_t& v);
    void take_u64(uint64_t& v);
    void take_s8(int8_t& v);
    void take_s16(int16_t& v);
    void take_s32(int32_t& v);
    void take_s64(int64_t& v);
    void take_time(emu_time& t);
    // Zero-fills the whole block and sets the error flag when it does not fit.
    void take_u16_words(uint16_t* words, size_t count);

    uint64_t remaining() const { return size - pos; }
    // True when every field was filled and nothing is left over.
    bool finished_cleanly() const { return !error && pos == size; }
};
