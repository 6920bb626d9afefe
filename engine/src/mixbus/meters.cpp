/*
 * Measures the peak, RMS and stereo correlation of interleaved blocks. Levels take two stages:
 * add_block gathers absolute peaks and sums of squares in the accumulator, then finish turns them
 * into BlockLevels, which store_levels publishes to a record's atomics. Correlation runs apart
 * from that and keeps no state of its own, since the caller passes the last result back in as
 * `previous`. With SSE2 the loops handle both channels together; the scalar loops serve other
 * builds and leftover frames.
 */
#include "mixbus/meters.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::mixbus {

// `frames` must be the total added since the accumulator was fresh, as no count is kept here. A
// sum of 2.0 over 8 frames gives an RMS of 0.5; zero frames leave the RMS at 0.
BlockLevels LevelAccumulator::finish(std::size_t frames) const {
    BlockLevels out;
    out.peak_left = peak_left;
    out.peak_right = peak_right;
    if (frames > 0) {
#if defined(__SSE2__)
        // Both channels in one division and one root, each rounded as the scalar ones.
        alignas(16) double rms[2];
        _mm_store_pd(rms, _mm_sqrt_pd(_mm_div_pd(_mm_setr_pd(sum_left, sum_right),
                                                 _mm_set1_pd(static_cast<double>(frames)))));
        out.rms_left = static_cast<float>(rms[0]);
        out.rms_right = static_cast<float>(rms[1]);
#else
        out.rms_left = static_cast<float>(std::sqrt(sum_left / static_cast<double>(frames)));
        out.rms_right = static_cast<float>(std::sqrt(sum_right / static_cast<double>(frames)));
#endif
    }
    return out;
}

void LevelAccumulator::add_block(const float* stereo, std::size_t frames, float gain_left, float gain_right,
                                 float* sum_into) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (frames >= 2) {
        const __m128 gains = _mm_setr_ps(gain_left, gain_right, gain_left, gain_right);
        // Only the sign bit is set in -0.0f, so the andnot below yields absolute values.
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 peak = _mm_setr_ps(peak_left, peak_right, peak_left, peak_right);
        // Lane 0 the left sum, lane 1 the right: each still adds its frames one after another.
        __m128d sums = _mm_setr_pd(sum_left, sum_right);
        for (; i + 2 <= frames; i += 2) {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(stereo + 2 * i), gains);
            if (sum_into != nullptr) _mm_storeu_ps(sum_into + 2 * i, _mm_add_ps(_mm_loadu_ps(sum_into + 2 * i), v));
            // max keeps its second operand when the first is NaN: NaN is ignored as in add().
            peak = _mm_max_ps(_mm_andnot_ps(sign, v), peak);
            // A NaN adds a zero square, which leaves a sum of squares as it is.
            const __m128 clean = _mm_and_ps(v, _mm_cmpord_ps(v, v));
            const __m128d first = _mm_cvtps_pd(clean);
            const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(clean, clean));
            sums = _mm_add_pd(sums, _mm_mul_pd(first, first));
            sums = _mm_add_pd(sums, _mm_mul_pd(second, second));
        }
        alignas(16) float p[4];
        alignas(16) double s[2];
        _mm_store_ps(p, peak);
        _mm_store_pd(s, sums);
        // Lanes 0 and 2 both hold left peaks, from alternate frames, and lanes 1 and 3 right ones.
        peak_left = std::max(p[0], p[2]);
        peak_right = std::max(p[1], p[3]);
        sum_left = s[0];
        sum_right = s[1];
    }
#endif
    // After the SSE2 loop at most one frame remains: of 5 frames, only frame 4 is done here.
    for (; i < frames; ++i) {
        const float l = stereo[2 * i] * gain_left;
        const float r = stereo[2 * i + 1] * gain_right;
        if (sum_into != nullptr) {
            sum_into[2 * i] += l;
            sum_into[2 * i + 1] += r;
        }
        add(l, r);
    }
}

BlockLevels measure_block(const float* stereo, std::size_t frames) {
    LevelAccumulator acc;
    acc.add_block(stereo, frames);
    return acc.finish(frames);
}

void store_levels(TrackMeterRecord& record, const BlockLevels& levels) {
    record.peak_left.store(levels.peak_left, std::memory_order_relaxed);
    record.peak_right.store(levels.peak_right, std::memory_order_relaxed);
    record.rms_left.store(levels.rms_left, std::memory_order_relaxed);
    record.rms_right.store(levels.rms_right, std::memory_order_relaxed);
}

float correlation_step(const float* stereo, std::size_t frames, std::uint32_t sample_rate, float previous) {
    double sl = 0.0, sr = 0.0, slr = 0.0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // The two sums of squares side by side, each in frame order; the cross sum stays scalar.
    __m128d squares = _mm_setzero_pd();
    for (; i < frames; ++i) {
        // Loads exactly one frame, 8 bytes, so the last one reads nothing past the block.
        const __m128d lr = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(stereo + 2 * i))));
        squares = _mm_add_pd(squares, _mm_mul_pd(lr, lr));
        slr += static_cast<double>(stereo[2 * i]) * stereo[2 * i + 1];
    }
    alignas(16) double s[2];
    _mm_store_pd(s, squares);
    sl = s[0];
    sr = s[1];
#endif
    for (; i < frames; ++i) {
        const double l = stereo[2 * i];
        const double r = stereo[2 * i + 1];
        sl += l * l;
        sr += r * r;
        slr += l * r;
    }
    // Written negated so that NaN sums also return 1.0, as does an empty block.
    if (!(sl + sr >= 1e-10)) return 1.0f;
    // The floor avoids 0/0 when one channel is silent, giving 0; the clamp trims rounding beyond
    // 1.
    double r = slr / std::max(std::sqrt(sl * sr), 1e-12);
    r = std::clamp(r, -1.0, 1.0);
    // For example, 480 frames at 48000 Hz last 10 ms, so a is about 0.967 and the new block weighs
    // about 3%.
    const double a = std::exp(-static_cast<double>(frames) / std::max<double>(sample_rate, 1.0) / 0.3);
    // A non-finite `previous` would persist through every later step, so smoothing restarts from
    // this block's value.
    const double prev = std::isfinite(previous) ? previous : r;
    return static_cast<float>((1.0 - a) * r + a * prev);
}

}  // namespace plix::mixbus
