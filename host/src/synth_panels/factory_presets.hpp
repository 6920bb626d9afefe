#pragma once
// The built-in sounds the preset row offers under "Factory…": read-only tables, one per
// instrument. A pick resets every parameter to its default first, so a parameter a preset does not
// name ends at its default; the first entry of every table, "Init", names none.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace plix::synth_panels {

struct FactoryPreset {
    std::string_view name;
    std::span<const std::pair<std::uint32_t, float>> pairs;
};

std::span<const FactoryPreset> polysynth_factory_presets();
std::span<const FactoryPreset> bass_synth_factory_presets();
std::span<const FactoryPreset> iris_factory_presets();

}  // namespace plix::synth_panels
