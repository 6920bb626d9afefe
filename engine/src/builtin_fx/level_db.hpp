#pragma once
// A magnitude in decibels (20 log10 v) for the dynamics effects' per-sample level detection,
// without a library call: the float's exponent plus a polynomial for the logarithm of its
// mantissa, accurate to a few units in the last place (about 1e-5 dB at the bottom of the range),
// four lanes at a time where SSE2 is there. The scalar and the four-lane forms do the same float
// operations in the same order, so a frame gives the same level whichever of them it meets.

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::builtin_fx {

namespace level_db_detail {
// ln(1 + f) = f - f^2 / 2 + f^3 P(f) for f in [sqrt(1/2) - 1, sqrt(2) - 1].
inline constexpr float kP[9] = {7.0376836292e-2f, -1.1514610310e-1f, 1.1676998740e-1f,
                                -1.2420140846e-1f, 1.4249322787e-1f, -1.6668057665e-1f,
                                2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f};
// ln 2 in two parts, so that the exponent's share adds without rounding.
inline constexpr float kLn2Hi = 0.693359375f, kLn2Lo = -2.12194440e-4f;
inline constexpr float kDbPerNeper = 8.68588963806503655f;  // 20 / ln 10
inline constexpr float kSqrtHalf = 0.707106781186547524f;
}  // namespace level_db_detail

// 20 log10 v for a positive normal v (and +inf, which gives a large finite level).
inline float level_db(float v) {
    using namespace level_db_detail;
    const auto bits = std::bit_cast<std::uint32_t>(v);
    float e = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - 126);
    float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f000000u);  // [0.5, 1)
    if (m < kSqrtHalf) {
        m = m + m;
        e = e - 1.0f;
    }
    const float f = m - 1.0f;
    const float z = f * f;
    float p = kP[0] * f + kP[1];
    p = p * f + kP[2];
    p = p * f + kP[3];
    p = p * f + kP[4];
    p = p * f + kP[5];
    p = p * f + kP[6];
    p = p * f + kP[7];
    p = p * f + kP[8];
    float y = f * z * p;
    y = y + e * kLn2Lo;
    y = y - 0.5f * z;
    const float ln = (f + y) + e * kLn2Hi;
    return ln * kDbPerNeper;
}

#if defined(__SSE2__)
inline __m128 level_db4(__m128 v) {
    using namespace level_db_detail;
    const __m128i bits = _mm_castps_si128(v);
    __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126)));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f000000)));
    const __m128 low = _mm_cmplt_ps(m, _mm_set1_ps(kSqrtHalf));
    m = _mm_add_ps(m, _mm_and_ps(low, m));
    e = _mm_sub_ps(e, _mm_and_ps(low, _mm_set1_ps(1.0f)));
    const __m128 f = _mm_sub_ps(m, _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(f, f);
    auto step = [&](__m128 acc, float c) { return _mm_add_ps(_mm_mul_ps(acc, f), _mm_set1_ps(c)); };
    __m128 p = step(_mm_set1_ps(kP[0]), kP[1]);
    p = step(p, kP[2]);
    p = step(p, kP[3]);
    p = step(p, kP[4]);
    p = step(p, kP[5]);
    p = step(p, kP[6]);
    p = step(p, kP[7]);
    p = step(p, kP[8]);
    __m128 y = _mm_mul_ps(_mm_mul_ps(f, z), p);
    y = _mm_add_ps(y, _mm_mul_ps(e, _mm_set1_ps(kLn2Lo)));
    y = _mm_sub_ps(y, _mm_mul_ps(_mm_set1_ps(0.5f), z));
    const __m128 ln = _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(e, _mm_set1_ps(kLn2Hi)));
    return _mm_mul_ps(ln, _mm_set1_ps(kDbPerNeper));
}
#endif

}  // namespace plix::builtin_fx
