#pragma once
// The violin's sound generator: a bowed string of two waveguide segments that meet at a
// nonlinear bow-friction junction, and the body of eight resonators that colours the voices'
// sum and spreads it into a stereo pair.

#include "dsp/waveguide/delay.hpp"
#include "synths/physical_frame/stereo_body.hpp"

#include <array>
#include <cstdint>

namespace plix::synths::violin {

struct ViolinString {
    dsp::waveguide::DelayLine nut{8192};
    dsp::waveguide::DelayLine bridge{8192};
    float friction_slope = 3.0f;
    float bow_velocity = 0.0f;
    float bow_position = 0.15f;
    float loop_gain = 0.99f;
    float a1 = 0.2f, a2 = 0.08f;
    float y1 = 0.0f, y2 = 0.0f;
    std::array<float, 6> c{};
    std::array<float, 6> s{};
    float release_damping = 0.0f;
    uint32_t noise = 0x12345678u;
    float h1 = 0.0f, h2 = 0.0f;
    float c_hi = 0.0f, c_lo = 0.0f;
    float noise_amount = 0.2f;
    float pick_in = 0.0f, pick_out = 0.0f, pick_pole = 0.999f;
    float loop_length = 100.0f;
    float phase_delay = 0.0f;
    float coefficient_rate = 0.0f;
    float sample_rate = 48000.0f;

    explicit ViolinString(float sample_rate);
    void tune(float f0, float damping, float decay_time, float inharmonicity, float sample_rate);
    void clear();
    // One sample: the bow's velocity, the smoothed force, Bow Position and the pitch frequency.
    float step(float velocity, float force, float position, float freq);
};

class ViolinBody {
public:
    explicit ViolinBody(float sample_rate);
    void update(float size, float brightness, float resonance, float width);
    void clear();
    void process(float x, float& left, float& right);

    float wet() const { return bands_.wet; }

private:
    std::array<float, 4> last_;
    double rate_;
    physical::StereoBody<8> bands_;
};

}  // namespace plix::synths::violin
