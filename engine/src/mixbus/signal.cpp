/*
 * Adds interleaved stereo tracks into a master block, measures what they add, and plays looping
 * assets into a buffer. The single-track sums all go through pan_into, which takes the master and
 * the level accumulator as optional targets. Several tracks go through sum_panned_tracks instead,
 * which cuts them into batches and walks each batch four frames at a time, then two, then one, as
 * the build and processor allow. These walks share one running state per track and keep the order
 * of the additions, because a float sum rounds differently in another order.
 */
#include "mixbus/signal.hpp"

#include "mixbus/pan_law.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace plix::mixbus {

// Takes four values per step and leaves the remainder to the plain loop: for a count of 10 the
// vectors cover 0 to 7 and the loop 8 and 9. The loads and stores are unaligned ones, so the
// buffers need no special alignment.
void accumulate(float* dst, const float* src, float gain, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(_mm_loadu_ps(src + i), g)));
#endif
    for (; i < count; ++i) dst[i] += src[i] * gain;
}

void scale(float* values, float gain, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), g));
#endif
    for (; i < count; ++i) values[i] *= gain;
}

void mono_sum(const float* stereo, float* out, std::size_t frames) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(stereo + 2 * i);
        const __m128 b = _mm_loadu_ps(stereo + 2 * i + 4);
        // `a` holds L0 R0 L1 R1 and `b` holds L2 R2 L3 R3: the even lanes of both give L0 L1 L2
        // L3, the odd lanes the four right values.
        const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_add_ps(left, right), half));
    }
#endif
    for (; i < frames; ++i) out[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
}

namespace {
// The panned sum into `master` (when given) and its levels (when `acc` is given).
void pan_into(float* master, LevelAccumulator* acc, const float* track, std::size_t frames, float g, float pan,
              const float* pan_curve, std::size_t curve_frames) {
    const StereoGains fixed = pan_law(pan, g);
    // With 512 frames and a curve of 300, the first 300 frames ask pan_law for their own gains and
    // the other 212 share the fixed ones.
    const std::size_t curved = pan_curve != nullptr ? std::min(frames, curve_frames) : 0;
    for (std::size_t i = 0; i < curved; ++i) {
        const StereoGains gains = pan_law(pan_curve[i], g);
        // The scaled values are computed once and used for both the master and the meter, so the
        // levels describe exactly what is added.
        const float l = track[2 * i] * gains.left;
        const float r = track[2 * i + 1] * gains.right;
        if (master) {
            master[2 * i] += l;
            master[2 * i + 1] += r;
        }
        if (acc) acc->add(l, r);
    }
    // A null master stays null here rather than being offset, which tells add_block to measure
    // without adding.
    float* rest = master ? master + 2 * curved : nullptr;
    if (acc) {
        acc->add_block(track + 2 * curved, frames - curved, fixed.left, fixed.right, rest);
        return;
    }
    // Without an accumulator the code from here on writes to the master unconditionally, so
    // callers must pass at least one of the two.
    std::size_t i = curved;
#if defined(__SSE2__)
    // Two interleaved frames fill one register, hence the gains repeat as left, right, left,
    // right.
    const __m128 gains = _mm_setr_ps(fixed.left, fixed.right, fixed.left, fixed.right);
    for (; i + 2 <= frames; i += 2)
        _mm_storeu_ps(master + 2 * i, _mm_add_ps(_mm_loadu_ps(master + 2 * i), _mm_mul_ps(_mm_loadu_ps(track + 2 * i), gains)));
#endif
    for (; i < frames; ++i) {
        master[2 * i] += track[2 * i] * fixed.left;
        master[2 * i + 1] += track[2 * i + 1] * fixed.right;
    }
}
}  // namespace

BlockLevels sum_panned(float* master, const float* track, std::size_t frames, float g, float pan,
                       const float* pan_curve, std::size_t curve_frames) {
    LevelAccumulator acc;
    pan_into(master, &acc, track, frames, g, pan, pan_curve, curve_frames);
    return acc.finish(frames);
}

BlockLevels panned_levels(const float* track, std::size_t frames, float g, float pan, const float* pan_curve,
                          std::size_t curve_frames) {
    LevelAccumulator acc;
    pan_into(nullptr, &acc, track, frames, g, pan, pan_curve, curve_frames);
    return acc.finish(frames);
}

void add_panned(float* master, const float* track, std::size_t frames, float g, float pan, const float* pan_curve,
                std::size_t curve_frames) {
    pan_into(master, nullptr, track, frames, g, pan, pan_curve, curve_frames);
}

void sum_panned_part(float* master, LevelAccumulator* acc, const float* track, std::size_t frames, float g, float pan,
                     const float* pan_curve, std::size_t curve_frames) {
    // With neither target there is nothing to do, and pan_into would otherwise write through a
    // null master.
    if (!master && !acc) return;
    // The accumulator is not finished here, so the caller can carry it through the next part and
    // finish it after the last.
    pan_into(master, acc, track, frames, g, pan, pan_curve, curve_frames);
}

namespace {

#if defined(__SSE2__)
// Each track's level lanes while a block is walked: its gains, peaks and sums of squares (lane 0
// left, lane 1 right, each in frame order), as LevelAccumulator::add_block keeps them.
template <std::size_t K>
struct PanLanes {
    __m128 gains[K];
    // Running maxima of two interleaved frames: lanes 0 and 2 are left, lanes 1 and 3 right, until
    // finish_lanes folds them.
    __m128 peak[K];
    // Held as doubles, with a single lane per channel: a second lane for every other frame would
    // change the order of the additions and so the rounding.
    __m128d sums[K];
};

template <std::size_t K>
[[gnu::always_inline]] inline void start_lanes(PanLanes<K>& s, const PannedSource* src) {
    for (std::size_t k = 0; k < K; ++k) {
        s.gains[k] = _mm_setr_ps(src[k].left_gain, src[k].right_gain, src[k].left_gain, src[k].right_gain);
        s.peak[k] = _mm_setzero_ps();
        s.sums[k] = _mm_setzero_pd();
    }
}

// Two frames at a time from frame `i` on, with the operations of add_block in its order.
template <std::size_t K, bool Measure>
[[gnu::always_inline]] inline void pan_pairs(PanLanes<K>& s, float* master, const PannedSource* src, std::size_t& i,
                                             std::size_t frames) {
    // -0.0f has just the sign bit set, so the andnot below strips the sign and yields the absolute
    // value.
    const __m128 sign = _mm_set1_ps(-0.0f);
    // `i` is the caller's variable: it is left at the first frame not taken, where pan_rest goes
    // on.
    for (; i + 2 <= frames; i += 2) {
        __m128 m = _mm_loadu_ps(master + 2 * i);
        // Unrolled, so that each track's sums stay in registers (GCC keeps the arrays in memory
        // otherwise, and each sum waits on a store and a load as well).
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k) {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(src[k].track + 2 * i), s.gains[k]);
            // Cleared right after the load, so a buffer listed twice among the sources would be
            // added once and read as silence the second time.
            _mm_storeu_ps(src[k].track + 2 * i, _mm_setzero_ps());
            m = _mm_add_ps(m, v);
            if constexpr (Measure) {
                // max keeps its second operand when the first is NaN: NaN is ignored as in add().
                s.peak[k] = _mm_max_ps(_mm_andnot_ps(sign, v), s.peak[k]);
                // A NaN adds a zero square, which leaves a sum of squares as it is.
                const __m128 clean = _mm_and_ps(v, _mm_cmpord_ps(v, v));
                // The conversion widens the two low floats, which are the earlier frame; movehl
                // brings the later frame down for the second one.
                const __m128d first = _mm_cvtps_pd(clean);
                const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(clean, clean));
                // Two separate additions, earlier frame first: (sum + a) + b may round differently
                // from sum + (a + b).
                s.sums[k] = _mm_add_pd(s.sums[k], _mm_mul_pd(first, first));
                s.sums[k] = _mm_add_pd(s.sums[k], _mm_mul_pd(second, second));
            }
        }
        _mm_storeu_ps(master + 2 * i, m);
    }
}
#endif

// The frames from `i` on one at a time, then the levels.
template <std::size_t K, bool Measure>
[[gnu::always_inline]] inline void pan_rest(LevelAccumulator* acc, float* master, const PannedSource* src,
                                            std::size_t i, std::size_t frames, BlockLevels* levels) {
    // After a two-frame walk at most one frame is left here; without SSE2 this loop does the whole
    // block from frame 0.
    for (; i < frames; ++i) {
        float ml = master[2 * i];
        float mr = master[2 * i + 1];
        for (std::size_t k = 0; k < K; ++k) {
            const float l = src[k].track[2 * i] * src[k].left_gain;
            const float r = src[k].track[2 * i + 1] * src[k].right_gain;
            src[k].track[2 * i] = 0.0f;
            src[k].track[2 * i + 1] = 0.0f;
            ml += l;
            mr += r;
            if constexpr (Measure) acc[k].add(l, r);
        }
        master[2 * i] = ml;
        master[2 * i + 1] = mr;
    }
    // The levels are finished with the full block length, not the length of this tail, because the
    // accumulators already hold the frames of the vector walks.
    if constexpr (Measure)
        for (std::size_t k = 0; k < K; ++k) levels[k] = acc[k].finish(frames);
}

#if defined(__SSE2__)
template <std::size_t K, bool Measure>
[[gnu::always_inline]] inline void finish_lanes(const PanLanes<K>& s, float* master, const PannedSource* src,
                                                std::size_t i, std::size_t frames, BlockLevels* levels) {
    LevelAccumulator acc[K];
    if constexpr (Measure) {
        for (std::size_t k = 0; k < K; ++k) {
            alignas(16) float p[4];
            alignas(16) double q[2];
            _mm_store_ps(p, s.peak[k]);
            _mm_store_pd(q, s.sums[k]);
            // Folds the two frames' lanes per channel: peaks of 0.2, 0.5, 0.7, 0.1 give 0.7 for
            // left and 0.5 for right. This must come before pan_rest, which adds the last frame to
            // the same accumulators.
            acc[k].peak_left = std::max(p[0], p[2]);
            acc[k].peak_right = std::max(p[1], p[3]);
            acc[k].sum_left = q[0];
            acc[k].sum_right = q[1];
        }
    }
    pan_rest<K, Measure>(acc, master, src, i, frames, levels);
}
#endif

// sum_panned_tracks for K tracks, with (Measure) or without their levels.
template <std::size_t K, bool Measure>
void pan_tracks_narrow(float* master, const PannedSource* src, std::size_t frames, BlockLevels* levels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    PanLanes<K> s;
    start_lanes(s, src);
    pan_pairs<K, Measure>(s, master, src, i, frames);
    finish_lanes<K, Measure>(s, master, src, i, frames, levels);
#else
    LevelAccumulator acc[K];
    pan_rest<K, Measure>(acc, master, src, i, frames, levels);
#endif
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Tells pan_tracks that the AVX walk exists. It needs a compiler that knows the target attribute,
// and SSE2 for the lanes and the two-frame walk it ends with.
#define PLIX_MIX_AVX 1
// The same with four frames at a time in 256-bit registers: each four values of a track are
// widened to doubles in one step, and the squares still join the sums frame after frame. The
// AVX operations round as the SSE2 ones do, and nothing here may fuse a multiply with an add.
template <std::size_t K, bool Measure>
__attribute__((target("avx"))) void pan_tracks_wide(float* master, const PannedSource* src, std::size_t frames,
                                                    BlockLevels* levels) {
    // The sums go straight into these lanes, while the peaks have 256-bit lanes of their own until
    // the loop ends. A block of 7 frames takes 4 in the loop below, 2 in pan_pairs and 1 in
    // pan_rest.
    PanLanes<K> s;
    start_lanes(s, src);
    std::size_t i = 0;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 gains[K];
    __m256 peak[K];
    for (std::size_t k = 0; k < K; ++k) {
        gains[k] = _mm256_setr_ps(src[k].left_gain, src[k].right_gain, src[k].left_gain, src[k].right_gain,
                                  src[k].left_gain, src[k].right_gain, src[k].left_gain, src[k].right_gain);
        peak[k] = _mm256_setzero_ps();
    }
    for (; i + 4 <= frames; i += 4) {
        __m256 m = _mm256_loadu_ps(master + 2 * i);
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(src[k].track + 2 * i), gains[k]);
            _mm256_storeu_ps(src[k].track + 2 * i, _mm256_setzero_ps());
            m = _mm256_add_ps(m, v);
            if constexpr (Measure) {
                peak[k] = _mm256_max_ps(_mm256_andnot_ps(sign, v), peak[k]);
                const __m256 clean = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
                // The low half of the register is frames i and i + 1, the high half frames i + 2
                // and i + 3.
                const __m256d a = _mm256_cvtps_pd(_mm256_castps256_ps128(clean));
                const __m256d b = _mm256_cvtps_pd(_mm256_extractf128_ps(clean, 1));
                const __m256d aa = _mm256_mul_pd(a, a);
                const __m256d bb = _mm256_mul_pd(b, b);
                // One frame per addition, in time order, to match the sums of the two-frame walk
                // bit for bit.
                s.sums[k] = _mm_add_pd(s.sums[k], _mm256_castpd256_pd128(aa));
                s.sums[k] = _mm_add_pd(s.sums[k], _mm256_extractf128_pd(aa, 1));
                s.sums[k] = _mm_add_pd(s.sums[k], _mm256_castpd256_pd128(bb));
                s.sums[k] = _mm_add_pd(s.sums[k], _mm256_extractf128_pd(bb, 1));
            }
        }
        _mm256_storeu_ps(master + 2 * i, m);
    }
    // The peaks of the four frames' lanes join the pairs' lanes: a maximum is the same in any
    // grouping, no lane holding a NaN.
    if constexpr (Measure)
        for (std::size_t k = 0; k < K; ++k)
            s.peak[k] = _mm_max_ps(_mm256_castps256_ps128(peak[k]), _mm256_extractf128_ps(peak[k], 1));
    pan_pairs<K, Measure>(s, master, src, i, frames);
    finish_lanes<K, Measure>(s, master, src, i, frames, levels);
}

// Read once at load: the audio thread only reads the flag.
const bool avx_present = [] {
    // This runs during static initialization, when the processor data may not be set up yet, so it
    // is initialized before the query.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

template <std::size_t K, bool Measure>
void pan_tracks(float* master, const PannedSource* src, std::size_t frames, BlockLevels* levels, bool wide) {
#ifdef PLIX_MIX_AVX
    // Both conditions are needed: AVX instructions fault on a processor that lacks them, and
    // `wide` lets a caller choose the narrow walk.
    if (wide && avx_present) {
        pan_tracks_wide<K, Measure>(master, src, frames, levels);
        return;
    }
#endif
    (void)wide;
    pan_tracks_narrow<K, Measure>(master, src, frames, levels);
}

template <bool Measure>
void pan_tracks(float* master, std::span<const PannedSource> sources, std::size_t frames, BlockLevels* levels,
                bool wide) {
    // Ten sources are taken as batches of 4, 4 and 2. An empty span runs no batch and leaves the
    // master as it was.
    for (std::size_t at = 0; at < sources.size(); at += kPannedBatch) {
        const PannedSource* src = sources.data() + at;
        // Each batch writes its levels at the index of its first source; when not measuring, the
        // null pointer is passed on without an offset.
        BlockLevels* out = Measure ? levels + at : nullptr;
        switch (std::min(kPannedBatch, sources.size() - at)) {
            case 1: pan_tracks<1, Measure>(master, src, frames, out, wide); break;
            case 2: pan_tracks<2, Measure>(master, src, frames, out, wide); break;
            case 3: pan_tracks<3, Measure>(master, src, frames, out, wide); break;
            // The batch size is capped at kPannedBatch, so this case means exactly four. A larger
            // kPannedBatch needs further cases here, or the sources past the fourth in each batch
            // would be skipped.
            default: pan_tracks<4, Measure>(master, src, frames, out, wide); break;
        }
    }
}
}  // namespace

void sum_panned_tracks(float* master, std::span<const PannedSource> sources, std::size_t frames,
                       BlockLevels* levels, bool wide) {
    // Choosing the template here keeps the test for levels out of the inner loops.
    if (levels) pan_tracks<true>(master, sources, frames, levels, wide);
    else pan_tracks<false>(master, sources, frames, nullptr, wide);
}

void render_reference(const ReferenceAsset& asset, double& position, float gain, std::uint32_t engine_rate,
                      float* master, std::size_t frames) {
    // The smaller of the stated length and the frames really present in the samples, so a wrong
    // `frames` cannot lead to a read past the end.
    const std::uint64_t n = std::min<std::uint64_t>(asset.frames, asset.samples.size() / 2);
    if (n == 0) return;
    // Asset frames per output frame: 44100 played at 48000 steps by 0.91875. The max avoids a
    // division by zero when the engine rate is 0.
    const double step = static_cast<double>(asset.sample_rate) / std::max<std::uint32_t>(engine_rate, 1);
    const double count = static_cast<double>(n);
    double pos = position;
    if (!std::isfinite(pos) || pos < 0.0) pos = 0.0;
    const float* s = asset.samples.data();
    for (std::size_t f = 0; f < frames; ++f) {
        // Subtracts whole loops at once, since a step may be longer than the asset: 10.5 in an
        // asset of 4 frames becomes 2.5.
        if (pos >= count) pos -= std::floor(pos / count) * count;
        const auto i = static_cast<std::uint64_t>(pos) % n;
        // The last frame blends toward frame 0, so the loop joins without reading past the end.
        // For an asset of one frame, both indexes are 0.
        const std::uint64_t j = i + 1 < n ? i + 1 : 0;
        // At position 2.25 `t` is 0.25: three quarters of frame 2 and one quarter of frame 3.
        const double t = pos - static_cast<double>(i);
        const float l = static_cast<float>(s[2 * i] * (1.0 - t) + s[2 * j] * t);
        const float r = static_cast<float>(s[2 * i + 1] * (1.0 - t) + s[2 * j + 1] * t);
        master[2 * f] = l * gain;
        master[2 * f + 1] = r * gain;
        pos += step;
    }
    // The last step may have passed the end, so the position is wrapped again before it is stored.
    if (pos >= count) pos -= std::floor(pos / count) * count;
    position = pos;
}

void render_frozen(const float* asset_stereo, std::uint64_t asset_frames, std::uint64_t loop_frames,
                   std::uint64_t position, float* out, std::size_t frames) {
    const std::uint64_t loop = loop_frames != 0 ? loop_frames : asset_frames;
    if (loop == 0) return;
    for (std::size_t f = 0; f < frames; ++f) {
        // With an asset of 100 frames, a loop of 128 and position 120, the first 8 output frames
        // are silent and the ninth is asset frame 0. A loop shorter than the asset repeats before
        // reaching the asset's tail.
        const std::uint64_t at = (position + f) % loop;
        if (at < asset_frames) {
            out[2 * f] = asset_stereo[2 * at];
            out[2 * f + 1] = asset_stereo[2 * at + 1];
        } else {
            out[2 * f] = 0.0f;
            out[2 * f + 1] = 0.0f;
        }
    }
}

}  // namespace plix::mixbus
