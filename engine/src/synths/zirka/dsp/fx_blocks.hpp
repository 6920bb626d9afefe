#pragma once
// Small per-sample effects of the channel chain: frequency shifter, phaser and transient shaper.

#include <array>
#include <cmath>
#include <cstddef>

namespace plix::synths::zirka::dsp {

// Single-sideband shift through two all-pass chains 90 degrees apart.
struct DrumFreqShifter {
    struct Section {
        float a = 0.0f, x1 = 0.0f, y1 = 0.0f;
    };
    std::array<Section, 4> path_a{{{0.6923878f}, {0.9360654f}, {0.9882295f}, {0.9987488f}}};
    std::array<Section, 4> path_b{{{0.4021921f}, {0.8561711f}, {0.9722909f}, {0.9952885f}}};
    float phase = 0.0f;
    float shift = 0.0f;
    float sample_rate = 48000.0f;
    float mix = 0.0f;

    float process(float x) noexcept;
    // The same over a block, turning the carrier by a fixed step instead of evaluating it anew
    // per sample (the two agree to 1e-6).
    void process(float* x, std::size_t n) noexcept;
};

// Both sides of a stereo pair at once, each exactly as its own `process` would run it.
void process_pair(DrumFreqShifter& left, DrumFreqShifter& right, float* l, float* r, std::size_t n) noexcept;

struct DrumPhaser {
    std::array<float, 6> x1{};
    std::array<float, 6> y1{};
    float lfo_phase = 0.0f;  // radians
    float sample_rate = 48000.0f;
    float last = 0.0f;

    void clear() noexcept {
        x1.fill(0.0f);
        y1.fill(0.0f);
        last = 0.0f;
    }
    float process(float x, float rate, float depth, float feedback, float mix) noexcept;
    // The same over a block, with the all-pass coefficient computed every 16 samples and drawn
    // in a straight line between: the sweep is slow, so the line stays within 1e-3 of the curve.
    void process(float* x, std::size_t n, float rate, float depth, float feedback, float mix) noexcept;
};

// Both sides of a stereo pair at once, each exactly as its own `process` would run it.
void process_pair(DrumPhaser& left, DrumPhaser& right, float* l, float* r, std::size_t n, float rate, float depth,
                  float feedback, float mix) noexcept;

struct DrumTransientShaper {
    float sample_rate = 48000.0f;
    float attack = 0.0f;
    float sustain = 0.0f;
    float fast = 0.0f;
    float slow = 0.0f;
    // exp(-1 / (T sr)) for the four times, recomputed with the rate.
    float k_fast_rise = 0.0f, k_fast_fall = 0.0f, k_slow_rise = 0.0f, k_slow_fall = 0.0f;

    void set_sample_rate(float sr) noexcept;
    void reset() noexcept { fast = slow = 0.0f; }
    float process(float x) noexcept;
    void process(float* x, std::size_t n) noexcept;
};

// Both sides of a stereo pair at once, each exactly as its own `process` would run it.
void process_pair(DrumTransientShaper& left, DrumTransientShaper& right, float* l, float* r, std::size_t n) noexcept;

}  // namespace plix::synths::zirka::dsp
