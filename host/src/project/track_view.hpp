#pragma once
// How each track is shown and what the window remembers of it for the user, kept by the track's
// identity in the view state. It stands beside the project's records because one of its flags is
// saved with them.

#include "project/by_track.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::project {

struct TrackView {
    bool automation_expanded = false;  // the only one saved with the project
    // The built-in instrument's editor in a window of its own, and that editor's zoom.
    bool editor_detached = false;
    float editor_zoom = 1.0f;
    // Arrangement view: the row shows one sub-lane per used clip slot.
    bool lanes_expanded = false;
    // Which of the instrument's parameters the user touched (their values are the track's), and
    // the instrument they were seen on: a new one's parameters are not the old one's.
    std::vector<std::uint32_t> recent_params;  // newest first, at most 16
    std::string param_seen_path;
};

using TrackViews = ByTrack<TrackView>;

}  // namespace plix::project
