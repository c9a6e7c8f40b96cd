// ICS2115 inner mixing loop: interpolation of a loop-free run, SSE2 kernel and plain fallback.
#include "ics2115/ics2115_mix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Each pair packs two signed 16-bit samples: the low half is the current sample s1 and the high
// half the next sample s2. The fraction f runs from 0 to 512 and weights s2, and the shift by 9
// divides by 512. For example s1=100, s2=300, f=128 gives (100*384 + 300*128) >> 9 = 76800 >> 9 =
// 150.
inline int32_t interpolate(uint32_t pair, int32_t f) {
    const int32_t s1 = int16_t(pair);
    const int32_t s2 = int16_t(pair >> 16);
    return (s1 * (512 - f) + s2 * f) >> 9;
}

// The shift by 20 scales a sample by a level, and the int16 cast wraps the sum rather than
// clamping it.
inline void add_scaled(int16_t& acc, int32_t level, int32_t s) { acc = int16_t(acc + ((level * s) >> 20)); }

#if defined(__SSE2__)
// Eight interpolated samples: pmaddwd forms s1 * (512 - f) + s2 * f exactly.
inline __m128i interpolate8(const uint32_t* pairs, const uint16_t* frac) {
    // The lanes of g hold the weights 512 - f. Interleaving g with f lines each (g, f) pair up
    // with the (s1, s2) halves of a pair, so madd forms the weighted sum for four samples per
    // register.
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frac));
    const __m128i g = _mm_sub_epi16(_mm_set1_epi16(512), f);
    const __m128i p_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
    const __m128i p_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 4));
    const __m128i s_lo = _mm_srai_epi32(_mm_madd_epi16(p_lo, _mm_unpacklo_epi16(g, f)), 9);
    const __m128i s_hi = _mm_srai_epi32(_mm_madd_epi16(p_hi, _mm_unpackhi_epi16(g, f)), 9);
    return _mm_packs_epi32(s_lo, s_hi);
}

// acc += (level * s) >> 20 in eight lanes. Levels fit signed 16 bits, so
// this is the high half of the product shifted by 4 more.
inline void add_scaled8(int16_t* acc, __m128i level, __m128i s) {
    __m128i* p = reinterpret_cast<__m128i*>(acc);
    // mulhi keeps bits 16-31 of each product, and the further shift by 4 makes the total shift 20,
    // matching add_scaled. The 16-bit add wraps the same way.
    _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), _mm_srai_epi16(_mm_mulhi_epi16(level, s), 4)));
}
#endif

}  // namespace

// This plain loop does the same arithmetic as the SSE2 path and finishes its leftover samples.
void ics2115_mix_scalar(const uint32_t* pairs, const uint16_t* frac, int n, int32_t left_level,
                        int32_t right_level, int16_t* left, int16_t* right) {
    for (int j = 0; j < n; ++j) {
        const int32_t s = interpolate(pairs[j], frac[j]);
        add_scaled(left[j], left_level, s);
        add_scaled(right[j], right_level, s);
    }
}

void ics2115_mix_levels_scalar(const uint32_t* pairs, const uint16_t* frac, const int16_t* left_levels,
                               const int16_t* right_levels, int n, int16_t* left, int16_t* right) {
    // Each sample takes its own left and right level, for runs whose level changes from one sample
    // to the next.
    for (int j = 0; j < n; ++j) {
        const int32_t s = interpolate(pairs[j], frac[j]);
        add_scaled(left[j], left_levels[j], s);
        add_scaled(right[j], right_levels[j], s);
    }
}

#if defined(__SSE2__)

void ics2115_mix(const uint32_t* pairs, const uint16_t* frac, int n, int32_t left_level,
                 int32_t right_level, int16_t* left, int16_t* right) {
    const __m128i ll = _mm_set1_epi16(int16_t(left_level));
    const __m128i rl = _mm_set1_epi16(int16_t(right_level));
    int j = 0;
    // Samples are handled eight at a time. With n=13 the loop covers samples 0-7, and the scalar
    // call below mixes samples 8-12.
    for (; j + 8 <= n; j += 8) {
        const __m128i s = interpolate8(pairs + j, frac + j);
        add_scaled8(left + j, ll, s);
        add_scaled8(right + j, rl, s);
    }
    ics2115_mix_scalar(pairs + j, frac + j, n - j, left_level, right_level, left + j, right + j);
}

void ics2115_mix_levels(const uint32_t* pairs, const uint16_t* frac, const int16_t* left_levels,
                        const int16_t* right_levels, int n, int16_t* left, int16_t* right) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i s = interpolate8(pairs + j, frac + j);
        add_scaled8(left + j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(left_levels + j)), s);
        add_scaled8(right + j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_levels + j)), s);
    }
    ics2115_mix_levels_scalar(pairs + j, frac + j, left_levels + j, right_levels + j, n - j, left + j,
                              right + j);
}

#else

// Without SSE2 both entry points pass straight to the plain loops.
void ics2115_mix(const uint32_t* pairs, const uint16_t* frac, int n, int32_t left_level,
                 int32_t right_level, int16_t* left, int16_t* right) {
    ics2115_mix_scalar(pairs, frac, n, left_level, right_level, left, right);
}

void ics2115_mix_levels(const uint32_t* pairs, const uint16_t* frac, const int16_t* left_levels,
                        const int16_t* right_levels, int n, int16_t* left, int16_t* right) {
    ics2115_mix_levels_scalar(pairs, frac, left_levels, right_levels, n, left, right);
}

#endif
