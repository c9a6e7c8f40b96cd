// Emulated time arithmetic: conversions, multiplication, division and sums.
#include "emu/emu_time.h"

#include <cmath>

namespace {
constexpr uint64_t BILLION = 1000000000ULL;
}

emu_time& emu_time::mul(uint32_t factor) {
    if (is_never()) {
        *this = emu_time_never;
        return *this;
    }
    if (factor == 0) {
        *this = emu_time_zero;
        return *this;
    }
    // Split the attoseconds so that every product fits in 64 bits.
    uint64_t hi = uint64_t(attoseconds) / BILLION;
    uint64_t lo = uint64_t(attoseconds) % BILLION;
    uint64_t p = lo * factor;
    uint64_t carry1 = p / BILLION;
    uint64_t low = p % BILLION;
    uint64_t q = hi * factor + carry1;
    uint64_t carry2 = q / BILLION;
    uint64_t high = q % BILLION;
    uint64_t s = uint64_t(uint32_t(seconds)) * factor + carry2;
    if (s >= uint64_t(EMU_TIME_NEVER_SECONDS)) {
        *this = emu_time_never;
    } else {
        seconds = int32_t(s);
        attoseconds = int64_t(high * BILLION + low);
    }
    return *this;
}

emu_time& emu_time::div(uint32_t factor) {
    if (is_never()) {
        *this = emu_time_never;
        return *this;
    }
    if (factor == 0) return *this;
    uint64_t hi = uint64_t(attoseconds) / BILLION;
    uint64_t lo = uint64_t(attoseconds) % BILLION;
    uint32_t secs = uint32_t(seconds);
    uint64_t r = secs % factor;
    seconds = int32_t(secs / factor);
    uint64_t t = r * BILLION + hi;
    uint32_t high = uint32_t(t / factor);
    r = t % factor;
    t = r * BILLION + lo;
    uint64_t low = t / factor;
    r = t % factor;
    attoseconds = int64_t(uint64_t(high) * BILLION + low);
    // Round half up on the last remainder; dividing by 1 therefore adds one
    // attosecond, a property of the original arithmetic that timings rely on.
    if (r >= factor / 2) {
        attoseconds += 1;
        if (attoseconds == ATTOSECONDS_PER_SECOND) {
            attoseconds = 0;
            // Unsigned: seconds taken as unsigned may have come out at 2^31 - 1.
            seconds = int32_t(uint32_t(seconds) + 1u);
        }
    }
    return *this;
}

emu_time emu_time_add(const emu_time& a, const emu_time& b) {
    if (a.is_never() || b.is_never()) return emu_time_never;
    int64_t s = a.attoseconds + b.attoseconds;
    int64_t secs = int64_t(a.seconds) + b.seconds;
    if (s > ATTOSECONDS_PER_SECOND - 1) {
        secs += 1;
        s -= ATTOSECONDS_PER_SECOND;
    }
    if (secs > EMU_TIME_NEVER_SECONDS - 1) return emu_time_never;
    return emu_time{int32_t(secs), s};
}

emu_time emu_time_sub(const emu_time& a, const emu_time& b) {
    if (a.is_never()) return emu_time_never;
    emu_time r{int32_t(uint32_t(a.seconds) - uint32_t(b.seconds)), a.attoseconds - b.attoseconds};
    if (r.attoseconds < 0) {
        r.attoseconds += ATTOSECONDS_PER_SECOND;
        r.seconds = int32_t(uint32_t(r.seconds) - 1u);
    }
    return r;
}

emu_time& emu_time::add(const emu_time& other) { return *this = emu_time_add(*this, other); }
emu_time& emu_time::sub(const emu_time& other) { return *this = emu_time_sub(*this, other); }

emu_time period_of_hz(double hz) {
    if (hz > 1.0) return emu_time{0, int64_t(1e18 / hz)};
    if (hz > 0.0) {
        double whole;
        double frac = std::modf(1.0 / hz, &whole);
        // A period of a billion seconds or more is never; truncating it to 32
        // bits would give a short or negative period (or overflow outright for
        // an infinite one).
        if (!(whole < double(EMU_TIME_NEVER_SECONDS))) return emu_time_never;
        return emu_time{int32_t(int64_t(whole)), int64_t(frac * 1e18)};
    }
    return emu_time_never;  // zero, negative or not a number
}

emu_time time_of_cycles(uint64_t cycles, uint32_t clock) {
    if (clock == 0) return emu_time_never;
    uint64_t per = uint64_t(ATTOSECONDS_PER_SECOND) / clock;
    if (cycles < clock) return emu_time{0, int64_t(cycles * per)};
    return emu_time{int32_t(uint32_t(cycles / clock)), int64_t(per * (cycles % clock))};
}

uint64_t emu_time::to_ticks(uint32_t clock) const {
    unsigned __int128 frac = (unsigned __int128)uint64_t(attoseconds) * clock / uint64_t(ATTOSECONDS_PER_SECOND);
    return uint64_t(uint32_t(seconds)) * clock + uint64_t(frac);
}
