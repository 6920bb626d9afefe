#pragma once
// The MIDI controller lanes under the piano roll: the tab strip with its menus and the add menu,
// the view of one lane (header, beat grid, value graph, drawing and erasing points, the height
// handle) and the panel that frames them. The pieces edit a copy of the clip's lanes; the panel
// hands each frame's change to the document, which writes the clip, tells the engine and records
// one step for a button, or for a click or drag once the pointer lets go.

#include "view_state/clip_editor_state.hpp"
#include "view_state/note_ops.hpp"

#include "model/cc_lane.hpp"
#include "model/clip.hpp"
#include <vector>

#include <cstdint>
#include <optional>
#include <string>

namespace plix::piano_roll::cc_lanes_view {

inline constexpr float kHeaderWidth = 40;
inline constexpr float kResizeStrip = 4;
inline constexpr float kTabRow = 22;
inline constexpr float kMinLaneHeight = 48;
inline constexpr float kMaxLaneHeight = 200;

struct LaneInputs {
    // The clip's lanes as this frame's edits leave them.
    std::vector<model::MidiCCLane>& lanes;
    view_state::ClipEditorState& state;
    float scroll = 0;  // horizontal, in pixels
    float ppb = 50;    // pixels per beat
    double length = 0;  // the clip's length in beats
};

// What a tab's menu asks of the panel in this frame.
struct LaneRequests {
    std::optional<std::uint8_t> clear;
    std::optional<std::uint8_t> remove;
};

// "CC11: Expression", or "CC91" when the name takes 11 bytes or more.
std::string tab_label(const model::MidiCCLane& lane);
// Four pixels, never finer than 1/64 beat.
double snap_step(float ppb) noexcept;
// Eight pixels or half a snap step, whichever is wider.
double erase_tolerance(float ppb) noexcept;
// The names of the add menu's rows: the common list's own, else the controller's name with the
// number alone for unnamed controllers.
std::string add_row_name(std::uint8_t cc);

void lane_tabs(LaneInputs& in, LaneRequests& requests);
void add_lane_menu(LaneInputs& in);
// Draws lane `index` in (40 + content width) x (height + 4) pixels from the cursor.
void lane_view(LaneInputs& in, std::size_t index, float content_width);

}  // namespace plix::piano_roll::cc_lanes_view

namespace plix::piano_roll {

struct LanesPanelInputs {
    const model::Clip& clip;  // as the record holds it
    view_state::ClipEditorState& state;
    view_state::NoteHistory& history;  // where the edits go
    view_state::SlotRef ref;
    float scroll = 0;  // horizontal, in pixels
    float ppb = 50;    // pixels per beat
    double length = 0;  // the clip's length in beats
};

// Shown while the toolbar's CC-lanes toggle is on: repairs the selection, draws the tabs, carries
// out their requests and the height drag, shows the selected lane or the hint, and hands what
// changed to `in.history`.
void cc_lanes_panel(const LanesPanelInputs& in);

// The height the panel takes under the grid this frame (0 while hidden).
float cc_lanes_panel_height(const model::Clip& clip, const view_state::ClipEditorState& state);

}  // namespace plix::piano_roll
