#pragma once
// Decibels to a linear gain by building the float's bit pattern: 2^floor(x) * (1 + frac(x)) for
// x = dB * log2(10) / 20, a piecewise-linear stand-in for 10^(dB/20) that is exact at 0 dB and at
// every multiple of about 6.02 dB. Cheap enough for every sample of the dynamics effects.

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::builtin_fx {

inline float fast_db_to_gain(float db) {
    // A NaN level has no gain: its bit pattern is 0, silence, not the smallest normal number.
    if (db != db) return 0.0f;
    float x = db * 0.1660964f;
    x = x >= -126.0f ? (x <= 126.0f ? x : 126.0f) : -126.0f;
    const auto bits = static_cast<std::int32_t>((x + 127.0f) * 8388608.0f);
    return std::bit_cast<float>(bits);
}

#if defined(__SSE2__)
// Four lanes of fast_db_to_gain, the same value in every lane.
inline __m128 fast_db_to_gain4(__m128 db) {
    __m128 x = _mm_mul_ps(db, _mm_set1_ps(0.1660964f));
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-126.0f)), _mm_set1_ps(126.0f));
    const __m128i bits = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(127.0f)), _mm_set1_ps(8388608.0f)));
    return _mm_and_ps(_mm_castsi128_ps(bits), _mm_cmpord_ps(db, db));
}
#endif

// Below the smallest normal float an envelope becomes 0.
inline float flush_denormal(float v) { return (v < 1.1754944e-38f && v > -1.1754944e-38f) ? 0.0f : v; }

}  // namespace plix::builtin_fx
