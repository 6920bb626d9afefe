#pragma once
// The context menu of the timeline's clips and its submenus, acting on the clip selection, and
// the "Duplicate N Times" window it opens. Each action is a function of its own, so that the
// menu rows stay thin and the edits can be run without a menu.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plix::arrangement {

inline constexpr const char* kClipMenuId = "arrangement_clip_menu";

// The menu body, drawn inside the open popup.
void clip_context_menu(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);

// From the earliest start to the latest end of the valid selected clips, rounded up to whole
// bars (at least one) when a bar has a length, the bars counted from where the earliest clip's
// content begins (its start offset within a bar before its left edge); 0 without a valid clip.
std::uint64_t selection_span_samples(const view_state::ArrangementViewState& state, const Tracks& tracks);
// Copies of the selected clips one span later, selected instead of their originals.
void duplicate_selection(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
void open_duplicate_window(view_state::ArrangementViewState& state, const Tracks& tracks);
void toggle_mute_selection(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// Removes the selected clips, highest index first, as one undoable deletion.
void delete_selection(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// Gives the selected clips a colour (none: their track's), as one undoable step.
void colour_selection(view_state::ArrangementViewState& state, Tracks tracks, std::optional<std::array<std::uint8_t, 3>> colour);

// Asks the engine for the clip's transients; the answer replaces its warp markers.
void request_auto_warp(view_state::ArrangementViewState& state, commands::CommandSender& tx, view_state::ClipRef clip);
// Asks for the clip's audio at its original tempo stretched to the project's; a request still
// running for the clip is given up. With stretching off the clip plays its own audio again.
void request_time_stretch(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef clip);
// The stretched audio that has come in goes to its clip.
void take_time_stretch_answers(view_state::ArrangementViewState& state, Tracks tracks);

// Takes: a copy of each selected clip becomes its newest take.
void duplicate_to_new_take(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// Fade submenu: curve k for a clip with fades; default fades with curve k for one without.
void choose_fade_curve(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef clip,
                       bool has_fades, model::FadeCurve captured, model::FadeCurve chosen);
void remove_fades(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, view_state::ClipRef clip);
// Automation submenu: shows target `param_id` (creating its lane), or hides every lane when it
// was the one shown.
void choose_clip_automation(Tracks tracks, view_state::ClipRef clip, std::uint32_t param_id);
// "Remove All Automation": the clip's lanes go, as one step of the history.
void remove_clip_automation(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx,
                            view_state::ClipRef clip);
// Warp submenu: false when the mode was already set (the menu stays open); a change is a step of
// the history.
bool choose_warp_mode(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx,
                      view_state::ClipRef clip, model::WarpMode mode);

// The body of the "Duplicate N Times" window.
void duplicate_n_times_body(double span_beats, std::uint64_t& copies, double bar_beats, bool& confirm, bool& close);
// "→ original + {} copies = {:.0} bars total".
std::string duplicate_summary(std::uint64_t copies, double span_beats, double bar_beats);
// The copies of a confirmed request: k spans after each source clip, for k = 1 … N.
void apply_duplicate_request(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx,
                             const view_state::DuplicateClipsRequest& request);
// The window, every frame while a request is open.
void duplicate_clips_window(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);

}  // namespace plix::arrangement
