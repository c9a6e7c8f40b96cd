// Emulated time tests: rounding, saturation to never, sums and ordering.
#include <gtest/gtest.h>

#include <cmath>

#include "emu/emu_time.h"

namespace {
constexpr int64_t E18 = ATTOSECONDS_PER_SECOND;

emu_time T(int32_t s, int64_t a) { return emu_time{s, a}; }

void expect_time(const emu_time& got, const emu_time& want) {
    EXPECT_EQ(got.seconds, want.seconds);
    EXPECT_EQ(got.attoseconds, want.attoseconds);
}
}  // namespace

TEST(EmuTime, DivisionRoundsHalfUpOnTheLastRemainder) {
    struct Case { emu_time in; uint32_t f; emu_time out; };
    const Case cases[] = {
        {T(1, 0), 1, T(1, 1)},  // dividing by 1 adds one attosecond
        {T(0, E18 - 1), 1, T(1, 0)},
        {T(1, 0), 3, T(0, 333333333333333334)},
        {T(1, 0), 2, T(0, 500000000000000000)},
        {T(7, 123), 0, T(7, 123)},  // by zero: unchanged
        {T(5, 0), 4, T(1, 250000000000000000)},
        {emu_time_never, 3, emu_time_never},
        // Negative seconds are taken as unsigned; the rounding carry then
        // wraps the seconds instead of overflowing them.
        {T(-1, E18 - 1), 2, T(INT32_MIN, 0)},
    };
    for (const Case& c : cases) {
        emu_time t = c.in;
        t.div(c.f);
        SCOPED_TRACE(c.f);
        expect_time(t, c.out);
    }
}

TEST(EmuTime, MultiplicationSaturatesToNever) {
    struct Case { emu_time in; uint32_t f; emu_time out; };
    const Case cases[] = {
        {T(0, 500000000000000000), 3, T(1, 500000000000000000)},
        {emu_time_never, 0, emu_time_never},  // the never test comes first
        {T(12, 34), 0, emu_time_zero},
        {T(-1, 0), 1, emu_time_never},  // negative seconds are taken as unsigned
        {T(999999999, 0), 2, emu_time_never},
        {T(0, E18 - 1), 1000000, T(999999, E18 - 1000000)},
        {T(3, 999999999999999999), 4294967295u, emu_time_never},
    };
    for (const Case& c : cases) {
        emu_time t = c.in;
        t.mul(c.f);
        SCOPED_TRACE(c.f);
        expect_time(t, c.out);
    }
}

TEST(EmuTime, AdditionAndSubtraction) {
    expect_time(emu_time_add(T(999999999, E18 - 1), T(0, 1)), emu_time_never);
    expect_time(emu_time_add(emu_time_never, T(-5, 0)), emu_time_never);
    expect_time(emu_time_add(T(1, E18 - 1), T(0, 1)), T(2, 0));
    expect_time(emu_time_add(T(1, 600000000000000000), T(2, 600000000000000000)), T(4, 200000000000000000));
    // Subtraction tests only the left side for never and may go negative.
    expect_time(emu_time_sub(T(5, 0), emu_time_never), T(-999999995, 0));
    expect_time(emu_time_sub(emu_time_never, T(1, 0)), emu_time_never);
    expect_time(emu_time_sub(T(2, 100), T(1, 200)), T(0, 999999999999999900));
    expect_time(emu_time_sub(T(0, 0), T(0, 1)), T(-1, E18 - 1));

    emu_time t = T(1, 5);
    t.add(T(0, 10)).sub(T(1, 0));
    expect_time(t, T(0, 15));
}

TEST(EmuTime, OrderingIsSecondsThenAttoseconds) {
    EXPECT_LT(T(0, E18 - 1), T(1, 0));
    EXPECT_LT(T(-1, 5), T(0, 0));
    EXPECT_LT(T(3, 4), T(3, 5));
    EXPECT_FALSE(T(3, 5) < T(3, 5));
    EXPECT_TRUE(T(1000000005, 0).is_never());
    EXPECT_FALSE(T(999999999, E18 - 1).is_never());
}

TEST(EmuTime, PeriodOfHz) {
    expect_time(period_of_hz(60.0), T(0, 16666666666666666));
    expect_time(period_of_hz(59.18560606060606), T(0, 16896000000000000));
    expect_time(period_of_hz(0.5), T(2, 0));
    expect_time(period_of_hz(0.4), T(2, 500000000000000000));
    expect_time(period_of_hz(1.0), T(1, 0));
    expect_time(period_of_hz(0.0), emu_time_never);
    expect_time(period_of_hz(-3.0), emu_time_never);
    expect_time(period_of_hz(std::nan("")), emu_time_never);
    // Periods of a billion seconds or more are never, not truncated.
    expect_time(period_of_hz(1e-10), emu_time_never);
    expect_time(period_of_hz(1.0 / 3e9), emu_time_never);  // 32-bit truncation would be negative
    expect_time(period_of_hz(1e-300), emu_time_never);
    expect_time(period_of_hz(5e-324), emu_time_never);  // 1 / hz is infinite
}

TEST(EmuTime, TimeOfCyclesAndTicks) {
    expect_time(time_of_cycles(20000000, 20000000), T(1, 0));
    expect_time(time_of_cycles(3, 20000000), T(0, 150000000000));
    expect_time(time_of_cycles(12345, 0), emu_time_never);
    expect_time(time_of_cycles(30000001, 20000000), T(1, 500000050000000000));
    // 8,467,200 Hz does not divide 10^18: per-cycle attoseconds are truncated.
    expect_time(time_of_cycles(8467201, 8467200), T(1, 118102796674));

    EXPECT_EQ(T(1, 500000000000000000).to_ticks(20000000), 30000000u);
    EXPECT_EQ(T(0, E18 - 1).to_ticks(4294967295u), 4294967294u);
    EXPECT_EQ(T(2, 0).to_ticks(0), 0u);
}
