#include "device_chain/editor_page.hpp"

#include "app/plix_app.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace plix::bottom_panel {

bool drum_mode_available(const project::TrackState& track) {
    if (track.data.sampler) return true;
    return std::any_of(track.slots.begin(), track.slots.end(), [](const project::ClipState& s) {
        return s.clip.clip_type == model::ClipType::Audio || s.clip.sampler.source_id != 0;
    });
}

bool drum_mode_switch(project::TrackState& track, std::uint64_t track_index, commands::CommandSender& tx) {
    if (!drum_mode_available(track)) return false;
    const char* label = "Drum Mode (all clips play as lanes)";
    bool on = track.data.drum_mode;
    const bool changed = ImGui::Checkbox(label, &on);
    ui::log_last_item(label);
    if (!changed) return false;
    track.data.drum_mode = on;
    (void)tx.try_send(commands::EngineCommand(commands::cmd::SetTrackDrumMode{track_index, on}));
    return true;
}

void editor_page(app::PlixApp& app) {
    const bool clip_valid = app.selected_track < app.tracks.size() &&
                            app.selected_clip < app.tracks[app.selected_track].slots.size();
    if (!clip_valid) {
        ui::label("Select a clip to edit");
        return;
    }
    if (drum_mode_switch(app.tracks[app.selected_track], app.selected_track, app.command_tx)) app.mark_dirty();
    clip_editor::clip_editor_panel(app);
}

}  // namespace plix::bottom_panel
