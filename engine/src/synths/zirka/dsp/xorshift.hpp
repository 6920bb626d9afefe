#pragma once
// The drum synthesizer's noise source: 32-bit xorshift with shifts 13, 17 and 5.

#include <cstdint>

namespace plix::synths::zirka::dsp {

inline std::uint32_t xorshift_next(std::uint32_t& x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The next value in [-1, 1).
inline float xorshift_bipolar(std::uint32_t& x) noexcept {
    return static_cast<float>(xorshift_next(x)) * 2.3283064365386963e-10f * 2.0f - 1.0f;
}

// frac(v) = v - floor(v), in 0 to 1.
inline float frac(float v) noexcept {
    float f = v - static_cast<float>(static_cast<long long>(v));
    if (f < 0.0f) f += 1.0f;
    if (f >= 1.0f) f -= 1.0f;
    return f;
}

inline float clampf(float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace plix::synths::zirka::dsp
