#pragma once
// Cheaper forms of the functions the drum voice calls per sample (tens of thousands of times per
// buffer with every effect on). Each stays within a small absolute error of the library function
// over the inputs the voice gives it (the bounds are checked by the DSP tests), far below what a
// 24-bit output can show; none allocates or branches on the audio thread beyond a clamp.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace plix::synths::zirka::dsp {

// Rounds to the nearest integer as a float, for |y| < 2^22 (the default rounding mode).
inline float round_small(float y) noexcept {
    constexpr float magic = 12582912.0f;  // 1.5 * 2^23
    return (y + magic) - magic;
}

// std::round (halves away from zero), exactly, without the library call for |y| below 2^22.
inline float round_half_away(float y) noexcept {
    if (!(std::fabs(y) < 4194304.0f)) return std::round(y);
    const float r = round_small(y);  // halves to even
    if (std::fabs(y - r) == 0.5f) return y > 0.0f ? y + 0.5f : y - 0.5f;
    return r;
}

namespace detail {
// sin(x + shift * pi) for shift 0 or 1/2, through sin(x) = (-1)^k sin(x - k pi) with x - k pi
// within [-pi/2, pi/2]; the reduction in double keeps far arguments as exact as near ones.
inline float shifted_sin(float x, float shift) noexcept {
    constexpr float inv_pi = 1.0f / std::numbers::pi_v<float>;
    const float y = x * inv_pi + shift;
    if (!(std::fabs(y) < 32768.0f)) return std::sin(x + shift * std::numbers::pi_v<float>);
    const float k = round_small(y);
    const auto r = static_cast<float>(static_cast<double>(x) -
                                      (static_cast<double>(k) - static_cast<double>(shift)) * std::numbers::pi);
    const float r2 = r * r;
    float p = -2.5052108e-8f;
    p = p * r2 + 2.7557319e-6f;
    p = p * r2 - 1.9841270e-4f;
    p = p * r2 + 8.3333333e-3f;
    p = p * r2 - 1.6666667e-1f;
    const float s = r + r * r2 * p;
    return (static_cast<std::int32_t>(k) & 1) ? -s : s;
}
}  // namespace detail

// sin(x) and cos(x) within 2e-7 for |x| below about 10^5; beyond that the library's.
inline float fast_sin(float x) noexcept { return detail::shifted_sin(x, 0.0f); }
inline float fast_cos(float x) noexcept { return detail::shifted_sin(x, 0.5f); }

// tanh(x) within 1e-6: an odd rational function, exact to float precision once clamped where
// tanh is 1 to float precision.
inline float fast_tanh(float x) noexcept {
    constexpr float limit = 7.90531110763549805f;
    x = x > limit ? limit : (x < -limit ? -limit : x);
    if (std::isnan(x)) return x;
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return x * p / q;
}

}  // namespace plix::synths::zirka::dsp
