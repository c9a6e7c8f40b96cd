// The ICS2115's inner mixing loop: interpolates a run of sample pairs and adds
// the result, scaled by a left and a right level, to 16-bit accumulators.
//
// For each j below n, with s1 and s2 the signed 16-bit halves (low, high) of
// pairs[j] and f = frac[j] (0-511):
//   s = (s1 * (512 - f) + s2 * f) >> 9
//   left[j] += (left_level * s) >> 20,  right[j] += (right_level * s) >> 20
// Levels are 0-32,704; the _levels forms take one pair of levels a sample. One voice adds at most 1,022 in size, so the mix of
// all 32 voices never leaves 16 bits.
#pragma once

#include <cstdint>

void ics2115_mix_scalar(const uint32_t* pairs, const uint16_t* frac, int n, int32_t left_level,
                        int32_t right_level, int16_t* left, int16_t* right);

// The same with SSE2 where the host has it; otherwise the scalar loop.
void ics2115_mix(const uint32_t* pairs, const uint16_t* frac, int n, int32_t left_level,
                 int32_t right_level, int16_t* left, int16_t* right);

void ics2115_mix_levels_scalar(const uint32_t* pairs, const uint16_t* frac, const int16_t* left_levels,
                               const int16_t* right_levels, int n, int16_t* left, int16_t* right);
void ics2115_mix_levels(const uint32_t* pairs, const uint16_t* frac, const int16_t* left_levels,
                        const int16_t* right_levels, int n, int16_t* left, int16_t* right);
