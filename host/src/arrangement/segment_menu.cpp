// The context menu of an automation segment and what it does: the curve kind of all its points,
// looping, copy and paste, duplicating in place and N times, deleting selected points and
// deleting segments. Most actions work on every selected segment across lanes; each closes the
// menu, leaves one undo record per changed lane and brings the engine's lanes up to date.

#include "arrangement/auto_lane.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_menu.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/automation.hpp"
#include "project/project_state.hpp"
#include "ui/color.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <set>

namespace plix::arrangement {

namespace {

using LaneIds = std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>>;

// Grouping by (track, lane) lets an action snapshot and sync a lane once however many of its
// segments are selected. Selected refs (0,2,7), (0,1,4), (0,2,9) give {(0,1): [4], (0,2): [7,9]}:
// lanes in key order, ids in selection order. The map is a copy, so callers may change the
// selection while walking it.
LaneIds selection_by_lane(const view_state::ArrangementViewState& s) {
    LaneIds groups;
    for (const auto& r : s.selected_segments) groups[{r.track, r.lane}].push_back(r.id);
    return groups;
}

// An action called on a segment outside the selection drops that selection and works on the
// segment alone; called on a selected one, it keeps the whole selection.
void ensure_selected(view_state::ArrangementViewState& s, view_state::SegmentRef r) {
    if (std::find(s.selected_segments.begin(), s.selected_segments.end(), r) == s.selected_segments.end())
        select_segment_only(s, r.track, r.lane, r.id);
}

// The label is also the ImGui id, so two buttons of the menu must not share one. A null hover
// means no tooltip.
bool button(const std::string& label, const char* hover, std::optional<ImU32> colour = std::nullopt, bool enabled = true) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    // BeginDisabled is called with a flag instead of conditionally, so that EndDisabled below
    // always has its partner.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    paint::log_last_item_as(label.c_str());
    // The flag lets a greyed-out button still explain itself. The "%s" keeps a percent sign in the
    // text from being read as a format.
    if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    ImGui::EndDisabled();
    if (colour) ImGui::PopStyleColor();
    return clicked && enabled;
}

}  // namespace

void select_segment_add(view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l, std::uint64_t id) {
    const view_state::SegmentRef r{t, l, id};
    if (std::find(s.selected_segments.begin(), s.selected_segments.end(), r) == s.selected_segments.end())
        s.selected_segments.push_back(r);
    // The anchor moves even when the segment was already selected and the list stays as it was.
    s.segment_anchor = r;
}

void select_segment_only(view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l, std::uint64_t id) {
    s.selected_segments = {view_state::SegmentRef{t, l, id}};
    s.segment_anchor = s.selected_segments.front();
}

// Works on the one segment given, not on the selection.
void set_segment_curve_kind(Tracks tracks, std::uint64_t t, std::uint64_t l, std::uint64_t id, model::CurveKind kind,
                            view_state::ArrangementViewState& s, commands::CommandSender& tx) {
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (!lane) return;
    // The copy must be made before the points change, since the undo record takes both the old and
    // the new segment list.
    auto before = lane->segments;
    if (auto* seg = find_segment(*lane, id))
        for (auto& p : seg->points) p.curve_kind = kind;
    auto_lane::push_lane_undo(s, t, l, std::move(before), lane->segments);
    auto_lane::sync_lane(tracks, t, l, tx);
    // segment_context_menu tests this field right after the row of buttons to learn that one of
    // them was used.
    s.segment_menu.reset();
}

void curve_type_row(Tracks tracks, std::uint64_t t, std::uint64_t l, std::uint64_t id, view_state::ArrangementViewState& s,
                    commands::CommandSender& tx) {
    static constexpr std::pair<const char*, model::CurveKind> kKinds[] = {{"Line", model::CurveKind::Linear},
                                                                          {"Step", model::CurveKind::Step},
                                                                          {"Sine", model::CurveKind::Sine},
                                                                          {"Bezier", model::CurveKind::Bezier}};
    for (const auto& [label, kind] : kKinds) {
        // This compares pointers, not text: label is the very pointer stored in the table, so it
        // equals the first entry's only on the first pass, and the other buttons continue the same
        // line.
        if (label != kKinds[0].first) ImGui::SameLine();
        if (ImGui::Button(label)) set_segment_curve_kind(tracks, t, l, id, kind, s, tx);
        paint::log_last_item_as(label);
    }
}

namespace tools {

// One selected segment or none adds nothing; three give " (3 selected)". The text is appended to
// button labels.
std::string selection_suffix(const view_state::ArrangementViewState& s) {
    return s.selected_segments.size() > 1 ? fmt::format(" ({} selected)", s.selected_segments.size()) : std::string();
}

// Flips only the segment it is called on, whatever else is selected. The menu is closed before the
// lookup, so it also goes away when the segment no longer exists.
void toggle_loop(view_state::ArrangementViewState& s, Tracks tracks, view_state::SegmentRef r, commands::CommandSender& tx) {
    s.segment_menu.reset();
    model::AutomationLane* lane = find_lane(tracks, r.track, r.lane);
    model::AutomSegment* seg = lane ? find_segment(*lane, r.id) : nullptr;
    if (!seg) return;
    auto before = lane->segments;
    seg->looping = !seg->looping;
    auto_lane::push_lane_undo(s, r.track, r.lane, std::move(before), lane->segments);
    auto_lane::sync_lane(tracks, r.track, r.lane, tx);
}

// Stores copies with starts relative to the earliest one, so that a paste can place the group
// anywhere and keep its spacing: starts 8 and 12 become 0 and 4. The lane a copy came from is not
// kept, so segments of several lanes paste into one.
void copy_segments(view_state::ArrangementViewState& s, const Tracks& tracks, view_state::SegmentRef r) {
    s.segment_menu.reset();
    ensure_selected(s, r);
    std::vector<model::AutomSegment> copies;
    for (const auto& ref : s.selected_segments) {
        // The cast is only for the lookup; the lane is read and not changed.
        auto* lane = find_lane(const_cast<Tracks&>(tracks), ref.track, ref.lane);
        if (const auto* seg = lane ? find_segment(*lane, ref.id) : nullptr) copies.push_back(*seg);
    }
    if (!copies.empty()) {
        // front() needs a non-empty list, hence the test around this block.
        double earliest = copies.front().start_beat;
        for (const auto& c : copies) earliest = std::min(earliest, c.start_beat);
        for (auto& c : copies) c.start_beat -= earliest;
    }
    // The clipboard is replaced even when none of the refs was found, and an empty clipboard greys
    // out Paste in the menu.
    s.segment_clipboard = std::move(copies);
}

// The group goes behind the furthest segment end in the lane, or at beat 0 in an empty lane. With
// an end at 15 and a grid step of 4 it starts at 16, so clipboard starts 0 and 4 land on 16 and
// 20.
void paste_after_last(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, commands::CommandSender& tx) {
    s.segment_menu.reset();
    model::AutomationLane* lane = find_lane(tracks, t, l);
    if (!lane) return;
    auto before = lane->segments;
    double at = 0;
    // Takes the maximum over the whole lane because the list need not be in time order: pasting
    // and duplicating append at its end.
    for (const auto& g : lane->segments) at = std::max(at, g.start_beat + g.length_beats);
    if (s.snap_enabled && s.grid_division != view_state::GridDivision::Off)
        if (const auto step = grid_step_beats(s); step && *step > 0) at = std::round(at / *step) * *step;
    std::vector<view_state::SegmentRef> pasted;
    for (const auto& c : s.segment_clipboard) {
        model::AutomSegment copy = c;
        copy.start_beat = at + c.start_beat;
        // Lookups and the selection address a segment by its id, so a copy that kept its source's
        // id could not be told apart from it.
        copy.id = project::next_segment_id();
        lane->segments.push_back(std::move(copy));
        // The id is read from the stored segment because copy has been moved from.
        pasted.push_back({t, l, lane->segments.back().id});
    }
    auto_lane::push_lane_undo(s, t, l, std::move(before), lane->segments);
    auto_lane::sync_lane(tracks, t, l, tx);
    if (!pasted.empty()) {
        s.selected_segments = std::move(pasted);
        s.segment_anchor = s.selected_segments.back();
    }
}

// Puts a copy directly behind its own source: a segment at 4 of length 2 gets a copy at 6. The
// copies become the selection, so a second call goes on from them with one at 8. For repeating a
// group as a block see duplicate_n_times.
void duplicate_in_place(view_state::ArrangementViewState& s, Tracks tracks, view_state::SegmentRef r, commands::CommandSender& tx) {
    s.segment_menu.reset();
    ensure_selected(s, r);
    std::vector<view_state::SegmentRef> copies;
    for (const auto& [key, ids] : selection_by_lane(s)) {
        model::AutomationLane* lane = find_lane(tracks, key.first, key.second);
        if (!lane) continue;
        auto before = lane->segments;
        for (const auto id : ids) {
            // src points into the vector that grows below, and push_back may reallocate it. It is
            // therefore looked up anew for each id, and must not be read after the push.
            const auto* src = find_segment(*lane, id);
            if (!src) continue;
            model::AutomSegment copy = *src;
            copy.start_beat = src->start_beat + src->length_beats;
            copy.id = project::next_segment_id();
            lane->segments.push_back(std::move(copy));
            copies.push_back({key.first, key.second, lane->segments.back().id});
        }
        auto_lane::push_lane_undo(s, key.first, key.second, std::move(before), lane->segments);
        auto_lane::sync_lane(tracks, key.first, key.second, tx);
    }
    // If nothing was copied, the old selection stays.
    if (!copies.empty()) {
        s.selected_segments = std::move(copies);
        s.segment_anchor = s.selected_segments.back();
    }
}

// Edits nothing itself: it measures the selection and leaves a request that
// duplicate_segments_window picks up. The span runs from the earliest start to the latest end
// across all selected lanes, so segments at 4 to 6 and 5 to 9 give 5 beats.
void request_duplicate_n(view_state::ArrangementViewState& s, const Tracks& tracks, view_state::SegmentRef r) {
    s.segment_menu.reset();
    ensure_selected(s, r);
    std::optional<double> first, last;
    for (const auto& ref : s.selected_segments) {
        auto* lane = find_lane(const_cast<Tracks&>(tracks), ref.track, ref.lane);
        const auto* seg = lane ? find_segment(*lane, ref.id) : nullptr;
        if (!seg) continue;
        // value_or makes the first segment found its own starting value, so no artificial minimum
        // or maximum is needed.
        first = std::min(first.value_or(seg->start_beat), seg->start_beat);
        last = std::max(last.value_or(seg->start_beat + seg->length_beats), seg->start_beat + seg->length_beats);
    }
    const double span = first ? *last - *first : 0.0;
    // A span of 0, from missing or zero-length segments, makes no request, since copies shifted by
    // it would lie on their sources. The count starts at 1.
    if (span > 0) s.segment_duplicate_request = view_state::DuplicateSegmentsRequest{s.selected_segments, span, 1};
}

// Removes marked points but leaves at least two in a segment it changes. Of five points with three
// marked, the three go; with four marked only one would remain, so that segment is skipped and
// keeps all five.
void delete_selected_points(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    s.segment_menu.reset();
    for (const auto& [key, ids] : selection_by_lane(s)) {
        model::AutomationLane* lane = find_lane(tracks, key.first, key.second);
        if (!lane) continue;
        auto before = lane->segments;
        bool lost = false;
        for (const auto id : ids) {
            auto* seg = find_segment(*lane, id);
            if (!seg) continue;
            const auto unselected = std::count_if(seg->points.begin(), seg->points.end(),
                                                  [](const model::AutomationPoint& p) { return !p.selected; });
            if (unselected < 2) continue;
            // erase_if returns how many points went; lost becomes true as soon as one segment of
            // the lane has changed.
            lost |= std::erase_if(seg->points, [](const model::AutomationPoint& p) { return p.selected; }) > 0;
        }
        // An unchanged lane gets no undo record and no sync.
        if (!lost) continue;
        auto_lane::push_lane_undo(s, key.first, key.second, std::move(before), lane->segments);
        auto_lane::sync_lane(tracks, key.first, key.second, tx);
    }
}

void delete_segments(view_state::ArrangementViewState& s, Tracks tracks, view_state::SegmentRef r, commands::CommandSender&) {
    s.segment_menu.reset();
    ensure_selected(s, r);
    // One step for each lane.
    for (const auto& [key, ids] : selection_by_lane(s)) (void)auto_lane::remove_segments(s, tracks, key.first, key.second, ids);
    // The selection and the anchor hold ids of the segments just removed, so neither may outlive
    // them.
    s.selected_segments.clear();
    s.segment_anchor.reset();
}

// Repeats the group as a block by shifting copy k by k spans: with a span of 5, segments at 4 and
// 5 get copies at 9 and 10, then at 14 and 15. The segments come from the request and not from the
// current selection, which may have changed while the dialog was open.
void duplicate_n_times(view_state::ArrangementViewState& s, Tracks tracks, const view_state::DuplicateSegmentsRequest& req, commands::CommandSender& tx) {
    if (req.span_beats <= 0 || req.count == 0) return;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> by_lane;
    for (const auto& r : req.segments) by_lane[{r.track, r.lane}].push_back(r.id);
    std::vector<view_state::SegmentRef> copies;
    for (const auto& [key, ids] : by_lane) {
        model::AutomationLane* lane = find_lane(tracks, key.first, key.second);
        if (!lane) continue;
        auto before = lane->segments;
        // k starts at 1 because a shift of 0 would put the copy on its source.
        for (std::uint64_t k = 1; k <= req.count; ++k)
            for (const auto id : ids) {
                // Sources are searched in the snapshot, which does not grow, so src stays valid
                // across the push_back. For the same reason the snapshot may be moved into the
                // undo record only after both loops.
                const auto src = std::find_if(before.begin(), before.end(), [&](const model::AutomSegment& g) { return g.id == id; });
                if (src == before.end()) continue;
                model::AutomSegment copy = *src;
                copy.start_beat = src->start_beat + static_cast<double>(k) * req.span_beats;
                copy.id = project::next_segment_id();
                lane->segments.push_back(std::move(copy));
                copies.push_back({key.first, key.second, lane->segments.back().id});
            }
        auto_lane::push_lane_undo(s, key.first, key.second, std::move(before), lane->segments);
        auto_lane::sync_lane(tracks, key.first, key.second, tx);
    }
    if (!copies.empty()) {
        s.selected_segments = std::move(copies);
        s.segment_anchor = s.selected_segments.back();
    }
}

// Draws the menu and runs at most one action per call. The actions can grow or shrink the lane's
// segment list and so invalidate seg, which is why the branches return at once after an action.
void segment_context_menu(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, std::uint64_t l, std::uint64_t id,
                          commands::CommandSender& tx) {
    model::AutomationLane* lane = find_lane(tracks, t, l);
    const model::AutomSegment* seg = lane ? find_segment(*lane, id) : nullptr;
    if (!seg) return;
    const view_state::SegmentRef target{t, l, id};
    const std::string suffix = selection_suffix(s);
    if (!seg->points.empty()) {
        ImGui::TextDisabled("Curve type (all points)");
        curve_type_row(tracks, t, l, id, s, tx);
        // A curve button has closed the menu, so the remaining entries are not drawn.
        if (!s.segment_menu) return;
        ImGui::Separator();
    }
    const std::string loop = seg->looping ? "\u21ba  Loop: ON  \u2014 click to disable" : "\u21ba  Loop: OFF \u2014 click to enable";
    if (button(loop, nullptr)) return toggle_loop(s, tracks, target, tx);
    ImGui::Separator();
    if (button("Copy" + suffix, "Ctrl+C \u2014 copy selected segment(s) to clipboard")) return copy_segments(s, tracks, target);
    // Paste needs no selection, only a filled clipboard, so it carries no suffix and is greyed out
    // instead of hidden.
    if (button("Paste", "Ctrl+V \u2014 paste clipboard into this lane after the last segment", std::nullopt,
               !s.segment_clipboard.empty()))
        return paste_after_last(s, tracks, t, l, tx);
    ImGui::Separator();
    if (button("Duplicate segment" + suffix, "Ctrl+D \u2014 duplicates all selected segments in place"))
        return duplicate_in_place(s, tracks, target, tx);
    if (button("Duplicate N times\u2026" + suffix, "Open a dialog to duplicate selected segment(s) N times in a row."))
        return request_duplicate_n(s, tracks, target);
    // Looks through all selected segments, as the action does. One marked point enables the
    // button; the rule about two remaining points is applied in delete_selected_points.
    bool any_point = false;
    for (const auto& r : s.selected_segments) {
        auto* sl = find_lane(tracks, r.track, r.lane);
        const auto* sg = sl ? find_segment(*sl, r.id) : nullptr;
        if (sg && std::any_of(sg->points.begin(), sg->points.end(), [](const model::AutomationPoint& p) { return p.selected; }))
            any_point = true;
    }
    if (button("Delete selected points", "Removes every breakpoint currently marked selected inside any selected segment.",
               ui::rgb(230, 180, 80), any_point))
        return delete_selected_points(s, tracks, tx);
    if (button("Delete segment" + suffix, "Delete \u2014 removes all selected segments", ui::rgb(230, 80, 80)))
        return delete_segments(s, tracks, target, tx);
}

}  // namespace tools

namespace {

// Reports through its references: copies always leaves within 1 to 999, confirm is set by OK, and
// keep_open is cleared by OK and Cancel. Three segments with a span of 5 and 4 copies announce 12
// new segments over 20.00 beats.
void duplicate_automation_body(std::size_t segments, double span, std::uint64_t& copies, bool& confirm, bool& keep_open) {
    const std::string source = fmt::format("Source selection: {} segment(s), span {:.2f} beats", segments, span);
    ImGui::TextUnformatted(source.c_str());
    paint::log_last_item_as(source.c_str());
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextUnformatted("Number of copies:");
    ImGui::SameLine();
    // Clamping before the cast keeps a large 64-bit count from overflowing the int that DragInt
    // edits.
    int n = static_cast<int>(std::clamp<std::uint64_t>(copies, 1, 999));
    ImGui::SetNextItemWidth(120);
    if (ImGui::DragInt("##segment_copies", &n, 1.0f, 1, 999, "%d", ImGuiSliderFlags_AlwaysClamp))
        copies = static_cast<std::uint64_t>(n);
    // Covers the frames in which the field was not edited and copies still holds the incoming
    // value.
    copies = std::clamp<std::uint64_t>(copies, 1, 999);
    paint::log_last_item_as("segment_copies");
    ImGui::Dummy(ImVec2(0, 2));
    const std::string summary = fmt::format("Will add {} new segments spanning {:.2f} beats total.", segments * copies,
                                            span * static_cast<double>(copies));
    ImGui::TextDisabled("%s", summary.c_str());
    paint::log_last_item_as(summary.c_str());
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button("Cancel")) keep_open = false;
    paint::log_last_item_as("Cancel");
    ImGui::SameLine();
    // The comma joins both assignments into the one statement the if controls.
    if (ImGui::Button("OK")) confirm = true, keep_open = false;
    paint::log_last_item_as("OK");
}

}  // namespace

// The request is taken out of the state for the frame and put back only while the dialog stays
// open. OK, Cancel and the title bar's close button thus all end it by not returning the request.
void duplicate_segments_window(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (!s.segment_duplicate_request) return;
    view_state::DuplicateSegmentsRequest req = std::move(*s.segment_duplicate_request);
    s.segment_duplicate_request.reset();
    bool confirm = false, keep_open = true, title_open = true;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5 centres the window on that point. It is set on each call because the window
    // sizes itself to its contents.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Duplicate automation N times", &title_open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        duplicate_automation_body(req.segments.size(), req.span_beats, req.count, confirm, keep_open);
    // ImGui wants End after Begin even when Begin returned false.
    ImGui::End();
    // Runs after End, with the count as edited in this frame.
    if (confirm) tools::duplicate_n_times(s, tracks, req, tx);
    if (keep_open && title_open) s.segment_duplicate_request = std::move(req);
}

}  // namespace plix::arrangement
