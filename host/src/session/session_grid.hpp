#pragma once
// The clip-launcher grid: the scene column, one column per track (its header with the clip slots,
// the track buttons and the stop cell) and the drop column. Widgets write straight into the
// project's records and send engine commands; what needs more than that they report back here or
// leave in a request field of the application for the session view to carry out.

#include "base/uuid.hpp"
#include "model/clip.hpp"
#include "view_state/session_types.hpp"
#include "settings/learn_target.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
struct SessionContext;
}
namespace plix::project {
struct TrackState;
}

namespace plix::session {

inline constexpr std::size_t SCENE_ROWS = 8;

// What the grid reports to the session view for this frame.
struct GridReports {
    std::optional<std::size_t> selected_track;  // a track's name bar was clicked
    std::optional<std::size_t> track_to_open;   // that track's device (or sampler) view opens
    bool key_map_request = false;               // key-map mode goes on after the grid
};

// The leftmost column: heading, scene-chain strip, eight scene rows and "■ STOP".
void scenes_column(app::SessionContext& app, GridReports& reports);
// One track's clip slots and its stop cell.
void track_column(app::SessionContext& app, std::size_t track, GridReports& reports);
// The body of one slot's context menu. The clip the menu puts into a slot comes back in
// `write_back` (slot, clip) and is stored by the caller after the menu.
void clip_slot_menu(app::SessionContext& app, std::size_t track, std::size_t slot,
                    std::optional<std::pair<std::size_t, model::Clip>>& write_back, GridReports& reports);

// Launching, as a click does it: the expected state written at once and the command sent.
void launch_slot(app::SessionContext& app, std::size_t track, std::size_t slot);
void launch_scene_row(app::SessionContext& app, std::size_t row);
void stop_track(app::SessionContext& app, std::size_t track);

// MIDI-learn mode is on: clicks on learnable cells pick the control to learn.
bool is_learn_mode(const app::SessionContext& app);
// The shared learn hook for a launcher control drawn at [min, max]: its learn badges and the
// learn-mode tint, and in learn mode a primary click arms learning for `target`.
void learn_hook(ImVec2 min, ImVec2 max, bool hovered, bool clicked, const midi_learn::LearnTarget& target);
// The same for the item the toolkit drew last.
void learn_hook_last_item(bool clicked, const midi_learn::LearnTarget& target);


}  // namespace plix::session

namespace plix::session {
// What a track's column reads of the other tracks, copied once per frame before the columns are
// drawn: a column that edits its own track leaves the others' view of it as the frame began.
struct TrackListEntry {
    std::string name;
    Uuid id;
    bool is_group = false;
};
std::vector<TrackListEntry> track_list(const app::SessionContext& app);

// The head of one track's column: name bar, clip-chain row, body row (slots, track buttons,
// badge) and the mixer strip's place. `tracks` is this frame's `track_list`.
void track_header(app::SessionContext& app, std::size_t track, ImU32 idle_fill, const std::vector<TrackListEntry>& tracks,
                  session::GridReports& reports);
// Mute, solo, arm and the playback-source selector.
void track_header_toggles(app::SessionContext& app, std::size_t track);
}  // namespace plix::session

namespace plix::session::mixer {
// The mixer strip under a track's header (session/mixer_strip.hpp).
void track_strip(app::SessionContext& app, std::size_t track);
}  // namespace plix::session::mixer

namespace plix::session::central_panel {
// The row of the grid: scene column, track columns, drop column.
void track_row(app::SessionContext& app, session::GridReports& reports);
// "+ MIDI" / "+ Audio": a new track named "Track {}" / "Audio {}".
std::size_t create_track_from_button(app::SessionContext& app, bool audio);
void hint_row(const char* lead, ImU32 lead_colour, const char* key, ImU32 key_colour, const char* tail);
void launch_clip_hint_row(ImU32 text_colour, ImU32 badge_colour);
void strip_option_chip(bool& flag, const char* glyph, const char* label, const char* tooltip);
}  // namespace plix::session::central_panel
