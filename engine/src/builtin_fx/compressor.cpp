#include "builtin_fx/compressor.hpp"

#include "builtin_fx/fast_gain.hpp"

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
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Threshold", "dB", "Dynamics", 0, -60.0f, 0.0f, -20.0f},  {"Ratio", ":1", "Dynamics", 1, 1.0f, 20.0f, 4.0f},
        {"Attack", "ms", "Dynamics", 2, 0.1f, 100.0f, 5.0f},       {"Release", "ms", "Dynamics", 3, 10.0f, 2000.0f, 100.0f},
        {"Knee", "dB", "Dynamics", 4, 0.0f, 24.0f, 6.0f},          {"Makeup", "dB", "Dynamics", 5, 0.0f, 24.0f, 0.0f},
        {"Mix", "%", "Dynamics", 6, 0.0f, 1.0f, 1.0f},             {"Auto Makeup", "", "Dynamics", 7, 0.0f, 1.0f, 0.0f},
        {"Stereo Link", "%", "Dynamics", 8, 0.0f, 1.0f, 1.0f},     {"RMS Mode", "", "Dynamics", 9, 0.0f, 1.0f, 0.0f},
        {"Auto Release", "", "Dynamics", 10, 0.0f, 1.0f, 1.0f},
    };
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
    for (std::size_t i = 0; i < frames; ++i) {
        const float x[2] = {p[2 * i], p[2 * i + 1]};
        float k[2] = {x[0], x[1]};
        if (sidechain.size() > 2 * i + 1) {
            k[0] = sidechain[2 * i];
            k[1] = sidechain[2 * i + 1];
        }
        float v[2];
        for (std::size_t c = 0; c < 2; ++c) {
            if (rms_mode_) {
                mean_square_[c] += (k[c] * k[c] - mean_square_[c]) * rms_coef_;
                v[c] = std::sqrt(std::max(mean_square_[c], 0.0f));
            } else {
                v[c] = std::fabs(k[c]);
            }
        }
        const bool under_knee = v[0] < quiet && v[1] < quiet;
        float level[2] = {-120.0f, -120.0f};
        if (!under_knee)
            for (std::size_t c = 0; c < 2; ++c) level[c] = v[c] > 1e-6f ? 20.0f * std::log10(v[c]) : -120.0f;
        const float M = under_knee ? -120.0f : std::fmax(level[0], level[1]);
        makeup_gain_ += (makeup_target_ - makeup_gain_) * makeup_coef_;
        for (std::size_t c = 0; c < 2; ++c) {
            const float d = level[c] + (M - level[c]) * L;
            const float over = d - T;
            float g;
            if (under_knee || over <= -K / 2.0f) {
                g = 0.0f;
            } else if (over >= K / 2.0f) {
                g = (T + over / R) - d;
            } else {
                const float t = over + K / 2.0f;
                g = (1.0f / R - 1.0f) * t * t / (2.0f * K);
            }
            const float c1 = g < env_db_[c] ? a : r;
            env_db_[c] = flush_denormal(c1 * env_db_[c] + (1.0f - c1) * g);
            float e = env_db_[c];
            if (auto_release_) {
                const float c2 = g < slow_env_db_[c] ? a : s;
                slow_env_db_[c] = flush_denormal(c2 * slow_env_db_[c] + (1.0f - c2) * g);
                const float w = std::min(1.0f, std::fabs(env_db_[c]) / 12.0f);
                e = w * slow_env_db_[c] + (1.0f - w) * env_db_[c];
            }
            const float G = fast_db_to_gain(e);
            p[2 * i + c] = x[c] * makeup_gain_ * G * mix_ + x[c] * (1.0f - mix_);
        }
    }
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
}

nodes::EffectState CompressorEffect::get_state() const {
    nodes::EffectState st{FxKind{FxKind::Tag::Compressor}, {}, bypassed_};
    st.values.reserve(11);
    for (std::size_t i = 0; i < 11; ++i) st.values.push_back(get_param(i));
    return st;
}

void CompressorEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    if (v.size() >= 8) {
        threshold_db_ = v[0];
        ratio_ = v[1];
        attack_ms_ = v[2];
        release_ms_ = v[3];
        knee_db_ = v[4];
        makeup_db_ = v[5];
        mix_ = v[6];
        auto_makeup_ = v[7] > 0.5f;
    }
    if (v.size() >= 10) {
        stereo_link_ = clampf(v[8], 0.0f, 1.0f);
        rms_mode_ = v[9] > 0.5f;
    }
    if (v.size() >= 11) auto_release_ = v[10] > 0.5f;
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
