#include "synths/iris/partials.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLIX_IRIS_AVX2 1
#endif

namespace plix::synths::iris {

namespace {

// sin(2 pi q) for |q| <= 1/4, a minimax fit: at most 3.4e-9 from the true sine, well inside the
// 2.9e-7 by which a 4096-point table read with linear interpolation departs from it. A
// polynomial costs a few multiply-adds where a table read per lane costs two gathers.
constexpr float kS1 = 6.2831851602e+00f, kS3 = -4.1341655052e+01f, kS5 = 8.1601005147e+01f, kS7 = -7.6549804096e+01f,
                kS9 = 3.9536855747e+01f;
// The pan gains cos((p + 1) pi / 4) and sin((p + 1) pi / 4) for p in -1..1 are E(p) - O(p) and
// E(p) + O(p), with E(p) = cos(p pi / 4) / sqrt 2 (even) and O(p) = sin(p pi / 4) / sqrt 2 (odd);
// both fits stay within 2e-8.
constexpr float kE0 = 7.0710676184e-01f, kE2 = -2.1808888246e-01f, kE4 = 1.1207585156e-02f, kE6 = -2.2548406206e-04f;
constexpr float kO1 = 5.5536035959e-01f, kO3 = -5.7095596749e-02f, kO5 = 1.7606053553e-03f, kO7 = -2.5369053541e-05f;

// sin(2 pi phase) for a phase in 0..1: sin(2 pi phase) = sin(2 pi h) with h = 1/2 - phase, and h
// folded into -1/4..1/4 by sin(2 pi a) = sin(2 pi (1/2 - a)).
inline float sine_of_phase(float phase) {
    const float h = 0.5f - phase;
    const float m = std::min(std::fabs(h), 0.5f - std::fabs(h));
    const float q = std::copysign(m, h), z = q * q;
    return q * (kS1 + z * (kS3 + z * (kS5 + z * (kS7 + z * kS9))));
}

}  // namespace

void sum_partials_plain(const PartialRun& p) {
    for (std::size_t j = 0; j < p.samples; ++j) {
        const float u = p.u[j], tilt = p.tilt[j];
        float hl = 0.0f, hr = 0.0f;
        for (std::size_t i = 0; i < p.count; ++i) {
            const float A = p.amp_a[i] + (p.amp_b[i] - p.amp_a[i]) * u;
            const float f = (p.freq_a[i] + (p.freq_b[i] - p.freq_a[i]) * u) * p.ratio;
            if (!(A > 0.0f && f >= 0.0f && f < p.nyquist)) continue;
            // A live partial moves less than half a cycle per sample: one subtraction wraps it.
            float ph = p.phase[i] + f / p.rate;
            ph -= ph >= 1.0f ? 1.0f : 0.0f;
            p.phase[i] = ph;
            const float tg = std::max(0.0f, 1.0f + 2.0f * tilt * p.ramp[i]);
            const float pos = std::clamp(p.pan_a[i] + (p.pan_b[i] - p.pan_a[i]) * u, -1.0f, 1.0f), p2 = pos * pos;
            const float e = kE0 + p2 * (kE2 + p2 * (kE4 + p2 * kE6));
            const float o = pos * (kO1 + p2 * (kO3 + p2 * (kO5 + p2 * kO7)));
            const float y = A * sine_of_phase(ph) * tg;
            hl += y * (e - o);
            hr += y * (e + o);
        }
        p.left[j] += hl;
        p.right[j] += hr;
    }
}

#ifdef PLIX_IRIS_AVX2
namespace {

__attribute__((target("avx2,fma"), always_inline)) inline __m256 load8(const float* src, bool whole, __m256i mask) {
    return whole ? _mm256_loadu_ps(src) : _mm256_maskload_ps(src, mask);
}

// f / rate rounded exactly as a division rounds, from the rounded reciprocal: the residual
// f - q rate is exact in a fused multiply-add, and one correction step then gives the correctly
// rounded quotient (Markstein), at the cost of three multiply-adds instead of a slow divide.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 quotient8(__m256 f, __m256 rate, __m256 inv_rate) {
    const __m256 q = _mm256_mul_ps(f, inv_rate);
    return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, rate, f), inv_rate, q);
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 sine8(__m256 ph) {
    const __m256 half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
    const __m256 h = _mm256_sub_ps(half, ph);
    const __m256 ah = _mm256_andnot_ps(sign, h);
    const __m256 q = _mm256_or_ps(_mm256_min_ps(ah, _mm256_sub_ps(half, ah)), _mm256_and_ps(sign, h));
    const __m256 z = _mm256_mul_ps(q, q);
    __m256 s = _mm256_fmadd_ps(z, _mm256_set1_ps(kS9), _mm256_set1_ps(kS7));
    s = _mm256_fmadd_ps(z, s, _mm256_set1_ps(kS5));
    s = _mm256_fmadd_ps(z, s, _mm256_set1_ps(kS3));
    s = _mm256_fmadd_ps(z, s, _mm256_set1_ps(kS1));
    return _mm256_mul_ps(q, s);
}

// The two pan gains' halves E and O of a position.
__attribute__((target("avx2,fma"), always_inline)) inline void pan8(__m256 pos, __m256& e, __m256& o) {
    const __m256 p2 = _mm256_mul_ps(pos, pos);
    e = _mm256_fmadd_ps(p2, _mm256_set1_ps(kE6), _mm256_set1_ps(kE4));
    e = _mm256_fmadd_ps(p2, e, _mm256_set1_ps(kE2));
    e = _mm256_fmadd_ps(p2, e, _mm256_set1_ps(kE0));
    o = _mm256_fmadd_ps(p2, _mm256_set1_ps(kO7), _mm256_set1_ps(kO5));
    o = _mm256_fmadd_ps(p2, o, _mm256_set1_ps(kO3));
    o = _mm256_fmadd_ps(p2, o, _mm256_set1_ps(kO1));
    o = _mm256_mul_ps(pos, o);
}

__attribute__((target("avx2,fma"))) void sum_partials_avx2(const PartialRun& p) {
    const __m256 ratio = _mm256_set1_ps(p.ratio), rate = _mm256_set1_ps(p.rate), inv_rate = _mm256_set1_ps(1.0f / p.rate);
    const __m256 nyquist = _mm256_set1_ps(p.nyquist), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 minus_one = _mm256_set1_ps(-1.0f);
    // Locals: the phase stores could otherwise alias the run record and force reloads.
    const float* __restrict amp_a = p.amp_a;
    const float* __restrict amp_b = p.amp_b;
    const float* __restrict freq_a = p.freq_a;
    const float* __restrict freq_b = p.freq_b;
    const float* __restrict pan_a = p.pan_a;
    const float* __restrict pan_b = p.pan_b;
    const float* __restrict ramp = p.ramp;
    const float* __restrict us = p.u;
    const float* __restrict tilts = p.tilt;
    float* __restrict phase = p.phase;
    const std::size_t count = p.count, n = p.samples;
    // Per sample, eight lanes of left and of right, summed across the groups of partials.
    alignas(32) float acc[kMaxRun][2][8];
    for (std::size_t j = 0; j < n; ++j) {
        _mm256_store_ps(acc[j][0], zero);
        _mm256_store_ps(acc[j][1], zero);
    }
    // The last, partly filled group reads and writes only its own lanes.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::size_t i = 0; i < count; i += 8) {
        const bool whole = i + 8 <= count;
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)), lane);
        const __m256 aa = load8(amp_a + i, whole, mask), da = _mm256_sub_ps(load8(amp_b + i, whole, mask), aa);
        const __m256 fa = load8(freq_a + i, whole, mask), fb = load8(freq_b + i, whole, mask);
        const __m256 df = _mm256_sub_ps(fb, fa);
        const __m256 pa = load8(pan_a + i, whole, mask), dp = _mm256_sub_ps(load8(pan_b + i, whole, mask), pa);
        const __m256 r = load8(ramp + i, whole, mask);
        const __m256 lanes = whole ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : _mm256_castsi256_ps(mask);
        // A lane whose two frames both hold a live partial is live all along the run (the
        // interpolated values lie between them); only other groups test each sample.
        const __m256 hi_f = _mm256_mul_ps(_mm256_max_ps(fa, fb), ratio), lo_f = _mm256_mul_ps(_mm256_min_ps(fa, fb), ratio);
        const __m256 lo_a = _mm256_min_ps(aa, _mm256_add_ps(aa, da));
        const __m256 sure = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(lo_a, zero, _CMP_GT_OQ), _mm256_cmp_ps(lo_f, zero, _CMP_GE_OQ)),
            _mm256_cmp_ps(hi_f, _mm256_mul_ps(nyquist, _mm256_set1_ps(0.999999f)), _CMP_LT_OQ));
        const bool all_live = _mm256_movemask_ps(_mm256_and_ps(sure, lanes)) == _mm256_movemask_ps(lanes);
        // A pan that stays put across the frame pair needs its gains once.
        const bool still_pan = _mm256_movemask_ps(_mm256_cmp_ps(dp, zero, _CMP_NEQ_UQ)) == 0;
        __m256 e0, o0;
        pan8(_mm256_min_ps(_mm256_max_ps(pa, minus_one), one), e0, o0);
        const __m256 gl0 = _mm256_sub_ps(e0, o0), gr0 = _mm256_add_ps(e0, o0);
        __m256 ph = load8(phase + i, whole, mask);
        for (std::size_t j = 0; j < n; ++j) {
            const __m256 u = _mm256_broadcast_ss(us + j);
            const __m256 A = _mm256_fmadd_ps(da, u, aa);
            // The frequency and the phase step round exactly as the plain loop does (no fused
            // multiply-add): a phase that drifted by an ulp per sample would not stay with it.
            __m256 step = _mm256_mul_ps(df, u);
            __asm__("" : "+x"(step));  // keeps the compiler from fusing the product into the sum
            const __m256 f = _mm256_mul_ps(_mm256_add_ps(fa, step), ratio);
            __m256 next = _mm256_add_ps(ph, quotient8(f, rate, inv_rate));
            next = _mm256_sub_ps(next, _mm256_and_ps(_mm256_cmp_ps(next, one, _CMP_GE_OQ), one));
            __m256 live = lanes;
            if (all_live) {
                ph = next;
            } else {
                live = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(A, zero, _CMP_GT_OQ), _mm256_cmp_ps(f, zero, _CMP_GE_OQ)),
                                     _mm256_and_ps(_mm256_cmp_ps(f, nyquist, _CMP_LT_OQ), lanes));
                ph = _mm256_blendv_ps(ph, next, live);
            }
            const __m256 tilt2 = _mm256_set1_ps(2.0f * tilts[j]);
            const __m256 tg = _mm256_max_ps(zero, _mm256_fmadd_ps(tilt2, r, one));
            __m256 y = _mm256_mul_ps(_mm256_mul_ps(A, sine8(next)), tg);
            if (!all_live || !whole) y = _mm256_and_ps(y, live);
            __m256 gl = gl0, gr = gr0;
            if (!still_pan) {
                __m256 e, o;
                pan8(_mm256_min_ps(_mm256_max_ps(_mm256_fmadd_ps(dp, u, pa), minus_one), one), e, o);
                gl = _mm256_sub_ps(e, o);
                gr = _mm256_add_ps(e, o);
            }
            _mm256_store_ps(acc[j][0], _mm256_fmadd_ps(y, gl, _mm256_load_ps(acc[j][0])));
            _mm256_store_ps(acc[j][1], _mm256_fmadd_ps(y, gr, _mm256_load_ps(acc[j][1])));
        }
        if (whole) _mm256_storeu_ps(phase + i, ph);
        else _mm256_maskstore_ps(phase + i, mask, ph);
    }
    for (std::size_t j = 0; j < n; ++j) {
        // Both sums reduced together: left in the low lanes, right in the high ones.
        const __m256 l = _mm256_load_ps(acc[j][0]), rr = _mm256_load_ps(acc[j][1]);
        __m256 t = _mm256_add_ps(_mm256_permute2f128_ps(l, rr, 0x20), _mm256_permute2f128_ps(l, rr, 0x31));
        t = _mm256_hadd_ps(t, t);
        t = _mm256_hadd_ps(t, t);
        p.left[j] += _mm256_cvtss_f32(t);
        p.right[j] += _mm_cvtss_f32(_mm256_extractf128_ps(t, 1));
    }
}


// The same loop sixteen lanes wide, with mask registers for the live lanes and the last group.
// (The compiler's own headers leave the unused operand of a masked minimum undefined, which its
// flow analysis then reports.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PLIX_AVX512 __attribute__((target("avx512f,fma")))

PLIX_AVX512 __attribute__((always_inline)) inline __m512 quotient16(__m512 f, __m512 rate, __m512 inv_rate) {
    const __m512 q = _mm512_mul_ps(f, inv_rate);
    return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, rate, f), inv_rate, q);
}

PLIX_AVX512 __attribute__((always_inline)) inline __m512 sine16(__m512 ph) {
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 h = _mm512_sub_ps(half, ph);
    const __m512 ah = _mm512_abs_ps(h);
    const __m512i sign = _mm512_and_si512(_mm512_castps_si512(h), _mm512_set1_epi32(static_cast<int>(0x80000000u)));
    const __m512 q = _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(_mm512_min_ps(ah, _mm512_sub_ps(half, ah))), sign));
    const __m512 z = _mm512_mul_ps(q, q);
    __m512 s = _mm512_fmadd_ps(z, _mm512_set1_ps(kS9), _mm512_set1_ps(kS7));
    s = _mm512_fmadd_ps(z, s, _mm512_set1_ps(kS5));
    s = _mm512_fmadd_ps(z, s, _mm512_set1_ps(kS3));
    s = _mm512_fmadd_ps(z, s, _mm512_set1_ps(kS1));
    return _mm512_mul_ps(q, s);
}

PLIX_AVX512 __attribute__((always_inline)) inline void pan16(__m512 pos, __m512& gl, __m512& gr) {
    const __m512 p2 = _mm512_mul_ps(pos, pos);
    __m512 e = _mm512_fmadd_ps(p2, _mm512_set1_ps(kE6), _mm512_set1_ps(kE4));
    e = _mm512_fmadd_ps(p2, e, _mm512_set1_ps(kE2));
    e = _mm512_fmadd_ps(p2, e, _mm512_set1_ps(kE0));
    __m512 o = _mm512_fmadd_ps(p2, _mm512_set1_ps(kO7), _mm512_set1_ps(kO5));
    o = _mm512_fmadd_ps(p2, o, _mm512_set1_ps(kO3));
    o = _mm512_fmadd_ps(p2, o, _mm512_set1_ps(kO1));
    o = _mm512_mul_ps(pos, o);
    gl = _mm512_sub_ps(e, o);
    gr = _mm512_add_ps(e, o);
}

// Sixteen partials' values for a run, and their phases.
struct Group16 {
    __m512 aa, da, fa, df, pa, dp, r, gl0, gr0, ph;
    __mmask16 lanes;
    bool all_live, still_pan;
};

PLIX_AVX512 __attribute__((always_inline)) inline Group16 load16(const PartialRun& p, std::size_t i) {
    Group16 g;
    const std::size_t left = i < p.count ? p.count - i : 0;
    g.lanes = left >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
    const __mmask16 lanes = g.lanes;
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), ratio = _mm512_set1_ps(p.ratio);
    g.aa = _mm512_maskz_loadu_ps(lanes, p.amp_a + i);
    g.da = _mm512_sub_ps(_mm512_maskz_loadu_ps(lanes, p.amp_b + i), g.aa);
    g.fa = _mm512_maskz_loadu_ps(lanes, p.freq_a + i);
    const __m512 fb = _mm512_maskz_loadu_ps(lanes, p.freq_b + i);
    g.df = _mm512_sub_ps(fb, g.fa);
    g.pa = _mm512_maskz_loadu_ps(lanes, p.pan_a + i);
    g.dp = _mm512_sub_ps(_mm512_maskz_loadu_ps(lanes, p.pan_b + i), g.pa);
    g.r = _mm512_maskz_loadu_ps(lanes, p.ramp + i);
    // A lane whose two frames both hold a live partial is live all along the run (the
    // interpolated values lie between them); only other groups test each sample.
    const __m512 lo_a = _mm512_min_ps(g.aa, _mm512_add_ps(g.aa, g.da));
    const __mmask16 sure = _mm512_cmp_ps_mask(lo_a, zero, _CMP_GT_OQ) &
                           _mm512_cmp_ps_mask(_mm512_mul_ps(_mm512_min_ps(g.fa, fb), ratio), zero, _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(_mm512_mul_ps(_mm512_max_ps(g.fa, fb), ratio), _mm512_set1_ps(p.nyquist * 0.999999f), _CMP_LT_OQ);
    g.all_live = (sure & lanes) == lanes;
    // A pan that stays put across the frame pair needs its gains once.
    g.still_pan = (_mm512_cmp_ps_mask(g.dp, zero, _CMP_NEQ_UQ) & lanes) == 0;
    pan16(_mm512_min_ps(_mm512_max_ps(g.pa, _mm512_set1_ps(-1.0f)), one), g.gl0, g.gr0);
    g.ph = _mm512_maskz_loadu_ps(lanes, p.phase + i);
    return g;
}

// One sample of a group: advances its phases and adds its left and right terms.
// `Flat`: the run's tilt is 0 throughout, where every tilt gain is exactly 1.
template <bool Flat>
PLIX_AVX512 __attribute__((always_inline)) inline void step16(Group16& g, __m512 u, __m512 tilt2, __m512 rate, __m512 inv_rate,
                                                              __m512 ratio, __m512 nyquist, __m512& sum_l, __m512& sum_r) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 A = _mm512_fmadd_ps(g.da, u, g.aa);
    // The frequency and the phase step round exactly as the plain loop does (no fused
    // multiply-add): a phase that drifted by an ulp per sample would not stay with it.
    __m512 step = _mm512_mul_ps(g.df, u);
    __asm__("" : "+v"(step));  // keeps the compiler from fusing the product into the sum
    const __m512 f = _mm512_mul_ps(_mm512_add_ps(g.fa, step), ratio);
    __m512 next = _mm512_add_ps(g.ph, quotient16(f, rate, inv_rate));
    next = _mm512_mask_sub_ps(next, _mm512_cmp_ps_mask(next, one, _CMP_GE_OQ), next, one);
    __mmask16 live = g.lanes;
    if (g.all_live) {
        g.ph = next;
    } else {
        live &= _mm512_cmp_ps_mask(A, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(f, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(f, nyquist, _CMP_LT_OQ);
        g.ph = _mm512_mask_mov_ps(g.ph, live, next);
    }
    __m512 y;
    if constexpr (Flat) {
        y = _mm512_maskz_mul_ps(live, A, sine16(next));
    } else {
        const __m512 tg = _mm512_max_ps(zero, _mm512_fmadd_ps(tilt2, g.r, one));
        y = _mm512_maskz_mul_ps(live, _mm512_mul_ps(A, sine16(next)), tg);
    }
    __m512 gl = g.gl0, gr = g.gr0;
    if (!g.still_pan) pan16(_mm512_min_ps(_mm512_max_ps(_mm512_fmadd_ps(g.dp, u, g.pa), _mm512_set1_ps(-1.0f)), one), gl, gr);
    sum_l = _mm512_fmadd_ps(y, gl, sum_l);
    sum_r = _mm512_fmadd_ps(y, gr, sum_r);
}

// A run's samples for one or two groups, added into the per-sample lanes.
template <bool Flat>
PLIX_AVX512 __attribute__((always_inline)) inline void pair_samples(const PartialRun& p, Group16& g0, Group16& g1, bool pair,
                                                                    float (*acc)[2][16], __m512 rate, __m512 inv_rate, __m512 ratio,
                                                                    __m512 nyquist) {
    for (std::size_t j = 0; j < p.samples; ++j) {
        const __m512 u = _mm512_set1_ps(p.u[j]), tilt2 = _mm512_set1_ps(2.0f * p.tilt[j]);
        __m512 sum_l = _mm512_load_ps(acc[j][0]), sum_r = _mm512_load_ps(acc[j][1]);
        step16<Flat>(g0, u, tilt2, rate, inv_rate, ratio, nyquist, sum_l, sum_r);
        if (pair) step16<Flat>(g1, u, tilt2, rate, inv_rate, ratio, nyquist, sum_l, sum_r);
        _mm512_store_ps(acc[j][0], sum_l);
        _mm512_store_ps(acc[j][1], sum_r);
    }
}

PLIX_AVX512 void sum_partials_avx512(const PartialRun& p) {
    const __m512 ratio = _mm512_set1_ps(p.ratio), rate = _mm512_set1_ps(p.rate), nyquist = _mm512_set1_ps(p.nyquist);
    const __m512 inv_rate = _mm512_set1_ps(1.0f / p.rate);
    const __m512 zero = _mm512_setzero_ps();
    const std::size_t n = p.samples;
    alignas(64) float acc[kMaxRun][2][16];
    for (std::size_t j = 0; j < n; ++j) {
        _mm512_store_ps(acc[j][0], zero);
        _mm512_store_ps(acc[j][1], zero);
    }
    bool flat = true;
    for (std::size_t j = 0; j < n; ++j) flat = flat && p.tilt[j] == 0.0f;
    // Two groups at a time: each phase depends on the one before it, and a second, independent
    // chain fills the wait.
    for (std::size_t i = 0; i < p.count; i += 32) {
        Group16 g0 = load16(p, i), g1 = load16(p, i + 16);
        const bool pair = g1.lanes != 0;
        if (flat) pair_samples<true>(p, g0, g1, pair, acc, rate, inv_rate, ratio, nyquist);
        else pair_samples<false>(p, g0, g1, pair, acc, rate, inv_rate, ratio, nyquist);
        _mm512_mask_storeu_ps(p.phase + i, g0.lanes, g0.ph);
        if (pair) _mm512_mask_storeu_ps(p.phase + i + 16, g1.lanes, g1.ph);
    }
    for (std::size_t j = 0; j < n; ++j) {
        p.left[j] += _mm512_reduce_add_ps(_mm512_load_ps(acc[j][0]));
        p.right[j] += _mm512_reduce_add_ps(_mm512_load_ps(acc[j][1]));
    }
}
#undef PLIX_AVX512
#pragma GCC diagnostic pop

}  // namespace
#endif

std::span<const NamedKernel> partial_kernels() {
    static const auto kernels = [] {
        std::array<NamedKernel, 3> list{};
        std::size_t n = 0;
#ifdef PLIX_IRIS_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) list[n++] = {"avx512", &sum_partials_avx512};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) list[n++] = {"avx2", &sum_partials_avx2};
#endif
        list[n++] = {"plain", &sum_partials_plain};
        return std::pair{list, n};
    }();
    return std::span<const NamedKernel>(kernels.first.data(), kernels.second);
}

PartialKernel partial_kernel() {
    static const PartialKernel kernel = partial_kernels().front().kernel;
    return kernel;
}

}  // namespace plix::synths::iris
