#pragma once
// One bass-synth voice and the per-frame stages of its signal chain: envelopes, the oscillator
// section (two oscillators, sub and noise) and the filter stage with its drive shapes,
// distortion curves and post drive. Pure per-sample code over memories kept in the voice.

#include "synths/bass_synth/patch.hpp"
#include "synths/braids_osc/braids_osc.hpp"
#include "synths/kernels/kernels.hpp"

#include <array>
#include <cstdint>

namespace plix::synths::bass_synth {

struct BassEnvelope {
    uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    double position = 0.0;
    double rate = 0.0;
    double attack_len = 48.0;
    double decay_len = 4800.0;
    double release_len = 2400.0;
    float level = 0.0f;
    float release_level = 0.0f;
    float attack_level = 0.0f;
    float sustain = 0.8f;
    float attack_curve = 0.0f;
    float decay_curve = -2.0f;
    float release_curve = -2.0f;

    // Lengths in samples (never below 1 ms), sustain and curves.
    void configure(float attack_ms, float decay_ms, float sustain_level, float release_ms, float attack_c,
                   float decay_c, float release_c, float sample_rate);
    void start();    // attack from the current level
    void release();  // when not idle
    float step();
    // `n` steps at once, levels[i] the level of step i, the same values and the same end state
    // as `n` calls of step(); with `until_idle` it stops after the step that reaches idle and
    // returns the steps it took. Each segment runs as one loop with its curve's law chosen once.
    size_t run(float* levels, size_t n, bool until_idle);
};

float envelope_shape(float t, float curve);

struct ChannelMemory {
    kernels::FilterMemory filter;  // kernels and the filter stage's decimator
    float filter_prev = 0.0f;      // previous filter input (the doubled-rate kernels)
    float dist_in[3] = {0, 0, 0};
    float dist_out[3] = {0, 0, 0};
    float dist_prev = 0.0f;
    float dc_x = 0.0f, dc_y = 0.0f;
    bool comb_written = false;  // the comb line holds samples since the last clear

    void clear();  // comb line included
};

// The state-variable coefficients of the cutoff, resonance and rate they were worked out for
// (the sentinels match no real input).
struct SvfCache {
    float cutoff = -1.0f, resonance = -1.0f, sample_rate = -1.0f;
    float k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
};

struct Lfo {
    double phase = 0.0;
    float held = 0.0f;
    float previous = 0.0f;
    float next = 0.0f;
};

struct BassVoice {
    // The voice's own xorshift64* state for phases, drift, noise and random LFOs, seeded when the
    // synth is built: two instances that play the same notes sound alike, so an export renders
    // what the live engine played.
    uint64_t random_state = 0x9E3779B97F4A7C15ull;
    // Uniform in [0, 1).
    float uniform01();
    float uniform_bipolar() { return 2.0f * uniform01() - 1.0f; }

    std::array<float, 8> unison_phases{};
    kernels::UnisonCache unison_cache;
    ChannelMemory channel[2];
    kernels::FilterCoefficients coefficients;  // the ladder, 303, two-pole and comb modes
    SvfCache svf;                              // the state-variable modes
    braids_osc::MacroOscState osc1_macro, osc2_macro;
    Lfo lfo[2];
    uint64_t note_counter = 0;
    double drift_phase = 0.0;
    float drift_target = 0.0f;
    float drift_value = 0.0f;
    BassEnvelope amp, filt, mod;

    // The note waiting for a stolen voice's fade.
    float pending_velocity = 0.0f, pending_freq = 440.0f, pending_pan = 0.0f, pending_volume = 1.0f;
    uint8_t pending_key = 0;
    uint8_t pending = 2;  // 0 waiting, 1 waiting and already released, 2 none
    float fade = 1.0f;

    float velocity = 1.0f;
    float osc2_phase = 0.0f, osc2_increment = 0.0f;
    std::array<float, 7> saw_phases{};
    float sub_phase = 0.0f;
    float current_freq = 440.0f, target_freq = 440.0f;
    float glide_step = 0.0f;
    float glide_factor = 1.0f;  // e^glide_step, worked out when the glide starts
    uint32_t glide_left = 0;
    float note_pressure = 0.0f;
    float note_pan = 0.0f, note_volume = 1.0f;
    uint8_t key = 0;
    bool active = false;

    // Values a frame derives from inputs that mostly hold still between frames, kept with the
    // input they came from and worked out again only when it moves: the pan gains of the patch
    // and of the note, and the cutoff's exponential factor. The sentinels match no real input.
    float pan_key = -1e30f, pan_cos = 0.0f, pan_sin = 0.0f;
    float note_pan_key = -1e30f, note_pan_cos = 0.0f, note_pan_sin = 0.0f;
    float cutoff_exponent = -1e30f, cutoff_factor = 1.0f;

    void release();
    // Oscillator phases (random or 0), every filter, comb, DC-blocker and decimator memory.
    void reset_sound(bool random_phase);
};

// The patch values that glide, standing in for the patch fields in one frame.
struct Smoothed {
    float cutoff = 1000.0f, resonance = 0.2f, drive = 0.0f, volume = 0.8f, pan = 0.0f, osc_mix = 0.0f;
};

// A frame's three envelope levels when they were stepped ahead of the frame, and whether the
// amplitude envelope went idle on it.
struct EnvelopeFrame {
    float amp = 0.0f, filt = 0.0f, mod = 0.0f;
    bool idle = false;
};

struct Stereo {
    float left = 0.0f, right = 0.0f;
};

struct OscOut {
    float left = 0.0f, right = 0.0f, o2 = 0.0f;
};

// The tuning ratios that depend on the patch alone, worked out once per run of frames instead of
// once per voice and frame.
struct PatchRatios {
    float bend = 1.0f;                 // pitch-bend factor
    float osc1 = 1.0f, osc2 = 1.0f;    // octave, semitone and fine tuning
    float sub = 0.5f;                  // the sub oscillator's octave
    std::array<float, 7> supersaw{};   // the detuned saws of oscillator 2
};
PatchRatios patch_ratios(const SynthParams& p);

OscOut oscillator_section(BassVoice& v, float F, float P, float sub_sum, float noise_sum, const SynthParams& p,
                          const PatchRatios& ratios, float osc_mix, float sample_rate);

struct FilterInputs {
    float F = 0.0f;
    float filter_env = 0.0f;
    float velocity = 0.0f;
    float pressure = 0.0f;
    float o2 = 0.0f;
    float cutoff_sum = 0.0f, res_sum = 0.0f, drive_sum = 0.0f;
};

// Filter, DC blocker, distortion and post drive.
Stereo filter_stage(BassVoice& v, Stereo in, const FilterInputs& k, const SynthParams& p, const Smoothed& s,
                    float sample_rate);
// Its out-of-line parts: the ladder, 303, two-pole and comb modes on both channels (with the DC
// blocker of the asymmetric drive), and the distortion and post drive after any mode.
void filter_other_modes(BassVoice& v, int kmode, float (&x)[2], float fc, float r, float kernel_drive, float accent,
                        bool asym, float sample_rate);
// Takes the patch's values, not the patch: the voice loop's patch is a local copy that must not
// escape (see BassSynth::render_frames).
Stereo distortion_and_post_drive(BassVoice& v, float (&x)[2], DistType type, float amount, float post_drive);

// One distortion curve at amount a (the squared amount enters the gains).
float distortion_curve(DistType type, float x, float a);

}  // namespace plix::synths::bass_synth

#include "synths/bass_synth/voice_stages.hpp"  // the inline definitions
