/*
 * Plays a stereo phaser in place on an interleaved buffer. The setters clamp and store plain
 * values; process glides smoothed copies towards them frame by frame and carries the sine's phase,
 * the last outputs and the section memories from call to call. The saved list has a fixed order,
 * five table parameters and then the two sweep ends: read_state writes it and load_state feeds it
 * back through set_value.
 */
#include "builtin_fx/phaser.hpp"
#include "builtin_fx/new_state_defaults.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::builtin_fx {

namespace {
// Turns subnormal values into zero, so that a decaying tail does not linger in numbers many
// processors handle slowly.
float flushed(float v) { return std::fabs(v) < 1.17549435e-38f ? 0.0f : v; }
// Where the sweep's lower and upper ends may lie.
constexpr float kMinHzLow = 20.0f, kMinHzHigh = 2000.0f, kMaxHzLow = 500.0f, kMaxHzHigh = 20000.0f;
}  // namespace

std::span<const nodes::ParamDescriptor> PhaserEffect::table() {
    // The last number in each row is overwritten by the fresh effect's saved value at the same
    // index, so the member initialisers decide the defaults.
    static const std::vector<nodes::ParamDescriptor> rows = with_new_state_defaults({
        {"Rate", "Hz", "Modulation", 0, 0.05f, 5.0f, 0.5f},
        {"Depth", "%", "Modulation", 1, 0.0f, 1.0f, 0.7f},
        {"Feedback", "%", "Modulation", 2, -0.95f, 0.95f, 0.4f},
        {"Stages", "", "Modulation", 3, 2.0f, 12.0f, 4.0f},
        {"Mix", "%", "Modulation", 4, 0.0f, 1.0f, 0.5f},
    }, PhaserEffect());
    return rows;
}

std::span<const nodes::ParamDescriptor> PhaserEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        std::vector<nodes::ParamDescriptor> r(table().begin(), table().end());
        const PhaserEffect fresh;
        r.push_back({"Min Freq", "Hz", "Modulation", 5, kMinHzLow, kMinHzHigh, fresh.min_hz_});
        r.push_back({"Max Freq", "Hz", "Modulation", 6, kMaxHzLow, kMaxHzHigh, fresh.max_hz_});
        return r;
    }();
    return rows;
}

// Truncated toward zero, then kept even within 2..12.
std::uint32_t PhaserEffect::stages_from(float value) {
    // The cap at 1000 keeps the cast in range, and NaN fails the comparison and ends as 2 stages.
    // An odd count goes up: 5.9 is cut to 5 and becomes 6.
    std::uint32_t n = value >= 1.0f ? static_cast<std::uint32_t>(std::min(value, 1000.0f)) : 0;
    if (n < 3) return 2;
    if (n > 12) return 12;
    return n % 2 ? n + 1 : n;
}

void PhaserEffect::process(std::span<float> buffer, std::size_t frames, float sr) {
    // A 5 ms glide: at 48000 Hz the time constant is 240 frames and the coefficient about 0.00416.
    if (std::fabs(cached_rate_ - sr) > 1.0f) {
        coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * static_cast<double>(sr))));
        cached_rate_ = sr;
    }
    const float ln_min = std::log(min_hz_), ln_max = std::log(max_hz_);
    if (frames == 0) return;
    const float fmax = 0.45f * sr;
    const double pi_over_sr = 3.14159265358979323846 / static_cast<double>(sr);
    float* buf = buffer.data();
    for (std::size_t i = 0; i < frames; ++i) {
        smoothed_.rate += (rate_ - smoothed_.rate) * coef_;
        smoothed_.depth += (depth_ - smoothed_.depth) * coef_;
        smoothed_.feedback += (std::clamp(feedback_, -0.95f, 0.95f) - smoothed_.feedback) * coef_;
        smoothed_.mix += (mix_ - smoothed_.mix) * coef_;
        const float lfo[2] = {0.5f + 0.5f * std::sin(6.2831855f * phase_),
                              0.5f + 0.5f * std::sin(6.2831855f * (phase_ + 0.25f))};
        for (int c = 0; c < 2; ++c) {
            // Interpolates in log frequency. With ends of 200 and 4000 Hz, depth 0.7 and the sine
            // at its top, this gives 200 * 20^0.7, about 1628 Hz. The cap at 0.45 of the rate
            // keeps the tangent below its pole at half the rate.
            const float fc = std::min(std::exp(lfo[c] * smoothed_.depth * (ln_max - ln_min) + ln_min), fmax);
            const double t = std::tan(pi_over_sr * fc);
            const auto a = static_cast<float>((t - 1.0) / (t + 1.0));
            const float x = buf[2 * i + c];
            // The feedback is one frame old, since this frame's chain output does not exist yet.
            float u = x + smoothed_.feedback * last_out_[c];
            auto& m = memory_[c];
            // Each section is (a + z^-1) / (1 + a z^-1): a quarter turn at the break frequency.
            // With the signs the other way round the pole sits at -a, near Nyquist, and the
            // sweep would run mirrored at the top of the spectrum.
            for (std::uint32_t j = 0; j < stages_; ++j) {
                const float y = m[j] + a * u;
                m[j] = flushed(u - a * y);
                u = y;
            }
            last_out_[c] = flushed(u);
            // The wet part is itself half dry, so the notches are deepest at full mix.
            buf[2 * i + c] = (1.0f - smoothed_.mix) * x + smoothed_.mix * 0.5f * (x + u);
        }
        phase_ += smoothed_.rate / sr;
        if (phase_ >= 1.0f) phase_ -= 1.0f;
    }
}

void PhaserEffect::reset() {
    phase_ = 0.0f;
    last_out_ = {};
    memory_ = {};
    // Starts at the set values, in the struct's field order, so nothing glides after a reset.
    smoothed_ = {rate_, depth_, feedback_, mix_};
}

void PhaserEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0: rate_ = std::clamp(value, 0.05f, 5.0f); break;
        case 1: depth_ = std::clamp(value, 0.0f, 1.0f); break;
        case 2: feedback_ = std::clamp(value, -0.95f, 0.95f); break;
        case 3: stages_ = stages_from(value); break;
        case 4: mix_ = std::clamp(value, 0.0f, 1.0f); break;
        default: break;
    }
}

float PhaserEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return rate_;
        case 1: return depth_;
        case 2: return feedback_;
        case 3: return static_cast<float>(stages_);
        case 4: return mix_;
        default: return 0.0f;
    }
}

std::size_t PhaserEffect::read_state(std::span<float> out) const {
    // This order must match the indices in set_value, or a saved list would load into the wrong
    // values.
    return nodes::write_state_values(out, {rate_, depth_, feedback_, static_cast<float>(stages_), mix_, min_hz_, max_hz_});
}

void PhaserEffect::set_value(std::size_t index, float value) {
    switch (index) {
        case 5: min_hz_ = std::clamp(value, kMinHzLow, kMinHzHigh); break;
        case 6: max_hz_ = std::clamp(value, kMaxHzLow, kMaxHzHigh); break;
        default: set_param(index, value); break;
    }
}

void PhaserEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    // A short list changes the bypass flag and nothing else.
    if (v.size() < 7) return;
    for (std::size_t i = 0; i < 7; ++i) set_value(i, v[i]);
}

}  // namespace plix::builtin_fx
