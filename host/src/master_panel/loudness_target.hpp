#pragma once
// The delivery loudness targets: eight presets (a delivery kind, its integrated loudness and its
// true-peak ceiling) and the custom pair, resolved from the project's console settings. Every
// view that shows or uses the target asks here. The "Loudness Target" section of the console's
// section row compares the master's integrated loudness and true peak with it.

#include "model/master_console.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace plix::mixbus {
struct MasterMeters;
}

namespace plix::master_panel {

struct LoudnessTarget {
    std::string_view name;
    float lufs = 0.0f;
    float ceiling_dbtp = 0.0f;
};

// The row index is the stored preset number, so the order never changes. The names describe the
// kind of delivery rather than any service.
inline constexpr std::array<LoudnessTarget, 8> loudness_presets = {{
    {"Music streaming", -14.0f, -1.0f},
    {"Video streaming", -14.0f, -1.0f},
    {"Music streaming, quieter", -16.0f, -1.0f},
    {"Hi-fi streaming", -14.0f, -1.0f},
    {"Music streaming, \u22122 dBTP", -14.0f, -2.0f},
    {"EBU R128 TV", -23.0f, -1.0f},
    {"Club / Live", -9.0f, -1.0f},
    {"CD Master", -9.0f, -0.3f},
}};
inline constexpr std::uint64_t custom_target_index = 8;

// The preset of the stored index, or ("Custom", the custom pair) for an index of 8 or more.
LoudnessTarget current_loudness_target(const model::MasterConsoleSettings& settings);

struct DeltaBadge {
    std::string text;
    ImU32 colour;
};
// "{label}: {delta:+6.1}": green within the tolerance, red above it, yellow below (and for a
// delta that is not a number). Deltas are measured in single precision, so a tolerance of 0
// still absorbs the rounding of the two values compared.
DeltaBadge loudness_delta_badge(std::string_view label, float delta, float tolerance);

// The section; `meters` null without an engine. It changes only the target fields of `settings`.
void loudness_target_section(model::MasterConsoleSettings& settings, const mixbus::MasterMeters* meters);

}  // namespace plix::master_panel
