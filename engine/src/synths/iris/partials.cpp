#include "synths/iris/partials.hpp"

#include <algorithm>
#include <numbers>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLIX_IRIS_AVX2 1
#endif

namespace plix::synths::iris {

namespace {

constexpr float kQuarterPi = std::numbers::pi_v<float> / 4.0f;
constexpr float kHalfSqrt2 = 0.70710678f;
// Taylor terms of cos and sin around pi/4; the angle stays within pi/4 of it, where the error is
// below 1e-7.
constexpr float kC2 = -0.5f, kC4 = 1.0f / 24.0f, kC6 = -1.0f / 720.0f, kC8 = 1.0f / 40320.0f;
constexpr float kS3 = -1.0f / 6.0f, kS5 = 1.0f / 120.0f, kS7 = -1.0f / 5040.0f, kS9 = 1.0f / 362880.0f;

}  // namespace

void sum_partials_plain(const PartialSpan& p, float& left, float& right) {
    float hl = 0.0f, hr = 0.0f;
    for (std::size_t i = 0; i < p.count; ++i) {
        const float A = p.amp_a[i] + (p.amp_b[i] - p.amp_a[i]) * p.u;
        const float f = (p.freq_a[i] + (p.freq_b[i] - p.freq_a[i]) * p.u) * p.ratio;
        const bool live = A > 0.0f && f >= 0.0f && f < p.nyquist;
        // A live partial moves less than half a cycle per sample: one subtraction wraps it.
        float ph = p.phase[i] + f / p.rate;
        ph -= ph >= 1.0f ? 1.0f : 0.0f;
        p.phase[i] = live ? ph : p.phase[i];
        const float x = ph * 4096.0f;
        const int k = std::clamp(static_cast<int>(x), 0, 4095);
        const float s = p.sine[k] + (p.sine[k + 1] - p.sine[k]) * (x - static_cast<float>(k));
        const float tg = std::max(0.0f, 1.0f + 2.0f * p.tilt * p.ramp[i]);
        const float pos = std::clamp(p.pan_a[i] + (p.pan_b[i] - p.pan_a[i]) * p.u, -1.0f, 1.0f);
        const float v = (pos + 1.0f) * kQuarterPi - kQuarterPi, v2 = v * v;
        const float cv = 1.0f + v2 * (kC2 + v2 * (kC4 + v2 * (kC6 + v2 * kC8)));
        const float sv = v * (1.0f + v2 * (kS3 + v2 * (kS5 + v2 * (kS7 + v2 * kS9))));
        const float y = live ? A * s * tg : 0.0f;
        hl += y * kHalfSqrt2 * (cv - sv);
        hr += y * kHalfSqrt2 * (cv + sv);
    }
    left += hl;
    right += hr;
}

#ifdef PLIX_IRIS_AVX2
__attribute__((target("avx2,fma"))) static void sum_partials_avx2(const PartialSpan& p, float& left, float& right) {
    const __m256 u = _mm256_set1_ps(p.u), ratio = _mm256_set1_ps(p.ratio), rate = _mm256_set1_ps(p.rate);
    const __m256 nyquist = _mm256_set1_ps(p.nyquist), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 tilt2 = _mm256_set1_ps(2.0f * p.tilt), minus_one = _mm256_set1_ps(-1.0f);
    const __m256 quarter = _mm256_set1_ps(kQuarterPi), scale = _mm256_set1_ps(4096.0f), half_sqrt2 = _mm256_set1_ps(kHalfSqrt2);
    const __m256i top = _mm256_set1_epi32(4095), low = _mm256_setzero_si256(), next = _mm256_set1_epi32(1);
    // Locals: the phase stores could otherwise alias the span record and force reloads.
    const float* __restrict amp_a = p.amp_a;
    const float* __restrict amp_b = p.amp_b;
    const float* __restrict freq_a = p.freq_a;
    const float* __restrict freq_b = p.freq_b;
    const float* __restrict pan_a = p.pan_a;
    const float* __restrict pan_b = p.pan_b;
    const float* __restrict ramp = p.ramp;
    const float* __restrict sine = p.sine;
    float* __restrict phase = p.phase;
    const std::size_t count = p.count;
    __m256 acc_l = zero, acc_r = zero;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 aa = _mm256_loadu_ps(amp_a + i), ab = _mm256_loadu_ps(amp_b + i);
        // The interpolations and the phase step round exactly as the plain loop does (no fused
        // multiply-add): a phase that drifted by an ulp per sample would not stay with it.
        const __m256 A = _mm256_add_ps(aa, _mm256_mul_ps(_mm256_sub_ps(ab, aa), u));
        const __m256 fa = _mm256_loadu_ps(freq_a + i), fb = _mm256_loadu_ps(freq_b + i);
        const __m256 f = _mm256_mul_ps(_mm256_add_ps(fa, _mm256_mul_ps(_mm256_sub_ps(fb, fa), u)), ratio);
        const __m256 live = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(A, zero, _CMP_GT_OQ), _mm256_cmp_ps(f, zero, _CMP_GE_OQ)),
                                          _mm256_cmp_ps(f, nyquist, _CMP_LT_OQ));
        const __m256 old = _mm256_loadu_ps(phase + i);
        __m256 ph = _mm256_add_ps(old, _mm256_div_ps(f, rate));
        ph = _mm256_sub_ps(ph, _mm256_and_ps(_mm256_cmp_ps(ph, one, _CMP_GE_OQ), one));
        _mm256_storeu_ps(phase + i, _mm256_blendv_ps(old, ph, live));
        const __m256 x = _mm256_mul_ps(ph, scale);
        const __m256i k = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(x), low), top);
        const __m256 s0 = _mm256_i32gather_ps(sine, k, 4);
        const __m256 s1 = _mm256_i32gather_ps(sine, _mm256_add_epi32(k, next), 4);
        const __m256 s = _mm256_fmadd_ps(_mm256_sub_ps(s1, s0), _mm256_sub_ps(x, _mm256_cvtepi32_ps(k)), s0);
        const __m256 tg = _mm256_max_ps(zero, _mm256_fmadd_ps(tilt2, _mm256_loadu_ps(ramp + i), one));
        const __m256 pa = _mm256_loadu_ps(pan_a + i), pb = _mm256_loadu_ps(pan_b + i);
        const __m256 pos = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(pa, _mm256_mul_ps(_mm256_sub_ps(pb, pa), u)), minus_one), one);
        const __m256 v = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(pos, one), quarter), quarter);
        const __m256 v2 = _mm256_mul_ps(v, v);
        __m256 cv = _mm256_fmadd_ps(v2, _mm256_set1_ps(kC8), _mm256_set1_ps(kC6));
        cv = _mm256_fmadd_ps(v2, cv, _mm256_set1_ps(kC4));
        cv = _mm256_fmadd_ps(v2, cv, _mm256_set1_ps(kC2));
        cv = _mm256_fmadd_ps(v2, cv, one);
        __m256 sv = _mm256_fmadd_ps(v2, _mm256_set1_ps(kS9), _mm256_set1_ps(kS7));
        sv = _mm256_fmadd_ps(v2, sv, _mm256_set1_ps(kS5));
        sv = _mm256_fmadd_ps(v2, sv, _mm256_set1_ps(kS3));
        sv = _mm256_mul_ps(v, _mm256_fmadd_ps(v2, sv, one));
        const __m256 y = _mm256_and_ps(_mm256_mul_ps(_mm256_mul_ps(A, s), _mm256_mul_ps(tg, half_sqrt2)), live);
        acc_l = _mm256_fmadd_ps(y, _mm256_sub_ps(cv, sv), acc_l);
        acc_r = _mm256_fmadd_ps(y, _mm256_add_ps(cv, sv), acc_r);
    }
    alignas(32) float l8[8], r8[8];
    _mm256_store_ps(l8, acc_l);
    _mm256_store_ps(r8, acc_r);
    float hl = 0.0f, hr = 0.0f;
    for (int j = 0; j < 8; ++j) hl += l8[j], hr += r8[j];
    left += hl;
    right += hr;
    if (i < p.count) {
        PartialSpan rest = p;
        rest.amp_a += i, rest.amp_b += i, rest.freq_a += i, rest.freq_b += i, rest.pan_a += i, rest.pan_b += i;
        rest.ramp += i, rest.phase += i;
        rest.count = p.count - i;
        sum_partials_plain(rest, left, right);
    }
}
#endif

PartialKernel partial_kernel() {
    static const PartialKernel kernel = [] {
#ifdef PLIX_IRIS_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &sum_partials_avx2;
#endif
        return &sum_partials_plain;
    }();
    return kernel;
}

}  // namespace plix::synths::iris
