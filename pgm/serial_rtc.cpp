// The board's serial real-time clock: bit-serial protocol, register file,
// calendar tick and machine-state block.
#include "pgm/serial_rtc.h"

namespace {

// January to December; no leap years.
const int32_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

uint8_t rtc_to_bcd(int32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

// No check of the digits: 0x1A gives 20.
int32_t rtc_from_bcd(uint8_t b) { return int32_t(b) - (b / 16) * 6; }

void serial_rtc::update_bcd() {
    bcd_second = rtc_to_bcd(second);
    bcd_minute = rtc_to_bcd(minute);
    bcd_hour = rtc_to_bcd(hour);
    bcd_day = rtc_to_bcd(day);
    bcd_weekday = rtc_to_bcd(weekday);
    bcd_month = rtc_to_bcd(month);
    bcd_year = rtc_to_bcd(year);
    week_number = uint8_t(day % 7 + 1);
}

void serial_rtc::set_clock(int32_t full_year, int32_t mon, int32_t mday, int32_t wday, int32_t hr, int32_t min,
                           int32_t sec) {
    year = full_year % 100;
    month = mon;
    day = mday;
    weekday = wday;
    hour = hr;
    minute = min;
    second = sec;
    update_bcd();
}

void serial_rtc::init() { clock_to_ram(); }

void serial_rtc::reset() {
    clock_line = 0;
    data_bit = 0;
    command = 0;
    data_shift = 0;
    bit_count = 0;
    data_mode = 0;
    regs[RTC_REG_CONTROL] = 0;
    regs[RTC_REG_CHANGES] = 0;
}

uint8_t serial_rtc::read() {
    const uint8_t bit = data_shift & 1;
    clock_edge(1);
    clock_line = 0;
    return bit;
}

void serial_rtc::write(uint8_t value) {
    data_bit = value & 1;
    clock_edge(1);
    clock_line = 0;
}

void serial_rtc::clock_edge(uint8_t level) {
    if (level == clock_line) return;
    clock_line = level;
    if (level == 0) return;

    if (data_mode) {
        data_shift = uint8_t(data_bit * 128 + (data_shift >> 1));
        if (++bit_count == 8) {
            // The change flags and the spare registers are read-only.
            if (command != RTC_REG_CHANGES && command < RTC_REG_FIRST_SPARE) regs[command] = data_shift;
            bit_count = 0;
            data_mode = 0;
        }
        return;
    }

    command = uint8_t((data_bit * 8 + (command >> 1)) & 15);
    if (++bit_count < 4) return;
    bit_count = 0;
    if (command == RTC_CMD_COPY_CLOCK) {
        clock_to_ram();
    } else if (command == RTC_CMD_LOAD_CLOCK) {
        if (!(regs[RTC_REG_CONTROL] & RTC_CONTROL_WRITE_PROTECT)) ram_to_clock();
    } else {
        data_shift = regs[command];
        data_mode = 1;
    }
}

void serial_rtc::clock_to_ram() {
    const uint8_t values[8] = {bcd_second, bcd_minute, bcd_hour,    bcd_day,
                               bcd_month,  bcd_year,   bcd_weekday, week_number};
    uint8_t changes = 0;
    for (int i = 0; i < 8; i++) {
        if (values[i] != regs[RTC_REG_SECOND + i]) changes |= uint8_t(1u << i);
        regs[RTC_REG_SECOND + i] = values[i];
    }
    regs[RTC_REG_CHANGES] = changes;
}

void serial_rtc::ram_to_clock() {
    regs[RTC_REG_CHANGES] = 0;
    second = rtc_from_bcd(regs[RTC_REG_SECOND]);
    minute = rtc_from_bcd(regs[RTC_REG_SECOND + 1]);
    hour = rtc_from_bcd(regs[RTC_REG_SECOND + 2]);
    day = rtc_from_bcd(regs[RTC_REG_SECOND + 3]);
    month = rtc_from_bcd(regs[RTC_REG_SECOND + 4]);
    year = rtc_from_bcd(regs[RTC_REG_SECOND + 5]) % 100;
    weekday = rtc_from_bcd(regs[RTC_REG_SECOND + 6]);
    update_bcd();
}

// Seconds, minutes and hours carry only on reaching exactly 60, 60 and 24,
// so a value loaded out of range counts on without carrying.
void serial_rtc::tick() {
    if (++second == 60) {
        second = 0;
        carry_minute();
    }
    update_bcd();
}

void serial_rtc::carry_minute() {
    if (++minute != 60) return;
    minute = 0;
    if (++hour != 24) return;
    hour = 0;
    carry_day();
}

void serial_rtc::carry_day() {
    const int32_t old_day = day++;
    if (++weekday == 8) weekday = 1;
    if (month >= 1 && month <= 12) {
        if (old_day >= month_days[month - 1]) {
            day = 1;
            month++;
        }
    } else if (month > 12) {
        // Only a load through the registers makes such a month; it ends at
        // the next day change.
        day = 1;
        month = 13;
    }
    if (month == 13) {
        month = 1;
        if (++year == 100) year = 0;
    }
}

void serial_rtc::save(state_writer& w) const {
    for (int32_t v : {second, minute, hour, weekday, day, month, year}) w.put_s32(v);
    for (uint8_t v : {clock_line, data_bit, command, data_shift}) w.put_u8(v);
    w.put_bytes(regs, sizeof regs);
    for (uint8_t v : {bit_count, data_mode, bcd_second, bcd_minute, bcd_hour, bcd_day, reserved, bcd_weekday,
                      week_number, bcd_month, bcd_year})
        w.put_u8(v);
}

void serial_rtc::load(state_reader& r) {
    uint8_t ints[28];
    r.take_bytes(ints, sizeof ints);
    int32_t* fields[7] = {&second, &minute, &hour, &weekday, &day, &month, &year};
    for (int i = 0; i < 7; i++) {
        const uint8_t* p = ints + 4 * i;
        *fields[i] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    for (uint8_t* v : {&clock_line, &data_bit, &command, &data_shift}) r.take_u8(*v);
    r.take_bytes(regs, sizeof regs);
    for (uint8_t* v : {&bit_count, &data_mode, &bcd_second, &bcd_minute, &bcd_hour, &bcd_day, &reserved,
                       &bcd_weekday, &week_number, &bcd_month, &bcd_year})
        r.take_u8(*v);
}
