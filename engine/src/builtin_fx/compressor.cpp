#include "builtin_fx/compressor.hpp"
#include "builtin_fx/new_state_defaults.hpp"

#include "builtin_fx/fast_gain.hpp"
#include "builtin_fx/level_db.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::builtin_fx {

namespace {
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
}  // namespace

CompressorEffect::CompressorEffect(float sample_rate) { derive_rate(sample_rate); }

std::span<const nodes::ParamDescriptor> CompressorEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = with_new_state_defaults({
        {"Threshold", "dB", "Dynamics", 0, -60.0f, 0.0f, -20.0f},  {"Ratio", ":1", "Dynamics", 1, 1.0f, 20.0f, 4.0f},
        {"Attack", "ms", "Dynamics", 2, 0.1f, 100.0f, 5.0f},       {"Release", "ms", "Dynamics", 3, 10.0f, 2000.0f, 100.0f},
        {"Knee", "dB", "Dynamics", 4, 0.0f, 24.0f, 3.0f},          {"Makeup", "dB", "Dynamics", 5, 0.0f, 24.0f, 0.0f},
        {"Mix", "%", "Dynamics", 6, 0.0f, 1.0f, 1.0f},             {"Auto Makeup", "", "Dynamics", 7, 0.0f, 1.0f, 1.0f},
        {"Stereo Link", "%", "Dynamics", 8, 0.0f, 1.0f, 1.0f},     {"RMS Mode", "", "Dynamics", 9, 0.0f, 1.0f, 0.0f},
        {"Auto Release", "", "Dynamics", 10, 0.0f, 1.0f, 0.0f},
    }, CompressorEffect(48000.0f));
    return rows;
}

void CompressorEffect::derive_rate(float sample_rate) {
    rms_coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.3 * static_cast<double>(sample_rate))));
    makeup_coef_ = 1.0f - std::exp(-1.0f / std::max(0.01f * sample_rate, 1.0f));
    coef_rate_ = sample_rate;
}

float CompressorEffect::makeup_factor() const {
    double m_db = makeup_db_;
    if (auto_makeup_) m_db += (1.0 - 1.0 / ratio_) * threshold_db_ * -0.5;
    return static_cast<float>(std::pow(10.0, m_db / 20.0));
}

void CompressorEffect::run(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames, float rate) {
    if (std::fabs(rate - coef_rate_) > 1.0f) derive_rate(rate);
    const double sr = rate;
    const float a = static_cast<float>(std::exp(-1.0 / (attack_ms_ * 0.001 * sr)));
    const float r = static_cast<float>(std::exp(-1.0 / (release_ms_ * 0.001 * sr)));
    const float s = static_cast<float>(std::exp(-1.0 / (4.0 * release_ms_ * 0.001 * sr)));
    makeup_target_ = makeup_factor();
    if (frames == 0) return;
    if (makeup_at_target_next_) {
        makeup_gain_ = makeup_target_;
        makeup_at_target_next_ = false;
    }
    const float L = clampf(stereo_link_, 0.0f, 1.0f);
    const float K = knee_db_, T = threshold_db_, R = ratio_;
    // Below this level on both channels (with a margin far above the rounding of the decibel
    // path) every gain computer is in the flat part under the knee, and the decibel levels, which
    // cost two logarithms a frame, are not needed: the result is the same to the bit.
    float quiet = 0.0f;
    if (K >= 0.0f && T - K / 2.0f > -100.0f && T - K / 2.0f < 100.0f)
        quiet = 0.99f * static_cast<float>(std::pow(10.0, (static_cast<double>(T) - K / 2.0) / 20.0));
    float* p = buffer.data();
    if (settled_under_knee(p, sidechain, frames, quiet)) {
        // Every frame takes the gain of a resting envelope; the same operations per sample as
        // below, a block at a time.
        const float G = fast_db_to_gain(0.0f);
        const float mg = makeup_gain_, wet = mix_, dry = 1.0f - mix_;
        std::size_t j = 0;
#if defined(__SSE2__)
        const __m128 vmg = _mm_set1_ps(mg), vg = _mm_set1_ps(G), vwet = _mm_set1_ps(wet), vdry = _mm_set1_ps(dry);
        for (; j + 4 <= 2 * frames; j += 4) {
            const __m128 x = _mm_loadu_ps(p + j);
            const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(x, vmg), vg), vwet), _mm_mul_ps(x, vdry));
            _mm_storeu_ps(p + j, y);
        }
#endif
        for (; j < 2 * frames; ++j) p[j] = p[j] * mg * G * wet + p[j] * dry;
        return;
    }
    // Inside the knee the reduction is a parabola, (1/R - 1) t^2 / 2K; its factor is unused
    // without a knee.
    const GainComputer gc{quiet, T, K, 1.0f / R, K > 0.0f ? (1.0f / R - 1.0f) / (2.0f * K) : 0.0f, L};
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t n = std::min(kChunk, frames - start);
        float* x = p + 2 * start;
        float v[2 * kChunk], g[2 * kChunk], makeup[kChunk];
        detect(x, sidechain, start, n, v);
        static_gains(gc, v, n, g);
        follow_envelopes(g, n, a, r, s, makeup);
        apply_gains(x, g, makeup, n);
    }
}

// The detector's magnitudes, interleaved: the key (the sidechain where it reaches, the input
// elsewhere) rectified or, in RMS mode, through its running mean square.
void CompressorEffect::detect(const float* x, std::span<const float> sidechain, std::size_t start, std::size_t n,
                              float* v) {
    const std::size_t keyed = std::min(n, sidechain.size() / 2 > start ? sidechain.size() / 2 - start : 0);
    const float* key[2] = {keyed > 0 ? sidechain.data() + 2 * start : x, x + 2 * keyed};
    const std::size_t count[2] = {2 * keyed, 2 * (n - keyed)};
    if (rms_mode_) {
        for (std::size_t part = 0; part < 2; ++part)
            for (std::size_t j = 0; j < count[part]; j += 2, v += 2)
                for (std::size_t c = 0; c < 2; ++c) {
                    const float k = key[part][j + c];
                    mean_square_[c] += (k * k - mean_square_[c]) * rms_coef_;
                    v[c] = std::sqrt(std::max(mean_square_[c], 0.0f));
                }
        return;
    }
    for (std::size_t part = 0; part < 2; ++part) {
        const float* k = key[part];
        std::size_t j = 0;
#if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; j + 4 <= count[part]; j += 4) _mm_storeu_ps(v + j, _mm_and_ps(_mm_loadu_ps(k + j), magnitude));
#endif
        for (; j < count[part]; ++j) v[j] = std::fabs(k[j]);
        v += count[part];
    }
}

namespace {

using GainComputer = CompressorEffect::GainComputer;

// The reduction in dB for a detector level `d`, 0 where the frame is under the knee.
float reduction(const GainComputer& gc, float d, bool under_knee) {
    const float over = d - gc.threshold;
    if (under_knee || over <= -gc.knee / 2.0f) return 0.0f;
    if (over >= gc.knee / 2.0f) return (gc.threshold + over * gc.inverse_ratio) - d;
    const float t = over + gc.knee / 2.0f;
    return t * t * gc.knee_curve;
}

// One frame from its two magnitudes, each channel's level pulled towards the louder one by the
// link. A magnitude that is not above 1e-6 (NaN included) is -120 dB.
void static_gain_frame(const GainComputer& gc, const float* v, float* g) {
    const bool under_knee = v[0] < gc.quiet && v[1] < gc.quiet;
    float level[2] = {-120.0f, -120.0f};
    if (!under_knee)
        for (std::size_t c = 0; c < 2; ++c) level[c] = v[c] > 1e-6f ? level_db(v[c]) : -120.0f;
    const float M = under_knee ? -120.0f : std::fmax(level[0], level[1]);
    for (std::size_t c = 0; c < 2; ++c) g[c] = reduction(gc, level[c] + (M - level[c]) * gc.link, under_knee);
}

// Fully linked, both channels follow the louder one: one level a frame, from the larger
// magnitude (the logarithm rises with its argument), and the same reduction on both channels.
float linked_louder(float v0, float v1) { return std::max(v0 > 1e-6f ? v0 : 0.0f, v1 > 1e-6f ? v1 : 0.0f); }
float linked_gain(const GainComputer& gc, float m) {
    return reduction(gc, m > 0.0f ? level_db(m) : -120.0f, m < gc.quiet);
}

#if defined(__SSE2__)
__m128 select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// The four-lane twins of the scalar forms above, with the same operations in the same order.
struct StaticCurve4 {
    __m128 quiet, threshold, half_knee, minus_half_knee, inverse_ratio, knee_curve, link;

    explicit StaticCurve4(const GainComputer& gc)
        : quiet(_mm_set1_ps(gc.quiet)), threshold(_mm_set1_ps(gc.threshold)), half_knee(_mm_set1_ps(gc.knee / 2.0f)),
          minus_half_knee(_mm_sub_ps(_mm_setzero_ps(), half_knee)), inverse_ratio(_mm_set1_ps(gc.inverse_ratio)),
          knee_curve(_mm_set1_ps(gc.knee_curve)), link(_mm_set1_ps(gc.link)) {}

    __m128 reduction(__m128 d, __m128 under) const {
        const __m128 over = _mm_sub_ps(d, threshold);
        const __m128 above = _mm_sub_ps(_mm_add_ps(threshold, _mm_mul_ps(over, inverse_ratio)), d);
        const __m128 t = _mm_add_ps(over, half_knee);
        const __m128 inside = _mm_mul_ps(_mm_mul_ps(t, t), knee_curve);
        const __m128 flat = _mm_or_ps(under, _mm_cmple_ps(over, minus_half_knee));
        return select(flat, _mm_setzero_ps(), select(_mm_cmpge_ps(over, half_knee), above, inside));
    }

    // Two frames, interleaved as they come: lanes 0 and 1 are one frame, 2 and 3 the next.
    __m128 two_frames(__m128 x) const {
        const __m128 floor = _mm_set1_ps(-120.0f);
        const __m128 below = _mm_cmplt_ps(x, quiet);
        // A frame is under the knee when both of its channels are.
        const __m128 under = _mm_and_ps(below, _mm_shuffle_ps(below, below, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 audible = _mm_cmpgt_ps(x, _mm_set1_ps(1e-6f));
        const __m128 db = level_db4(select(audible, x, _mm_set1_ps(1.0f)));
        const __m128 level = select(under, floor, select(audible, db, floor));
        const __m128 M = select(under, floor, _mm_max_ps(level, _mm_shuffle_ps(level, level, _MM_SHUFFLE(2, 3, 0, 1))));
        return reduction(_mm_add_ps(level, _mm_mul_ps(_mm_sub_ps(M, level), link)), under);
    }

    // Four fully linked frames from their larger magnitudes, one lane a frame.
    __m128 linked(__m128 m) const {
        const __m128 sounding = _mm_cmpgt_ps(m, _mm_setzero_ps());
        const __m128 db = level_db4(select(sounding, m, _mm_set1_ps(1.0f)));
        return reduction(select(sounding, db, _mm_set1_ps(-120.0f)), _mm_cmplt_ps(m, quiet));
    }
};

__m128 linked_louder4(__m128 a, __m128 b) {
    const __m128 floor = _mm_set1_ps(1e-6f);
    const __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), r = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_max_ps(_mm_and_ps(_mm_cmpgt_ps(l, floor), l), _mm_and_ps(_mm_cmpgt_ps(r, floor), r));
}
#endif

}  // namespace

// The static curve for every frame: the gain reduction in dB that the envelopes move towards.
void CompressorEffect::static_gains(const GainComputer& gc, const float* v, std::size_t n, float* g) {
    std::size_t i = 0;
    if (gc.link == 1.0f) {
#if defined(__SSE2__)
        const StaticCurve4 curve(gc);
        for (; i + 4 <= n; i += 4) {
            const __m128 r = curve.linked(linked_louder4(_mm_loadu_ps(v + 2 * i), _mm_loadu_ps(v + 2 * i + 4)));
            _mm_storeu_ps(g + 2 * i, _mm_unpacklo_ps(r, r));
            _mm_storeu_ps(g + 2 * i + 4, _mm_unpackhi_ps(r, r));
        }
#endif
        for (; i < n; ++i) g[2 * i] = g[2 * i + 1] = linked_gain(gc, linked_louder(v[2 * i], v[2 * i + 1]));
        return;
    }
#if defined(__SSE2__)
    const StaticCurve4 curve(gc);
    for (; i + 2 <= n; i += 2) _mm_storeu_ps(g + 2 * i, curve.two_frames(_mm_loadu_ps(v + 2 * i)));
#endif
    for (; i < n; ++i) static_gain_frame(gc, v + 2 * i, g + 2 * i);
}

// The envelopes, frame by frame: attack or release towards each frame's reduction, blended with
// the slow envelope under auto release, written over `g`; and the makeup gain's glide per frame.
// Both channels share one vector and both candidate steps are worked out before the choice
// between them, so that the choice costs no branch and the recursion stays short. An envelope
// below the smallest normal float is set to 0 once a chunk: within one it cannot move the gains.
void CompressorEffect::follow_envelopes(float* g, std::size_t n, float a, float r, float s, float* makeup) {
    float mk = makeup_gain_;
    const float mk_target = makeup_target_, mk_coef = makeup_coef_;
    if (mk + (mk_target - mk) * mk_coef == mk) {
        std::fill_n(makeup, n, mk);  // the glide has come to rest
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            mk += (mk_target - mk) * mk_coef;
            makeup[i] = mk;
        }
        makeup_gain_ = mk;
    }
    if (auto_release_)
        follow<true>(g, n, a, r, s);
    else
        follow<false>(g, n, a, r, s);
    for (std::size_t c = 0; c < 2; ++c) {
        env_db_[c] = flush_denormal(env_db_[c]);
        slow_env_db_[c] = flush_denormal(slow_env_db_[c]);
    }
}

template <bool AutoRelease>
void CompressorEffect::follow(float* g, std::size_t n, float a, float r, float s) {
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(a), vr = _mm_set1_ps(r), vs = _mm_set1_ps(s);
    const __m128 one = _mm_set1_ps(1.0f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one_a = _mm_set1_ps(1.0f - a), one_r = _mm_set1_ps(1.0f - r), one_s = _mm_set1_ps(1.0f - s);
    const __m128 twelfth = _mm_set1_ps(12.0f);
    __m128 env = _mm_setr_ps(env_db_[0], env_db_[1], 0.0f, 0.0f);
    __m128 slow = _mm_setr_ps(slow_env_db_[0], slow_env_db_[1], 0.0f, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const __m128 gv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(g + 2 * i)));
        const __m128 attack = _mm_add_ps(_mm_mul_ps(va, env), _mm_mul_ps(one_a, gv));
        const __m128 release = _mm_add_ps(_mm_mul_ps(vr, env), _mm_mul_ps(one_r, gv));
        env = select(_mm_cmplt_ps(gv, env), attack, release);
        __m128 e = env;
        if constexpr (AutoRelease) {
            const __m128 slow_attack = _mm_add_ps(_mm_mul_ps(va, slow), _mm_mul_ps(one_a, gv));
            const __m128 slow_release = _mm_add_ps(_mm_mul_ps(vs, slow), _mm_mul_ps(one_s, gv));
            slow = select(_mm_cmplt_ps(gv, slow), slow_attack, slow_release);
            const __m128 w = _mm_min_ps(_mm_div_ps(_mm_and_ps(env, magnitude), twelfth), one);
            e = _mm_add_ps(_mm_mul_ps(w, slow), _mm_mul_ps(_mm_sub_ps(one, w), env));
        }
        _mm_store_sd(reinterpret_cast<double*>(g + 2 * i), _mm_castps_pd(e));
    }
    alignas(16) float out[4];
    _mm_store_ps(out, env);
    env_db_ = {out[0], out[1]};
    _mm_store_ps(out, slow);
    slow_env_db_ = {out[0], out[1]};
#else
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 2; ++c) {
            const float gi = g[2 * i + c];
            const float c1 = gi < env_db_[c] ? a : r;
            env_db_[c] = c1 * env_db_[c] + (1.0f - c1) * gi;
            float e = env_db_[c];
            if constexpr (AutoRelease) {
                const float c2 = gi < slow_env_db_[c] ? a : s;
                slow_env_db_[c] = c2 * slow_env_db_[c] + (1.0f - c2) * gi;
                const float w = std::min(1.0f, std::fabs(env_db_[c]) / 12.0f);
                e = w * slow_env_db_[c] + (1.0f - w) * env_db_[c];
            }
            g[2 * i + c] = e;
        }
#endif
}

// Each sample scaled by its envelope's gain and the frame's makeup, then mixed with the dry input.
void CompressorEffect::apply_gains(float* x, const float* e, const float* makeup, std::size_t n) const {
    const float wet = mix_, dry = 1.0f - mix_;
    std::size_t j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= 2 * n; j += 4) {
        const __m128 mg = _mm_setr_ps(makeup[j / 2], makeup[j / 2], makeup[j / 2 + 1], makeup[j / 2 + 1]);
        const __m128 in = _mm_loadu_ps(x + j);
        const __m128 G = fast_db_to_gain4(_mm_loadu_ps(e + j));
        const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(in, mg), G), _mm_set1_ps(wet)),
                                    _mm_mul_ps(in, _mm_set1_ps(dry)));
        _mm_storeu_ps(x + j, y);
    }
#endif
    for (; j < 2 * n; ++j) x[j] = x[j] * makeup[j / 2] * fast_db_to_gain(e[j]) * wet + x[j] * dry;
}

// Whether the whole block leaves the state as it is: peak detection whose key stays under the
// knee, envelopes at rest at 0 dB and a makeup gain that its glide can no longer move.
bool CompressorEffect::settled_under_knee(const float* p, std::span<const float> sidechain, std::size_t frames,
                                          float quiet) const {
    if (rms_mode_ || env_db_[0] != 0.0f || env_db_[1] != 0.0f) return false;
    if (auto_release_ && (slow_env_db_[0] != 0.0f || slow_env_db_[1] != 0.0f)) return false;
    if (makeup_gain_ + (makeup_target_ - makeup_gain_) * makeup_coef_ != makeup_gain_) return false;
    const float* key = p;
    if (!sidechain.empty()) {
        if (sidechain.size() < 2 * frames) return false;
        key = sidechain.data();
    }
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(quiet);
    __m128 under = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; j + 4 <= 2 * frames; j += 4)
        under = _mm_and_ps(under, _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(key + j), magnitude), limit));
    if (_mm_movemask_ps(under) != 0xf) return false;
#endif
    for (; j < 2 * frames; ++j)
        if (!(std::fabs(key[j]) < quiet)) return false;
    return true;
}

void CompressorEffect::reset() {
    env_db_.fill(0.0f);
    slow_env_db_.fill(0.0f);
    mean_square_.fill(0.0f);
    makeup_at_target_next_ = true;
}

nodes::EffectState CompressorEffect::get_state() const {
    nodes::EffectState st{FxKind{model::FxKind::Compressor}, {}, bypassed_};
    st.values.reserve(11);
    for (std::size_t i = 0; i < 11; ++i) st.values.push_back(get_param(i));
    return st;
}

// A stored ratio of 0 or a negative time would divide by zero or grow the envelope without
// bound; the knee keeps what was stored above the panel's range, as it sounds the same. The makeup
// gain glides to its new target.
// The list grew twice: eight values, then ten, then eleven; a shorter one keeps the rest.
std::size_t CompressorEffect::loaded_count(std::size_t size) { return size >= 11 ? 11 : size >= 10 ? 10 : size >= 8 ? 8 : 0; }

float CompressorEffect::steady_output_db(std::span<const float> values, float in_db) {
    CompressorEffect c(48000.0f);
    const std::size_t n = loaded_count(values.size());
    for (std::size_t i = 0; i < n; ++i) c.store_value(i, values[i]);
    const float T = c.threshold_db_, K = c.knee_db_, R = c.ratio_;
    const GainComputer gc{0.0f, T, K, 1.0f / R, K > 0.0f ? (1.0f / R - 1.0f) / (2.0f * K) : 0.0f, 1.0f};
    const float gain = c.makeup_factor() * fast_db_to_gain(reduction(gc, in_db, false)) * c.mix_ + (1.0f - c.mix_);
    return gain > 0.0f ? in_db + 20.0f * std::log10(gain) : -760.0f;
}

void CompressorEffect::store_value(std::size_t index, float value) {
    switch (index) {
        case 0: threshold_db_ = value; break;
        case 1: ratio_ = clampf(value, 1.0f, 20.0f); break;
        case 2: attack_ms_ = clampf(value, 0.1f, 100.0f); break;
        case 3: release_ms_ = clampf(value, 10.0f, 2000.0f); break;
        case 4: knee_db_ = std::max(value, 0.0f); break;
        case 5: makeup_db_ = clampf(value, 0.0f, 24.0f); break;
        case 6: mix_ = clampf(value, 0.0f, 1.0f); break;
        case 7: auto_makeup_ = value > 0.5f; break;
        case 8: stereo_link_ = clampf(value, 0.0f, 1.0f); break;
        case 9: rms_mode_ = value > 0.5f; break;
        case 10: auto_release_ = value > 0.5f; break;
        default: break;
    }
}

void CompressorEffect::set_value(std::size_t index, float value) {
    store_value(index, value);
    makeup_target_ = makeup_factor();
}

void CompressorEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    const std::size_t n = loaded_count(v.size());
    for (std::size_t i = 0; i < n; ++i) store_value(i, v[i]);
    makeup_target_ = makeup_factor();
}

void CompressorEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0: threshold_db_ = value; break;
        case 1: ratio_ = clampf(value, 1.0f, 20.0f); break;
        case 2: attack_ms_ = clampf(value, 0.1f, 100.0f); break;
        case 3: release_ms_ = clampf(value, 10.0f, 2000.0f); break;
        case 4: knee_db_ = clampf(value, 0.0f, 12.0f); break;
        case 5:
            makeup_db_ = clampf(value, 0.0f, 24.0f);
            makeup_target_ = makeup_gain_ = makeup_factor();
            break;
        case 6: mix_ = clampf(value, 0.0f, 1.0f); break;
        case 7: auto_makeup_ = value > 0.5f; break;
        case 8: stereo_link_ = clampf(value, 0.0f, 1.0f); break;
        case 9: rms_mode_ = value > 0.5f; break;
        case 10: auto_release_ = value > 0.5f; break;
        default: break;
    }
}

float CompressorEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return threshold_db_;
        case 1: return ratio_;
        case 2: return attack_ms_;
        case 3: return release_ms_;
        case 4: return knee_db_;
        case 5: return makeup_db_;
        case 6: return mix_;
        case 7: return auto_makeup_ ? 1.0f : 0.0f;
        case 8: return stereo_link_;
        case 9: return rms_mode_ ? 1.0f : 0.0f;
        case 10: return auto_release_ ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

}  // namespace plix::builtin_fx
