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
#include <tuple>
#include <type_traits>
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

// True for a time a state can hold: never, or a time from zero up with its
// attoseconds inside one second.
constexpr bool state_time_valid(const emu_time& t) {
    return t == emu_time_never || (t.seconds >= 0 && t.seconds < EMU_TIME_NEVER_SECONDS && t.attoseconds >= 0 &&
                                   t.attoseconds < ATTOSECONDS_PER_SECOND);
}

// ---- field lists
//
// A device's block is one list of its fields in stream order, written once:
//     constexpr auto state_fields = [](auto& s, const auto& v) { v(s.a), v(s.b); };
// and walked with field_writer to save, field_reader to load and field_sizer
// (state_block_size) for the block's size, so the three cannot drift apart.
// Each field goes out at its own width (a bool as one byte, an emu_time as
// 12 bytes). An array of bytes or of 16-bit words handed over whole is one
// field: one take, zeroed as a whole when the data is short. A list that
// visits an array's elements takes them one by one, and state_group() makes
// several fields one take like an array. Checks of the values loaded belong
// after the walk.

template <class... T>
struct state_group_ref {
    std::tuple<T&...> fields;
};

// Several fields taken as one: a short reader zeroes all of them.
template <class... T>
state_group_ref<T...> state_group(T&... fields) {
    return {std::tie(fields...)};
}

template <class T>
struct state_field_width {
    static_assert(std::is_integral_v<T>, "a state field is an integer, a bool, an emu_time, an array or a group");
    static constexpr size_t value = sizeof(T);
};
template <>
struct state_field_width<emu_time> {
    static constexpr size_t value = 12;
};
template <class T, size_t N>
struct state_field_width<T[N]> {
    static constexpr size_t value = N * state_field_width<T>::value;
};
template <class... T>
struct state_field_width<state_group_ref<T...>> {
    static constexpr size_t value = (state_field_width<std::remove_cv_t<T>>::value + ... + 0);
};

struct field_writer {
    state_writer& w;
    void operator()(bool x) const { w.put_bool(x); }
    void operator()(uint8_t x) const { w.put_u8(x); }
    void operator()(uint16_t x) const { w.put_u16(x); }
    void operator()(uint32_t x) const { w.put_u32(x); }
    void operator()(int32_t x) const { w.put_s32(x); }
    void operator()(uint64_t x) const { w.put_u64(x); }
    void operator()(int64_t x) const { w.put_s64(x); }
    void operator()(const emu_time& x) const { w.put_time(x); }
    template <size_t N>
    void operator()(const uint8_t (&bytes)[N]) const { w.put_bytes(bytes, N); }
    template <size_t N>
    void operator()(const uint16_t (&words)[N]) const { w.put_u16_words(words, N); }
    template <class... T>
    void operator()(const state_group_ref<T...>& g) const {
        std::apply([this](const auto&... f) { ((*this)(f), ...); }, g.fields);
    }
};

struct field_reader {
    state_reader& r;
    void operator()(bool& x) const { r.take_bool(x); }
    void operator()(uint8_t& x) const { r.take_u8(x); }
    void operator()(uint16_t& x) const { r.take_u16(x); }
    void operator()(uint32_t& x) const { r.take_u32(x); }
    void operator()(int32_t& x) const { r.take_s32(x); }
    void operator()(uint64_t& x) const { r.take_u64(x); }
    void operator()(int64_t& x) const { r.take_s64(x); }
    // A time outside the representation sets the error flag.
    void operator()(emu_time& x) const {
        r.take_time(x);
        if (!state_time_valid(x)) {
            r.error = true;
            x = emu_time_zero;
        }
    }
    template <size_t N>
    void operator()(uint8_t (&bytes)[N]) const { r.take_bytes(bytes, N); }
    template <size_t N>
    void operator()(uint16_t (&words)[N]) const { r.take_u16_words(words, N); }
    template <class... T>
    void operator()(const state_group_ref<T...>& g) const {
        constexpr size_t n = state_field_width<state_group_ref<T...>>::value;
        uint8_t bytes[n];
        r.take_bytes(bytes, n);  // zeroes all of them when short
        state_reader part(bytes, n);
        std::apply([&part](auto&... f) { (field_reader{part}(f), ...); }, g.fields);
        r.error = r.error || part.error;
    }
};

struct field_sizer {
    size_t& bytes;
    template <class T>
    void operator()(const T&) const { bytes += state_field_width<T>::value; }
};

// Bytes of the block that a field list walks (its sizes do not depend on
// the values, so a value-initialised Object serves).
template <class Object, class Fields>
size_t state_block_size(const Fields& fields) {
    const Object object{};
    size_t n = 0;
    fields(object, field_sizer{n});
    return n;
}
