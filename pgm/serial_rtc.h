// The board's serial real-time clock: date and time as plain integers with
// BCD copies, sixteen register bytes reached one bit per 68000 access, and a
// one-second tick driven by emulated time.
//
// Protocol: every access is one rising clock edge. Four edges shift in a
// command (least significant bit first); commands 0-13 then clock the eight
// bits of that register out (reads) and in (writes) at once, command 15
// copies the clock into the registers and command 14 loads the clock from
// them unless register 0 write-protects it.
#pragma once

#include <cstdint>

#include "emu/state_stream.h"

// Register numbers of the clock's register file.
constexpr int RTC_REG_CONTROL = 0;
constexpr int RTC_REG_CHANGES = 1;
constexpr int RTC_REG_SECOND = 2;  // then minute, hour, day, month, year, weekday, week number
constexpr int RTC_REG_FIRST_SPARE = 10;
constexpr int RTC_REGS = 16;
constexpr uint8_t RTC_CONTROL_WRITE_PROTECT = 0x10;
constexpr int RTC_CMD_LOAD_CLOCK = 14;
constexpr int RTC_CMD_COPY_CLOCK = 15;

// Bytes of the clock's block in the machine state.
size_t rtc_state_block_size();

// What the clock's integers can hold. The host sets them in range, a
// register byte converts to at most 165 (0xFF), and the tick carries the
// seconds, minutes, hours, the day and the weekday only at their ends, so
// one set past its end counts on for ever: such a count goes back by
// RTC_COUNT_PERIOD when it reaches RTC_COUNT_LIMIT, a step the clock cannot
// show, as the BCD copy repeats every 160 and the week number every 7. The
// month never passes what a register gives, the year never passes 99.
constexpr int32_t RTC_COUNT_LIMIT = 1000000000;
constexpr int32_t RTC_COUNT_PERIOD = 1120;
constexpr int32_t RTC_REGISTER_VALUE_MAX = 165;
constexpr int32_t RTC_YEAR_MAX = 99;

struct serial_rtc {
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t weekday = 0;  // 1-7, 1 is Sunday when set from the host
    int32_t day = 0;
    int32_t month = 0;  // 1-12
    int32_t year = 0;   // 0-99
    uint8_t clock_line = 0;
    uint8_t data_bit = 0;
    uint8_t command = 0;
    uint8_t data_shift = 0;  // bit 0 is what a read returns
    uint8_t regs[RTC_REGS] = {};
    uint8_t bit_count = 0;
    uint8_t data_mode = 0;  // clocking the 8 data bits of a register
    uint8_t bcd_second = 0;
    uint8_t bcd_minute = 0;
    uint8_t bcd_hour = 0;
    uint8_t bcd_day = 0;
    uint8_t reserved = 0;  // kept in the machine state only
    uint8_t bcd_weekday = 0;
    uint8_t week_number = 0;  // day % 7 + 1
    uint8_t bcd_month = 0;
    uint8_t bcd_year = 0;

    // The full year (e.g. 2025) is stored modulo 100.
    void set_clock(int32_t full_year, int32_t month, int32_t day, int32_t weekday, int32_t hour, int32_t minute,
                   int32_t second);
    void init();   // copies the clock into the registers
    void reset();  // clears the serial state and registers 0 and 1
    void tick();   // one second
    uint8_t read();
    void write(uint8_t value);

    void save(state_writer& w) const;
    // A block holding what the clock cannot hold (see holds_reachable_state)
    // sets the reader's error flag.
    void load(state_reader& r);
    // True when every field lies in what the clock can reach: the integers
    // within their bounds above, the BCD copies and the week number those
    // of the integers, and the serial state one that lies between two
    // accesses (levels and bits 0 or 1, fewer bits than a command or a data
    // byte has, data mode only for registers 0-13).
    bool holds_reachable_state() const;

    void clock_edge(uint8_t level);
    void clock_to_ram();
    void ram_to_clock();
    void carry_minute();
    void carry_day();
    void update_bcd();
};

uint8_t rtc_to_bcd(int32_t v);
int32_t rtc_from_bcd(uint8_t b);
