#pragma once
// One PolySynth voice: its oscillators, filter memories, envelopes, LFOs, drift and glide, and
// the per-sample signal path that renders it.

#include "base/random.hpp"
#include "synths/braids_osc/braids_osc.hpp"
#include "synths/kernels/kernels.hpp"
#include "synths/polysynth/params.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace plix::synths::polysynth {

struct Envelope {
    enum Stage : uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
    uint8_t stage = Idle;
    double position = 0.0;
    double rate = 0.0;
    float level = 0.0f;
    float release_start = 0.0f;
    double attack_len = 1.0, decay_len = 1.0, release_len = 1.0;
    float sustain = 0.0f;
    float curves[3] = {0, 0, 0};  // attack, decay, release

    void start(const EnvelopeSettings& s, float sample_rate);
    void release();
    // The level of this sample; advances the stage.
    float next();
    // next() for up to `frames` samples into `out`, stopping at the sample that ends the envelope
    // (stepped but not stored); returns how many were stored.
    size_t run(float* out, size_t frames);
    // next() for `frames` samples, through the end if it comes.
    void fill(float* out, size_t frames);
};

// Values of a block that every voice shares, worked out once per block.
struct BlockConstants {
    float sample_rate = 48000.0f;
    double drift_phase_step = 0.0;  // 0.2 / rate
    float drift_smoothing = 0.0f;   // 0.2 / rate
    float lfo_increment[2] = {0, 0};  // rate in Hz / sample rate
    float bend = 1.0f;        // pitch-bend factor
    float osc1_ratio = 1.0f;  // octave, semitone and fine tuning
    float osc2_ratio = 1.0f;
    float pan_cos = 0.0f, pan_sin = 0.0f;  // master pan without modulation
};
BlockConstants block_constants(const PolySynthSettings& s, float sample_rate);

// One voice's frames between its sources and its output stage: the filtered (or, for the ladder,
// driven but not yet filtered) signal and the values the output stage needs per frame.
struct VoiceChunk {
    static constexpr size_t frames = 64;
    float left[frames], right[frames];
    float g[frames], k[frames];  // ladder coefficients
    kernels::SvfCoefficientBlock svf;  // state-variable coefficients
    float drive[frames];               // and drive
    float gain[frames];
    float pan_cos[frames], pan_sin[frames];
};

struct PolyVoice {
    // The voice's own uniform generator in [0, 1) for start phases, drift, noise and random LFOs,
    // seeded when the synth is built: two instances that play the same notes sound alike, so an
    // export renders what the live engine played.
    WyRand rng{0x853c49e6748fea9bULL};
    float uniform01() { return rng.next_f32(); }

    std::array<float, 8> osc1_phases{};
    std::array<float, 7> osc2_saw_phases{};
    float osc2_phase = 0.0f;
    float sub_phase = 0.0f;
    braids_osc::MacroOscState osc1_macro, osc2_macro;
    kernels::FilterMemory filter[2];
    kernels::FilterCoefficients coefficients;
    kernels::UnisonCache unison;
    float supersaw_detune = -1.0f;
    std::array<float, 7> supersaw_ratio{};
    float cutoff_exponent = -1e9f, cutoff_factor = 1.0f;
    float dc_x[2] = {0, 0}, dc_y[2] = {0, 0};
    double lfo_phase[2] = {0, 0};
    float lfo_held[2] = {0, 0};
    float lfo_prev[2] = {0, 0};
    double drift_phase = 0.0;
    float drift_target = 0.0f;
    float drift = 0.0f;
    Envelope amp, filt, mod;
    float velocity = 0.0f;
    float current_freq = 440.0f, target_freq = 440.0f;
    float glide_step = 0.0f;
    float glide_factor = 1.0f;  // e^glide_step, worked out when the glide starts
    uint32_t glide_left = 0;
    float note_pan = 0.0f, note_volume = 1.0f;
    float note_gain_left = 0.0f, note_gain_right = 0.0f;
    uint8_t key = 0;
    bool active = false;
    uint64_t note_counter = 0;

    // Steps 1 to 14 of up to `frames` (at most VoiceChunk::frames) frames; returns how many the
    // voice rendered before it ended. The state-variable, ladder and 303 filters are left to
    // state_variable_voices, ladder_voices or tb303_voices.
    size_t render_source(VoiceChunk& chunk, size_t frames, const PolySynthSettings& s, const BlockConstants& k);
    // Post drive, amplitude and panning of the chunk, added into the interleaved buffer.
    void finish(const VoiceChunk& chunk, size_t frames, std::span<float> out, const PolySynthSettings& s) const;
    void release();
};

// The PolySynth's voices.
inline constexpr size_t voice_count = 16;
// The most voices whose ladder filters run in step, as channels.
inline constexpr size_t voice_lanes = 32;
// Runs the state-variable filter (modes 0 to 4) over the chunks of several voices, two at a time
// in one register.
void state_variable_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                           std::span<const size_t> frames, int mode);
// Runs the ladder filter over the chunks of several voices in step, so that the filter's long
// chains of dependent steps overlap.
void ladder_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                   std::span<const size_t> frames);

// The same for the 303 filter.
void tb303_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                  std::span<const size_t> frames, float accent);

}  // namespace plix::synths::polysynth
