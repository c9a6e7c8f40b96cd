// State stream tests: field layout, short readers and the error flag.
#include <gtest/gtest.h>

#include "emu/state_stream.h"

TEST(StateStream, FieldsAreLittleEndianWithoutPadding) {
    state_writer w;
    w.put_time(emu_time{1, 2});
    EXPECT_EQ(w.data, (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    w.put_u8(0xAB);
    w.put_u16(0x1234);
    w.put_s32(-2);
    w.put_u64(0x0102030405060708ULL);
    w.put_bool(true);
    ASSERT_EQ(w.size(), 12u + 1 + 2 + 4 + 8 + 1);
    EXPECT_EQ(w.data[13], 0x34);
    EXPECT_EQ(w.data[14], 0x12);
    EXPECT_EQ(w.data[15], 0xFE);
    EXPECT_EQ(w.data[18], 0xFF);
    EXPECT_EQ(w.data[19], 0x08);

    state_reader r(w.data.data(), w.data.size());
    emu_time t;
    uint8_t b;
    uint16_t h;
    int32_t s;
    uint64_t q;
    bool f;
    r.take_time(t);
    r.take_u8(b);
    r.take_u16(h);
    r.take_s32(s);
    r.take_u64(q);
    r.take_bool(f);
    EXPECT_EQ(t, (emu_time{1, 2}));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(h, 0x1234);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(q, 0x0102030405060708ULL);
    EXPECT_TRUE(f);
    EXPECT_TRUE(r.finished_cleanly());
}

TEST(StateStream, ShortReaderZeroFillsAndKeepsGoing) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    state_reader r(bytes, sizeof bytes);
    uint32_t a = 0xFFFFFFFF;
    uint64_t b = 0xFFFFFFFFFFFFFFFFULL;
    uint16_t c = 0;
    r.take_u32(a);
    EXPECT_EQ(a, 0x04030201u);
    EXPECT_FALSE(r.error);
    r.take_u64(b);
    EXPECT_EQ(b, 0u);  // could not be filled: zeroed
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.pos, 4u);
    r.take_u16(c);  // a later, shorter field still fits
    EXPECT_EQ(c, 0x0605);
    EXPECT_EQ(r.pos, 6u);
    EXPECT_TRUE(r.error);  // sticky
    EXPECT_FALSE(r.finished_cleanly());

    uint8_t none[1];
    r.take_bytes(none, 0);  // zero bytes at the very end succeed
    EXPECT_EQ(r.pos, 6u);
}

TEST(StateStream, EmptyReaderNeverReadsPastTheEnd) {
    state_reader r(nullptr, 0);
    emu_time t{5, 5};
    r.take_time(t);
    EXPECT_EQ(t, emu_time_zero);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.pos, 0u);
}

TEST(StateStream, WordBlocksAreLowByteFirstAndAShortBlockIsZeroFilled) {
    const uint16_t words[3] = {0x1234, 0xABCD, 0x00FF};
    state_writer w;
    w.put_u8(7);
    w.put_u16_words(words, 3);
    EXPECT_EQ(w.data, (std::vector<uint8_t>{7, 0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00}));

    state_reader r(w.data.data(), w.data.size());
    uint8_t b;
    uint16_t back[3] = {};
    r.take_u8(b);
    r.take_u16_words(back, 3);
    EXPECT_TRUE(r.finished_cleanly());
    EXPECT_EQ(back[1], 0xABCD);

    state_reader s(w.data.data(), w.data.size() - 1);
    uint16_t cut[3] = {1, 2, 3};
    s.take_u8(b);
    s.take_u16_words(cut, 3);
    EXPECT_TRUE(s.error);
    EXPECT_EQ(s.pos, 1u);
    EXPECT_EQ(cut[0] | cut[1] | cut[2], 0);
}

namespace {

// A record with every kind of field a block can have.
struct sample_block {
    bool flag = false;
    uint8_t byte = 0;
    uint16_t half = 0;
    int32_t a = 0, b = 0;
    uint64_t wide = 0;
    int64_t signed_wide = 0;
    emu_time when;
    uint8_t bytes[3] = {};
    uint16_t words[2] = {};
    uint32_t each[2] = {};
};

constexpr auto sample_fields = [](auto& s, const auto& v) {
    v(s.flag), v(s.byte), v(s.half), v(state_group(s.a, s.b)), v(s.wide), v(s.signed_wide), v(s.when), v(s.bytes);
    v(s.words);
    for (auto& x : s.each) v(x);
};

std::vector<uint8_t> save_sample(const sample_block& s) {
    state_writer w;
    sample_fields(s, field_writer{w});
    return w.data;
}

}  // namespace

TEST(StateFieldList, SavesLoadsAndSizesTheSameBytes) {
    sample_block s;
    s.flag = true;
    s.byte = 0x12;
    s.half = 0x3456;
    s.a = -2;
    s.b = 0x01020304;
    s.wide = 0x1122334455667788ULL;
    s.signed_wide = -3;
    s.when = emu_time{7, 9};
    s.bytes[2] = 0xAB;
    s.words[1] = 0xCDEF;
    s.each[0] = 0x99;
    const std::vector<uint8_t> bytes = save_sample(s);
    ASSERT_EQ(bytes.size(), 1u + 1 + 2 + 8 + 8 + 8 + 12 + 3 + 4 + 8);
    EXPECT_EQ(state_block_size<sample_block>(sample_fields), bytes.size());
    EXPECT_EQ(bytes[4], 0xFE);   // a, inside the group, low byte first
    EXPECT_EQ(bytes[8], 0x04);   // then b
    EXPECT_EQ(bytes[28], 7);     // the time's seconds, then 8 bytes of attoseconds
    EXPECT_EQ(bytes[42], 0xAB);  // the last byte of the array
    EXPECT_EQ(bytes[46], 0xCD);  // the second word, high byte second

    sample_block back;
    state_reader r(bytes.data(), bytes.size());
    sample_fields(back, field_reader{r});
    EXPECT_TRUE(r.finished_cleanly());
    EXPECT_EQ(save_sample(back), bytes);
}

// A group and an array passed whole are one take each: short data zeroes
// them whole and later fields still take what fits; an array visited
// element by element fills what fits. A time outside the representation
// fails the load.
TEST(StateFieldList, ShortGroupsAndArraysAreZeroedWholeAndBadTimesFail) {
    const uint8_t group_cut[] = {1, 0, 0, 0, 2, 0, 0};  // flag, byte, half, and 3 of the group's 8
    sample_block s;
    s.a = s.b = 5;
    state_reader r(group_cut, sizeof group_cut);
    sample_fields(s, field_reader{r});
    EXPECT_TRUE(r.error);
    EXPECT_EQ(s.a, 0);
    EXPECT_EQ(s.b, 0);
    EXPECT_EQ(s.bytes[0], 2);  // the byte array, a later field, took the three bytes left
    EXPECT_EQ(r.pos, 7u);

    sample_block full;
    full.bytes[0] = full.bytes[1] = 0x11;
    full.each[0] = 0x22;
    full.each[1] = 0x33;
    std::vector<uint8_t> bytes = save_sample(full);
    sample_block cut;
    state_reader c(bytes.data(), bytes.size() - 2);  // the last element is short
    sample_fields(cut, field_reader{c});
    EXPECT_TRUE(c.error);
    EXPECT_EQ(cut.bytes[1], 0x11);
    EXPECT_EQ(cut.each[0], 0x22u);
    EXPECT_EQ(cut.each[1], 0u);

    sample_block arr;
    state_reader a(bytes.data(), 41);  // one byte of the byte array
    sample_fields(arr, field_reader{a});
    EXPECT_EQ(arr.bytes[0], 0);
    EXPECT_EQ(a.pos, 40u);

    for (emu_time bad : {emu_time{-1, 0}, emu_time{0, ATTOSECONDS_PER_SECOND}, emu_time{EMU_TIME_NEVER_SECONDS, 1}}) {
        sample_block t;
        t.when = bad;
        std::vector<uint8_t> b = save_sample(t);
        sample_block u;
        state_reader rt(b.data(), b.size());
        sample_fields(u, field_reader{rt});
        EXPECT_TRUE(rt.error) << bad.seconds;
        EXPECT_EQ(u.when, emu_time_zero);
    }
}
