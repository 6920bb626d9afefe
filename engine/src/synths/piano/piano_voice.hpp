#pragma once
// One sounding piano key: three unison strings, a felt hammer that strikes them and is thrown
// back, the thump of the key mechanism, the release envelope and the short fade that frees a
// voice for a new note.

#include "dsp/waveguide/piano_string.hpp"

#include <array>
#include <cstdint>

namespace plix::synths::piano {

// The instrument's parameter fields, in the order of the saved record's layout where it has one.
struct PianoParams {
    float hardness = 0.45f;
    float vel_to_hard = 0.9f;
    float strike_pos = 0.128f;
    float mass = 0.55f;
    float tune_cents = 0.0f;
    float a4_freq = 440.0f;
    float stretch = 1.0f;
    float inharmonicity = 0.05f;
    float decay_time = 12.0f;
    float hi_damping = 0.25f;
    float rel_damping = 0.75f;
    float unison_detune = 2.5f;
    float board_size = 0.7f;
    float sympathetic = 0.45f;
    float tone = 0.55f;
    float mic_pos = 0.5f;
    float body_level = 0.5f;
    float gain_db = 0.0f;
    float vel_curve = 1.0f;
    float lp_cutoff = 400.0f;
    float lp_reso = 0.1f;
    uint8_t polyphony = 32;
};

class PianoVoice {
public:
    void start(uint8_t note, uint8_t velocity, const PianoParams& params, float freq, float sample_rate);
    void release(float rel_damping);
    float tick(const PianoParams& params);
    // `n` frames of `tick`, written to `out`: the stretches where only the strings, the thump and
    // the level move run the three strings side by side.
    void render(const PianoParams& params, float* out, size_t n);

    std::array<dsp::waveguide::PianoString, 3> strings;
    uint64_t age = 0;
    float level = 1.0f;
    bool active = false;
    bool releasing = false;
    bool fading = false;
    bool pedal_held = false;
    bool una_corda = false;
    bool pending = false;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint32_t fade_count = 0;
    float hammer_vel = 0.0f;
    float felt_exponent = 0.0f;

private:
    void begin(uint8_t note, uint8_t velocity, const PianoParams& params, float freq, float sample_rate);
    float thump();
    float tick_strings();

    uint32_t thump_pos_ = 0, thump_len_ = 0;
    float thump_amp_ = 0, thump_lp1_ = 0, thump_lp2_ = 0, thump_coef_ = 0, thump_prev_ = 0, thump_hp_ = 0;
    float thump_cutoff_ = 0, thump_a_ = 0;
    uint32_t thump_seed_ = 0;
    bool thump_active_ = false;
    uint8_t pending_note_ = 0, pending_velocity_ = 0;
    float pending_freq_ = 0.0f;
    float hammer_pos_ = 0, felt_stiffness_ = 0, dt_ = 0;
    uint32_t contact_left_ = 0;
    bool hammer_active_ = false;
    uint32_t quiet_count_ = 0;
    float release_coef_ = 1.0f;
    uint32_t silence_limit_ = 0;
    float sample_rate_ = 48000.0f;
};

}  // namespace plix::synths::piano
