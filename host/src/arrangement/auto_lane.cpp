/*
 * Draws the automation lanes under the visible track rows and turns pointer input over them into
 * edits of their segments and points. Once per frame the input is read into a single value, the
 * rows are walked from top to bottom, and each uncollapsed lane on screen handles that value
 * inside its own rectangle. A lane draws its body first, then serves its resize grip and segment
 * menu, and only then passes the input to the active tool. The pencil, line and eraser change the
 * segments in `tracks` directly, send the lane on with `sync_lane`, and build their undo entry
 * from a copy made beforehand. Tracks and lanes are named by index, segments by id, so a gesture
 * can find its segment again after the list has changed.
 */
#include "arrangement/auto_lane.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "project/project_state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::arrangement {

namespace {

// True when the drag under way is of kind T and was started on this very lane. Callers rely on it
// before `std::get<T>`, which would throw on any other kind.
template <class T>
bool owned_by(const std::optional<view_state::AutomDrag>& d, std::uint64_t track, std::uint64_t lane) {
    if (!d) return false;
    const auto* v = std::get_if<T>(&*d);
    return v && v->track == track && v->lane == lane;
}

// The same test whatever the kind of drag. The visitor reads `track` and `lane` from each
// alternative, so a new kind of drag needs both fields to compile here.
bool any_owned_by(const std::optional<view_state::AutomDrag>& d, std::uint64_t track, std::uint64_t lane) {
    return d && std::visit([&](const auto& v) { return v.track == track && v.lane == lane; }, *d);
}

// The sort is stable: points at the same time keep their order, so a vertical step in the curve
// does not flip when another point is added.
void sort_points(std::vector<model::AutomationPoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.time_beats < b.time_beats; });
}

// The id is drawn here, before the segment enters a lane, because drags, the selection and the
// menu refer to segments by id rather than by place.
model::AutomSegment new_segment(double start, double length) {
    model::AutomSegment g;
    g.start_beat = start;
    g.length_beats = length;
    g.id = project::next_segment_id();
    return g;
}

// Copies the whole segment list, since the stroke that follows edits the lane in place and the
// state at the press could not be recovered from it.
view_state::LaneSnapshot snapshot(Tracks tracks, std::uint64_t track, std::uint64_t lane) {
    const auto* l = find_lane(tracks, track, lane);
    return view_state::LaneSnapshot{track, lane, l ? l->segments : std::vector<model::AutomSegment>{}};
}

// The stroke's baseline is taken out; a record only when it was taken for this lane.
void commit_snapshot(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t track, std::uint64_t lane) {
    // The exchange empties the baseline even when the checks below reject it, so a leftover from
    // one lane cannot become the undo state of a later stroke.
    auto snap = std::exchange(s.press_snapshot, std::nullopt);
    if (!snap || !snap->segments || snap->track != track || snap->lane != lane) return;
    if (const auto* l = find_lane(tracks, track, lane)) auto_lane::push_lane_undo(s, track, lane, std::move(*snap->segments), l->segments);
}

// A plain press starts a stroke, holding the button adds points frame by frame, and the release
// sends the lane and records one undo entry. An Alt press is complete in itself: it deletes a
// point and starts no drag. While the stroke runs, the points change in `tracks` at once, but
// `sync_lane` waits for the release.
void pencil(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, const LaneGeometry& g,
            const LaneInput& in, double beat, float value, commands::CommandSender& tx) {
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (!lane) return;
    if (in.pressed && in.alt) {
        const model::AutomSegment* hit = g.hit_segment(lane->segments, beat);
        if (!hit) return;
        // Copied before the erase, as this path uses no press snapshot. If no point is near enough
        // the lists stay equal and `push_lane_undo` records nothing.
        auto before = lane->segments;
        auto* seg = find_segment(*lane, hit->id);
        // Finds the nearest point in time, ignoring its height, and removes it only within 0.3
        // beats. With points at 1.0 and 2.0, a press at 1.2 removes the first (0.2 away); a press
        // at 1.5 is 0.5 from both and removes none.
        if (!seg->points.empty()) {
            const double rel = beat - seg->start_beat;
            std::size_t best = 0;
            for (std::size_t i = 1; i < seg->points.size(); ++i)
                if (std::fabs(seg->points[i].time_beats - rel) < std::fabs(seg->points[best].time_beats - rel)) best = i;
            if (std::fabs(seg->points[best].time_beats - rel) < 0.3)
                seg->points.erase(seg->points.begin() + static_cast<std::ptrdiff_t>(best));
        }
        auto_lane::sync_lane(tracks, t, l, tx);
        auto_lane::push_lane_undo(s, t, l, std::move(before), lane->segments);
        return;
    }
    if (in.pressed) {
        // Taken before a new segment may be added below, so undoing the stroke also takes away the
        // segment it created.
        s.press_snapshot = snapshot(tracks, t, l);
        std::uint64_t id = 0;
        if (const auto* hit = g.hit_segment(lane->segments, beat)) {
            id = hit->id;
        } else {
            // A press on empty lane space opens a segment of 4 beats at the pointer. The stroke
            // keeps its id, not its address, because `push_back` can move the segments in memory.
            lane->segments.push_back(new_segment(beat, 4.0));
            id = lane->segments.back().id;
            s.segment_anchor = view_state::SegmentRef{t, l, id};
        }
        s.auto_drag = view_state::autom_drag::PencilDraw{t, l, id};
        auto_lane::set_point(tracks, t, l, id, beat, value);
    }
    if (in.down && owned_by<view_state::autom_drag::PencilDraw>(s.auto_drag, t, l)) {
        const std::uint64_t id = std::get<view_state::autom_drag::PencilDraw>(*s.auto_drag).segment;
        auto_lane::set_point(tracks, t, l, id, beat, value);
        if (auto* seg = find_segment(*lane, id)) {
            // Drawing past the end stretches the segment to half a beat beyond the pointer. A
            // segment at beat 4 with length 4, drawn to beat 9, has 9 - 4 = 5 > 4 and gets length
            // 5.5, so it ends at 9.5.
            if (beat - seg->start_beat > seg->length_beats) seg->length_beats = beat - seg->start_beat + 0.5;
            // Drawing before the start moves the start back. Point times are relative to the
            // start, so they grow by the same amount to stay put on the timeline: with the start
            // going from 8 to 7, a point at 2 becomes 3 and still sounds at beat 10, and the added
            // length keeps the end where it was.
            if (beat < seg->start_beat) {
                const double d = seg->start_beat - beat;
                for (auto& p : seg->points) p.time_beats += d;
                seg->start_beat -= d;
                seg->length_beats += d;
            }
        }
    }
    if (in.released && owned_by<view_state::autom_drag::PencilDraw>(s.auto_drag, t, l)) {
        commit_snapshot(s, tracks, t, l);
        auto_lane::sync_lane(tracks, t, l, tx);
        s.auto_drag.reset();
    }
}

// Nothing in the lane changes until the release; until then only the drag holds the starting beat
// and value. The release then replaces whatever lay between the two ends with a straight pair of
// points.
void line(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, const LaneInput& in, double beat,
          float value, commands::CommandSender& tx) {
    if (in.pressed) {
        s.press_snapshot = snapshot(tracks, t, l);
        s.auto_drag = view_state::autom_drag::LineDraw{t, l, beat, value};
    }
    if (!in.released || !owned_by<view_state::autom_drag::LineDraw>(s.auto_drag, t, l)) return;
    const auto d = std::get<view_state::autom_drag::LineDraw>(*s.auto_drag);
    std::pair<double, float> lo{d.start_beat, d.start_value}, hi{beat, value};
    // A line drawn from right to left is turned round, values together with beats, so the code
    // below can take `lo` as the earlier end.
    if (hi.first < lo.first) std::swap(lo, hi);
    model::AutomationLane* lane = find_lane(tracks, t, l);
    // Ends closer than 0.01 beats make no line. The lane then stays as it was, and
    // `commit_snapshot` finds nothing to record.
    if (lane && hi.first - lo.first >= 0.01) {
        // An existing segment is used only if it covers both ends. A line from beat 2 to 6 goes
        // into a segment spanning 0 to 8, but beside one spanning 0 to 4 it gets a new segment
        // from 2 to 6.
        auto it = std::find_if(lane->segments.begin(), lane->segments.end(), [&](const model::AutomSegment& g) {
            return g.start_beat <= lo.first && g.start_beat + g.length_beats >= hi.first;
        });
        if (it == lane->segments.end()) {
            lane->segments.push_back(new_segment(lo.first, hi.first - lo.first));
            // The iterator is taken afresh because `push_back` may have invalidated the old one.
            it = lane->segments.end() - 1;
        }
        const double st = it->start_beat;
        // Both limits are inclusive, so points sitting exactly on the ends go too and do not
        // double up with the two added next.
        std::erase_if(it->points, [&](const model::AutomationPoint& p) {
            return p.time_beats >= lo.first - st && p.time_beats <= hi.first - st;
        });
        for (const auto& [b, v] : {lo, hi}) {
            model::AutomationPoint p;
            p.time_beats = b - st;
            p.value = v;
            it->points.push_back(p);
        }
        sort_points(it->points);
        auto_lane::sync_lane(tracks, t, l, tx);
    }
    commit_snapshot(s, tracks, t, l);
    s.auto_drag.reset();
}

void eraser(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, const LaneInput& in, double beat,
            commands::CommandSender& tx) {
    if (in.pressed) s.press_snapshot = snapshot(tracks, t, l);
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (in.down && lane && !lane->segments.empty()) {
        bool removed = false;
        for (auto& g : lane->segments) {
            const double rel = beat - g.start_beat;
            removed |= std::erase_if(g.points, [&](const model::AutomationPoint& p) { return std::fabs(p.time_beats - rel) <= 0.1; }) > 0;
        }
        if (removed) auto_lane::sync_lane(tracks, t, l, tx);
    }
    if (in.released) {
        commit_snapshot(s, tracks, t, l);
        s.auto_drag.reset();
    }
}

}  // namespace

LaneInput read_lane_input() {
    const ImGuiIO& io = ImGui::GetIO();
    const auto& m = ui::input().modifiers;
    LaneInput in;
    // The position stays empty when ImGui has no valid mouse position; `interact` then still draws
    // the lane and serves the grip and menu, but runs no tool.
    if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = io.MousePos;
    // The hover flag keeps the window counted as hovered while one of its own items is active. An
    // open popup blocks the lanes even if the pointer is not over it.
    in.blocked = !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
                 ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    // The segment menu and the lane chooser are windows above the view: over them the view's
    // window is not hovered.
    in.pressed = ImGui::IsMouseClicked(0);
    in.released = ImGui::IsMouseReleased(0);
    // A click is a release that never strayed beyond the drag threshold during the press. ImGui
    // stores the distance squared, so the threshold is squared as well: at 6 pixels, a stray of 5
    // gives 25 < 36 and still counts.
    in.clicked = in.released && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    in.down = ImGui::IsMouseDown(0);
    in.secondary_clicked = ImGui::IsMouseClicked(1);
    in.middle_pressed = ImGui::IsMouseClicked(2);
    in.alt = io.KeyAlt || m.alt;
    // Ctrl and the Super or Command key count as one modifier, so the tools need not tell
    // platforms apart.
    in.ctrl = io.KeyCtrl || io.KeySuper || m.ctrl || m.command;
    in.shift = io.KeyShift || m.shift;
    return in;
}

// With `t_left` 200, `scroll_x` 100 and 50 pixels per beat, x = 350 gives (350 - 200 + 100) / 50 =
// beat 5. Positions left of the song's start become beat 0.
double LaneGeometry::beat_at(float px) const {
    return std::max(0.0, static_cast<double>((px - t_left + scroll_x) / pixels_per_beat));
}

float LaneGeometry::y_of(float v) const { return band_bottom() - std::clamp(v, 0.0f, 1.0f) * (band_bottom() - band_top()); }

// The inverse of `y_of`: the top of the band is 1, the bottom 0, and positions beyond it are
// clamped. The height is taken as at least one pixel to avoid dividing by zero in a flat band.
float LaneGeometry::value_at(float py) const {
    const float h = band_bottom() - band_top();
    return 1.0f - std::clamp((py - band_top()) / std::max(h, 1.0f), 0.0f, 1.0f);
}

// Returns the first match in list order, so where segments overlap the earlier entry wins. The
// pointer leads into the given vector and is void once segments are added or removed.
const model::AutomSegment* LaneGeometry::hit_segment(const std::vector<model::AutomSegment>& segments, double beat) const {
    // A tolerance of 8 pixels on either side, turned into beats so it feels the same at any zoom:
    // at 40 pixels per beat it is 0.2 beats.
    const double slack = 8.0 / static_cast<double>(pixels_per_beat);
    for (const auto& g : segments)
        if (g.start_beat - slack <= beat && beat <= g.start_beat + g.length_beats + slack) return &g;
    return nullptr;
}

// A zoom of zero or less is replaced by 1, since the geometry divides by it.
LaneGeometry lane_geometry(const view_state::ArrangementViewState& s, ImVec2 lane_min, ImVec2 lane_max, float t_left, float t_right) {
    return LaneGeometry{lane_min, lane_max, t_left, t_right, s.scroll_x, s.pixels_per_beat > 0 ? s.pixels_per_beat : 1.0f};
}

// Both numbers are indices, checked on each call, so a drag or menu naming a lane that has gone
// gets null. Don't keep the pointer across anything that may add or remove lanes.
model::AutomationLane* find_lane(Tracks tracks, std::uint64_t t, std::uint64_t l) {
    if (t >= tracks.size()) return nullptr;
    auto& lanes = tracks[t].data.automation.lanes;
    return l < lanes.size() ? &lanes[l] : nullptr;
}

model::AutomSegment* find_segment(model::AutomationLane& lane, std::uint64_t id) {
    for (auto& g : lane.segments)
        if (g.id == id) return &g;
    return nullptr;
}

namespace auto_lane {

// Exact comparison, floats included, and order counts. It decides whether an undo entry is made
// and whether `automation_edited` is set, so an editable field that is not compared here would
// change without either.
bool same_segments(const std::vector<model::AutomSegment>& a, const std::vector<model::AutomSegment>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.id != y.id || x.start_beat != y.start_beat || x.length_beats != y.length_beats || x.looping != y.looping ||
            x.points.size() != y.points.size())
            return false;
        for (std::size_t j = 0; j < x.points.size(); ++j) {
            const auto &p = x.points[j], &q = y.points[j];
            if (p.time_beats != q.time_beats || p.value != q.value || p.curve_kind != q.curve_kind || p.curve != q.curve)
                return false;
        }
    }
    return true;
}

// An edit that leaves the lane as it was makes no entry, so callers may call this after any
// gesture without checking first.
void push_lane_undo(view_state::ArrangementViewState& s, std::uint64_t track, std::uint64_t lane, std::vector<model::AutomSegment> before,
                    const std::vector<model::AutomSegment>& current) {
    if (same_segments(before, current)) return;
    push_arrangement_undo(s, view_state::undo_entry::SegmentsChanged{std::move(before), current, track, lane});
}

// Unlike the tools, this does not edit the lane in place: it builds the track's lanes before and
// after as copies and hands both to `apply_edit`. It returns false, with no edit made, when the
// lane does not exist or holds none of the ids.
bool remove_segments(view_state::ArrangementViewState& s, const Tracks& tracks, std::uint64_t track, std::uint64_t lane,
                     const std::vector<std::uint64_t>& ids) {
    if (track >= tracks.size() || lane >= tracks[track].data.automation.lanes.size()) return false;
    const auto& before = tracks[track].data.automation.lanes;
    auto after = before;
    auto& segments = after[lane].segments;
    if (std::erase_if(segments, [&](const model::AutomSegment& g) { return std::find(ids.begin(), ids.end(), g.id) != ids.end(); }) == 0)
        return false;
    document::action::RecordChanges edit;
    edit.changes.push_back({tracks[track].id, {.lanes = before}, {.lanes = std::move(after)}});
    return apply_edit(s, std::move(edit));
}

void sync_lane(const Tracks& tracks, std::uint64_t track, std::uint64_t lane, commands::CommandSender& tx) {
    document::send_lane_segments(tracks, track, lane, tx);
}

// Changes only the interface's copy; sending and undo are left to the caller. A beat before the
// segment's start is written at the start.
void set_point(Tracks tracks, std::uint64_t t, std::uint64_t l, std::uint64_t id, double beat, float value) {
    model::AutomationLane* lane = find_lane(tracks, t, l);
    model::AutomSegment* seg = lane ? find_segment(*lane, id) : nullptr;
    if (!seg) return;
    const double rel = std::max(beat - seg->start_beat, 0.0);
    for (auto& p : seg->points)
        if (std::fabs(p.time_beats - rel) < 0.01) {
            // A point within 0.01 beats takes the new value but keeps its time, so holding the
            // pencil still does not pile up points.
            p.value = value;
            return;
        }
    model::AutomationPoint p;
    p.time_beats = rel;
    p.value = value;
    seg->points.push_back(p);
    if (seg->points.size() >= 2) sort_points(seg->points);
}

// Returns true when this lane took the pointer, which tells the caller that the pointer is on the
// lanes. The body is drawn first because it yields the menu buttons that the later steps test
// against. Grip and menu come before the pointer gate, so a resize can end and an open menu stays
// up while the pointer is elsewhere.
bool interact(view_state::ArrangementViewState& s, ImDrawList* painter, Tracks tracks, std::uint64_t t, std::uint64_t l, ImVec2 lane_min,
              ImVec2 lane_max, float t_left, float t_right, commands::CommandSender& tx, const LaneInput& in) {
    const LaneGeometry g = lane_geometry(s, lane_min, lane_max, t_left, t_right);
    // 1. Draw.
    const auto buttons = draw_lane_body(painter, s, tracks, t, l, g, in.pointer);
    // 2. Register.
    paint::log_region(fmt::format("auto_lane_interact:{}:{}", t, l), lane_min, lane_max,
                      in.pointer && !in.blocked && g.contains(*in.pointer));
    // 3. Resize grip.
    const bool hovered_grip = in.pointer && !in.blocked && g.in_grip(*in.pointer);
    // Read before the press below can start a resize, so the height first moves in the frame after
    // the press.
    const bool resizing = owned_by<view_state::autom_drag::LaneResize>(s.auto_drag, t, l);
    if (hovered_grip || resizing) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    draw_resize_grip(painter, g, hovered_grip || resizing);
    if (hovered_grip && in.pressed && !s.auto_drag) {
        const auto* lane = find_lane(tracks, t, l);
        s.auto_drag = view_state::autom_drag::LaneResize{t, l, lane ? std::max(lane->height, 30.0f) : 60.0f, in.pointer->y};
    }
    if (resizing) {
        const auto d = std::get<view_state::autom_drag::LaneResize>(*s.auto_drag);
        if (in.down) {
            if (auto* lane = find_lane(tracks, t, l)) {
                const float py = in.pointer ? in.pointer->y : d.y_at_press;
                // Measured from the press rather than the last frame, so no error builds up.
                // Grabbed at y = 300 with height 60, the lane is 80 high at y = 320, and at y =
                // 250 the result of 10 is raised to 30.
                lane->height = std::max(d.height_at_press + (py - d.y_at_press), 30.0f);
            }
        } else {
            s.auto_drag.reset();
        }
    }
    // 4. Segment menu.
    if (s.segment_menu && s.segment_menu->track == t && s.segment_menu->lane == l) {
        const auto id = s.segment_menu->id;
        const auto b = std::find_if(buttons.begin(), buttons.end(), [&](const SegmentMenuButton& m) { return m.segment == id; });
        // The menu hangs from its segment's button; when the body drew no such button, there is
        // nothing to anchor it to and it closes.
        if (b == buttons.end()) {
            s.segment_menu.reset();
        } else {
            // A window of its own rather than a toolkit popup: it lives exactly as long as
            // `segment_menu` names it, whoever clears that.
            const std::string popup = fmt::format("segment_menu:{}:{}:{}", t, l, id);
            ImGui::SetNextWindowPos(ImVec2(b->min.x, b->max.y + 2));
            ImGui::SetNextWindowSizeConstraints(ImVec2(190, 0), ImVec2(FLT_MAX, FLT_MAX));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
            ImVec2 menu_min(0, 0), menu_max(0, 0);
            if (ImGui::Begin(popup.c_str(), nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
                menu_min = ImGui::GetWindowPos();
                menu_max = ImVec2(menu_min.x + ImGui::GetWindowSize().x, menu_min.y + ImGui::GetWindowSize().y);
                tools::segment_context_menu(s, tracks, t, l, id, tx);
            }
            // ImGui requires `End` even when `Begin` returned false, so it stands outside the
            // condition, as does the matching style pop.
            ImGui::End();
            ImGui::PopStyleColor();
            const ImVec2 m = ImGui::GetIO().MousePos;
            const bool any_press = ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2);
            // `segment_menu` is tested again because the menu's own content, run just above, may
            // already have cleared it.
            if (s.segment_menu && any_press && (m.x < menu_min.x || m.x > menu_max.x || m.y < menu_min.y || m.y > menu_max.y))
                s.segment_menu.reset();  // a click outside
        }
    }
    // 5. Pointer gate.
    if (!in.pointer) return false;
    const ImVec2 p = *in.pointer;
    const bool owned = any_owned_by(s.auto_drag, t, l) && !owned_by<view_state::autom_drag::LaneResize>(s.auto_drag, t, l);
    const bool banded = s.lane_marquee.mode != view_state::LaneMarquee::Mode::None && s.lane_marquee.track == t && s.lane_marquee.lane == l;
    const bool curving = s.curve_drag && s.curve_drag->track == t && s.curve_drag->lane == l;
    const bool still_resizing = resizing;
    // A drag, marquee or curve edit begun on this lane keeps receiving input after the pointer
    // leaves it or something blocks the window; otherwise its release could be missed. With no
    // such gesture, the pointer must be inside and unblocked.
    if (!owned && !still_resizing && !banded && !curving && (in.blocked || !g.contains(p))) return false;
    // `resizing` dates from before step 3 let go of the drag, so the frame that ends a resize
    // stops here too and its release does not reach the tool.
    if (!owned && !curving && (g.in_grip(p) || still_resizing)) return true;
    // 6. Beats.
    const double raw_beat = g.beat_at(p.x);
    // The pencil, line and eraser get the snapped beat; the right-click below uses the raw one, so
    // it hits what is under the pointer rather than under the nearest grid line.
    const double beat = snap_beats(s, raw_beat);
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (!lane) return true;
    // 7. Menu button: a press on it edits nothing, its click opens or closes the menu.
    const auto over_button = std::find_if(buttons.begin(), buttons.end(), [&](const SegmentMenuButton& m) {
        return p.x >= m.min.x && p.x <= m.max.x && p.y >= m.min.y && p.y <= m.max.y;
    });
    if (over_button != buttons.end() && !owned && !curving && !banded) {
        if (in.clicked) {
            const view_state::SegmentRef r{t, l, over_button->segment};
            if (s.segment_menu == r) s.segment_menu.reset();
            else s.segment_menu = r;
        }
        if (in.pressed || in.clicked) return true;
    }
    // 8. Right-click.
    if (in.secondary_clicked && !lane->segments.empty()) {
        if (const auto* hit = g.hit_segment(lane->segments, raw_beat)) {
            const view_state::SegmentRef r{t, l, hit->id};
            // A right-click on a segment already selected keeps the whole selection; on any other
            // it selects that one alone.
            if (std::find(s.selected_segments.begin(), s.selected_segments.end(), r) == s.selected_segments.end())
                select_segment_only(s, t, l, hit->id);
            s.segment_menu = r;
            return true;
        }
    }
    // 9. Value, 10. tool.
    const float value = g.value_at(p.y);
    // A copy to compare with after the tool has run. The lane is then looked up again rather than
    // through `lane`, in case the tool changed the list of lanes.
    const auto before = lane->segments;
    switch (s.automation_tool) {
        case view_state::AutomationTool::Pointer: pointer::handle_pointer_tool(s, tracks, t, l, g, p, in, tx); break;
        case view_state::AutomationTool::Pencil: pencil(s, tracks, t, l, g, in, beat, value, tx); break;
        case view_state::AutomationTool::Line: line(s, tracks, t, l, in, beat, value, tx); break;
        case view_state::AutomationTool::Eraser: eraser(s, tracks, t, l, in, beat, tx); break;
    }
    if (const auto* after = find_lane(tracks, t, l); after && !same_segments(before, after->segments)) s.automation_edited = true;
    // 11. Overlays.
    draw_lane_overlays(painter, s, tracks, t, l, g, in.pointer, value, buttons);
    return true;
}

}  // namespace auto_lane

// Clears the frame's flags, then lays the lanes out by the same heights whether or not they are on
// screen. All lanes share one reading of the input.
void draw_automation_lanes(view_state::ArrangementViewState& s, ImDrawList* painter, Tracks tracks, commands::CommandSender& tx) {
    s.automation_edited = false;
    s.pointer_on_lanes = false;
    const LaneInput in = read_lane_input();
    const float left = s.lanes_min.x, right = s.lanes_max.x;
    if (right - left < 0) return;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // The row lists may be shorter than `tracks`; a track without an entry yet is skipped
        // rather than read out of bounds.
        if (i >= s.row_hidden.size() || s.row_hidden[i] || i >= s.row_tops.size()) continue;
        const float area = automation_area_height(s, tracks, i);
        if (area <= 0) continue;
        float y = automation_area_top(s, tracks, i);
        const auto& lanes = tracks[i].data.automation.lanes;
        if (std::none_of(lanes.begin(), lanes.end(), [](const model::AutomationLane& l) { return l.visible; })) continue;
        y += 22;
        // The indices are noted before any lane runs, because handling a lane may alter the list;
        // the loop therefore checks each index again and reads the lane afresh.
        std::vector<std::size_t> visible;
        for (std::size_t l = 0; l < lanes.size(); ++l)
            if (lanes[l].visible) visible.push_back(l);
        for (const std::size_t l : visible) {
            if (l >= tracks[i].data.automation.lanes.size()) break;
            const auto& lane = tracks[i].data.automation.lanes[l];
            // Lanes 60 high, collapsed, and 20 high take 60, 18 and 30 pixels, so after the 22
            // above them they start at 22, 82 and 100. The height is read before `interact`, so a
            // resize moves the lanes below from the next frame on.
            const float h = lane.collapsed ? 18.0f : std::max(30.0f, lane.height);
            if (y <= s.lanes_max.y && y + h >= s.lanes_min.y) {
                if (lane.collapsed) {
                    painter->AddRectFilled(ImVec2(left, y), ImVec2(right, y + h), ui::rgba(20, 20, 28, 220));
                    painter->AddLine(ImVec2(left, y + h), ImVec2(right, y + h), ui::rgb(50, 50, 60));
                } else if (auto_lane::interact(s, painter, tracks, i, l, ImVec2(left, y), ImVec2(right, y + h), left, right, tx,
                                               in)) {
                    s.pointer_on_lanes = true;
                }
            }
            // Advanced for lanes outside the visible area as well, since the position of those
            // below depends on it.
            y += h;
        }
    }
    // The pointer left the lanes: no breakpoint stays lit.
    if (!s.pointer_on_lanes) s.hovered_point.reset();
}

}  // namespace plix::arrangement
