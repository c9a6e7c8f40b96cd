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
