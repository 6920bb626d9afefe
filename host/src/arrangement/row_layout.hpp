#pragma once
// One row per track: where it starts on screen, whether a folded group hides it, how tall it is
// and in which order its clips are visited. Rebuilt every frame before anything is drawn.

#include "view_state/arrangement_state.hpp"
#include "project/project_state.hpp"

#include <span>

namespace plix::arrangement {

// The project's tracks, each edited in place; the list itself, and so adding or moving a track,
// is its owner's.
using Tracks = std::span<project::TrackState>;

// A slot counts as used when it holds notes, runs its sequencer, holds audio or is a MIDI clip.
std::size_t used_slot_count(const project::TrackState& track);
// Sub-lanes of a row: one per used slot while the lanes are expanded, else one.
std::size_t sub_lane_count(const view_state::ArrangementViewState& state, const project::TrackState& track);
// The track's row shows one sub-lane per used clip slot (not saved).
bool lanes_expanded(const view_state::ArrangementViewState& state, const project::TrackState& track);
void set_lanes_expanded(view_state::ArrangementViewState& state, const project::TrackState& track, bool expanded);
// The row's height without takes or automation (24 for a collapsed track).
float base_row_height(const view_state::ArrangementViewState& state, const project::TrackState& track);
// The height of one sub-lane: the track's own height, or the view's default.
float lane_height(const view_state::ArrangementViewState& state, const project::TrackState& track);

float automation_area_height(const view_state::ArrangementViewState& state, const Tracks& tracks, std::size_t index);
// The screen y where the track's automation area (tool strip, then lanes) begins: below the
// clip lanes and the takes.
float automation_area_top(const view_state::ArrangementViewState& state, const Tracks& tracks, std::size_t index);
float track_row_height(const view_state::ArrangementViewState& state, const Tracks& tracks, std::size_t index);

// Fills `row_tops`, `row_hidden` and `clip_order`.
void layout_rows(view_state::ArrangementViewState& state, const Tracks& tracks);

}  // namespace plix::arrangement
