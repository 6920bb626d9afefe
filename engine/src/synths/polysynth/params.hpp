#pragma once
// The PolySynth's numbered parameters: the settings the sound uses, the rules that turn a
// parameter value into a setting, the raw values that get_param reports, and the 326-byte saved
// state. Decoding runs off the audio thread and yields finished settings.

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace plix::synths::polysynth {

inline constexpr uint32_t raw_value_count = 122;
inline constexpr size_t state_bytes = 326;

struct EnvelopeSettings {
    float attack_ms = 5, decay_ms = 300, sustain = 0.7f, release_ms = 500;
    float attack_curve = 0, decay_curve = -2, release_curve = -2;
    bool operator==(const EnvelopeSettings&) const = default;
};

struct LfoSettings {
    uint32_t shape = 0;  // 0 sine, 1 tri, 2 saw, 3 square, 4 sample-and-hold, 5 smooth random
    float rate_hz = 2, depth = 0;
    bool sync = false;
    float sync_rate = 1;
    uint8_t targets = 1;  // bit set: cutoff, pitch, volume, resonance, drive, pan, sub, noise
    bool retrigger = true;
    bool operator==(const LfoSettings&) const = default;
};

struct PolySynthSettings {
    uint8_t osc1_model = 1;
    int8_t osc1_octave = 0, osc1_semi = 0;
    float osc1_fine = 0;
    uint8_t osc2_model = 2;
    int8_t osc2_octave = 0, osc2_semi = 7;
    float osc2_fine = 0;
    bool osc2_sync = false;
    float osc_mix = 0.5f;
    bool sub_enable = false, sub_square = false, sub_two_octaves = false;
    float sub_level = 0.3f, noise_level = 0;
    uint32_t filter_mode = 0;
    float cutoff = 2000, resonance = 0.2f, filter_drive = 0, key_track = 0.5f, env_depth = 0.5f;
    EnvelopeSettings amp_env{};
    EnvelopeSettings filter_env{5, 500, 0, 300, 0, -2, -2};
    LfoSettings lfo1{0, 2, 0, false, 1, 1, true};
    LfoSettings lfo2{1, 0.5f, 0, false, 1, 2, false};
    float glide_ms = 0;
    uint8_t unison_voices = 1;
    float unison_detune = 15, unison_spread = 0.5f, dist_amount = 0;
    uint32_t dist_type = 0;
    float master_volume = 0.5f, stereo_width = 1, master_pan = 0, osc1_pwm = 0.5f, osc2_pwm = 0.5f;
    uint32_t mix_mode = 0;  // 0 blend, 1 FM, 2 ring
    float post_drive = 0, velocity_to_filter = 0;
    float chorus_rate = 0.5f, chorus_depth = 0.3f, chorus_mix = 0, pitch_bend_range = 2, pitch_bend = 0,
          mod_wheel = 0;
    uint32_t drive_type = 0;
    EnvelopeSettings mod_env{2, 300, 0, 200, 0, -2, -2};
    bool random_phase = false;
    float warmth = 0;
    uint32_t chorus_mode = 0;
    uint32_t velocity_curve = 0;  // 0 linear, 1 square root, 2 squared, 3 fixed
    float filter_fm = 0, accent = 0, delay_time = 0.4f, delay_feedback = 0.4f, delay_mix = 0,
          reverb_size = 0.7f, reverb_decay = 0.5f, reverb_mix = 0, osc1_timbre = 0.5f, osc1_color = 0.5f,
          osc2_timbre = 0.5f, osc2_color = 0.5f;

    bool operator==(const PolySynthSettings&) const = default;
};

struct ParamInfo {
    uint32_t id;
    std::string_view name;
    float min, max, default_value;
};
// The 98 described parameters: ids 0..71, then 96..121.
const std::vector<ParamInfo>& param_table();

using RawValues = std::array<float, raw_value_count>;
// Every described id at its default, the rest at 0.
RawValues default_raw_values();
// The raw values that a loaded state stands for.
RawValues raw_values_of(const PolySynthSettings& s);

// Applies one parameter value to the settings; returns the clamped value as the rules say.
float apply_param(PolySynthSettings& s, uint32_t id, float value);

std::vector<uint8_t> encode_state(const PolySynthSettings& s);
// Reads a whole state; any error leaves nothing half-read for the caller to apply.
Result<PolySynthSettings> decode_state(std::span<const uint8_t> bytes);

}  // namespace plix::synths::polysynth
