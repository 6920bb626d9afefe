#pragma once
// Edits inside one clip and of one clip as a whole: the split, warp markers with the slot they
// are shared with, the auto-warp answer, and the points of the clip's shown automation lane.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <imgui.h>

#include <optional>

namespace plix::arrangement {

// Cuts the clip at `position` (samples): the left part stays, the right part is appended to the
// track's list, as one step of the history. A locked clip, or a position not strictly inside the
// clip, changes nothing.
void split_clip_at(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, std::uint64_t track,
                   std::uint64_t clip, std::uint64_t position);
// Every selected clip at the playhead, as Ctrl+E does.
void split_selected_at_playhead(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);

// The launcher slot the clip came from takes the clip's markers (not for slices).
void sync_warp_markers_to_source(project::TrackState& track, std::uint64_t clip);
// Every linked clip and its slot made equal: the slot's markers win when it has any.
void sync_linked_warp_markers(Tracks tracks, commands::CommandSender& tx);
// Takes the engine's transient answer, when it has come, for the clip it was asked for.
void apply_auto_warp_answer(view_state::ArrangementViewState& state, Tracks tracks, float project_bpm, commands::CommandSender& tx);

// A marker at beat `beat_in_clip` of the clip, pinned to the source frame under it.
void add_warp_marker(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, std::uint64_t track,
                     std::uint64_t clip, double beat_in_clip);
// Moves the marker to `beat` (relative to the clip), kept 0.01 beat from its neighbours and
// inside the clip, as a frame of the marker's drag (no step: the drag's release makes it one).
// A marker hemmed in by neighbours closer than 0.02 beat stays where it was.
void move_warp_marker(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, std::uint64_t track,
                      std::uint64_t clip, std::uint64_t marker, double beat);

// The band of a clip's shown automation lane on track `track`'s row.
struct AutomationBand {
    float top = 0, bottom = 0, height = 1;
};
AutomationBand automation_band(const view_state::ArrangementViewState& state, const Tracks& tracks, std::uint64_t track);
// The first visible lane of the clip, if any.
model::AutomationLane* shown_lane(model::ArrangementClip& clip);
const model::AutomationLane* shown_lane(const model::ArrangementClip& clip);
// The screen position of point `point` of the shown lane.
ImVec2 automation_point_pos(const view_state::ArrangementViewState& state, const AutomationBand& band, const model::ArrangementClip& clip,
                            const model::AutomationPoint& point);
// The nearest point closer than `radius` pixels (the earlier one on a tie).
std::optional<std::size_t> automation_point_near(const view_state::ArrangementViewState& state, const AutomationBand& band,
                                                 const model::ArrangementClip& clip, ImVec2 p, float radius);
// A point at the pointer unless one lies within 12 pixels. True when one was added.
bool add_automation_point(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, std::uint64_t track,
                          std::uint64_t clip, ImVec2 pointer);
// The point's time (snapped, inside the clip) and value from the pointer, with no sort or send.
void place_automation_point(const view_state::ArrangementViewState& state, model::AutomationPoint& point, double clip_start_beats,
                            double clip_length_beats, float band_top, float band_height, ImVec2 pointer);
// Sorts the clip's shown lane by time.
void sort_clip_automation(model::ArrangementClip& clip);
// "75% b:1.50": the value in percent and the time in beats.
std::string automation_point_label(const model::AutomationPoint& point);

// The shown lane of every visible clip drawn over its body, with the hovered point's ring and
// label; Delete or Alt-click takes the hovered point out.
void draw_clip_envelopes(view_state::ArrangementViewState& state, ImDrawList* painter, Tracks tracks, commands::CommandSender& tx);

}  // namespace plix::arrangement
