#pragma once
// Decibels to a linear gain by building the float's bit pattern: 2^floor(x) * (1 + frac(x)) for
// x = dB * log2(10) / 20, a piecewise-linear stand-in for 10^(dB/20) that is exact at 0 dB and at
// every multiple of about 6.02 dB. Cheap enough for every sample of the dynamics effects.

#include <algorithm>
#include <bit>
#include <cstdint>

namespace plix::builtin_fx {

inline float fast_db_to_gain(float db) {
    // A NaN level has no gain: its bit pattern is 0, silence, not the smallest normal number.
    if (db != db) return 0.0f;
    float x = db * 0.1660964f;
    x = x >= -126.0f ? (x <= 126.0f ? x : 126.0f) : -126.0f;
    const auto bits = static_cast<std::int32_t>((x + 127.0f) * 8388608.0f);
    return std::bit_cast<float>(bits);
}

// Below the smallest normal float an envelope becomes 0.
inline float flush_denormal(float v) { return (v < 1.1754944e-38f && v > -1.1754944e-38f) ? 0.0f : v; }

}  // namespace plix::builtin_fx
