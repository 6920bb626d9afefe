#pragma once
// The transport as a frame shows it to the panels that follow the playhead: the engine's playhead
// the frame logic mirrored, the project's tempo and whether it plays. Each panel is handed it by
// whoever draws it.

namespace plix::ui {

struct TransportSnapshot {
    double beat = 0.0;
    float bpm = 120.0f;
    bool playing = false;
};

}  // namespace plix::ui
