/*
 * Turns track and view state into row heights and stacks the rows down the screen. The height
 * functions build on one another: lane height times the number of sub-lanes gives the base row,
 * and the takes strip and the automation area are added below it. `layout_rows` walks the tracks
 * once and writes tops, hidden flags and clip order into the view state. `automation_area_top`
 * reads those tops back, so it gives this frame's place only after `layout_rows` has run.
 */
#include "arrangement/row_layout.hpp"

#include <algorithm>
#include <numeric>

namespace plix::arrangement {

std::size_t used_slot_count(const project::TrackState& t) {
    std::size_t n = 0;
    for (const auto& s : t.slots) {
        const auto& c = s.clip;
        if (!c.notes.empty() || c.use_sequencer || c.sampler.source_id != 0 || c.clip_type == model::ClipType::Midi) ++n;
    }
    return n;
}

bool lanes_expanded(const view_state::ArrangementViewState& s, const project::TrackState& t) {
    return s.track_views && s.track_views->get(t.id).lanes_expanded;
}

void set_lanes_expanded(view_state::ArrangementViewState& s, const project::TrackState& t, bool expanded) {
    if (s.track_views) s.track_views->of(t.id).lanes_expanded = expanded;
}

std::size_t sub_lane_count(const view_state::ArrangementViewState& s, const project::TrackState& t) {
    if (!lanes_expanded(s, t) || t.slots.empty()) return 1;
    // Expanded lanes with no used slot still give one sub-lane; a zero here would multiply the
    // row's height down to nothing.
    return std::max<std::size_t>(used_slot_count(t), 1);
}

float lane_height(const view_state::ArrangementViewState& s, const project::TrackState& t) {
    return t.data.height > 0 ? t.data.height : s.default_track_height;
}

float base_row_height(const view_state::ArrangementViewState& s, const project::TrackState& t) {
    if (t.data.collapsed) return 24.0f;
    float h = lane_height(s, t);
    if (lanes_expanded(s, t)) h *= static_cast<float>(sub_lane_count(s, t));
    return h;
}

float automation_area_height(const view_state::ArrangementViewState& s, const Tracks& tracks, std::size_t i) {
    if (i >= tracks.size() || !s.automation_shown.get(tracks[i].id) || tracks[i].data.collapsed) return 0;
    // 22 is the tool strip above the lanes. With one open lane of height 20 and one collapsed lane
    // visible, the area is 22 + 30 + 18 = 70.
    float h = 22.0f;
    for (const auto& lane : tracks[i].data.automation.lanes)
        if (lane.visible) h += lane.collapsed ? 18.0f : std::max(30.0f, lane.height);
    return h;
}

float track_row_height(const view_state::ArrangementViewState& s, const Tracks& tracks, std::size_t i) {
    if (i >= tracks.size()) return s.default_track_height + automation_area_height(s, tracks, i);
    const auto& t = tracks[i];
    if (t.data.collapsed) return 24.0f;
    // The clip with the most takes sets the strip's height: clips showing 2 and 3 takes give 3 *
    // 30 + 4 = 94.
    std::size_t takes = 0;
    for (const auto& c : t.data.arrangement.clips)
        if (c.show_takes) takes = std::max(takes, c.takes.size());
    const float strip = takes > 0 ? static_cast<float>(takes) * 30.0f + 4.0f : 0.0f;
    return base_row_height(s, t) + strip + automation_area_height(s, tracks, i);
}

float automation_area_top(const view_state::ArrangementViewState& s, const Tracks& tracks, std::size_t i) {
    // Under the takes strip too, and under the row as tall as it is drawn: a row that shows takes and
    // automation at once would otherwise lay its lanes over the takes.
    const float top = i < s.row_tops.size() ? s.row_tops[i] : s.lanes_min.y;
    return top + track_row_height(s, tracks, i) - automation_area_height(s, tracks, i);
}

void layout_rows(view_state::ArrangementViewState& s, const Tracks& tracks) {
    const std::size_t n = tracks.size();
    s.row_tops.resize(n, 0.0f);
    s.row_hidden.resize(n, false);
    s.clip_order.resize(n);
    float y = s.lanes_min.y - s.scroll_y;
    bool folding = false;
    std::uint32_t fold_depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = tracks[i];
        // A deeper track under a folded group gets the current y but does not advance it. Its
        // `clip_order` entry is not rebuilt, so look at `row_hidden` before using it. With depths
        // 0 (folded), 1, 2, 0, the middle two are hidden and the last ends the fold.
        if (folding && t.data.depth > fold_depth) {
            s.row_tops[i] = y;
            s.row_hidden[i] = true;
            continue;
        }
        s.row_hidden[i] = false;
        s.row_tops[i] = y;
        const float h = track_row_height(s, tracks, i);
        const auto& clips = t.data.arrangement.clips;
        auto& order = s.clip_order[i];
        order.resize(clips.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return clips[a].start_time.samples < clips[b].start_time.samples;
        });
        if (t.data.is_group && !t.data.is_expanded) {
            folding = true;
            fold_depth = t.data.depth;
        } else {
            folding = false;
        }
        y += h;
    }
}

}  // namespace plix::arrangement
