/*
 * Thickens interleaved stereo in place by mixing each channel with a delayed copy whose delay
 * keeps moving. For each frame, process eases the smoothed values toward the stored ones, reads
 * both lines, writes the input plus feedback, then advances the shared write index and the phases
 * before mixing. The setters change only the stored values, so edits glide in without clicks,
 * while reset jumps straight to them. Feedback can be set through set_value and load_state but not
 * through set_param.
 */
#include "builtin_fx/chorus.hpp"

#include <algorithm>
#include <cmath>

namespace plix::builtin_fx {

ChorusEffect::ChorusEffect() : left_(kLineLength, 0.0f), right_(kLineLength, 0.0f) {}

std::span<const nodes::ParamDescriptor> ChorusEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Rate", "Hz", "Modulation", 0, 0.1f, 10.0f, Values{}.rate},
        {"Depth", "ms", "Modulation", 1, 0.0f, 20.0f, Values{}.depth_ms},
        {"Mix", "%", "Modulation", 2, 0.0f, 1.0f, Values{}.mix},
    };
    return rows;
}

// Feedback must stay at index 3, because set_value, read_state and load_state all rely on this
// order.
std::span<const nodes::ParamDescriptor> ChorusEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        std::vector<nodes::ParamDescriptor> r(table().begin(), table().end());
        r.push_back({"Feedback", "%", "Modulation", 3, 0.0f, kMaxFeedback, Values{}.feedback});
        return r;
    }();
    return rows;
}

// Catmull-Rom between the samples `delay` frames before the write index.
float ChorusEffect::read(const std::vector<float>& line, float delay) const {
    // The delay must be at least 1, or f - 1 would wrap below zero; process keeps it between 2 and
    // 4798. A delay of 480.25 reads a quarter of the way from the sample 480 frames back to the
    // one 481 back.
    const auto f = static_cast<std::uint32_t>(delay);
    const float t = delay - static_cast<float>(f);
    // Adding the line length first keeps the unsigned subtraction from going below zero for
    // distances up to 4800.
    auto at = [&](std::uint32_t d) { return line[(write_ + kLineLength - d) % kLineLength]; };
    const float ym1 = at(f - 1), y0 = at(f), y1 = at(f + 1), y2 = at(f + 2);
    return y0 + t * (0.5f * (y1 - ym1) +
                     t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}

void ChorusEffect::process(std::span<float> buffer, std::size_t frames, float sr) {
    // The smoothing factor has a time constant of 2 ms, about 0.0104 per frame at 48 kHz, and is
    // recomputed only when the rate moves by more than 1 Hz.
    if (std::fabs(cached_rate_ - sr) > 1.0f) {
        coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * static_cast<double>(sr))));
        cached_rate_ = sr;
    }
    if (frames == 0) return;
    const float base = 10.0f * sr / 1000.0f;
    // The furthest read is f + 2 = 4800 frames back, which is the slot at the write index. It
    // still holds the oldest sample because both taps are read before the frame is written.
    const float max_delay = static_cast<float>(kLineLength - 2);
    float* buf = buffer.data();
    std::vector<float>* lines[2] = {&left_, &right_};
    for (std::size_t i = 0; i < frames; ++i) {
        smoothed_.rate += (stored_.rate - smoothed_.rate) * coef_;
        smoothed_.depth_ms += (stored_.depth_ms - smoothed_.depth_ms) * coef_;
        smoothed_.mix += (stored_.mix - smoothed_.mix) * coef_;
        smoothed_.feedback += (stored_.feedback - smoothed_.feedback) * coef_;
        const float depth = smoothed_.depth_ms * sr / 1000.0f;
        float tap[2];
        for (int c = 0; c < 2; ++c) {
            // The sweep runs from 0 to 1, so depth only lengthens the delay: 3 ms at 48 kHz moves
            // it between 480 and 624 frames.
            const float lfo = 0.5f + 0.5f * std::sin(6.2831855f * phase_[c]);
            tap[c] = read(*lines[c], std::clamp(lfo * depth + base, 2.0f, max_delay));
        }
        for (int c = 0; c < 2; ++c) {
            float fb = smoothed_.feedback * tap[c];
            // A dying feedback tail would sink into subnormal numbers, which many processors
            // handle slowly.
            if (std::fabs(fb) < 1.1754944e-38f) fb = 0.0f;
            (*lines[c])[write_] = buf[2 * i + c] + fb;
        }
        write_ = (write_ + 1) % kLineLength;
        const float step = smoothed_.rate / sr;
        // Both phases advance by the same step, which keeps their distance; removing the whole
        // part keeps them between 0 and 1.
        for (float& p : phase_) {
            p += step;
            p -= std::floor(p);
        }
        for (int c = 0; c < 2; ++c) {
            float& x = buf[2 * i + c];
            x = (1.0f - smoothed_.mix) * x + smoothed_.mix * tap[c];
        }
    }
}

void ChorusEffect::reset() {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    write_ = 0;
    phase_ = {0.0f, 0.25f};
    smoothed_ = stored_;
}

void ChorusEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0: stored_.rate = std::clamp(value, 0.1f, 10.0f); break;
        case 1: stored_.depth_ms = std::clamp(value, 0.0f, 20.0f); break;
        case 2: stored_.mix = std::clamp(value, 0.0f, 1.0f); break;
        default: break;  // feedback is a saved value only
    }
}

float ChorusEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return stored_.rate;
        case 1: return stored_.depth_ms;
        case 2: return stored_.mix;
        default: return 0.0f;
    }
}

std::size_t ChorusEffect::read_state(std::span<float> out) const {
    return nodes::write_state_values(out, {stored_.rate, stored_.depth_ms, stored_.mix, stored_.feedback});
}

void ChorusEffect::set_value(std::size_t index, float value) {
    if (index == 3) stored_.feedback = std::clamp(value, 0.0f, kMaxFeedback);
    else set_param(index, value);
}

// The bypass flag is taken even when the values are too few; in that case the stored values all
// stay as they were.
void ChorusEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    if (v.size() < 4) return;
    for (std::size_t i = 0; i < 4; ++i) set_value(i, v[i]);
}

}  // namespace plix::builtin_fx
