// The automation pointer tool: picking breakpoints and segments, dragging points alone or as a
// group, bending curves by their handles, the loop box, deleting with Alt or the middle button,
// moving and resizing segments, and the rubber band. Drags change only the interface's lanes
// while they last; the release records one undo entry per changed lane and sends each lane.

#include "arrangement/auto_lane.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/automation.hpp"
#include "frame_io/drawn_cursor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::arrangement::pointer {

namespace {

using namespace view_state::autom_drag;

// Null unless the drag in progress is of kind D and belongs to this lane, so the handler can run
// for every lane while only the owner reacts. The pointer looks into `s.auto_drag` and dies when
// that is reset or assigned.
template <class D>
D* drag_of(view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l) {
    if (!s.auto_drag) return nullptr;
    auto* d = std::get_if<D>(&*s.auto_drag);
    return d && d->track == t && d->lane == l ? d : nullptr;
}

// Tells this tool's four drag kinds from whatever else the variant can hold, so a release commits
// only drags begun here. The comparison is compiled for each alternative, so a new drag type needs
// `track` and `lane` fields even if it isn't listed.
bool pointer_drag_of(const view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l) {
    if (!s.auto_drag) return false;
    return std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            constexpr bool mine = std::is_same_v<D, PointDrag> || std::is_same_v<D, SegmentMove> ||
                                  std::is_same_v<D, SegmentResizeEnd> || std::is_same_v<D, SegmentResizeStart>;
            return mine && d.track == t && d.lane == l;
        },
        *s.auto_drag);
}

bool selected(const view_state::ArrangementViewState& s, view_state::SegmentRef r) {
    return std::find(s.selected_segments.begin(), s.selected_segments.end(), r) != s.selected_segments.end();
}

// Looks the segment up by id on each use instead of keeping a pointer across frames; null when the
// lane or the segment is gone.
model::AutomSegment* segment_of(Tracks tracks, view_state::SegmentRef r) {
    auto* lane = find_lane(tracks, r.track, r.lane);
    return lane ? find_segment(*lane, r.id) : nullptr;
}

// Works out the whole result from the copy made at the press, not from last frame's points.
// Rounding and clamping therefore never build up, and dragging back restores the original shape.
void drag_points(view_state::ArrangementViewState& s, Tracks tracks, const PointDrag& d, const LaneGeometry& g, ImVec2 p,
                 const LaneInput& in) {
    double beat = g.beat_at(p.x);
    // Ctrl turns snapping on for the time, and Shift rounds the value to tenths, so 0.47 becomes
    // 0.5. Both act on the grabbed point's target, and a group follows by the same difference.
    if (in.ctrl) beat = snap_beats(s, beat);
    float v = g.value_at(p.y);
    if (in.shift) v = std::round(v * 10.0f) / 10.0f;
    model::AutomSegment* seg = segment_of(tracks, {d.track, d.lane, d.segment});
    if (!seg || d.point >= d.points_at_press.size()) return;
    // Point times count from the segment's start: a pointer at beat 6 in a segment starting at 4
    // gives 2. Left of the start it stays at 0.
    const double t = std::max(beat - seg->start_beat, 0.0);
    seg->points = d.points_at_press;
    const auto n_selected = std::count_if(d.points_at_press.begin(), d.points_at_press.end(),
                                          [](const model::AutomationPoint& q) { return q.selected; });
    // The group moves only if the grabbed point belongs to it. Grabbed at time 1, value 0.5 and
    // dragged to 1.5 and 0.7, it takes a selected point at 2 and 0.9 along to 2.5 and 1.0, the
    // value being clamped.
    if (n_selected > 1 && d.points_at_press[d.point].selected) {
        const double dt = t - d.time_at_press;
        const float dv = v - d.value_at_press;
        for (auto& q : seg->points) {
            if (!q.selected) continue;
            // Each point is clamped by itself, so a long drag to the left can pile several up at
            // 0; their spacing returns when the pointer does, as the press copy still has it.
            q.time_beats = std::max(q.time_beats + dt, 0.0);
            q.value = std::clamp(q.value + dv, 0.0f, 1.0f);
        }
    } else {
        seg->points[d.point].time_beats = t;
        seg->points[d.point].value = std::clamp(v, 0.0f, 1.0f);
    }
    // Points may pass each other during the drag, and the list must stay ordered by time.
    // `d.point` stays right after the sort because it indexes the press copy, which is never
    // reordered.
    std::stable_sort(seg->points.begin(), seg->points.end(),
                     [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.time_beats < b.time_beats; });
}

}  // namespace

// Runs the numbered stages in order for one lane, and a press goes to the first stage that takes
// it by returning. Handles therefore win over the loop box, that over deleting, and deleting over
// selecting and dragging. Stages 8 and 9 still run in the call that handled an ordinary press.
void handle_pointer_tool(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, const LaneGeometry& g,
                         ImVec2 p, const LaneInput& in, commands::CommandSender& tx) {
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (!lane) return;
    // 1. Hover.
    const double beat = g.beat_at(p.x);
    if (g.contains(p)) s.hover_beat = beat;
    // 2. Hit tests.
    const model::AutomSegment* hit = g.hit_segment(lane->segments, beat);
    std::optional<std::size_t> hit_point;
    if (hit) {
        // The nearest point strictly within 8 pixels wins; at equal distance the earlier one is
        // kept.
        float best = 8.0f;
        for (std::size_t i = 0; i < hit->points.size(); ++i) {
            const auto& q = hit->points[i];
            const float dx = g.x_of(hit->start_beat + q.time_beats) - p.x, dy = g.y_of(q.value) - p.y;
            const float dist = std::sqrt(dx * dx + dy * dy);
            if (dist < best) best = dist, hit_point = i;
        }
    }
    s.hovered_point.reset();
    if (hit && hit_point) s.hovered_point = view_state::PointRef{t, l, hit->id, *hit_point};
    // The 0 is only a filler: the id is read solely in branches that have checked `hit`.
    const std::uint64_t hit_id = hit ? hit->id : 0;

    // 3. Curve drag in progress.
    if (s.curve_drag && s.curve_drag->track == t && s.curve_drag->lane == l) {
        auto& c = *s.curve_drag;
        model::AutomSegment* seg = find_segment(*lane, c.segment);
        // Found again each frame by segment id and point index. If the point has gone, the drag
        // runs on without writing and still ends at the release.
        model::AutomationPoint* pt = seg && c.point < seg->points.size() ? &seg->points[c.point] : nullptr;
        if (in.down) {
            // Dragging up raises the curve, and the lane's height less 16 pixels covers a change
            // of 1. In a lane 116 pixels high, 50 pixels up from 0.2 gives 0.7. The floor of 20
            // keeps the divisor positive in very low lanes.
            const float curve =
                std::clamp(c.curve_at_press + (c.y_at_press - p.y) / std::max(g.max.y - g.min.y - 16.0f, 20.0f), -1.0f, 1.0f);
            if (pt) pt->curve = curve;
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        } else if (in.released) {
            const float now = pt ? pt->curve : c.curve_at_press;
            // A handle pressed and let go without a change leaves no undo entry. `c.before` is
            // moved out here, so the drag has to be reset afterwards.
            if (std::fabs(now - c.curve_at_press) > 1.1920929e-7f)
                auto_lane::push_lane_undo(s, t, l, std::move(c.before), lane->segments);
            auto_lane::sync_lane(tracks, t, l, tx);
            s.curve_drag.reset();
        }
        // Returns even when nothing changed, so no other stage sees the pointer while a handle is
        // held.
        return;
    }
    // 4. Curve handle press.
    if (in.pressed) {
        for (const auto& seg : lane->segments) {
            // Only selected segments offer handles, and a handle needs a point on either side.
            if (!selected(s, {t, l, seg.id}) || seg.points.size() < 2) continue;
            for (std::size_t i = 0; i + 1 < seg.points.size(); ++i) {
                const auto k = seg.points[i].curve_kind;
                if (k != model::CurveKind::Bezier && k != model::CurveKind::Sine) continue;
                // The handle sits on the curve halfway in time between its two points: with points
                // at 1 and 3 it is at 2, at the height the curve has there.
                const double m = (seg.points[i].time_beats + seg.points[i + 1].time_beats) * 0.5;
                const float x = g.x_of(seg.start_beat + m);
                if (x < g.t_left - 20 || x > g.t_right + 20) continue;
                const float y = g.y_of(automation::value_at(seg.points, m));
                if (std::hypot(x - p.x, y - p.y) >= 8.0f) continue;
                // Keeps the lane as it was before bending for the undo entry, and the index of the
                // left point, whose `curve` shapes the stretch up to the next one.
                s.curve_drag = view_state::CurveDrag{lane->segments, t, l, seg.id, i, p.y, seg.points[i].curve};
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
                return;
            }
        }
    }
    // 5. Loop box.
    if (in.pressed && hit && !in.alt) {
        // A 16 pixel box near the segment's right end, but at least 2 pixels inside its left edge.
        // A segment from x 100 to 200 has it at 182; one from 100 to 110 has it at 102.
        const float left = std::max(g.x_of(hit->start_beat + hit->length_beats) - 18, g.x_of(hit->start_beat) + 2);
        const float top = g.min.y + 2;
        if (p.x >= left && p.x <= left + 16 && p.y >= top && p.y <= top + 16) {
            auto before = lane->segments;
            find_segment(*lane, hit_id)->looping = !hit->looping;
            auto_lane::push_lane_undo(s, t, l, std::move(before), lane->segments);
            auto_lane::sync_lane(tracks, t, l, tx);
            return;
        }
    }
    // 6. Delete gesture.
    if (in.middle_pressed || (in.pressed && in.alt)) {
        if (hit && hit_point) {
            auto before = lane->segments;
            auto& pts = find_segment(*lane, hit_id)->points;
            pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(*hit_point));
            // The index would now name the following point or lie past the end.
            s.hovered_point.reset();
            auto_lane::push_lane_undo(s, t, l, std::move(before), lane->segments);
            auto_lane::sync_lane(tracks, t, l, tx);
            return;
        }
        if (hit) {
            // The reference leaves the selection before the segment itself is removed, so no
            // selected entry is left naming it.
            std::erase(s.selected_segments, view_state::SegmentRef{t, l, hit_id});
            s.segment_anchor.reset();
            // The lanes are written anew: neither `lane` nor `hit` is read after this.
            (void)auto_lane::remove_segments(s, tracks, t, l, {hit_id});
            return;
        }
    }
    // 7. Press.
    if (in.pressed) {
        const bool m = in.ctrl;
        // Copied before anything below touches the lane, as this is the state the undo entry of a
        // drag goes back to. Branches that edit no lane content drop the segments again.
        s.press_snapshot = view_state::LaneSnapshot{t, l, lane->segments};
        s.drag_lane_snapshots.clear();
        // Ctrl or Shift on a point toggles it and starts no drag.
        if (hit && hit_point && (m || in.shift)) {
            select_segment_only(s, t, l, hit_id);
            auto& q = find_segment(*lane, hit_id)->points[*hit_point];
            q.selected = !q.selected;
            s.press_snapshot->segments.reset();
        } else if (hit && hit_point) {
            select_segment_only(s, t, l, hit_id);
            auto* seg = find_segment(*lane, hit_id);
            // Pressing a point that is already selected keeps the group, so the group can be
            // dragged; pressing any other makes it the only one.
            if (!seg->points[*hit_point].selected) {
                for (auto& q : seg->points) q.selected = false;
                seg->points[*hit_point].selected = true;
            }
            const auto& q = seg->points[*hit_point];
            // The points are copied after the selection flags are settled, because `drag_points`
            // decides from this copy which points move.
            s.auto_drag = PointDrag{t, l, hit_id, seg->points, *hit_point, q.time_beats, q.value};
        } else if (hit) {
            const view_state::SegmentRef r{t, l, hit_id};
            // Within 8 pixels of an end the press resizes. In a segment so narrow that both tests
            // hold, the left end wins.
            const bool on_left = std::fabs(p.x - g.x_of(hit->start_beat)) < 8;
            const bool on_right = std::fabs(p.x - g.x_of(hit->start_beat + hit->length_beats)) < 8;
            // Ctrl in the middle only toggles the segment's selection; near an end it still
            // resizes.
            if (m && !on_left && !on_right) {
                if (selected(s, r)) {
                    std::erase(s.selected_segments, r);
                    if (s.selected_segments.empty()) s.segment_anchor.reset();
                    else s.segment_anchor = s.selected_segments.back();
                } else {
                    s.selected_segments.push_back(r);
                    s.segment_anchor = r;
                }
            } else {
                if (in.shift && !on_left && !on_right) select_segment_add(s, t, l, hit_id);
                else if (selected(s, r)) s.segment_anchor = r;
                else select_segment_only(s, t, l, hit_id);
                if (on_left) {
                    s.auto_drag = SegmentResizeStart{t, l, hit_id, hit->start_beat, hit->length_beats, beat};
                } else if (on_right) {
                    s.auto_drag = SegmentResizeEnd{t, l, hit_id, hit->length_beats, beat};
                } else {
                    // Remembers where inside the segment it was grabbed: beat 5.5 in a segment
                    // starting at 4 gives 1.5, so the segment doesn't jump to the pointer.
                    SegmentMove mv{t, l, hit_id, beat - hit->start_beat, hit->start_beat, {}};
                    for (const auto& o : s.selected_segments) {
                        if (o == r) continue;
                        const auto* other = segment_of(tracks, o);
                        if (!other) continue;
                        mv.others.push_back({o, other->start_beat});
                        // This lane is already in `press_snapshot`. Each further lane is copied
                        // once, however many of its segments move, so the release records one
                        // entry for it.
                        const bool own_lane = o.track == t && o.lane == l;
                        const bool seen = std::any_of(s.drag_lane_snapshots.begin(), s.drag_lane_snapshots.end(),
                                                      [&](const view_state::LaneSnapshot& x) { return x.track == o.track && x.lane == o.lane; });
                        if (!own_lane && !seen)
                            s.drag_lane_snapshots.push_back({o.track, o.lane, find_lane(tracks, o.track, o.lane)->segments});
                    }
                    s.auto_drag = std::move(mv);
                }
            }
        } else if (in.shift && !s.segment_clipboard.empty()) {
            s.segment_paste_position = snap_beats(s, beat);
        } else {
            // Without Ctrl or Shift the selection is cleared at the press itself, so a mere click
            // on empty space deselects.
            if (!m && !in.shift) {
                s.selected_segments.clear();
                s.segment_anchor.reset();
            }
            s.lane_marquee = view_state::LaneMarquee{m || in.shift ? view_state::LaneMarquee::Mode::Add : view_state::LaneMarquee::Mode::Replace, p, p, t, l};
            s.press_snapshot->segments.reset();
        }
    }
    // 8. Drag update.
    if (in.down) {
        auto& band = s.lane_marquee;
        if (band.mode != view_state::LaneMarquee::Mode::None && band.track == t && band.lane == l) {
            band.end = p;
        } else if (auto* d = drag_of<PointDrag>(s, t, l)) {
            drag_points(s, tracks, *d, g, p, in);
        } else if (auto* mv = drag_of<SegmentMove>(s, t, l)) {
            // Only the grabbed segment is snapped; the rest move by its difference. On a one-beat
            // grid, grabbed 1.5 into a segment starting at 4, a pointer at 7.4 gives 5.9, snapped
            // to 6, and a segment that began at 1 goes to 3.
            const double start = snap_beats(s, std::max(beat - mv->grab_offset, 0.0));
            if (auto* seg = find_segment(*lane, mv->segment)) seg->start_beat = start;
            const double delta = start - mv->start_at_press;
            for (const auto& o : mv->others)
                if (auto* other = segment_of(tracks, o.ref)) other->start_beat = std::max(o.start_at_press + delta, 0.0);
        } else if (auto* re = drag_of<SegmentResizeEnd>(s, t, l)) {
            if (auto* seg = find_segment(*lane, re->segment))
                seg->length_beats = std::max(snap_beats(s, seg->start_beat + re->length_at_press + beat - re->press_beat) - seg->start_beat, 0.25);
        } else if (auto* rs = drag_of<SegmentResizeStart>(s, t, l)) {
            if (auto* seg = find_segment(*lane, rs->segment)) {
                const double start = std::max(snap_beats(s, std::max(rs->start_at_press + beat - rs->press_beat, 0.0)), 0.0);
                // Length makes up for the moved start, so the end stays in place: 4 to 8 pulled to
                // a start of 5 leaves 3. This holds until the quarter-beat minimum takes over.
                seg->length_beats = std::max(rs->start_at_press + rs->length_at_press - start, 0.25);
                seg->start_beat = start;
            }
        }
        if (hit) {
            const bool edge = std::fabs(p.x - g.x_of(hit->start_beat)) < 8 ||
                              std::fabs(p.x - g.x_of(hit->start_beat + hit->length_beats)) < 8;
            if (edge) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            else frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);
        }
    }
    // 9. Release.
    if (in.released) {
        auto& band = s.lane_marquee;
        if (band.mode != view_state::LaneMarquee::Mode::None && band.track == t && band.lane == l) {
            const auto mode = band.mode;
            band.mode = view_state::LaneMarquee::Mode::None;
            // A movement under 3 pixels both ways counts as a click and selects nothing.
            if (std::fabs(band.end.x - band.start.x) >= 3 || std::fabs(band.end.y - band.start.y) >= 3) {
                if (mode == view_state::LaneMarquee::Mode::Replace) {
                    s.selected_segments.clear();
                    s.segment_anchor.reset();
                }
                const double b0 = g.beat_at(std::min(band.start.x, band.end.x));
                const double b1 = g.beat_at(std::max(band.start.x, band.end.x));
                // Only time counts, not the band's height, and a segment that merely touches the
                // band's edge is included.
                for (const auto& seg : lane->segments)
                    if (seg.start_beat <= b1 && seg.start_beat + seg.length_beats >= b0) select_segment_add(s, t, l, seg.id);
            }
        }
        if (pointer_drag_of(s, t, l)) {
            // Taken out of the state, so one press can give one entry at most; it is used only if
            // it was made for this lane.
            auto snap = std::exchange(s.press_snapshot, std::nullopt);
            if (snap && snap->segments && snap->track == t && snap->lane == l)
                auto_lane::push_lane_undo(s, t, l, std::move(*snap->segments), lane->segments);
            for (auto& o : std::exchange(s.drag_lane_snapshots, {})) {
                const auto* other = find_lane(tracks, o.track, o.lane);
                // A lane that vanished during the drag is neither recorded nor sent.
                if (!other || !o.segments) continue;
                auto_lane::push_lane_undo(s, o.track, o.lane, std::move(*o.segments), other->segments);
                auto_lane::sync_lane(tracks, o.track, o.lane, tx);
            }
            auto_lane::sync_lane(tracks, t, l, tx);
            s.auto_drag.reset();
        }
    }
}

}  // namespace plix::arrangement::pointer
