#pragma once
// One sounding note of a track's sampler: reads its sample from the audio pool at a
// pitch-dependent rate (plain with loop modes, unison, granular or time-stretched), shapes it with
// a filter, three envelopes, two LFOs and the modulation matrix. One stereo frame per call.

#include "model/sampler.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix::assets {
class AudioPool;
struct AudioAsset;
}

namespace plix {
class WyRand;
}

namespace plix::sampler {

class StretchStream;

enum EnvelopeStage : uint8_t { Idle = 0, Delay = 1, Attack = 2, Hold = 3, Decay = 4, Sustain = 5, Release = 6 };

struct VoiceEnvelope {
    double phase = 0.0;
    double rate = 0.0;
    double delay = 0.0, attack = 1.0, hold = 0.0, decay = 1.0, release = 1.0;  // samples
    float level = 0.0f;
    float release_level = 0.0f;
    float sustain = 1.0f;
    float attack_curve = 0.0f, decay_curve = 0.0f, release_curve = 0.0f;
    uint8_t stage = Idle;
};

struct VoiceLfo {
    double phase = 0.0;  // cycles
    float held = 0.0f;
    float previous = 0.0f;
    float next = 0.0f;
    float fade = 1.0f;
    float fade_step = 0.0f;
};

inline constexpr size_t comb_line_length = 2048;

struct VoiceFilterState {
    float ic1 = 0.0f, ic2 = 0.0f;
    float ic1b = 0.0f, ic2b = 0.0f;  // the second stage of LP24
    std::array<float, comb_line_length> line{};
    size_t write = 0;
    // The last coefficient and what it was made from: an unmodulated cutoff costs no tangent.
    float last_cutoff = -1.0f, last_rate = -1.0f, last_resonance = -1.0f;
    double last_g = 0.0;
    double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;  // the stage coefficients of last_g and last_resonance
};

struct UnisonVoice {
    double position = 0.0;
    double rate = 1.0;
    float pan = 0.0f;
};

struct GrainSlot {
    double position = 0.0;
    double rate = 1.0;
    uint32_t age = 0;
    uint32_t length = 0;
    float pan = 0.0f;
    float amplitude = 1.0f;
    uint8_t shape = 1;
    bool active = false;
    bool reverse = false;
};

struct ExpressionState {
    float mod_wheel = 0.0f, aftertouch = 0.0f, timbre = 0.0f, expression = 0.0f;
};

inline constexpr size_t max_unison = 8;
inline constexpr size_t grain_slot_count = 32;
inline constexpr size_t stretch_output_values = 8192;

struct SamplerVoice {
    // Warp mode: a stream borrowed from the pool while the voice holds it (none: silent).
    StretchStream* stretch = nullptr;
    std::array<float, stretch_output_values> stretch_out{};
    size_t stretch_read = 0;
    size_t stretch_write = 0;
    std::array<float, 1024> stretch_in{};
    bool stretch_finished = false;
    double stretch_pitch = 1.0;
    double stretch_ratio = 1.0;

    VoiceFilterState filter_left, filter_right;
    std::array<UnisonVoice, max_unison> unison{};
    size_t unison_count = 0;
    std::array<GrainSlot, grain_slot_count> grains{};
    uint64_t grain_source_frames = 0;
    float spawn_countdown = 0.0f;
    VoiceEnvelope amp_env, filter_env, pitch_env;
    double play_position = 0.0;
    double start_rate = 1.0;
    double current_rate = 1.0;
    uint64_t region_start = 0, region_end = 0;
    VoiceLfo lfo1, lfo2;
    double glide_target = 1.0, glide_ratio = 1.0, glide_step = 0.0;
    uint32_t glide_remaining = 0;
    uint64_t warp_read_position = 0;
    uint32_t asset_id = 0;
    float velocity_gain = 1.0f;
    uint32_t loop_crossfade = 0;
    uint32_t declick_remaining = 0;
    uint32_t choke_fade_remaining = 0;
    uint64_t start_serial = 0;
    bool active = false;
    bool looping = false;
    bool reverse = false;
    bool pingpong_forward = true;
    bool choke_fading = false;
    bool release_requested = false;
    bool sustained = false;
    bool gate_hold = false;
    bool warp_repitch = false;
    bool stretching = false;
    model::LoopMode loop_mode = model::LoopMode::Forward;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t choke_group = 0;
};

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
};

// Frame `index` + `fraction` of interleaved stereo `data` (`values` floats, `frames` frames).
StereoFrame fetch_frame(const float* data, size_t values, uint64_t frames, uint64_t index, model::InterpolationMode mode,
                        float fraction);

float advance_envelope(VoiceEnvelope& env);
// Enters the release stage from the current level.
void release_envelope(VoiceEnvelope& env);
// Times from milliseconds at `rate`; the envelope restarts at its first stage when `restart`.
void configure_envelope(VoiceEnvelope& env, const model::AdsrEnvelope& cfg, float rate, bool restart);

// With `shaped` false only the phase, its random draws and the fade move on (nothing reads the
// value) and 0 is returned.
float advance_lfo(VoiceLfo& lfo, const model::LfoConfig& cfg, float sample_rate, float tempo, WyRand& rng,
                  bool shaped = true);

float filter_sample(VoiceFilterState& state, model::VoiceFilterMode mode, float x, float cutoff, float resonance,
                    float sample_rate, float drive);

StereoFrame render_voice(SamplerVoice& voice, const assets::AudioPool* pool, const model::SamplerData& settings,
                         const ExpressionState& expression, float sample_rate, float tempo, WyRand& rng);
// The same with the voice's asset already looked up (null: not in the pool).
StereoFrame render_voice(SamplerVoice& voice, const assets::AudioAsset* asset, const model::SamplerData& settings,
                         const ExpressionState& expression, float sample_rate, float tempo, WyRand& rng);

}  // namespace plix::sampler
