#pragma once
// The Alchemy synthesizer's sound design in one pure function: a chemical formula and the three
// reaction controls become oscillators, routing, a voice filter, distortion and reverb settings.
// The same inputs always give the same recipe; the weather seed adds reproducible variation.

#include "model/alchemy.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace plix::synths::alchemy {

struct ElementProps {
    std::uint8_t atomic_number = 0;
    float weight = 1.0f;
    float ionization = 0.0f;         // first ionization energy, eV
    float affinity = 0.0f;           // electron affinity, eV
    float electronegativity = 0.0f;  // Mulliken: (ionization + affinity) / 2
    std::uint8_t period = 1;
    std::uint8_t group = 0;  // 0: the lanthanide and actinide rows
    std::uint8_t valence = 1;
    bool noble = false;
};

struct RecipeOsc {
    float ratio = 1.0f;
    float cents = 0.0f;
    float send = 0.0f;
    float level = 0.0f;
    float attack_s = 0.005f;
    float decay_s = 0.4f;
    float sustain = 0.7f;
    float release_s = 0.6f;
    std::uint8_t model = 0;  // below 6 the voice plays a sine
    float timbre = 0.5f;
    float color = 0.5f;
    std::uint8_t blend = 0;

    bool operator==(const RecipeOsc&) const = default;
};

struct Recipe {
    std::array<RecipeOsc, 4> osc = [] {
        std::array<RecipeOsc, 4> o{};
        o[0].level = 1.0f;
        return o;
    }();
    std::uint16_t routing = 0;  // bit 4r + k: oscillator k modulates oscillator r
    float cutoff_hz = 8000.0f;
    float resonance = 0.1f;
    float fold = 0.0f;
    float reverb_mix = 0.15f;
    float reverb_feedback = 0.6f;
    float loudness = 1.0f;
    float stereo = 1.0f;
    float grit = 0.0f;
    float cutoff_tracking = 0.0f;
    std::uint8_t filter_model = 0;
    std::uint8_t filter_mode = 0;
    std::uint8_t filter_curve = 0;
    float filter_drive = 0.0f;
    std::uint32_t dist_type = 0;
    float dist_amount = 0.0f;

    bool operator==(const Recipe&) const = default;
};

// Reference data for Z in 1..118; any other number gets the properties of an invalid ingredient
// (weight max(Z, 1), period 1, group 0, valence 1, no energies).
ElementProps element_props(std::uint8_t z);

// The macro-oscillator model (6..30) that an element plays.
std::uint8_t shape_for(std::uint8_t z, std::uint8_t group);

namespace recipe {

Recipe evaluate(std::span<const model::AlchemyIngredient> ingredients, std::uint8_t osc_shape_override,
                std::uint32_t weather_seed, float temperature, float pressure, float magic);

}  // namespace recipe

}  // namespace plix::synths::alchemy
