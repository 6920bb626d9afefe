/*
 * Turns a frame of pointer input into the current tool's action: erasing, splitting, marking a
 * range, drawing clips, or passing the input to the pointer tool. timeline_tools_input sets the
 * cursor and dispatches, while gestures that last several frames live in the view state as
 * erasing, range_anchor_active and new_clip. Erasing and drawing change the clip list through
 * ClipEdit, with live() inside an Eraser gesture and apply() for a single edit. The Pencil and its
 * refusal message both depend on slot_kind deciding whether a slot can fill a clip.
 */
#include "arrangement/timeline_tools.hpp"

#include "app/update_logic/pattern_notes.hpp"
#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_zones.hpp"
#include "app/update_logic/note_generators.hpp"
#include "arrangement/time_grid.hpp"
#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/song.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace plix::arrangement {

namespace {

bool clip_exists(const Tracks& tracks, std::uint64_t t, std::uint64_t c) {
    return t < tracks.size() && c < tracks[t].data.arrangement.clips.size();
}

double pointer_beat(const view_state::ArrangementViewState& s, float x) {
    // The clamp comes first, so a pointer left of the start snaps from beat 0.
    return snap_beats(s, std::max(0.0, x_to_beat(s, x)));
}

// Takes the clip out of the edit's list unless it is locked. False when it stays.
bool remove_unlocked(view_state::ArrangementViewState& s, ClipEdit& edit, std::uint64_t t, std::uint64_t c) {
    const model::ArrangementClip* clip = edit.clip(t, c);
    if (!clip || clip->locked) return false;
    // The clip was found above, so track t has a list to dereference.
    auto& list = *edit.clips(t);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(c));
    // The selection refers to clips by index, and removing one shifts those behind it, so old refs
    // would name other clips.
    s.selected_clips.clear();
    return true;
}

bool has_sample(const model::SamplerData& s) { return s.source_id != 0; }

constexpr const char* scratch_deck_uri = "builtin://scratch-deck";

// A track that plays notes, through an instrument or none chosen yet: an empty slot gives it an
// empty MIDI clip to fill. An audio track draws clips of its samples, a group holds none, and the
// Scratch Deck plays its own sample.
bool plays_notes(const project::TrackState& track) {
    return !track.data.sampler && !track.data.is_group && track.data.plugin_path != scratch_deck_uri;
}

// Audio when the track plays samples anywhere, else MIDI; none when the slot cannot fill a clip.
std::optional<bool> slot_kind(const project::TrackState& track, std::uint64_t slot) {
    // Must come before the clamp below, where size() - 1 would wrap around on an empty list.
    if (track.slots.empty()) return std::nullopt;
    // A slot number past the end means the last slot.
    const auto& clip = track.slots[std::min<std::uint64_t>(slot, track.slots.size() - 1)].clip;
    const bool samples = (track.data.sampler && has_sample(*track.data.sampler)) ||
                         std::any_of(track.slots.begin(), track.slots.end(),
                                     [](const auto& c) { return has_sample(c.clip.sampler); });
    // On a track with samples the chosen slot needs its own: with samples in slot 0 only, slot 1
    // yields none and not a MIDI clip.
    if (samples) return has_sample(clip.sampler) ? std::optional<bool>(true) : std::nullopt;
    // False stands for MIDI. A slot qualifies through a pattern mode or existing notes; an empty
    // piano roll does so only on a track that plays notes.
    if (clip.sequencer_mode != model::SequencerMode::PianoRoll || !clip.notes.empty() || plays_notes(track)) return false;
    return std::nullopt;
}

// Why `slot_kind` found nothing to fill a clip from, in the words of the window.
std::string why_no_clip(const project::TrackState& track, std::uint64_t slot) {
    // The tests follow the order of slot_kind, so the reason given belongs to the test that
    // refused. A change to one function needs the same change in the other.
    if (track.slots.empty()) return "it has no clip slots";
    // Counted from 1 for the reader: slot 0 is shown as 1.
    const std::uint64_t n = std::min<std::uint64_t>(slot, track.slots.size() - 1) + 1;
    const bool samples = (track.data.sampler && has_sample(*track.data.sampler)) ||
                         std::any_of(track.slots.begin(), track.slots.end(),
                                     [](const auto& c) { return has_sample(c.clip.sampler); });
    if (samples) return fmt::format("clip slot {} holds no sample to play", n);
    if (track.data.is_group) return "a group track plays the tracks in it and holds no clips of its own";
    if (track.data.plugin_path == scratch_deck_uri) return "the Scratch Deck plays its own sample, not clips";
    if (track.data.sampler) return "an audio track draws clips of its samples; drop a sample on it first";
    return fmt::format("clip slot {} is empty; give it notes or a pattern in the clip editor, and the Pencil draws them", n);
}

// Pattern modes are rendered to notes for the given length in beats. Piano roll notes are filtered
// by their start alone: at length 4 a note at 3.5 is copied unchanged even if it lasts longer, and
// one at 4 is left out.
std::vector<model::Note> pattern_notes(const model::Clip& clip, double length) {
    switch (clip.sequencer_mode) {
        case model::SequencerMode::StepSequencer: return app::update_logic::clip_pattern_to_notes(clip.step_sequencer, length);
        case model::SequencerMode::DrumMachine: return app::update_logic::collect_pattern_notes(clip.drum_rack.pads, length);
        case model::SequencerMode::Euclidean: return app::note_generators::euclidean_to_notes(clip.euclidean_sequencer, length);
        case model::SequencerMode::PianoRoll: break;
    }
    std::vector<model::Note> notes;
    for (const auto& n : clip.notes)
        if (n.start < length) notes.push_back(n);
    return notes;
}

// The slot a new clip on track `t` reads: the sub-lane under the pointer on an expanded row,
// else the application's selected slot.
std::uint64_t slot_at(const view_state::ArrangementViewState& s, const Tracks& tracks, std::uint64_t t, float y,
                      std::uint64_t selected) {
    const auto& track = tracks[t];
    const std::size_t used = used_slot_count(track);
    // The comparison of t with row_tops guards the index used further down.
    if (!lanes_expanded(s, track) || track.data.collapsed || track.slots.empty() || t >= s.row_tops.size() || used < 2)
        return selected;
    const float h1 = lane_height(s, track);
    // Catches a zero, negative or NaN height before the division.
    if (!(h1 > 0)) return 0;
    const float rel = std::floor(std::max(0.0f, y - s.row_tops[t]) / h1);
    // A pointer below the last used sub-lane counts as being on it.
    return std::min<std::uint64_t>(used - 1, static_cast<std::uint64_t>(rel));
}

// Each clip the Eraser passes goes at once; the gesture is one step at its release.
void erase_at_hover(view_state::ArrangementViewState& s, Tracks tracks) {
    if (!s.hover_hit.kind) return;
    // Only the first hit of a gesture finds erasing still false, so later hits leave the contents
    // of clips_at_press in place.
    if (!s.erasing) s.clips_at_press.clear();
    const std::uint64_t row[] = {s.hover_hit.track};
    // Has to run before the edit below changes the row.
    keep_also_at_press(s, tracks, row);
    s.erasing = true;
    ClipEdit edit(s, tracks);
    if (remove_unlocked(s, edit, s.hover_hit.track, s.hover_hit.clip)) (void)edit.live();
    // After the removal the same index names the next clip. Without the reset, that neighbour
    // could be erased before the hover is worked out again.
    s.hover_hit.kind.reset();
}

void scissors(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx) {
    if (!in.clicked || !in.pos || !s.hover_hit.kind) return;
    const view_state::ClipRef clicked{s.hover_hit.track, s.hover_hit.clip};
    const auto at = beats_to_samples(pointer_beat(s, in.pos->x), s.frame_bpm, s.frame_sample_rate);
    // Clicking a clip inside a selection of two or more cuts the whole selection at the same time
    // position; clicking any other clip cuts only that one.
    const bool group = s.selected_clips.size() >= 2 &&
                       std::find(s.selected_clips.begin(), s.selected_clips.end(), clicked) != s.selected_clips.end();
    // A copy, so the loop does not depend on the selection staying unchanged during the splits.
    const auto targets = group ? s.selected_clips : std::vector<view_state::ClipRef>{clicked};
    for (const auto& r : targets) split_clip_at(s, tracks, tx, r.track, r.clip, at);
}

void range_tool(view_state::ArrangementViewState& s, const Tracks& tracks, const PointerFrame& in, commands::CommandSender& tx) {
    if (in.drag_started && in.down && in.pos) {
        s.range_anchor_active = true;
        // A drag is recognised only after some movement, so the range is anchored at the press and
        // not at the current position.
        s.range_anchor = in.press_pos.value_or(*in.pos);
        s.range_selection.reset();
    }
    if (in.down && s.range_anchor_active && in.pos) {
        double a = pointer_beat(s, s.range_anchor.x), b = pointer_beat(s, in.pos->x);
        // Dragging leftwards from beat 8 to 4 still gives the range 4 to 8.
        if (a > b) std::swap(a, b);
        view_state::RangeSelection r{a, b, std::nullopt};
        const auto ta = track_at_y(s, tracks, s.range_anchor.y), tb = track_at_y(s, tracks, in.pos->y);
        // Tracks are stored in ascending order, and only when both ends lie on a track; otherwise
        // the range has none.
        if (ta && tb) r.tracks = std::make_pair(std::min(*ta, *tb), std::max(*ta, *tb));
        s.range_selection = r;
    }
    if (!in.down) s.range_anchor_active = false;
    // A click without a drag moves the playhead to the snapped beat and drops the range.
    if (in.clicked && in.pos) {
        send(tx, commands::cmd::SetPlayheadPosition{
                     beats_to_samples(pointer_beat(s, in.pos->x), s.frame_bpm, s.frame_sample_rate)});
        s.range_selection.reset();
    }
}

// Makes the clip of the drawn range, or of one bar for a click, on the track under `at`.
void finish_new_clip(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t t,
                     double start_beat, ImVec2 at, std::uint64_t slot) {
    // The track number may come from a gesture begun in an earlier frame, so it is checked against
    // the present list.
    if (t >= tracks.size()) return;
    const double c = pointer_beat(s, at.x);
    // The drag may run either way: start 8 and release at 6 give a clip from 6 with length 2.
    const double from = std::min(start_beat, c), d = std::abs(c - start_beat);
    // Less than half a beat counts as a click and gives a clip of one bar.
    const bool drawn = d >= 0.5;
    // The slot follows the height of the release point, while the track remains the one given.
    const std::uint64_t source = slot_at(s, tracks, t, at.y, slot);
    auto clip = new_clip_from_slot(s, tracks[t], source, from, drawn ? d : s.beats_per_bar, drawn);
    if (!clip) {
        // A click that draws nothing would look like a fault of the tool: the window and the log
        // say why.
        const std::string why = why_no_clip(tracks[t], source);
        log::info("[UI] The Pencil draws no clip on track '{}': {}", tracks[t].data.name, why);
        s.pencil_refusal = view_state::ArrangementViewState::PencilRefusal{"No clip here: " + why + ".", at};
        return;
    }
    // A drawn clip is an edit like any other: undoable, and what marks the project changed.
    ClipEdit edit(s, tracks);
    auto& list = *edit.clips(t);
    list.push_back(std::move(*clip));
    const std::uint64_t added = list.size() - 1;
    // The new clip is last in the list, so its index is known before the edit is applied; it is
    // selected only if that succeeds.
    if (edit.apply()) s.selected_clips = {view_state::ClipRef{t, added}};
}

void pencil(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx,
            const assets::AudioPool* pool, std::uint64_t slot) {
    // The refusal message stays up until the next press.
    if (in.pressed || in.secondary_clicked) s.pencil_refusal.reset();
    if (in.secondary_clicked) {
        if (s.hover_hit.kind) {
            ClipEdit edit(s, tracks);
            if (remove_unlocked(s, edit, s.hover_hit.track, s.hover_hit.clip)) (void)edit.apply();
        }
        return;
    }
    // Any clip drag in progress, except of a warp marker or an automation point, belongs to the
    // pointer tool's handling.
    const bool own_drag = !std::holds_alternative<std::monostate>(s.clip_drag) &&
                          !std::holds_alternative<view_state::clip_drag::WarpMarkerDrag>(s.clip_drag) &&
                          !std::holds_alternative<view_state::clip_drag::AutomationPointDrag>(s.clip_drag);
    // Over a clip, with Ctrl held or during such a drag the Pencil acts as the pointer tool. A
    // clip already being drawn takes precedence, so passing over another clip does not interrupt
    // it.
    if (!s.new_clip && (own_drag || in.ctrl || s.hover_hit.kind)) {
        pointer_tool_input(s, tracks, in, tx, pool);
        return;
    }
    if (in.drag_started && in.down && in.pos && !s.new_clip) {
        const ImVec2 at = in.press_pos.value_or(*in.pos);
        const auto t = track_at_y(s, tracks, at.y);
        // The gesture starts only where the slot can fill a clip, and it remembers the kind, the
        // track and the snapped start.
        if (const auto kind = t ? slot_kind(tracks[*t], slot_at(s, tracks, *t, at.y, slot)) : std::nullopt) {
            const double b = pointer_beat(s, at.x);
            s.new_clip = view_state::NewClipGesture{*kind, *t, b,
                                        beats_to_samples(b, s.frame_bpm, s.frame_sample_rate)};
        }
        return;
    }
    if (!in.down && s.new_clip) {
        const view_state::NewClipGesture g = *s.new_clip;
        // Cleared before finishing, so the gesture also ends when there is no pointer position and
        // no clip is made.
        s.new_clip.reset();
        if (in.pos) finish_new_clip(s, tracks, tx, g.track, g.start_beat, *in.pos, slot);
        return;
    }
    if (in.clicked && in.pos && std::holds_alternative<std::monostate>(s.clip_drag))
        if (const auto t = track_at_y(s, tracks, in.pos->y))
            finish_new_clip(s, tracks, tx, *t, pointer_beat(s, in.pos->x), *in.pos, slot);
}

}  // namespace

// Builds the clip without adding it to the track; finish_new_clip does that. Times are converted
// with the frame's tempo and sample rate, and an unusable slot returns nothing.
std::optional<model::ArrangementClip> new_clip_from_slot(const view_state::ArrangementViewState& s, const project::TrackState& track,
                                                         std::uint64_t slot, double start_beat, double length_beats,
                                                         bool drawn) {
    const auto kind = slot_kind(track, slot);
    if (!kind) return std::nullopt;
    slot = std::min<std::uint64_t>(slot, track.slots.size() - 1);
    const auto& source = track.slots[slot].clip;
    model::ArrangementClip c;
    c.start_time.samples = beats_to_samples(start_beat, s.frame_bpm, s.frame_sample_rate);
    c.length.samples = beats_to_samples(length_beats, s.frame_bpm, s.frame_sample_rate);
    c.source_clip_index = slot;
    c.gain = 1.0f;
    c.stretch_ratio = 1.0f;
    c.original_bpm = s.frame_bpm;
    c.loop_crossfade_samples = 512;
    c.dry = true;
    const std::string& name = track.data.name;
    if (!*kind) {
        c.clip_type = model::ArrangementClipType::Midi;
        c.midi_notes = pattern_notes(source, length_beats);
        // Notes from slot 0 on a track called Bass give "Clip 1 – Bass"; an empty clip is called
        // "Bass clip".
        c.name = c.midi_notes.empty() ? name + " clip" : "Clip " + std::to_string(slot + 1) + " \u2013 " + name;
        return c;
    }
    c.clip_type = model::ArrangementClipType::Audio;
    const model::SamplerData& sm = has_sample(source.sampler) || !track.data.sampler ? source.sampler : *track.data.sampler;
    c.source_id = sm.source_id;
    c.source_path = sm.source_path;
    c.start_offset.samples = sm.sample_start;
    c.pitch_semitones = sm.pitch_shift;
    c.pitch_cents = sm.fine_tune;
    c.warp_mode = sm.warp_mode;
    c.warp_markers = sm.warp_markers;
    const auto stem = std::filesystem::path(sm.source_path).stem().string();
    // A path without a file name falls back to the track's name.
    c.name = stem.empty() ? name : stem;
    // In these three playback modes an audio clip also carries the slot's notes.
    if (sm.playback_mode == model::PlaybackMode::Slice || sm.playback_mode == model::PlaybackMode::Gate ||
        sm.playback_mode == model::PlaybackMode::Granular)
        c.midi_notes = pattern_notes(source, length_beats);
    // The order is checked because the unsigned difference below would wrap if the end came first.
    // Without a usable end, the requested length stands.
    if (sm.sample_end && *sm.sample_end > sm.sample_start) {
        // Pitch in cents becomes a speed factor: 12 semitones up is 1200 cents, so the ratio is 2
        // and 96000 samples last 48000. The lower bound keeps the divisor away from zero.
        const double ratio = std::max(std::exp2((sm.pitch_shift * 100.0 + sm.fine_tune) / 1200.0), 1e-6);
        const auto sample_length = static_cast<std::uint64_t>(std::llround(static_cast<double>(*sm.sample_end - sm.sample_start) / ratio));
        // A drawn clip may be shorter than the sample but not longer; a click takes the whole
        // sample instead of one bar.
        c.length.samples = drawn ? std::min(sample_length, c.length.samples) : sample_length;
    }
    return c;
}

void timeline_tools_input(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx,
                          const assets::AudioPool* pool, std::uint64_t selected_slot) {
    // The tool's cursor shows only over empty lane area; over a clip it is not set here.
    if (in.pos && !s.hover_hit.kind && in.pos->x >= s.lanes_min.x && in.pos->x <= s.lanes_max.x &&
        in.pos->y >= s.lanes_min.y && in.pos->y <= s.lanes_max.y) {
        switch (s.current_tool) {
            case view_state::ArrangementTool::Pencil:
            case view_state::ArrangementTool::Scissors:
            case view_state::ArrangementTool::Range: set_cursor(CursorShape::Crosshair); break;
            case view_state::ArrangementTool::Eraser: set_cursor(CursorShape::NotAllowed); break;
            case view_state::ArrangementTool::Pointer: break;
        }
    }
    // Changing to another tool drops the Pencil's message.
    if (s.current_tool != view_state::ArrangementTool::Pencil) s.pencil_refusal.reset();
    switch (s.current_tool) {
        case view_state::ArrangementTool::Pointer: pointer_tool_input(s, tracks, in, tx, pool); break;
        case view_state::ArrangementTool::Pencil: pencil(s, tracks, in, tx, pool, selected_slot); break;
        case view_state::ArrangementTool::Scissors: scissors(s, tracks, in, tx); break;
        case view_state::ArrangementTool::Eraser:
            // A held button erases only if the press began in this area, so a drag coming in from
            // elsewhere removes nothing.
            if (in.pos && (in.clicked || (in.down && s.area_pressed))) erase_at_hover(s, tracks);
            break;
        case view_state::ArrangementTool::Range: range_tool(s, tracks, in, tx); break;
    }
    // One Eraser gesture is one undo step, whatever tool the keys chose meanwhile.
    if (!in.down && s.erasing) {
        s.erasing = false;
        (void)finish_clip_drag(s, tracks);
    }
}

}  // namespace plix::arrangement
