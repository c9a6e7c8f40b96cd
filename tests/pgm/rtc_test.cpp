// The serial real-time clock: the calendar tick and its carries, the bit
// protocol as the 68000 drives it, the register file's commands, and the
// clock's block of the machine state.
#include <gtest/gtest.h>

#include <vector>

#include "pgm/serial_rtc.h"
#include "tests/support/state_bytes.h"

namespace {

struct clock_value {
    int32_t year, month, day, weekday, hour, minute, second;
};

void set(serial_rtc& c, const clock_value& v) {
    c.year = v.year;
    c.month = v.month;
    c.day = v.day;
    c.weekday = v.weekday;
    c.hour = v.hour;
    c.minute = v.minute;
    c.second = v.second;
    c.update_bcd();
}

void expect_clock(const serial_rtc& c, const clock_value& v) {
    EXPECT_EQ(c.year, v.year);
    EXPECT_EQ(c.month, v.month);
    EXPECT_EQ(c.day, v.day);
    EXPECT_EQ(c.weekday, v.weekday);
    EXPECT_EQ(c.hour, v.hour);
    EXPECT_EQ(c.minute, v.minute);
    EXPECT_EQ(c.second, v.second);
    // The BCD copies and the week number always follow the integers.
    EXPECT_EQ(c.bcd_year, rtc_to_bcd(v.year));
    EXPECT_EQ(c.bcd_month, rtc_to_bcd(v.month));
    EXPECT_EQ(c.bcd_day, rtc_to_bcd(v.day));
    EXPECT_EQ(c.bcd_weekday, rtc_to_bcd(v.weekday));
    EXPECT_EQ(c.bcd_hour, rtc_to_bcd(v.hour));
    EXPECT_EQ(c.bcd_minute, rtc_to_bcd(v.minute));
    EXPECT_EQ(c.bcd_second, rtc_to_bcd(v.second));
    EXPECT_EQ(c.week_number, v.day % 7 + 1);
}

// The 68000's side of the protocol: one access is one clock pulse.
void send_command(serial_rtc& c, int command) {
    for (int i = 0; i < 4; i++) c.write(uint8_t(command >> i & 1));
}

uint8_t read_register(serial_rtc& c, int reg) {
    send_command(c, reg);
    uint8_t v = 0;
    for (int i = 0; i < 8; i++) v = uint8_t(v | c.read() << i);
    return v;
}

void write_register(serial_rtc& c, int reg, uint8_t value) {
    send_command(c, reg);
    for (int i = 0; i < 8; i++) c.write(uint8_t(value >> i & 1));
}

// A count set past its end counts on for ever; at the limit it goes back by
// RTC_COUNT_PERIOD, and a value no load lets in steps without overflowing.
TEST(SerialRtc, TickCarriesWithoutLeapYears) {
    constexpr int32_t LAST = RTC_COUNT_LIMIT - 1, BACK = RTC_COUNT_LIMIT - RTC_COUNT_PERIOD;
    constexpr int32_t MAX = 2147483647;
    struct row {
        const char* what;
        clock_value before, after;
    };
    const row rows[] = {
        {"plain second", {25, 3, 14, 6, 12, 0, 0}, {25, 3, 14, 6, 12, 0, 1}},
        {"minute carry", {25, 3, 14, 6, 12, 0, 59}, {25, 3, 14, 6, 12, 1, 0}},
        {"hour carry", {25, 3, 14, 6, 12, 59, 59}, {25, 3, 14, 6, 13, 0, 0}},
        {"end of April", {25, 4, 30, 3, 23, 59, 59}, {25, 5, 1, 4, 0, 0, 0}},
        {"end of the century", {99, 12, 31, 7, 23, 59, 59}, {0, 1, 1, 1, 0, 0, 0}},
        {"28 February ends the month", {24, 2, 28, 3, 23, 59, 59}, {24, 3, 1, 4, 0, 0, 0}},
        {"a host's 29 February ends it too", {24, 2, 29, 4, 23, 59, 59}, {24, 3, 1, 5, 0, 0, 0}},
        {"mid-month day change", {25, 7, 9, 2, 23, 59, 59}, {25, 7, 10, 3, 0, 0, 0}},
        {"seconds above 59 count on", {25, 1, 1, 1, 0, 0, 75}, {25, 1, 1, 1, 0, 0, 76}},
        {"minutes above 59 count on", {25, 1, 1, 1, 0, 75, 59}, {25, 1, 1, 1, 0, 76, 0}},
        {"hour 24 without a minute wrap", {25, 1, 1, 1, 24, 58, 59}, {25, 1, 1, 1, 24, 59, 0}},
        {"hour 24 at a minute wrap passes 24", {25, 1, 1, 1, 24, 59, 59}, {25, 1, 1, 1, 25, 0, 0}},
        {"month 0 only counts days", {25, 0, 40, 2, 23, 59, 59}, {25, 0, 41, 3, 0, 0, 0}},
        {"month 13 starts the next year", {99, 13, 5, 2, 23, 59, 59}, {0, 1, 1, 3, 0, 0, 0}},
        {"month 20 starts the next year", {30, 20, 2, 2, 23, 59, 59}, {31, 1, 1, 3, 0, 0, 0}},
        {"second at the limit", {25, 1, 1, 1, 0, 0, LAST}, {25, 1, 1, 1, 0, 0, BACK}},
        {"minute at the limit", {25, 1, 1, 1, 0, LAST, 59}, {25, 1, 1, 1, 0, BACK, 0}},
        {"hour at the limit", {25, 1, 1, 1, LAST, 59, 59}, {25, 1, 1, 1, BACK, 0, 0}},
        {"day of month 0 at the limit", {25, 0, LAST, 3, 23, 59, 59}, {25, 0, BACK, 4, 0, 0, 0}},
        {"weekday at the limit", {25, 1, 5, LAST, 23, 59, 59}, {25, 1, 6, BACK, 0, 0, 0}},
        {"second one below the limit", {25, 1, 1, 1, 0, 0, LAST - 1}, {25, 1, 1, 1, 0, 0, LAST}},
        {"second at the largest integer", {25, 1, 1, 1, 0, 0, MAX}, {25, 1, 1, 1, 0, 0, MAX - 1119}},
        {"day at the largest integer", {25, 0, MAX, 3, 23, 59, 59}, {25, 0, MAX - 1119, 4, 0, 0, 0}},
        {"weekday at the largest integer", {25, 1, 5, MAX, 23, 59, 59}, {25, 1, 6, MAX - 1119, 0, 0, 0}},
        {"year at the largest integer", {MAX, 12, 31, 3, 23, 59, 59}, {0, 1, 1, 4, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        serial_rtc c;
        set(c, r.before);
        c.tick();
        expect_clock(c, r.after);
    }
}

// The step back at the limit is unseen: the BCD copy and the week number
// of where a count goes back to are those of the limit. The BCD copy of any
// integer is the low byte of tens * 16 + units.
TEST(SerialRtc, TheStepBackIsUnseenAndAnyIntegerHasItsBcdCopy) {
    constexpr int32_t BACK = RTC_COUNT_LIMIT - RTC_COUNT_PERIOD;
    EXPECT_EQ(rtc_to_bcd(BACK), rtc_to_bcd(RTC_COUNT_LIMIT));
    EXPECT_EQ(BACK % 7, RTC_COUNT_LIMIT % 7);
    EXPECT_EQ(rtc_to_bcd(2147483647), 0xC7);       // 214748364 * 16 + 7
    EXPECT_EQ(rtc_to_bcd(-2147483647 - 1), 0x38);  // -214748364 * 16 - 8
}

TEST(SerialRtc, SetClockKeepsTwoYearDigitsAndInitCopiesIntoTheRegisters) {
    serial_rtc c;
    c.set_clock(2025, 3, 14, 6, 15, 9, 26);
    expect_clock(c, {25, 3, 14, 6, 15, 9, 26});
    c.init();
    c.reset();
    const uint8_t want[8] = {0x26, 0x09, 0x15, 0x14, 0x03, 0x25, 0x06, 14 % 7 + 1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(read_register(c, RTC_REG_SECOND + i), want[i]) << "register " << 2 + i;
}

TEST(SerialRtc, ProtocolShiftsLeastSignificantBitFirst) {
    serial_rtc c;
    c.regs[4] = 0xB4;  // 1011 0100
    send_command(c, 4);
    EXPECT_EQ(c.data_mode, 1);
    const uint8_t bits[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(c.read(), bits[i]) << "bit " << i;
    EXPECT_EQ(c.data_mode, 0);
    EXPECT_EQ(c.bit_count, 0);
    EXPECT_EQ(c.clock_line, 0);

    // Reads shift the last written data bit in behind: command 9 ends with a
    // 1, so reading register 9 once leaves it all ones; command 4 ends with 0.
    c.regs[9] = 0x03;
    EXPECT_EQ(read_register(c, 9), 0x03);
    EXPECT_EQ(c.regs[9], 0xFF);
    EXPECT_EQ(c.regs[4], 0x00);

    write_register(c, 3, 0x5A);
    EXPECT_EQ(c.regs[3], 0x5A);
    EXPECT_EQ(read_register(c, 3), 0x5A);
}

TEST(SerialRtc, ChangeFlagsAndSpareRegistersAreReadOnly) {
    serial_rtc c;
    for (int reg : {1, 10, 11, 12, 13}) {
        SCOPED_TRACE(reg);
        c.regs[reg] = uint8_t(0x40 + reg);
        write_register(c, reg, 0xA5);
        EXPECT_EQ(c.regs[reg], 0x40 + reg);
        EXPECT_EQ(read_register(c, reg), 0x40 + reg);
    }
}

TEST(SerialRtc, CommandFifteenFlagsChangesAndCommandFourteenLoadsTheClock) {
    serial_rtc c;
    c.set_clock(2025, 12, 31, 4, 23, 59, 58);
    c.init();
    c.reset();
    c.tick();  // seconds only
    send_command(c, RTC_CMD_COPY_CLOCK);
    EXPECT_EQ(c.regs[RTC_REG_CHANGES], 0x01);
    c.tick();  // to 1 January 2026, a Thursday
    send_command(c, RTC_CMD_COPY_CLOCK);
    EXPECT_EQ(read_register(c, RTC_REG_CHANGES), 0xFF);
    send_command(c, RTC_CMD_COPY_CLOCK);
    EXPECT_EQ(c.regs[RTC_REG_CHANGES], 0x00);

    // Registers 2-8 loaded through the protocol; digits are not checked.
    const uint8_t regs[7] = {0x1A, 0x45, 0x07, 0x28, 0x02, 0x31, 0x03};
    for (int i = 0; i < 7; i++) write_register(c, RTC_REG_SECOND + i, regs[i]);
    write_register(c, RTC_REG_CONTROL, RTC_CONTROL_WRITE_PROTECT);
    send_command(c, RTC_CMD_LOAD_CLOCK);
    expect_clock(c, {26, 1, 1, 5, 0, 0, 0});

    write_register(c, RTC_REG_CONTROL, 0);
    c.regs[RTC_REG_CHANGES] = 0x3C;
    send_command(c, RTC_CMD_LOAD_CLOCK);
    expect_clock(c, {31, 2, 28, 3, 7, 45, 20});
    EXPECT_EQ(c.regs[RTC_REG_CHANGES], 0);
}

TEST(SerialRtc, ResetClearsTheSerialStateAndFirstTwoRegistersOnly) {
    serial_rtc c;
    for (int i = 0; i < RTC_REGS; i++) c.regs[i] = uint8_t(i + 1);
    c.write(1);
    c.write(1);  // half a command
    c.reset();
    EXPECT_EQ(c.bit_count, 0);
    EXPECT_EQ(c.command, 0);
    EXPECT_EQ(c.data_bit, 0);
    EXPECT_EQ(c.regs[0], 0);
    EXPECT_EQ(c.regs[1], 0);
    for (int i = 2; i < RTC_REGS; i++) EXPECT_EQ(c.regs[i], i + 1);
    EXPECT_EQ(read_register(c, 6), 7);  // a whole command again
}

TEST(SerialRtc, StateBlockIsFiftyNineBytesInFieldOrder) {
    serial_rtc c;
    c.set_clock(2031, 11, 30, 2, 21, 8, 7);
    c.init();
    c.write(1);  // a command under way
    c.reserved = 0x77;
    state_writer w;
    c.save(w);
    ASSERT_EQ(w.size(), 59u);
    EXPECT_EQ(rtc_state_block_size(), 59u);
    EXPECT_EQ(w.data[0], 7);    // second
    EXPECT_EQ(w.data[24], 31);  // year
    EXPECT_EQ(w.data[29], 1);   // data bit
    EXPECT_EQ(w.data[32 + RTC_REG_SECOND + 3], 0x30);  // day register
    EXPECT_EQ(w.data[48], 1);                          // bit count
    EXPECT_EQ(w.data[54], 0x77);                       // reserved
    EXPECT_EQ(w.data[58], 0x31);                       // BCD year

    serial_rtc back;
    state_reader r(w.data.data(), w.data.size());
    back.load(r);
    EXPECT_TRUE(r.finished_cleanly());
    state_writer again;
    back.save(again);
    EXPECT_EQ(again.data, w.data);

    // A short block zero-fills the integers as a whole and flags the error.
    serial_rtc damaged;
    damaged.set_clock(2000, 1, 2, 3, 4, 5, 6);
    state_reader shortr(w.data.data(), 27);
    damaged.load(shortr);
    EXPECT_TRUE(shortr.error);
    EXPECT_EQ(damaged.year, 0);
    EXPECT_EQ(damaged.second, 0);
}

// The whole block, every field with bytes of its own (values no clock
// reaches, which saving does not judge), in the order and at the widths the
// format lists them.
TEST(SerialRtc, EveryFieldOfTheStateBlockInItsPlace) {
    serial_rtc c;
    block_pattern p;
    p.fields(4, c.second, c.minute, c.hour, c.weekday, c.day, c.month, c.year);
    p.fields(1, c.clock_line, c.data_bit, c.command, c.data_shift);
    for (uint8_t& r : c.regs) p.field(r, 1);
    p.fields(1, c.bit_count, c.data_mode, c.bcd_second, c.bcd_minute, c.bcd_hour, c.bcd_day, c.reserved, c.bcd_weekday,
             c.week_number, c.bcd_month, c.bcd_year);
    ASSERT_EQ(p.want.size(), 59u);
    state_writer w;
    c.save(w);
    EXPECT_TRUE(same_block(w.data, p.want));
}

}  // namespace
