#pragma once
// A track's sampler instance: its settings copy, voice slots and the block processing that starts
// and releases voices at the exact frame of each event and mixes them with gain and pan.

#include "engine_base/block_events.hpp"
#include "model/sampler.hpp"
#include "base/random.hpp"
#include "sampler/sampler_voice.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace plix::sampler {

class StretchPool;

inline constexpr size_t sampler_voice_slots = 8;
// Event kinds (the channel byte) of sample triggers and their releases.
inline constexpr uint8_t sample_trigger_kind = 14;
inline constexpr uint8_t sample_release_kind = core::block_event_not_a_note;
inline constexpr uint32_t choke_fade_frames = 128;

// Slices and warp markers the settings of an instance hold without growing (a quarter of it for
// zones and modulation slots).
inline constexpr size_t sampler_list_room = 64;

struct SamplerInstance {
    SamplerInstance();
    model::SamplerData settings;
    // Slices and zones the settings no longer need, kept with their names and paths for the next
    // settings that need more (see sync_settings).
    std::vector<model::SliceMarker> spare_slices;
    std::vector<model::SampleZone> spare_zones;
    std::vector<SamplerVoice> voices;  // sampler_voice_slots, fixed
    uint64_t voice_serial = 0;
    float sample_rate = 0.0f;
    bool sustain = false;
    std::atomic<uint64_t> position{0};  // read by the user interface
    std::array<uint8_t, 32> round_robin{};
    uint8_t last_key = 0;
    bool has_last_key = false;
    StretchPool* stretchers = nullptr;  // warp-mode voices borrow from it
    WyRand rng{0x9e3779b97f4a7c15ull};
    float tempo = 120.0f;

    bool any_active() const;
    // Silences every voice at once and returns borrowed streams (transport start and stop).
    void reset();
};

struct StartRequest {
    uint8_t key = 0;
    uint8_t velocity = 0;
    bool explicit_start = false;
    bool zone_given = false;
    float weight = 1.0f;
    size_t zone = 0;
    uint64_t start_offset = 0;
};

void start_voice(SamplerInstance& inst, const assets::AudioPool* pool, const StartRequest& request);
void note_on(SamplerInstance& inst, const assets::AudioPool* pool, const core::BlockEvent& event);
void release_note(SamplerInstance& inst, const core::BlockEvent& event);
void sync_settings(SamplerInstance& inst, const model::SamplerData& settings, float sample_rate);
// Adds the block into `output` (interleaved stereo, 2 x frames); `events` sorted by offset.
void render_audio_clip(SamplerInstance& inst, const assets::AudioPool* pool, std::span<float> output, size_t frames,
                       std::span<const core::BlockEvent> events);

// The session pass's sync: a new sample or new sample bounds (or a new playback mode) start the
// instance afresh; any other change is taken over by the sounding voices without a restart.
void sync_session_settings(SamplerInstance& inst, const model::SamplerData& settings, float sample_rate);

// At most this many modulated parameters are lent to one buffer's render.
inline constexpr size_t modulation_loan_limit = 40;

// The buffer's modulation, lent to the instance's settings for one render: every value changed
// is remembered so that `return_modulation` puts it back exactly.
struct ModulationLoan {
    std::array<std::pair<uint32_t, float>, modulation_loan_limit> saved{};
    size_t count = 0;
};
void lend_modulation(SamplerInstance& inst, std::span<const core::ModulatedParam> offsets, ModulationLoan& loan);
// The track's parameter list of the block (knob turns and automation lanes aimed at the sampler),
// its first `modulation_loan_limit` values set in the instance's settings for one render; the
// settings the project holds stay as they were, and `return_modulation` puts them back.
void lend_params(SamplerInstance& inst, std::span<const core::ParamChange> changes, ModulationLoan& loan);
void return_modulation(SamplerInstance& inst, ModulationLoan& loan);

// Gain of a velocity through the velocity curve and the volume amount.
float velocity_gain(uint8_t velocity, float curve, float vel_to_volume, float weight);

}  // namespace plix::sampler
