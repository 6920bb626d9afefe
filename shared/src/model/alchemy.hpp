#pragma once
// The Alchemy instrument's patch: a recipe of elements under reaction conditions plus sound
// controls. The instrument's saved state is exactly this record as compact JSON text.

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

struct AlchemyIngredient {
    std::uint8_t atomic_number = 0;  // 1..118 are elements; anything else is "Unknown"
    std::uint8_t stoichiometry = 0;

    bool operator==(const AlchemyIngredient&) const = default;
};

// The eight routes of the marbles modulation: the parameter number each route drives.
inline constexpr std::array<std::uint32_t, 8> kDefaultMarblesTargets{12, 14, 8, 9, 30, 31, 18, 19};

struct AlchemyAmpoule {
    std::string name;
    std::vector<AlchemyIngredient> ingredients;
    float temperature = 0.5f;
    float pressure = 0.5f;
    float magic = 0.3f;
    float lfo1_rate_hz = 0.5f;
    float lfo1_depth = 0.5f;
    float lfo2_rate_hz = 1.7f;
    float lfo2_depth = 0.5f;
    float env_depth = 0.5f;
    float width = 1.0f;
    float tension = 0.0f;
    float master_gain = 1.0f;
    float reverb_mix = 0.2f;
    float filter_cutoff_st = 0.0f;
    float filter_resonance = 0.0f;
    float distortion_drive = 1.0f;
    float osc_color = 0.0f;
    float osc_timbre = 0.0f;
    std::uint8_t osc_shape_override = 0;
    std::uint8_t filter_model_override = 0;
    std::uint8_t filter_curve_override = 0;
    float marbles_rate_hz = 1.0f;
    float marbles_depth = 0.0f;
    float marbles_spread = 0.5f;
    float marbles_bias = 0.5f;
    float marbles_smoothing = 0.65f;
    float marbles_deja_vu = 0.0f;
    float marbles_jitter = 0.0f;
    float grain_mix = 0.0f;
    float grain_size_s = 0.08f;
    float grain_pitch_st = 12.0f;
    float cloud_position = 0.5f;
    float cloud_density = 0.35f;
    float cloud_texture = 0.75f;
    float cloud_spread = 0.55f;
    float cloud_feedback = 0.0f;
    float cloud_reverb = 0.2f;
    float cloud_freeze = 0.0f;
    std::array<std::uint32_t, 8> marbles_matrix_targets = kDefaultMarblesTargets;
    std::array<float, 8> marbles_matrix_amounts{};

    static AlchemyAmpoule make_default() { return {}; }
    bool operator==(const AlchemyAmpoule&) const = default;
};

struct AlchemyData {
    std::uint32_t schema_version = 2;
    std::vector<AlchemyIngredient> ingredients;
    float temperature = 0.5f;
    float pressure = 0.5f;
    float magic = 0.3f;
    float lfo1_rate_hz = 0.5f;
    float lfo1_depth = 0.5f;
    float lfo2_rate_hz = 1.7f;
    float lfo2_depth = 0.5f;
    float width = 1.0f;
    float tension = 0.0f;
    float env_depth = 0.5f;
    std::string patch_name;
    std::vector<std::optional<AlchemyAmpoule>> ampoules;  // by slot; none is an empty slot
    float master_gain = 1.0f;
    std::uint8_t osc_shape_override = 0;
    std::uint8_t filter_model_override = 0;
    std::uint8_t filter_curve_override = 0;
    std::array<std::uint32_t, 8> marbles_matrix_targets = kDefaultMarblesTargets;
    std::array<float, 8> marbles_matrix_amounts{};
    std::uint32_t weather_seed = 0;
    float reverb_mix_user = -1.0f;  // negative: the recipe's own reverb mix applies
    float reverb_damp = 0.5f;

    // The patch a new Alchemy instrument starts with: water, nine empty ampoule slots.
    static AlchemyData make_default();
    // The record read from an empty object: every field at its absent value.
    static AlchemyData absent_values() { return {}; }

    bool operator==(const AlchemyData&) const = default;
};

inline constexpr std::string_view kDefaultAlchemyPatchName = "H\u2082O \u2014 primal water";
inline constexpr std::size_t kDefaultAmpouleSlots = 9;

}  // namespace plix::model
