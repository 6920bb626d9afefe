/*
 * Rings a bank of band-pass filters with the input's mono sum and blends the result into an
 * interleaved stereo buffer. Setters write targets_ and mark the bank for rebuilding where it
 * depends on the value. process cuts the block on the glide grid: glide moves current_ towards the
 * targets, recompute turns the values into coefficients and gains, and run filters the piece.
 * Model and Stereo Spread have no gliding copy, so recompute reads their targets directly.
 */
#include "builtin_fx/resonator.hpp"

#include "builtin_fx/fast_gain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace plix::builtin_fx {

namespace {

// NaN fails the first comparison and gives lo, where std::clamp would let it through into the
// bank.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// The model index from a stored value: nearest integer (halves away from zero), 0..5.
std::uint32_t model_index(double v) {
    // The bounds come before the cast because converting an out-of-range double to an integer is
    // undefined. 2.5 gives 3, and 7 gives 5.
    const double r = std::round(v);
    const double c = r >= 0.0 ? (r <= 255.0 ? r : 255.0) : 0.0;  // NaN gives 0
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(c), 5u);
}

// Model 1: four octaves of one six-note set, chosen by Structure.
constexpr double kSympathetic[11][6] = {
    {1, 1, 1, 1, 1, 1},          {1, 2, 3, 4, 5, 6},          {1, 1.5, 2, 3, 4, 6},        {1, 1.25, 1.5, 2, 2.5, 3},
    {1, 1.25, 1.5, 1.875, 2.5, 3}, {1, 1.2, 1.5, 2, 2.4, 3},  {1, 1.2, 1.5, 1.8, 2.4, 3},  {1, 1.25, 1.5, 1.8, 2.25, 2.7},
    {1, 1.333, 1.5, 2, 2.667, 4}, {1, 1.125, 1.25, 1.5, 2, 2.5}, {1, 1.063, 1.189, 1.414, 2, 2.828},
};
// Multiplies each model's Q in recompute, so it sets how long the modes ring as well as how
// strongly they peak.
constexpr double kModelGain[6] = {1.0, 2.5, 1.0, 1.0, 2.5, 6.0};

// The ratio of mode i to the fundamental under model k, with s the Structure value from 0 to 1.
double mode_ratio(std::uint32_t k, std::size_t i, double s) {
    const double n = static_cast<double>(i + 1);
    switch (k) {
        // Harmonics stretched more the higher they lie: with s = 1 the tenth stands at 10 *
        // sqrt(2.5), about 15.8.
        case 0: return n * std::sqrt(1.0 + 0.015 * s * s * n * n);
        case 1: {
            // Structure picks the nearest of eleven rows, and every six modes repeat the row an
            // octave up. With s = 0.5 and i = 7, row 5 gives 2 * 1.2 = 2.4.
            const auto row = std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0, std::round(10.0 * s))), 10);
            return std::exp2(std::floor(static_cast<double>(i / 6))) * kSympathetic[row][i % 6];
        }
        case 2: return std::pow(n, 1.0 + 0.45 * s);
        case 3: {
            // Modes come in pairs above and below base, and a negative lower partner is folded
            // back by fabs. With s = 0.5, base is 2.5: modes 2 and 3 get 3.75 and 1.25, while mode
            // 5 would be 0 and is held at 0.1.
            const double q = std::floor(static_cast<double>(i / 2));
            const double base = 3.0 * s + 1.0;
            return i % 2 == 0 ? std::max(0.1, std::fabs(base * (1.0 + q / 2.0)))
                              : std::max(0.1, std::fabs(base * (1.0 - q / 2.0)));
        }
        // Rounds to the nearest equal-tempered semitone: with s = 0 the third harmonic moves from
        // 3 to 2^(19/12), about 2.997.
        case 4: return std::exp2(std::round(12.0 * std::log2(n * (1.0 + 0.25 * s))) / 12.0);
        default: return n + 0.003 * s * std::sin(2.3999 * static_cast<double>(i));
    }
}

// One glide step of kGlideFrames frames of a 5 ms time constant.
float glide_coefficient(float rate) {
    // At 48000 Hz a step covers 32 of the 240 frames in the time constant, so it closes about an
    // eighth of the distance.
    return static_cast<float>(1.0 - std::exp(-static_cast<double>(ModalResonator::kGlideFrames) / (0.005 * static_cast<double>(rate))));
}

}  // namespace

ModalResonator::ModalResonator() : smoothing_(glide_coefficient(48000.0f)) {}

std::span<const nodes::ParamDescriptor> ModalResonator::table() {
    // These defaults are written by hand and equal the initial targets_, so the two have to change
    // together.
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Frequency", "note", "Tone", 0, 0.0f, 72.0f, 36.0f}, {"Structure", "%", "Tone", 1, 0.0f, 1.0f, 0.5f},
        {"Brightness", "%", "Tone", 2, 0.0f, 1.0f, 0.5f},     {"Damping", "%", "Tone", 3, 0.0f, 1.0f, 0.5f},
        {"Position", "%", "Tone", 4, 0.0f, 1.0f, 0.5f},       {"Mix", "%", "Output", 5, 0.0f, 1.0f, 0.8f},
        {"Model", "", "Tone", 6, 0.0f, 5.0f, 0.0f},           {"Stereo Spread", "%", "Space", 7, 0.0f, 1.0f, 0.5f},
    };
    return rows;
}

std::array<double, ModalResonator::kModes> ModalResonator::mode_frequencies(float sample_rate) const {
    std::array<double, kModes> out{};
    const double fs = sample_rate;
    // Note 69 is 440 Hz; the default 36 gives about 65.4 Hz. The gliding value is used, so the
    // pitch slides after an edit.
    const double f0 = 440.0 * std::exp2((static_cast<double>(current_[0]) - 69.0) / 12.0);
    const std::uint32_t k = model_index(targets_[6]);
    for (std::size_t i = 0; i < kModes; ++i)
        out[i] = std::clamp(mode_ratio(k, i, current_[1]) * f0, 20.0, std::max(20.0, 0.49 * fs));
    return out;
}

void ModalResonator::recompute(float sample_rate) {
    const double fs = sample_rate;
    const auto freqs = mode_frequencies(sample_rate);
    const std::uint32_t k = model_index(targets_[6]);
    const double d = current_[3];
    // The floor keeps the upper modes faintly present at zero Brightness; without it every mode
    // but the first would vanish.
    const float bright = clampf(current_[2], 0.001f, 1.0f);
    const float pos = current_[4];
    const float spread = targets_[7];
    for (std::size_t i = 0; i < kModes; ++i) {
        auto& m = modes_[i];
        // A higher Damping value gives a higher Q and a longer ring. At 0.5 with model 0, the
        // first mode has a Q of about 74 and the last about 51.
        const double q = std::clamp(0.5 * std::exp(10.0 * d) * kModelGain[k] * (1.0 - 0.65 * (1.0 - d) * i / 24.0), 0.5,
                                    100000.0);
        const double w = 2.0 * std::numbers::pi * std::clamp(freqs[i], 10.0, std::max(10.0, 0.4999 * fs)) / fs;
        const double alpha = std::sin(w) / (2.0 * q);
        // With b0 at half the sine, the peak gain equals Q. The middle feed-forward coefficient is
        // zero, so it is not stored.
        m.b0 = static_cast<float>((std::sin(w) / 2.0) / (1.0 + alpha));
        m.b2 = -m.b0;
        m.a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
        m.a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
        const float n = static_cast<float>(i + 1);
        // Position acts like the striking point on a string: at 0.5 the sine is practically zero
        // for every even n, which silences those modes.
        const float a = std::fabs(std::sin(std::numbers::pi_v<float> * pos * n)) *
                        std::pow(bright, 0.35f * static_cast<float>(i)) / std::sqrt(n);
        // Even i lean left and odd i lean right; full spread halves the weaker side without muting
        // it.
        const float side = a * (1.0f - 0.5f * spread);
        m.gain_left = i % 2 == 0 ? a : side;
        m.gain_right = i % 2 == 0 ? side : a;
    }
    modes_dirty_ = false;
}

void ModalResonator::process(std::span<float> buffer, std::size_t frames, float fs) {
    if (bypassed_) return;
    if (std::fabs(prepared_rate_ - fs) > 1.0f) {
        smoothing_ = glide_coefficient(fs);
        modes_dirty_ = true;
    }
    prepared_rate_ = fs;
    frames = std::min(frames, buffer.size() / 2);
    // The glide steps on its own grid of frames, not once a call: a value moves alike at every
    // period and however the calls cut the block, and one close to its target stands on it from
    // the step it comes within reach.
    std::size_t f = 0;
    while (f < frames) {
        // A change to the bank between grid steps is rebuilt at once, but gliding values still
        // wait for their step.
        if (until_glide_ == 0) {
            glide(fs);
            until_glide_ = kGlideFrames;
        } else if (modes_dirty_) {
            recompute(fs);
        }
        // From a reset, 100 frames run as 32, 32, 32 and 4, and the next call begins with the 28
        // left over.
        const std::size_t n = std::min(frames - f, until_glide_);
        run(buffer.data() + 2 * f, n);
        f += n;
        until_glide_ -= n;
    }
}

void ModalResonator::glide(float fs) {
    bool moving = false;
    for (std::size_t p = 0; p < current_.size(); ++p) {
        const float d = targets_[p] - current_[p];
        if (d == 0.0f) continue;
        moving = true;
        // Landing exactly on the target makes the difference zero, which ends the rebuilding at
        // each step.
        if (std::fabs(d) <= 0.00001f) current_[p] = targets_[p];
        else current_[p] += smoothing_ * d;
    }
    if (moving || modes_dirty_) recompute(fs);
}

void ModalResonator::run(float* p, std::size_t frames) {
    const float mix = current_[5];
    for (std::size_t f = 0; f < frames; ++f) {
        const float inl = p[2 * f], inr = p[2 * f + 1];
        const float x = (inl + inr) * 0.5f;
        float acc_l = 0.0f, acc_r = 0.0f;
        for (auto& m : modes_) {
            // Transposed direct form II: s1 and s2 hold what this frame adds to the next two
            // outputs, so s1 must be updated from the old s2.
            const float yl = m.b0 * x + m.left_s1;
            m.left_s1 = flush_denormal(m.left_s2 - m.a1 * yl);
            m.left_s2 = flush_denormal(m.b2 * x - m.a2 * yl);
            const float yr = m.b0 * x + m.right_s1;
            m.right_s1 = flush_denormal(m.right_s2 - m.a1 * yr);
            m.right_s2 = flush_denormal(m.b2 * x - m.a2 * yr);
            acc_l += m.gain_left * yl;
            acc_r += m.gain_right * yr;
        }
        p[2 * f] = inl * (1.0f - mix) + acc_l * mix;
        p[2 * f + 1] = inr * (1.0f - mix) + acc_r * mix;
    }
}

void ModalResonator::reset() {
    for (auto& m : modes_) m.left_s1 = m.left_s2 = m.right_s1 = m.right_s2 = 0.0f;
    for (std::size_t p = 0; p < current_.size(); ++p) current_[p] = targets_[p];
    modes_dirty_ = true;
    // Makes the next process call begin with a glide step, which rebuilds the bank because it is
    // marked dirty.
    until_glide_ = 0;
}

nodes::EffectState ModalResonator::get_state() const {
    // Saves the targets, so a save in the middle of a glide keeps the values that were set.
    return {FxKind{model::FxKind::ModalResonator}, {targets_.begin(), targets_.end()}, bypassed_};
}

// A loaded list always rebuilds the bank, whichever of its values changed.
void ModalResonator::set_value(std::size_t index, float value) {
    if (index >= 8) return;
    set_param(index, value);
    modes_dirty_ = true;
}

void ModalResonator::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    // A list of six or seven values leaves Model and Stereo Spread as they are; a shorter one sets
    // just the bypass flag.
    if (v.size() >= 6)
        for (std::size_t i = 0; i < 6; ++i) set_param(i, v[i]);
    if (v.size() >= 8) {
        set_param(6, v[6]);
        set_param(7, v[7]);
    }
    modes_dirty_ = true;
}

void ModalResonator::set_param(std::size_t index, float value) {
    switch (index) {
        case 0: targets_[0] = clampf(value, 0.0f, 72.0f); break;
        case 1:
        case 2:
        case 3:
        case 4: targets_[index] = clampf(value, 0.0f, 1.0f); break;
        // Mix is applied in run and is not part of the bank, so it returns before the dirty mark.
        case 5: targets_[5] = clampf(value, 0.0f, 1.0f); return;
        case 6: targets_[6] = static_cast<float>(model_index(value)); break;
        // The stereo gains are part of the bank: a new spread is heard from the next block.
        case 7: targets_[7] = clampf(value, 0.0f, 1.0f); break;
        default: return;
    }
    modes_dirty_ = true;
}

float ModalResonator::get_param(std::size_t index) const { return index < targets_.size() ? targets_[index] : 0.0f; }

}  // namespace plix::builtin_fx
