#pragma once
// What the window last learned from the engine about each track, kept by the track's identity.

#include "project/by_track.hpp"

namespace plix::app {

struct TrackMirror {
    double launch_beat = 0.0;  // the beat at which the playing clip started
    float activity = 0.0f;     // the note-activity light: 1 when a note starts, fading each frame
};

using TrackMirrors = project::ByTrack<TrackMirror>;

}  // namespace plix::app
