#pragma once
// One reed voice (breath pressure with noise, a nonlinear reed junction, a cylindrical or
// conical bore with a register vent, vibrato with drift, envelopes) and the stereo six-band body
// that colours the voices' sum.

#include "dsp/waveguide/delay.hpp"
#include "synths/physical_frame/stereo_body.hpp"
#include "synths/reed_synth/reed_state.hpp"

#include <array>
#include <cstdint>

namespace plix::synths::reed_synth {

// The controller values the voices read.
struct Controllers {
    float expression = 1.0f, modwheel = 1.0f, breath = 1.0f;
};

float soft_clip(float v);

struct ReedVoice {
    explicit ReedVoice(float sample_rate);

    void update_block(const ReedParams& p, const Controllers& c, float sample_rate);
    void set_taps(float freq);
    void start(uint8_t note, uint8_t velocity, const ReedParams& p, uint64_t serial, float freq, float sample_rate,
               const Controllers& c);
    float render();

    dsp::waveguide::DelayLine bore_a{8192};
    dsp::waveguide::DelayLine bore_b{4096};
    float reed_offset = 0.6f, reed_slope = -0.44f, reed_open = 0.8f;
    float tap_a = 100, tap_a_reg = 33, tap_b = 30, tap_b_reg = 15, register_amt = 0;
    float loop_lp = 0, loop_coef = 0.5f, loop_gain = 0.95f, loop_comp = 0;
    float sample_rate;
    bool conical = false;
    uint64_t serial = 0;
    bool pending = false;
    uint8_t pending_note = 0, pending_velocity = 0;
    float pending_detune = 0;
    uint32_t noise_state = 0x9E3779B9u;
    float noise_lp1 = 0, noise_lp2 = 0, noise_c1, noise_c2, breath_amt = 0.08f;
    float vib_phase = 0, vib_rate = 5.5f, vib_depth = 0, vib_delay = 0;
    uint32_t age = 0;
    uint32_t vib_state = 77777;
    float vib_drift = 0;
    float freq = 440, target_freq = 440, glide_coef = 1, pitch_expr = 0, pitch_ratio = 1, pressure_expr = 0;
    float target_pressure = 0, pressure = 0, pressure_coef = 0.01f;
    float env = 0, attack_step = 0.001f, env_release = 0.999f, out_gain = 1, out_release = 0.999f, fade_in = 0;
    float steal_fade = 1;
    float dc_x = 0, dc_y = 0, dc_r;
    uint32_t quiet_frames = 0;
    bool active = false, releasing = false, stealing = false;
    uint8_t note = 0, velocity = 0;
    // The last frame's vibrato factor, for a look at the pitch from outside.
    float vibrato = 1.0f;
};

class ReedBody {
public:
    explicit ReedBody(float sample_rate);
    void configure(bool conical, float size, float brightness, float resonance);
    void reset();
    void process(float x, float& left, float& right);

private:
    double sample_rate_;
    physical::StereoBody<6> bands_;
    bool cached_conical_ = false;
    std::array<float, 3> cached_;
    float cached_resonance_;
};

}  // namespace plix::synths::reed_synth
