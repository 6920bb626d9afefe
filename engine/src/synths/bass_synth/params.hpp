#pragma once
// The bass synth's 114 numbered parameters: their descriptors, the setter that turns a value into
// a patch field, and the raw values rebuilt from a loaded patch. Runs on the audio thread.

#include "synths/bass_synth/patch.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace plix::synths::bass_synth {

inline constexpr uint32_t param_count = 114;

struct ParamInfo {
    std::string_view name;  // empty for the reserved numbers 76..95
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
};
const std::array<ParamInfo, param_count>& param_table();

using RawValues = std::array<float, param_count>;
RawValues default_raw_values();

// What else a setter call asks of the engine.
enum class ParamEffect : uint8_t { none, smoother, envelope };

// Writes parameter `id` into the patch with its clamping; unknown and reserved ids change nothing.
ParamEffect apply_param(SynthParams& patch, uint32_t id, float value);

// The raw values of a loaded patch; the reserved numbers keep their values from `previous`.
RawValues raw_values_of(const SynthParams& patch, const RawValues& previous);

}  // namespace plix::synths::bass_synth
