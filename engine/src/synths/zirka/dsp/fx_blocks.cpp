#include "synths/zirka/dsp/fx_blocks.hpp"

#include <algorithm>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"

namespace plix::synths::zirka::dsp {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}

float DrumFreqShifter::process(float x) noexcept {
    if (mix <= 0.001f && std::fabs(shift) < 0.1f) return x;
    auto chain = [x](std::array<Section, 4>& path) {
        float u = x;
        for (auto& s : path) {
            const float v = s.a * (u - s.y1) + s.x1;
            s.x1 = u;
            s.y1 = v;
            u = v;
        }
        return u;
    };
    const float a = chain(path_a);
    const float b = chain(path_b);
    const float s = a * std::cos(kTwoPi * phase) - b * std::sin(kTwoPi * phase);
    phase = frac(phase + shift / sample_rate);
    return s * mix + x * (1.0f - mix);
}

float DrumPhaser::process(float x, float rate, float depth, float feedback, float mix) noexcept {
    if (mix <= 0.001f) return x;
    lfo_phase += kTwoPi * rate / sample_rate;
    if (lfo_phase > kTwoPi) lfo_phase -= kTwoPi;
    const float fc = 200.0f + 8000.0f * depth * (std::sin(lfo_phase) + 1.0f) / 2.0f;
    const float t = std::tan(std::numbers::pi_v<float> * std::min(fc, 0.49f * sample_rate) / sample_rate);
    const float a = (t - 1.0f) / (t + 1.0f);
    float u = clampf(x + 0.9f * feedback * last, -2.0f, 2.0f);
    for (std::size_t i = 0; i < 6; ++i) {
        const float v = a * (u - y1[i]) + x1[i];
        x1[i] = u;
        y1[i] = v;
        u = v;
    }
    last = u;
    return u * mix / 2.0f + x * (1.0f - mix / 2.0f);
}

void DrumTransientShaper::set_sample_rate(float sr) noexcept {
    sample_rate = sr;
    auto k = [sr](float t) { return std::exp(-1.0f / (t * sr)); };
    k_fast_rise = k(0.002f);
    k_fast_fall = k(0.015f);
    k_slow_rise = k(0.015f);
    k_slow_fall = k(0.05f);
}

float DrumTransientShaper::process(float x) noexcept {
    if (std::fabs(attack) < 0.01f && std::fabs(sustain) < 0.01f) return x;
    const float a = std::fabs(x);
    const float kf = a > fast ? k_fast_rise : k_fast_fall;
    const float ks = a > slow ? k_slow_rise : k_slow_fall;
    fast = a * (1.0f - kf) + fast * kf;
    slow = a * (1.0f - ks) + slow * ks;
    const float diff = fast - slow;
    const float gain = diff > 0.0f ? 1.0f + 3.0f * attack * diff : 1.0f - 3.0f * sustain * diff;
    return x * gain;
}

}  // namespace plix::synths::zirka::dsp
