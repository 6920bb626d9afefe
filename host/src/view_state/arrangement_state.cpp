#include "view_state/arrangement_state.hpp"

namespace plix::view_state {

ArrangementViewState::ArrangementViewState() {
    // Finished audio jobs wait here, four at most, until the next frame takes them.
    auto [tx, rx] = rt::bounded<AudioJobResult>(4);
    audio_job_tx = std::move(tx);
    audio_job_rx = std::move(rx);
}

void forget_project_history(ArrangementViewState& state) {
    state.selected_clips.clear();
    state.range_selection.reset();
    // Segments and lanes are named by track and lane index: none of those names hold any more.
    state.selected_segments.clear();
    state.segment_anchor.reset();
    state.auto_drag.reset();
    state.press_snapshot.reset();
    state.drag_lane_snapshots.clear();
    state.curve_drag.reset();
    state.segment_menu.reset();
    state.hovered_point.reset();
    state.lane_marquee = {};
    state.segment_duplicate_request.reset();
    state.lane_chooser.open = false;
}

}  // namespace plix::view_state
