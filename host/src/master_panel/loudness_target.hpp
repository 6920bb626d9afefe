#pragma once
// The delivery loudness targets: eight presets (a platform or standard, its integrated loudness
// and its true-peak ceiling) and the custom pair, resolved from the project's console settings.
// Every view that shows or uses the target asks here.

#include "model/master_console.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace plix::master_panel {

struct LoudnessTarget {
    std::string_view name;
    float lufs = 0.0f;
    float ceiling_dbtp = 0.0f;
};

inline constexpr std::array<LoudnessTarget, 8> loudness_presets = {{
    {"Spotify", -14.0f, -1.0f},
    {"YouTube", -14.0f, -1.0f},
    {"Apple Music", -16.0f, -1.0f},
    {"Tidal", -14.0f, -1.0f},
    {"Amazon Music", -14.0f, -2.0f},
    {"EBU R128 TV", -23.0f, -1.0f},
    {"Club / Live", -9.0f, -1.0f},
    {"CD Master", -9.0f, -0.3f},
}};

// The preset of the stored index, or ("Custom", the custom pair) for an index of 8 or more.
LoudnessTarget current_loudness_target(const model::MasterConsoleSettings& settings);

}  // namespace plix::master_panel
