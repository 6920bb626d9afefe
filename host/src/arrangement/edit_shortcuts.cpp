/*
 * Turns the frame's key presses into edits of automation segments and clips.
 * `arrangement_shortcuts` settles whether the timeline holds the keyboard, then runs the segment
 * block and passes its result to the clip block, which leaves the shared chords alone when a
 * segment edit has run. The handled marks on the frame's input tie the steps together: `take` sets
 * them, `seen` only looks. Selections, anchor and both clipboards live in the view state. Segment
 * copies are written into the lane, recorded for undo and then sent, while clip pastes and range
 * deletions are gathered in one `ClipEdit`.
 */
#include "arrangement/edit_shortcuts.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/auto_lane.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_menu.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/song.hpp"
#include "project/project_state.hpp"
#include "ui/context.hpp"
#include "ui/key_claims.hpp"

#include <imgui.h>

#include <algorithm>
#include <map>
#include <set>

namespace plix::arrangement {

namespace {

// Null when either index is out of range. The pointer leads straight into the track's lane list,
// so it must not be kept across a change to that list.
model::AutomationLane* lane_of(Tracks tracks, std::uint64_t t, std::uint64_t l) {
    if (t >= tracks.size()) return nullptr;
    auto& lanes = tracks[t].data.automation.lanes;
    return l < lanes.size() ? &lanes[l] : nullptr;
}

// The selected segments grouped by lane, each group's ids in selection order.
std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> selection_by_lane(
    const view_state::ArrangementViewState& s) {
    // The map sorts by track, then lane, and that is the order in which lanes are edited and their
    // undo steps pushed. Selecting id 7 on (1, 0), 3 on (0, 2) and 9 on (1, 0) gives (0, 2) with
    // 3, then (1, 0) with 7 and 9.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> groups;
    for (const auto& r : s.selected_segments) groups[{r.track, r.lane}].push_back(r.id);
    return groups;
}

void record_if_changed(view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l, std::vector<model::AutomSegment> before,
                       const std::vector<model::AutomSegment>& after) {
    // Only the counts are compared. That suits the callers here, which only append segments; an
    // edit that keeps the count, such as a move, would leave no undo step if it came through here.
    if (before.size() == after.size()) return;
    push_arrangement_undo(s, view_state::undo_entry::SegmentsChanged{std::move(before), after, t, l});
}

// The keys the view acts on, for the global shortcut table.
std::vector<ui::KeyClaim> arrangement_claims() {
    // Must be kept in step with the chords that the segment and clip blocks take. Ctrl+Z stands
    // here with and without shift, because undo and redo differ by it.
    std::vector<ui::KeyClaim> k = {
        {SDLK_z, true, false, false}, {SDLK_z, true, true, false},  {SDLK_e, true, false, false},
        {SDLK_a, true, false, false}, {SDLK_c, true, false, false}, {SDLK_v, true, false, false},
        {SDLK_d, true, false, false}, {SDLK_DELETE, false, false, false}, {SDLK_BACKSPACE, false, false, false},
        {SDLK_ESCAPE, false, false, false}, {SDLK_HOME, false, false, false}, {SDLK_END, false, false, false}};
    for (SDL_Keycode d = SDLK_1; d <= SDLK_5; ++d) k.push_back({d, false, false, false});
    return k;
}

// The end of the last clip on the timeline, in beats; 0 for an empty one.
double song_end_beats(const view_state::ArrangementViewState& s, const Tracks& tracks) {
    std::uint64_t end = 0;
    // Looks at every clip, as neither the order in the list nor the latest start tells which one
    // ends last: a long early clip can outlast a later short one.
    for (const auto& t : tracks)
        for (const auto& c : t.data.arrangement.clips) end = std::max(end, c.start_time.samples + c.length.samples);
    return samples_to_beats(end, s.frame_bpm, s.frame_sample_rate);
}

// The playhead goes there and the view with it: the song's start at the left edge, any other
// place a fifth of the width in, as playback shows it.
void move_playhead_to(view_state::ArrangementViewState& s, commands::CommandSender& tx, double beats) {
    send(tx, commands::cmd::SetPlayheadPosition{beats_to_samples(beats, s.frame_bpm, s.frame_sample_rate)});
    // The playhead shown is the engine's until it answers: the old place is not a jump to follow.
    s.followed_playhead_beats = s.playhead_beats;
    const float width = s.lanes_max.x - s.lanes_min.x;
    // With lanes 1000 points wide and 50 points to a beat, beat 32 scrolls to 1600 - 200 = 1400.
    // Beat 2 would give -100 and is held at 0, so places within the first fifth also show the song
    // from its start.
    s.scroll_x = std::max(0.0f, static_cast<float>(beats) * s.pixels_per_beat - 0.2f * width);
}

struct Chord {
    SDL_Keycode key;
    bool ctrl;
    bool shift;  // checked only where it tells two chords apart
};

// The command key counts as ctrl, so one chord table serves both kinds of keyboard.
bool ctrl_of(const frame_io::KeyPress& p) { return p.modifiers.ctrl || p.modifiers.command; }

// True when a not yet handled press of the chord came this frame; every such press is marked.
bool take(frame_io::FrameInput& in, Chord c, bool check_shift = false) {
    bool found = false;
    for (std::size_t i = 0; i < in.key_presses.size(); ++i) {
        const auto& p = in.key_presses[i];
        // Handled presses are passed over, which is what keeps a key that the segment block took
        // from acting again in the clip block. Two presses of a chord in one frame give one
        // action.
        if (in.key_handled(i) || p.key != c.key || ctrl_of(p) != c.ctrl) continue;
        // Without `check_shift` the shift state is ignored, so Ctrl+Shift+D counts as Ctrl+D. Undo
        // and redo must ask for the check, or the first of them would take the presses of both.
        if (check_shift && p.modifiers.shift != c.shift) continue;
        in.mark_key_handled(i);
        found = true;
    }
    return found;
}

// Like `take` but without marking: for a test that must not consume the key.
bool seen(const frame_io::FrameInput& in, Chord c) {
    for (std::size_t i = 0; i < in.key_presses.size(); ++i) {
        const auto& p = in.key_presses[i];
        if (!in.key_handled(i) && p.key == c.key && ctrl_of(p) == c.ctrl) return true;
    }
    return false;
}

}  // namespace

void delete_selected_segments(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&) {
    // One step for each lane.
    for (const auto& [key, ids] : selection_by_lane(s)) (void)auto_lane::remove_segments(s, tracks, key.first, key.second, ids);
    // Anchor and selection go together, since both name segments that have just been taken out.
    // The clip selection is dropped as well.
    s.segment_anchor.reset();
    s.selected_segments.clear();
    s.selected_clips.clear();
}

void duplicate_selected_segments(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    std::vector<view_state::SegmentRef> copies;
    for (const auto& [key, ids] : selection_by_lane(s)) {
        auto* lane = lane_of(tracks, key.first, key.second);
        if (!lane) continue;
        // The state for undo, and also the list searched below: appending to the lane may move its
        // storage, which would end an iterator into it, while this copy stays put.
        auto before = lane->segments;
        for (const auto id : ids) {
            const auto it = std::find_if(before.begin(), before.end(), [&](const auto& g) { return g.id == id; });
            // An id no longer in the lane is skipped, and the other segments are still copied.
            if (it == before.end()) continue;
            model::AutomSegment copy = *it;
            // A segment at beat 4 with a length of 2 gets its copy at beat 6. Segments already
            // there are not looked at.
            copy.start_beat = it->start_beat + it->length_beats;
            // A new id for each copy, as selection and lookup find segments by id and would
            // otherwise meet the original.
            copy.id = project::next_segment_id();
            lane->segments.push_back(std::move(copy));
            copies.push_back({key.first, key.second, lane->segments.back().id});
        }
        record_if_changed(s, key.first, key.second, std::move(before), lane->segments);
        document::send_lane_segments(tracks, key.first, key.second, tx);
    }
    // When nothing was copied the old selection and anchor stay. Otherwise the copies take over,
    // so that pressing the key again continues the row after them.
    if (!copies.empty()) {
        s.selected_segments = std::move(copies);
        s.segment_anchor = s.selected_segments.back();
    }
}

void copy_selected_segments(view_state::ArrangementViewState& s, const Tracks& tracks) {
    std::vector<model::AutomSegment> copies;
    for (const auto& r : s.selected_segments) {
        const auto* lane = lane_of(tracks, r.track, r.lane);
        if (!lane) continue;
        const auto it = std::find_if(lane->segments.begin(), lane->segments.end(), [&](const auto& g) { return g.id == r.id; });
        if (it != lane->segments.end()) copies.push_back(*it);
    }
    // A selection whose segments are all gone leaves the earlier clipboard as it was.
    if (copies.empty()) return;
    double earliest = copies.front().start_beat;
    for (const auto& c : copies) earliest = std::min(earliest, c.start_beat);
    // Starts of 8 and 10 become 0 and 2, so a paste only has to add its own position.
    for (auto& c : copies) c.start_beat -= earliest;
    s.segment_clipboard = std::move(copies);
}

void paste_segments(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    if (s.segment_clipboard.empty()) return;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> target;
    if (s.segment_anchor) {
        // An anchor whose lane is gone ends the paste; it does not fall through to some other
        // visible lane.
        if (!lane_of(tracks, s.segment_anchor->track, s.segment_anchor->lane)) return;
        target = std::make_pair(s.segment_anchor->track, s.segment_anchor->lane);
    } else {
        // The `break` leaves only the inner loop; the test of `target` in this condition ends the
        // outer one. The result is the first visible lane of the topmost track that has one.
        for (std::size_t t = 0; t < tracks.size() && !target; ++t)
            for (std::size_t l = 0; l < tracks[t].data.automation.lanes.size(); ++l)
                if (tracks[t].data.automation.lanes[l].visible) {
                    target = std::make_pair(t, l);
                    break;
                }
    }
    if (!target) return;
    // Both ways of choosing the target have found this lane to exist, so the pointer is not null
    // here.
    auto& lane = *lane_of(tracks, target->first, target->second);
    double p = 0;
    // The first place that is set wins: the explicit paste position, the last click in a lane, the
    // loop's start while looping is on, and last the end of the lane's segments, which is 0 for an
    // empty lane.
    if (s.segment_paste_position) p = *s.segment_paste_position;
    else if (s.lane_click_position) p = *s.lane_click_position;
    else if (s.loop_enabled) p = s.loop_start;
    else
        for (const auto& g : lane.segments) p = std::max(p, g.start_beat + g.length_beats);
    // Snapping comes after the choice and moves the group as a whole, so the distances between the
    // pasted segments stay as copied.
    p = snap_beats(s, p);
    auto before = lane.segments;
    std::vector<view_state::SegmentRef> pasted;
    for (const auto& g : s.segment_clipboard) {
        model::AutomSegment copy = g;
        copy.start_beat = g.start_beat + p;
        // The clipboard keeps its own ids and can be pasted again and again; each paste brings new
        // ones.
        copy.id = project::next_segment_id();
        lane.segments.push_back(std::move(copy));
        pasted.push_back({target->first, target->second, lane.segments.back().id});
    }
    // `before` is moved away here, so nothing after this line may read it.
    record_if_changed(s, target->first, target->second, std::move(before), lane.segments);
    document::send_lane_segments(tracks, target->first, target->second, tx);
    s.selected_segments = std::move(pasted);
    if (s.selected_segments.empty()) s.segment_anchor.reset();
    else s.segment_anchor = s.selected_segments.back();
}

void select_all_clips(view_state::ArrangementViewState& s, const Tracks& tracks) {
    s.selected_clips.clear();
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::size_t c = 0; c < tracks[t].data.arrangement.clips.size(); ++c) s.selected_clips.push_back({t, c});
}

void delete_range_or_clips(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    // An empty range, with start equal to end, does not count, and the key falls through to the
    // selected clips.
    if (s.range_selection && s.range_selection->start < s.range_selection->end) {
        if (!tracks.empty()) {
            std::uint64_t first = 0, last = tracks.size() - 1;
            if (const auto& r = s.range_selection->tracks) {
                // The two tracks may be stored in either order. The pair (5, 2) in a song of 4
                // tracks gives 2 to 3. If the whole range lies below the last track, `first` ends
                // up past `last` and the loop does nothing.
                first = std::min(r->first, r->second);
                last = std::min<std::uint64_t>(std::max(r->first, r->second), tracks.size() - 1);
            }
            const auto start = beats_to_samples(s.range_selection->start, s.frame_bpm, s.frame_sample_rate);
            const auto end = beats_to_samples(s.range_selection->end, s.frame_bpm, s.frame_sample_rate);
            // One step over every track the range reaches.
            ClipEdit edit(s, tracks);
            for (std::uint64_t t = first; t <= last && t < tracks.size(); ++t)
                (void)model::TrackArrangement::clear_range(*edit.clips(t), start, end, s.frame_sample_rate, s.frame_bpm);
            (void)edit.apply();
        }
        // The range is used up even when there are no tracks. The clip selection goes too, because
        // it names clips by position and the cleared range may have changed the list.
        s.range_selection.reset();
        s.selected_clips.clear();
        return;
    }
    if (!s.selected_clips.empty()) delete_selection(s, tracks, tx);
}

void copy_selected_clips(view_state::ArrangementViewState& s, const Tracks& tracks) {
    if (s.selected_clips.empty()) return;
    std::uint64_t top = s.selected_clips.front().track;
    // Offsets count from the topmost selected track: clips on tracks 3 and 5 are stored with 0 and
    // 2.
    for (const auto& r : s.selected_clips) top = std::min(top, r.track);
    s.clip_clipboard.clear();
    for (const auto& r : s.selected_clips)
        if (r.track < tracks.size() && r.clip < tracks[r.track].data.arrangement.clips.size())
            s.clip_clipboard.push_back({r.track - top, tracks[r.track].data.arrangement.clips[r.clip]});
}

void paste_clips(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t target_track) {
    if (s.clip_clipboard.empty()) return;
    // The scroll offset divided by the zoom is the beat at the left edge. It is not snapped to the
    // grid.
    const auto target = beats_to_samples(static_cast<double>(s.scroll_x / s.pixels_per_beat), s.frame_bpm, s.frame_sample_rate);
    std::uint64_t s0 = s.clip_clipboard.front().clip.start_time.samples;
    // The earliest start over all tracks, so that clips on different tracks keep their distances
    // in time.
    for (const auto& e : s.clip_clipboard) s0 = std::min(s0, e.clip.start_time.samples);
    // One step for the whole paste, however many tracks it lands on.
    ClipEdit edit(s, tracks);
    for (const auto& e : s.clip_clipboard) {
        const std::uint64_t t = target_track + e.track_offset;
        // Clips that would land below the last track are left out. The second test catches a sum
        // that wrapped around the unsigned range.
        if (t >= tracks.size() || t < target_track) continue;
        model::ArrangementClip copy = e.clip;
        // The subtraction comes first and cannot go below zero, since `s0` is the smallest start.
        // Starts of 96000 and 144000 with a target of 48000 become 48000 and 96000.
        copy.start_time.samples = e.clip.start_time.samples - s0 + target;
        copy.selected = false;
        edit.clips(t)->push_back(std::move(copy));
    }
    (void)edit.apply();
}

bool segment_shortcuts(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    auto& in = ui::input();
    // Only looked at, so that the clip block can still take Escape and clear the selections.
    if (seen(in, {SDLK_ESCAPE, false, false})) s.segment_paste_position.reset();
    const bool any = !s.selected_segments.empty();
    // A Ctrl+V with no segments to paste, pressed in the same frame, holds back the deletion
    // below.
    const bool paste_empty = s.segment_clipboard.empty() && seen(in, {SDLK_v, true, false});
    if (any && !paste_empty && (seen(in, {SDLK_DELETE, false, false}) || seen(in, {SDLK_BACKSPACE, false, false}))) {
        // Both keys are taken, so pressing them together deletes once and neither reaches the clip
        // block. The returns in this function allow one segment action a frame.
        take(in, {SDLK_DELETE, false, false});
        take(in, {SDLK_BACKSPACE, false, false});
        delete_selected_segments(s, tracks, tx);
        return true;
    }
    // When Ctrl+C and Ctrl+D come in the same frame the duplicate wins, and the copy chord stays
    // unmarked.
    if (any && !seen(in, {SDLK_d, true, false}) && take(in, {SDLK_c, true, false})) {
        copy_selected_segments(s, tracks);
        return true;
    }
    if (any && take(in, {SDLK_d, true, false})) {
        duplicate_selected_segments(s, tracks, tx);
        return true;
    }
    // The clipboard is tested first, so with no segments copied the chord remains for pasting
    // clips.
    if (!s.segment_clipboard.empty() && take(in, {SDLK_v, true, false})) {
        paste_segments(s, tracks, tx);
        return true;
    }
    return false;
}

void clip_shortcuts(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx, bool segment_handled,
                    std::uint64_t paste_track) {
    auto& in = ui::input();
    if (take(in, {SDLK_z, true, false}, true)) undo(s);
    if (take(in, {SDLK_z, true, true}, true)) redo(s);
    if (take(in, {SDLK_e, true, false})) split_selected_at_playhead(s, tracks, tx);
    // Digits choose the tool with any modifiers held; the highest pressed wins.
    for (SDL_Keycode d = SDLK_1; d <= SDLK_5; ++d) {
        bool hit = false;
        for (std::size_t i = 0; i < in.key_presses.size(); ++i)
            if (!in.key_handled(i) && in.key_presses[i].key == d) in.mark_key_handled(i), hit = true;
        // Relies on the tools being numbered from 0 in the order of the digits: 3 gives the value
        // 2. The loop runs upwards, so a later digit overwrites an earlier one.
        if (hit) s.current_tool = static_cast<view_state::ArrangementTool>(d - SDLK_1);
    }
    if (take(in, {SDLK_ESCAPE, false, false})) {
        s.selected_clips.clear();
        s.selected_segments.clear();
        s.segment_anchor.reset();
        s.segment_paste_position.reset();
    }
    if (take(in, {SDLK_a, true, false})) select_all_clips(s, tracks);
    if (take(in, {SDLK_HOME, false, false})) move_playhead_to(s, tx, 0.0);
    if (take(in, {SDLK_END, false, false})) move_playhead_to(s, tx, song_end_beats(s, tracks));
    // Undo, split, tools, Escape and playhead moves have run by now, whether or not a segment key
    // acted. Only the chords that segments and clips share rest.
    if (segment_handled) return;
    // These keys are taken only when they act, so that a Delete with nothing selected is left
    // to the hovered automation point drawn later in the frame.
    const bool has_range = s.range_selection && s.range_selection->start < s.range_selection->end;
    if (has_range || !s.selected_clips.empty()) {
        // Taken into a variable first and tested last below, so that both keys are marked even
        // when both were pressed; a plain `||` of two takes could leave Backspace for a later
        // view.
        const bool del = take(in, {SDLK_DELETE, false, false});
        if (take(in, {SDLK_BACKSPACE, false, false}) || del) delete_range_or_clips(s, tracks, tx);
    }
    // Copy, paste and duplicate run in this order, so a copy and a paste pressed in the same frame
    // paste the clips just copied.
    if (!s.selected_clips.empty() && take(in, {SDLK_c, true, false})) copy_selected_clips(s, tracks);
    if (!s.clip_clipboard.empty() && take(in, {SDLK_v, true, false})) paste_clips(s, tracks, tx, paste_track);
    if (!s.selected_clips.empty() && take(in, {SDLK_d, true, false})) duplicate_selection(s, tracks, tx);
}

void arrangement_shortcuts(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx,
                           std::uint64_t paste_track) {
    // While text is being typed this returns before the hold is touched, so the timeline neither
    // gains nor loses the keyboard meanwhile.
    if (s.renaming_track || s.renaming_marker || ImGui::GetIO().WantTextInput || ui::input().widget_has_keyboard_focus)
        return;
    // The timeline holds the keyboard while the pointer is over it and after a click on it,
    // until a click lands elsewhere; the global table leaves the chords it names to it, and it
    // acts on keys only while it holds them, so that no key acts twice.
    const ImVec2 p = ImGui::GetIO().MousePos;
    const bool over = ImGui::IsMousePosValid(&p) && p.x >= s.region_min.x && p.x <= s.region_max.x &&
                      p.y >= s.region_min.y && p.y <= s.region_max.y;
    auto& memory = ui::memory();
    // Merely leaving the region keeps the hold; it takes a left, right or middle click outside to
    // let go.
    if (over) ui::hold_keyboard(memory, "arrangement", arrangement_claims());
    else if (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2))
        ui::release_keyboard(memory, "arrangement");
    if (!ui::holds_keyboard(memory, "arrangement")) return;
    // Segments go first: with both segments and clips selected, Delete removes the segments and
    // the clips stay in the song.
    const bool handled = segment_shortcuts(s, tracks, tx);
    clip_shortcuts(s, tracks, tx, handled, paste_track);
}

}  // namespace plix::arrangement
