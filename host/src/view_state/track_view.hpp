#pragma once
// How each track is shown, kept by the track's identity.

#include "project/by_track.hpp"

namespace plix::app {

struct TrackView {
    bool automation_expanded = false;  // the only one saved with the project
    // The built-in instrument's editor in a window of its own, and that editor's zoom.
    bool editor_detached = false;
    float editor_zoom = 1.0f;
    // Arrangement view: the row shows one sub-lane per used clip slot.
    bool lanes_expanded = false;
};

using TrackViews = project::ByTrack<TrackView>;

}  // namespace plix::app
