#pragma once
// One piano string: two coupled polarisations, each a delay loop with a two-pole loss filter and
// a six-stage all-pass chain for the stiffness of the wire, excited by a sum of partials shaped
// like a hammer blow and heard at a pickup point along the string.

#include "dsp/waveguide/delay.hpp"

#include <array>
#include <cstdint>

namespace plix::dsp::waveguide {

struct LossFilter {
    float s1 = 0.0f;
    float c = 0.5f;
    float g = 0.9998f;
    float s2 = 0.0f;
    float d = 0.15f;
};

// The loss rule of a key: the filter's poles and gain for (f, H, T, note), and the decay time
// T' (seconds) of the fundamental. The gain is set so that the whole loop, poles included, loses
// 60 dB at the fundamental in T'; where the poles alone would lose more than that, they are
// drawn in until the loop's gain at 0 Hz stays below 1.
struct LossSetup {
    LossFilter filter;
    double decay_seconds = 0.0;
};
LossSetup piano_loss(float freq, float hi_damping, float decay, int note, float sample_rate);

class PianoString {
public:
    static constexpr size_t line_size = 8192;

    PianoString() : line_a_(line_size), line_b_(line_size) {}

    void set_frequency(float freq, int note, float inharmonicity, float hi_damping, float decay, float sample_rate);
    void excite(float amplitude, float hardness, float mass);
    float tick(float input);
    void damp(float release_damping);
    void clear();

    // The hammer adds its force at the strike tap of either line.
    void add_at_strike(float force_a, float force_b);

    float period() const { return period_; }
    float read_delay_a() const { return read_a_; }
    float strike_point_sample() const { return line_a_.read_linear(period_ * strike); }
    const LossFilter& loss_a() const { return loss_a_; }

    float mic = 0.2f;
    float strike = 0.12f;

private:
    void retune();

    DelayLine line_a_;
    std::array<float, 6> ap_state_a_{};
    std::array<float, 6> ap_coef_a_{};
    LossFilter loss_a_;
    float period_ = 100.0f;
    DelayLine line_b_;
    std::array<float, 6> ap_state_b_{};
    std::array<float, 6> ap_coef_b_{};
    LossFilter loss_b_;
    float period_b_ = 100.0f;
    uint32_t strike_index_ = 12;
    float coupling_ = 0.0003f;
    float sample_rate_ = 48000.0f;
    // The loops' read delays: the period less the write sample and the filters' phase delay.
    float read_a_ = 100.0f;
    float read_b_ = 100.0f;
};

}  // namespace plix::dsp::waveguide
