#pragma once
// The timeline's keys, read at the start of every frame before anything is drawn: the segment
// keys first, then the clip keys. A key acted on here is marked handled, so that the views drawn
// later in the frame and the global shortcuts leave it alone. Each edit is a function of its
// own, so that tests and menus can run it without keys.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <cstdint>
#include <optional>

namespace plix::arrangement {

// True when a segment key was acted on this frame (the clip keys of the same chord then rest).
bool segment_shortcuts(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// `paste_track`: the track that the topmost copied track's clips land on.
void clip_shortcuts(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, bool segment_handled,
                    std::uint64_t paste_track);
// Both blocks, skipped while a track or marker name or another text field takes the keys.
void arrangement_shortcuts(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx,
                           std::uint64_t paste_track);

// The selected segments taken out through the document, one step for each lane (the engine is told
// from there, not on `tx`).
void delete_selected_segments(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// A copy right after each selected segment, the copies selected instead.
void duplicate_selected_segments(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// The segment clipboard: starts kept relative to the earliest copied segment.
void copy_selected_segments(view_state::ArrangementViewState& state, const Tracks& tracks);
void paste_segments(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);

void select_all_clips(view_state::ArrangementViewState& state, const Tracks& tracks);
// Clears the range selection when it spans time, else deletes the selected clips.
void delete_range_or_clips(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
void copy_selected_clips(view_state::ArrangementViewState& state, const Tracks& tracks);
// The copies start at the left edge of the visible lanes, the topmost copied track's clips on
// `target_track` and the others at their offsets from it; one undo step takes them back.
void paste_clips(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, std::uint64_t target_track);

}  // namespace plix::arrangement
