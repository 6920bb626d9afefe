#pragma once
// The timeline of the central area, docked in the main window or in its detached window: the
// arrangement view, then what the view asked for during the frame.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"

#include <utility>

namespace plix::app {
struct ArrangementContext;
}

namespace plix::arrangement {

void arrangement_area(const app::ArrangementContext& app);

// The steps after the view, each callable alone by tests.
// Moves every clip of every track with a tempo change, from the positions the edit began with.
void apply_tempo_change(view_state::ArrangementViewState& state, arrangement::Tracks tracks, float& project_bpm);
// Gives finished background jobs' audio to their clips; every finished job leaves the table.
void apply_finished_audio_jobs(view_state::ArrangementViewState& state, arrangement::Tracks tracks);
// The track requests, the selection and the clip editor.
void take_view_requests(const app::ArrangementContext& app);
// A drop the view took on its last run: a clip, a new track, an instrument or an effect.
void take_pending_drop(const app::ArrangementContext& app);

}  // namespace plix::arrangement
