/*
 * Shapes transients in place by comparing a fast and a slow envelope of the detector signal, frame
 * by frame. derive turns the times and the sensitivity into coefficients when they have moved; run
 * then computes attack and sustain amounts per channel, links the channels, and forms one decibel
 * gain that is converted, smoothed and mixed with the dry signal. Parameters reach the audio
 * through smoothers: set_param lets them glide, while set_value, load_state and reset make them
 * jump. Envelopes and gains carry over from block to block until reset.
 */
#include "builtin_fx/transient_shaper.hpp"

#include "builtin_fx/fast_gain.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::builtin_fx {

namespace {

struct Range {
    float lo, hi;
};
// Indexed like params_, in the same order and with the same limits as the table below; a change to
// one has to be made in the other.
constexpr std::array<Range, TransientShaperEffect::kParamCount> kRanges{
    {{-24, 24}, {-24, 24}, {0.1f, 50}, {1, 500}, {0, 100}, {0, 1}, {-24, 24}, {0, 1}}};

// One-pole coefficient: after `seconds` the remaining distance to the target has shrunk to 1/e.
// For 5 ms at 48000 Hz it is exp(-1/240), about 0.9958.
float coefficient(double seconds, double sr) { return static_cast<float>(std::exp(-1.0 / (seconds * sr))); }

}  // namespace

std::span<const nodes::ParamDescriptor> TransientShaperEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Attack", "dB", "Shaping", 0, -24.0f, 24.0f, 0.0f},
        {"Sustain", "dB", "Shaping", 1, -24.0f, 24.0f, 0.0f},
        {"Attack Speed", "ms", "Detection", 2, 0.1f, 50.0f, 5.0f},
        {"Release Speed", "ms", "Detection", 3, 1.0f, 500.0f, 50.0f},
        {"Sensitivity", "%", "Detection", 4, 0.0f, 100.0f, 50.0f},
        {"Stereo Link", "", "Detection", 5, 0.0f, 1.0f, 1.0f},
        {"Output Gain", "dB", "Output", 6, -24.0f, 24.0f, 0.0f},
        {"Mix", "", "Output", 7, 0.0f, 1.0f, 1.0f},
    };
    return rows;
}

// Runs at the start of each unbypassed block, so the exponentials and the power are computed again
// only after a real change.
void TransientShaperEffect::derive(float sr) {
    const bool rate_moved = std::fabs(cached_rate_ - sr) > 0.5f;
    if (rate_moved || std::fabs(cached_attack_ - params_[2]) > 1e-4f || std::fabs(cached_release_ - params_[3]) > 1e-4f) {
        const double rate = sr;
        // Each follower uses one coefficient for rising and falling: Attack Speed sets the fast
        // one and Release Speed the slow one, both converted from milliseconds.
        c_fast_ = coefficient(std::clamp(params_[2], 0.1f, 50.0f) * 0.001, rate);
        c_slow_ = coefficient(std::clamp(params_[3], 1.0f, 500.0f) * 0.001, rate);
        c_gain_ = coefficient(0.0005, rate);
        c_param_ = coefficient(0.005, rate);
        cached_rate_ = sr;
        cached_attack_ = params_[2];
        cached_release_ = params_[3];
    }
    if (rate_moved || std::fabs(cached_sensitivity_ - params_[4]) > 1e-4f) {
        // At 100 the divisor below would be 2^0 - 1 = 0, so the ends are kept out.
        const double s = std::clamp(static_cast<double>(params_[4]), 0.01, 99.99);
        // Chosen so that the attack amount reaches 1 when the fast envelope is 2^(2 - s/50) times
        // the slow one. At 50 that is twice, giving k = 1; near 0 it is about four times, giving k
        // of about 0.33.
        k_ = static_cast<float>(std::clamp(1.0 / (std::pow(2.0, 2.0 - s / 50.0) - 1.0), 0.05, 50.0));
        cached_sensitivity_ = params_[4];
    }
}

void TransientShaperEffect::run(std::span<float> buffer, std::span<const float> key, std::size_t frames, float sr) {
    if (bypassed_) return;
    derive(sr);
    attack_.target = params_[0];
    sustain_.target = params_[1];
    output_.target = params_[6];
    mix_.target = params_[7];
    const float link = params_[5];
    const float step = 1.0f - c_param_;
    float* buf = buffer.data();
    for (std::size_t i = 0; i < frames; ++i) {
        float amount_a[2], amount_s[2];
        for (std::size_t c = 0; c < 2; ++c) {
            const std::size_t at = 2 * i + c;
            // The key is used for a frame only if it holds both of its samples; with an empty or
            // shorter key the input itself is the detector.
            const float d = std::fabs(key.size() > 2 * i + 1 ? key[at] : buf[at]);
            fast_[c] = flush_denormal(c_fast_ * fast_[c] + (1.0f - c_fast_) * d);
            slow_[c] = flush_denormal(c_slow_ * slow_[c] + (1.0f - c_slow_) * d);
            // The small term avoids 0/0 in silence, where the ratio becomes 0.
            const float r = fast_[c] / (slow_[c] + 1e-9f);
            // A ratio above 1 raises the attack amount and one below 1 the sustain amount, so
            // before linking at most one is above zero. With fast 0.3, slow 0.2 and k 1 the ratio
            // is 1.5: attack 0.5, sustain 0.
            amount_a[c] = std::clamp((r - 1.0f) * k_, 0.0f, 1.0f);
            amount_s[c] = std::clamp((1.0f / std::max(r, 1e-9f) - 1.0f) * k_, 0.0f, 1.0f);
        }
        if (link > 0.0f) {
            // Both maxima are taken before either channel changes. Amounts 0.2 and 0.8 at link 0.5
            // become 0.5 and 0.8; at link 1 both are 0.8.
            const float max_a = std::max(amount_a[0], amount_a[1]), max_s = std::max(amount_s[0], amount_s[1]);
            for (int c = 0; c < 2; ++c) {
                amount_a[c] += (max_a - amount_a[c]) * link;
                amount_s[c] += (max_s - amount_s[c]) * link;
            }
        }
        // Advanced once per frame, outside the channel loop, so both channels see the same values.
        for (Smoothed* s : {&attack_, &sustain_, &output_, &mix_}) s->current += (s->target - s->current) * step;
        for (std::size_t c = 0; c < 2; ++c) {
            // The three parts can add up to more than either end: 24 + 24 dB is held at 36.
            const float g_db =
                std::clamp(amount_a[c] * attack_.current + amount_s[c] * sustain_.current + output_.current, -36.0f, 36.0f);
            gain_[c] = flush_denormal(c_gain_ * gain_[c] + (1.0f - c_gain_) * fast_db_to_gain(g_db));
            float& x = buf[2 * i + c];
            // Output gain is part of the wet gain, so at a mix of 0 it has no effect either.
            x = (1.0f - mix_.current) * x + mix_.current * gain_[c] * x;
        }
    }
}

void TransientShaperEffect::snap_smoothers() {
    attack_ = {params_[0], params_[0]};
    sustain_ = {params_[1], params_[1]};
    output_ = {params_[6], params_[6]};
    mix_ = {params_[7], params_[7]};
}

void TransientShaperEffect::reset() {
    fast_ = {};
    slow_ = {};
    // Unity, so that the first frames do not fade up from silence.
    gain_ = {1.0f, 1.0f};
    snap_smoothers();
    // A rate of 0 makes derive compute all coefficients again at the next block.
    cached_rate_ = 0.0f;
}

void TransientShaperEffect::set_param(std::size_t index, float value) {
    if (index >= kParamCount) return;
    params_[index] = std::clamp(value, kRanges[index].lo, kRanges[index].hi);
    // The four smoothed parameters get a new target and glide there; the others are read by the
    // next block.
    switch (index) {
        case 0: attack_.target = params_[0]; break;
        case 1: sustain_.target = params_[1]; break;
        case 6: output_.target = params_[6]; break;
        case 7: mix_.target = params_[7]; break;
        default: break;
    }
}

float TransientShaperEffect::get_param(std::size_t index) const { return index < kParamCount ? params_[index] : 0.0f; }

// All eight values go out in index order, which is how load_state reads them back.
nodes::EffectState TransientShaperEffect::get_state() const {
    return {FxKind{model::FxKind::TransientShaper}, {params_.begin(), params_.end()}, bypassed_};
}

// A loaded value is heard at once: the smoothers start where the values are.
void TransientShaperEffect::set_value(std::size_t index, float value) {
    if (index >= kParamCount) return;
    params_[index] = std::clamp(value, kRanges[index].lo, kRanges[index].hi);
    snap_smoothers();
}

void TransientShaperEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    // A shorter list leaves the remaining parameters as they are, and values beyond the eighth are
    // ignored.
    const std::size_t n = std::min(state.values.size(), kParamCount);
    for (std::size_t i = 0; i < n; ++i) params_[i] = std::clamp(state.values[i], kRanges[i].lo, kRanges[i].hi);
    snap_smoothers();
}

}  // namespace plix::builtin_fx
