// The board's serial real-time clock: bit-serial protocol, register file,
// calendar tick and machine-state block.
#include "pgm/serial_rtc.h"

namespace {

// January to December; no leap years.
const int32_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// One second, minute, hour or day on from v, for a count that has not
// reached its end: below the limit, or back by the period there (also from
// any larger value, which no checked load brings in).
int32_t count_up(int32_t v) { return v >= RTC_COUNT_LIMIT - 1 ? v - (RTC_COUNT_PERIOD - 1) : v + 1; }

}  // namespace

// Formed in unsigned arithmetic, whose low byte is the same for every value.
uint8_t rtc_to_bcd(int32_t v) { return uint8_t(uint32_t(v / 10) * 16u + uint32_t(v % 10)); }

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
    if (second == 59) {
        second = 0;
        carry_minute();
    } else {
        second = count_up(second);
    }
    update_bcd();
}

void serial_rtc::carry_minute() {
    if (minute != 59) {
        minute = count_up(minute);
        return;
    }
    minute = 0;
    if (hour != 23) {
        hour = count_up(hour);
        return;
    }
    hour = 0;
    carry_day();
}

void serial_rtc::carry_day() {
    const int32_t old_day = day;
    day = count_up(day);
    weekday = weekday == 7 ? 1 : count_up(weekday);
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
        year = year >= RTC_YEAR_MAX ? 0 : year + 1;
    }
}

bool serial_rtc::holds_reachable_state() const {
    for (int32_t count : {second, minute, hour, day, weekday})
        if (count < 0 || count >= RTC_COUNT_LIMIT) return false;
    if (month < 0 || month > RTC_REGISTER_VALUE_MAX || year < 0 || year > RTC_YEAR_MAX) return false;
    if (clock_line > 1 || data_bit > 1 || command > 15 || data_mode > 1) return false;
    if (bit_count >= (data_mode ? 8 : 4) || (data_mode && command >= RTC_CMD_LOAD_CLOCK)) return false;
    serial_rtc copies = *this;
    copies.update_bcd();
    return bcd_second == copies.bcd_second && bcd_minute == copies.bcd_minute && bcd_hour == copies.bcd_hour &&
           bcd_day == copies.bcd_day && bcd_weekday == copies.bcd_weekday && week_number == copies.week_number &&
           bcd_month == copies.bcd_month && bcd_year == copies.bcd_year;
}

namespace {

// Every field of the clock's block, in stream order: the seven integers
// are one field, zeroed as a whole when the data is short, and so is the
// register file.
constexpr auto rtc_state_fields = [](auto& c, const auto& v) {
    v(state_group(c.second, c.minute, c.hour, c.weekday, c.day, c.month, c.year));
    v(c.clock_line), v(c.data_bit), v(c.command), v(c.data_shift);
    v(c.regs);
    v(c.bit_count), v(c.data_mode), v(c.bcd_second), v(c.bcd_minute), v(c.bcd_hour), v(c.bcd_day), v(c.reserved);
    v(c.bcd_weekday), v(c.week_number), v(c.bcd_month), v(c.bcd_year);
};

}  // namespace

size_t rtc_state_block_size() { return state_block_size<serial_rtc>(rtc_state_fields); }

void serial_rtc::save(state_writer& w) const { rtc_state_fields(*this, field_writer{w}); }

void serial_rtc::load(state_reader& r) {
    rtc_state_fields(*this, field_reader{r});
    if (!holds_reachable_state()) r.error = true;
}
