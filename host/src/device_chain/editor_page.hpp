#pragma once
// The editor page of the bottom panel: the drum-mode switch of tracks that play samples, and the
// editor of the selected clip.

#include "commands/command_channel.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <optional>

namespace plix::app {
struct ClipEditorContext;
}

namespace plix::device_chain::bottom_panel {

// The selected clip's editor, which the window that composes the panels gives.
using ClipEditor = void (*)(const app::ClipEditorContext& app);
void editor_page(const app::ClipEditorContext& app, ClipEditor clip_editor);

// The rows that choose the clip the editor shows: "Clip {} [PR]" with each clip's sequencer mode,
// or "Clip {}" above the sample editor (which rebuilds its waveform when the clip changes: the
// cache key is reset). Clips count from 1 here as on the timeline and in the launcher. True when the
// selection changed.
bool editor_clip_row(std::size_t clip_count, std::uint64_t& selected_clip, const project::TrackState& track);
bool sampler_clip_row(std::size_t clip_count, std::uint64_t& selected_clip, std::uint32_t& waveform_key);

// A track with its own sampler, or with a clip that plays audio, can play its clips as lanes.
bool drum_mode_available(const project::TrackState& track);
// The checkbox; in the frame the user flipped it, the state it was flipped to (the caller hands it
// to the project's document).
std::optional<bool> drum_mode_switch(const project::TrackState& track);

}  // namespace plix::device_chain::bottom_panel
