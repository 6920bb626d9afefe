#pragma once
// How each track is shown. Kept by the track's identity, not its row: a track that moves, or is
// deleted and brought back by undo, is shown as it was.

#include "base/uuid.hpp"

#include <unordered_map>

namespace plix::app {

struct TrackView {
    bool automation_expanded = false;  // the only one saved with the project
    // The built-in instrument's editor in a window of its own, and that editor's zoom.
    bool editor_detached = false;
    float editor_zoom = 1.0f;
    // Arrangement view: the row shows one sub-lane per used clip slot.
    bool lanes_expanded = false;
};

class TrackViews {
public:
    // The track's record, made with the defaults on first use. References stay valid while
    // other records are made.
    TrackView& of(const Uuid& track) { return by_track_[track]; }
    // The record as it is, the defaults for a track never shown.
    TrackView get(const Uuid& track) const {
        const auto it = by_track_.find(track);
        return it == by_track_.end() ? TrackView{} : it->second;
    }
    // A project replaced: its tracks' views go with it.
    void clear() { by_track_.clear(); }

private:
    std::unordered_map<Uuid, TrackView> by_track_;
};

}  // namespace plix::app
