#pragma once
// What is dragged from the browser and the other panels over the timeline: the target row or
// the new-track strip, the drop line, and on release one pending drop for the central area.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"

#include <imgui.h>

namespace plix::arrangement {

// The drop beat snaps to the grid division whatever the snap switch says ("Adaptive": 1 beat).
double drop_snap_beats(const view_state::ArrangementViewState& state, double beats);

// The drop target under screen point p: the track and its sub-lane, or none below the last track.
struct DropTarget {
    std::optional<std::uint64_t> track;
    std::uint64_t sub_lane = 0;
};
DropTarget drop_target_at(const view_state::ArrangementViewState& state, const Tracks& tracks, ImVec2 p);

void timeline_drops(view_state::ArrangementViewState& state, ImDrawList* painter, const Tracks& tracks);

}  // namespace plix::arrangement
