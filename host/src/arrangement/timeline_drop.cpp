/*
 * Shows where a dragged item would land on the timeline and, on release, turns it into one pending
 * drop in the view state. While a payload exists, timeline_drops resolves the pointer to a row and
 * a snapped beat and draws the highlight. It takes the payload only on a release inside the lane
 * area; before that, and outside it, the payload is left alone.
 */
#include "arrangement/timeline_drop.hpp"

#include "app/drag_label.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/pointer_tool.hpp"
#include "arrangement/time_grid.hpp"
#include "ui/context.hpp"

#include <algorithm>
#include <cmath>

namespace plix::arrangement {

namespace {

double snap_to(double b, double step) { return step > 0 ? std::round(b / step) * step : b; }

ImU32 unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Scales a channel by alpha, rounding to nearest through the 127: 150 at alpha 40 gives 6127 /
    // 255 = 24.
    auto m = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return paint::pm(m(r), m(g), m(b), a);
}

// A release among the frame's pointer events counts first; ImGui's left button state is the
// fallback.
bool released_this_frame() {
    for (const auto& e : ui::input().pointer_events)
        if (!e.pressed) return true;
    return ImGui::IsMouseReleased(0);
}

}  // namespace

double drop_snap_beats(const view_state::ArrangementViewState& s, double b) {
    switch (s.grid_division) {
        case view_state::GridDivision::Off: return b;
        case view_state::GridDivision::Bar: return s.beats_per_bar > 0 ? snap_to(b, s.beats_per_bar) : b;
        case view_state::GridDivision::HalfBar: return s.beats_per_bar > 0 ? snap_to(b, s.beats_per_bar * 0.5) : b;
        case view_state::GridDivision::Beat:
        case view_state::GridDivision::Adaptive: return snap_to(b, 1.0);
        case view_state::GridDivision::HalfBeat: return snap_to(b, 0.5);
        case view_state::GridDivision::QuarterBeat: return snap_to(b, 0.25);
        case view_state::GridDivision::EighthBeat: return snap_to(b, 0.125);
        case view_state::GridDivision::Triplet: return snap_to(b, 1.0 / 3.0);
    }
    return b;
}

DropTarget drop_target_at(const view_state::ArrangementViewState& s, const Tracks& tracks, ImVec2 p) {
    DropTarget out;
    out.track = track_at_y(s, tracks, p.y);
    if (!out.track) return out;
    const auto& t = tracks[*out.track];
    const std::size_t used = used_slot_count(t);
    // On other rows sub_lane stays 0, the whole row being one target.
    if (!t.data.collapsed && lanes_expanded(s, t) && used >= 2) {
        const float h1 = lane_height(s, t);
        const float rel = std::floor((p.y - s.row_tops[*out.track]) / h1);
        // The test comes before the cast because a negative float has no unsigned value. With 3
        // used slots of height 40, a pointer 130 below the row's top gives 3, which is limited to
        // the last sub-lane, 2.
        out.sub_lane = std::min<std::uint64_t>(used - 1, rel > 0 ? static_cast<std::uint64_t>(rel) : 0);
    }
    return out;
}

void timeline_drops(view_state::ArrangementViewState& s, ImDrawList* painter, const Tracks& tracks) {
    const auto payload = app::get_drag_payload();
    if (!payload) return;
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) return;
    const ImVec2 p = io.MousePos;
    if (p.x < s.lanes_min.x || p.x > s.lanes_max.x || p.y < s.lanes_min.y || p.y > s.lanes_max.y) return;
    const DropTarget target = drop_target_at(s, tracks, p);
    // Clamped before snapping, so a pointer left of the song's start drops at beat 0.
    const double beat = drop_snap_beats(s, std::max(0.0, x_to_beat(s, p.x)));
    painter->PushClipRect(s.lanes_min, s.lanes_max, true);
    if (!target.track) {
        painter->AddRectFilled(ImVec2(s.lanes_min.x, p.y - 2), ImVec2(s.lanes_max.x, p.y + 2), unmultiplied(90, 150, 255, 40));
    } else {
        const auto& t = tracks[*target.track];
        // For a collapsed row drop_target_at leaves sub_lane at 0, so top is the row's own top.
        const float h1 = t.data.collapsed ? 24.0f : lane_height(s, t);
        const float top = s.row_tops[*target.track] + static_cast<float>(target.sub_lane) * h1;
        painter->AddRectFilled(ImVec2(s.lanes_min.x, top), ImVec2(s.lanes_max.x, top + h1), unmultiplied(76, 217, 100, 30));
        painter->AddRect(ImVec2(s.lanes_min.x, top), ImVec2(s.lanes_max.x, top + h1), paint::pm(76, 217, 100, 255));
        const float x = beat_to_x(s, beat);
        // Snapping can move the beat out of the visible range although the pointer is inside it.
        if (x >= s.lanes_min.x && x <= s.lanes_max.x) {
            painter->AddLine(ImVec2(x, s.lanes_min.y), ImVec2(x, s.lanes_max.y), paint::pm(76, 217, 100, 255), 1.5f);
            paint::log_region("drop_line", ImVec2(x - 1, s.lanes_min.y), ImVec2(x + 1, s.lanes_max.y));
        }
    }
    painter->PopClipRect();
    if (!released_this_frame()) return;
    auto taken = app::take_drag_payload();
    if (!taken) return;
    // Cleared first, so a payload that fits nowhere, such as an effect below the last track,
    // leaves no drop behind.
    s.pending_drop = std::monostate{};
    if (auto* f = std::get_if<app::drag::AudioFile>(&*taken)) {
        if (target.track) s.pending_drop = view_state::timeline_drop::AudioFileOnTrack{*target.track, target.sub_lane, beat, f->path};
        else s.pending_drop = view_state::timeline_drop::AudioFileNewTrack{0.0, f->path, f->name};
    } else if (auto* i = std::get_if<app::drag::Instrument>(&*taken)) {
        // An instrument makes a new track wherever it lands, so the target is not consulted.
        s.pending_drop = view_state::timeline_drop::InstrumentNewTrack{i->path, i->name, false};
    } else if (auto* e = std::get_if<app::drag::Effect>(&*taken)) {
        if (target.track) s.pending_drop = view_state::timeline_drop::EffectOnTrack{*target.track, e->path, e->name};
    }
}

}  // namespace plix::arrangement
