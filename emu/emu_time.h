// Emulated time: whole seconds plus attoseconds (10^18 to the second).
//
// Every operation here is exact integer arithmetic with fixed rounding rules,
// because which CPU runs how many cycles and which timer fires first depend on
// these values bit for bit, and because times are stored in save states.
// Any time of 1,000,000,000 seconds or more is "never"; operations that
// produce never produce exactly {1,000,000,000, 0}.
#pragma once

#include <cstdint>

constexpr int64_t ATTOSECONDS_PER_SECOND = 1000000000000000000LL;
constexpr int32_t EMU_TIME_NEVER_SECONDS = 1000000000;

struct emu_time {
    int32_t seconds = 0;
    int64_t attoseconds = 0;

    constexpr bool is_never() const { return seconds >= EMU_TIME_NEVER_SECONDS; }

    emu_time& mul(uint32_t factor);
    emu_time& div(uint32_t factor);
    emu_time& add(const emu_time& other);
    emu_time& sub(const emu_time& other);
    uint64_t to_ticks(uint32_t clock) const;
};

constexpr emu_time emu_time_zero{0, 0};
constexpr emu_time emu_time_never{EMU_TIME_NEVER_SECONDS, 0};

emu_time emu_time_add(const emu_time& a, const emu_time& b);
emu_time emu_time_sub(const emu_time& a, const emu_time& b);
emu_time period_of_hz(double hz);
emu_time time_of_cycles(uint64_t cycles, uint32_t clock);

// Ordering: seconds first (signed), then attoseconds (signed).
constexpr bool operator<(const emu_time& a, const emu_time& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.attoseconds < b.attoseconds);
}
constexpr bool operator>(const emu_time& a, const emu_time& b) { return b < a; }
constexpr bool operator<=(const emu_time& a, const emu_time& b) { return !(b < a); }
constexpr bool operator>=(const emu_time& a, const emu_time& b) { return !(a < b); }
constexpr bool operator==(const emu_time& a, const emu_time& b) {
    return a.seconds == b.seconds && a.attoseconds == b.attoseconds;
}
constexpr bool operator!=(const emu_time& a, const emu_time& b) { return !(a == b); }
