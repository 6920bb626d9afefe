#pragma once
// The automation lanes under the tracks: one call per expanded lane and frame draws it, lets its
// grip resize it, opens its segments' menu and hands the pointer to the lane tool (pointer,
// pencil, line, eraser). Every edit changes the interface's lane first and ends with one lane
// undo record and the whole lane sent to the engine, but for the removal of segments, which the
// document makes; a segment is always named by its track, lane and id, never by its place in the
// list.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::arrangement {

// The pointer as the lanes read it this frame.
struct LaneInput {
    std::optional<ImVec2> pointer;  // none while the pointer is outside the window
    bool blocked = false;           // over a popup or another window above the view
    bool pressed = false, released = false, clicked = false, down = false;
    bool secondary_clicked = false, middle_pressed = false;
    bool alt = false, ctrl = false, shift = false;
};
LaneInput read_lane_input();

// Beats and values of one lane rectangle `lane` over the timeline whose left and right x are
// `t_left` and `t_right`.
struct LaneGeometry {
    ImVec2 min, max;
    float t_left = 0, t_right = 0;
    float scroll_x = 0, pixels_per_beat = 1;

    float x_of(double beat) const { return static_cast<float>(beat) * pixels_per_beat + t_left - scroll_x; }
    double beat_at(float px) const;
    float band_top() const { return min.y + 4; }
    float band_bottom() const { return max.y - 12; }
    float y_of(float value) const;
    float value_at(float py) const;
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool in_grip(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= max.y - 8 && p.y <= max.y; }
    // The first segment that the beat hits, with 8 points of slack on either side.
    const model::AutomSegment* hit_segment(const std::vector<model::AutomSegment>& segments, double beat) const;
};
LaneGeometry lane_geometry(const view_state::ArrangementViewState& state, ImVec2 lane_min, ImVec2 lane_max, float t_left, float t_right);

model::AutomationLane* find_lane(Tracks tracks, std::uint64_t track, std::uint64_t lane);
model::AutomSegment* find_segment(model::AutomationLane& lane, std::uint64_t id);

struct SegmentMenuButton {
    std::uint64_t segment = 0;
    ImVec2 min, max;
};

namespace auto_lane {

// The lane's frame. True when the lane took the pointer in this frame.
bool interact(view_state::ArrangementViewState& state, ImDrawList* painter, Tracks tracks, std::uint64_t track, std::uint64_t lane,
              ImVec2 lane_min, ImVec2 lane_max, float t_left, float t_right, commands::CommandSender& tx,
              const LaneInput& in);

// One undo record when the lane's segments differ from `before` (selection marks aside).
void push_lane_undo(view_state::ArrangementViewState& state, std::uint64_t track, std::uint64_t lane,
                    std::vector<model::AutomSegment> before, const std::vector<model::AutomSegment>& current);
bool same_segments(const std::vector<model::AutomSegment>& a, const std::vector<model::AutomSegment>& b);
// Takes the segments with the ids `ids` out of the lane: the document writes the track's lanes,
// gives the engine the lane without them and records the step. False when none of them was there.
bool remove_segments(view_state::ArrangementViewState& state, const Tracks& tracks, std::uint64_t track, std::uint64_t lane,
                     const std::vector<std::uint64_t>& ids);
// Sends the whole lane to the engine.
void sync_lane(const Tracks& tracks, std::uint64_t track, std::uint64_t lane, commands::CommandSender& tx);
// Sets the breakpoint at `beat` (song time) of the segment: one within 0.01 beat takes the value.
void set_point(Tracks tracks, std::uint64_t track, std::uint64_t lane, std::uint64_t segment, double beat, float value);

std::vector<SegmentMenuButton> draw_lane_body(ImDrawList* painter, const view_state::ArrangementViewState& state, const Tracks& tracks,
                                              std::uint64_t track, std::uint64_t lane, const LaneGeometry& g,
                                              std::optional<ImVec2> pointer);
void draw_resize_grip(ImDrawList* painter, const LaneGeometry& g, bool active);
void draw_lane_overlays(ImDrawList* painter, const view_state::ArrangementViewState& state, const Tracks& tracks, std::uint64_t track,
                        std::uint64_t lane, const LaneGeometry& g, std::optional<ImVec2> pointer, float value,
                        const std::vector<SegmentMenuButton>& buttons);
// "{:.3f}" of the lane's range at the normalised value.
std::string value_readout(const model::AutomationLane& lane, float value);

}  // namespace auto_lane

namespace pointer {
// The pointer tool's frame for one lane.
void handle_pointer_tool(view_state::ArrangementViewState& state, Tracks tracks, std::uint64_t track, std::uint64_t lane,
                         const LaneGeometry& g, ImVec2 p, const LaneInput& in, commands::CommandSender& tx);
}  // namespace pointer

namespace tools {
// The body of a segment's context menu, inside the open popup.
void segment_context_menu(view_state::ArrangementViewState& state, Tracks tracks, std::uint64_t track, std::uint64_t lane,
                          std::uint64_t segment, commands::CommandSender& tx);
// " ({} selected)" for more than one selected segment, else empty.
std::string selection_suffix(const view_state::ArrangementViewState& state);
// The menu's actions, each closing the menu.
void toggle_loop(view_state::ArrangementViewState& state, Tracks tracks, view_state::SegmentRef target, commands::CommandSender& tx);
void copy_segments(view_state::ArrangementViewState& state, const Tracks& tracks, view_state::SegmentRef target);
void paste_after_last(view_state::ArrangementViewState& state, Tracks tracks, std::uint64_t track, std::uint64_t lane,
                      commands::CommandSender& tx);
void duplicate_in_place(view_state::ArrangementViewState& state, Tracks tracks, view_state::SegmentRef target, commands::CommandSender& tx);
void request_duplicate_n(view_state::ArrangementViewState& state, const Tracks& tracks, view_state::SegmentRef target);
void delete_selected_points(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);
// Through the document, one step for each lane; the engine is told from there, not on `tx`.
void delete_segments(view_state::ArrangementViewState& state, Tracks tracks, view_state::SegmentRef target, commands::CommandSender& tx);
// `count` copies of the request's segments, each `span` beats after the one before.
void duplicate_n_times(view_state::ArrangementViewState& state, Tracks tracks, const view_state::DuplicateSegmentsRequest& request,
                       commands::CommandSender& tx);
}  // namespace tools

// The curve-kind buttons of a segment's menu: every point of the segment takes the kind.
void curve_type_row(Tracks tracks, std::uint64_t track, std::uint64_t lane, std::uint64_t segment,
                    view_state::ArrangementViewState& state, commands::CommandSender& tx);
void set_segment_curve_kind(Tracks tracks, std::uint64_t track, std::uint64_t lane, std::uint64_t segment,
                            model::CurveKind kind, view_state::ArrangementViewState& state, commands::CommandSender& tx);
void select_segment_add(view_state::ArrangementViewState& state, std::uint64_t track, std::uint64_t lane, std::uint64_t segment);
void select_segment_only(view_state::ArrangementViewState& state, std::uint64_t track, std::uint64_t lane, std::uint64_t segment);

// The automation areas of all tracks for one frame, after the clip lanes.
void draw_automation_lanes(view_state::ArrangementViewState& state, ImDrawList* painter, Tracks tracks, commands::CommandSender& tx);
// The "Duplicate automation N times" window while a request is open.
void duplicate_segments_window(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx);

}  // namespace plix::arrangement
