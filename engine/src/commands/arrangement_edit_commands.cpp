/*
 * Applies timeline edits to the arrangement clip lists of the engine's tracks. Splits, range
 * clears and duplicates come in two halves: a prepare function builds the whole new clip list from
 * the sender's own tracks, and the handler then swaps that list in, so the clips are not copied
 * while the command is handled. The other edits write plain values into a clip or change the list
 * directly. Clips are addressed by track number and position in the list, so a removal or a move
 * changes which clip a later command's number names. A number that matches no track or clip leaves
 * the project as it was.
 */
#include "commands/arrangement_edit_commands.hpp"

#include "commands/handler_support.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

std::vector<model::ArrangementClip>* clip_list(EngineContext& ctx, uint64_t track) {
    auto* t = ctx.track(track);
    return t ? &t->arrangement.clips : nullptr;
}

// Null for a missing track as well as for a position past the end, so callers need one check. The
// pointer goes into the list's storage and holds only until the list grows, shrinks or is swapped.
model::ArrangementClip* arrangement_clip(EngineContext& ctx, uint64_t track, uint64_t clip) {
    auto* clips = clip_list(ctx, track);
    return clips && clip < clips->size() ? &(*clips)[clip] : nullptr;
}

// The sender's counterpart of `clip_list`: it reads the sender's tracks, not the engine's project.
const std::vector<model::ArrangementClip>* sender_clips(const std::vector<model::Track>& tracks, uint64_t track) {
    return track < tracks.size() ? &tracks[track].arrangement.clips : nullptr;
}

}  // namespace

// ---- preparation, off the audio thread ----

cmd::SplitArrangementClip prepare_split_command(const std::vector<model::Track>& tracks, uint64_t track, uint64_t clip,
                                                uint64_t position, float sample_rate, float bpm) {
    cmd::SplitArrangementClip c{track, clip, position, {}};
    // Without such a track `prepared` keeps its default state, and the command is still returned.
    if (auto* clips = sender_clips(tracks, track)) c.prepared = model::prepare_split(*clips, clip, position, sample_rate, bpm);
    return c;
}

cmd::ClearArrangementRange prepare_clear_range_command(const std::vector<model::Track>& tracks, uint64_t first_track,
                                                       uint64_t last_track, uint64_t start, uint64_t end,
                                                       float sample_rate, float bpm) {
    cmd::ClearArrangementRange c{first_track, last_track, start, end, {}};
    // The last track is clamped to the sender's list, and the subtraction is skipped when there
    // are no tracks, where it would wrap. With 5 tracks and a request for 2 to 9, lists are made
    // for tracks 2, 3 and 4. They are stored in track order from `first_track`, which the handler
    // relies on to pair them up.
    const uint64_t last = tracks.empty() ? 0 : std::min<uint64_t>(last_track, tracks.size() - 1);
    for (uint64_t i = first_track; i <= last && i < tracks.size(); ++i)
        c.prepared.push_back(model::prepare_clear_range(tracks[i].arrangement.clips, start, end, sample_rate, bpm));
    return c;
}

cmd::DuplicateArrangementClip prepare_duplicate_command(const std::vector<model::Track>& tracks, uint64_t track,
                                                        uint64_t clip) {
    cmd::DuplicateArrangementClip c{track, clip, {}};
    auto* clips = sender_clips(tracks, track);
    // Recorded before the early return and before the copy is added: it is the size of the list
    // the duplicate was built from, not of the new one.
    c.prepared.source_size = clips ? clips->size() : 0;
    if (!clips || clip >= clips->size()) return c;
    // Room for one more is made first, so that adding the duplicate below does not move the whole
    // list again.
    c.prepared.clips.reserve(clips->size() + 1);
    c.prepared.clips = *clips;
    model::ArrangementClip copy = (*clips)[clip];  // deep: every list and take copied
    // The copy begins where the source ends: a clip at sample 1000 with length 500 gets its
    // duplicate at 1500. It goes to the end of the list, whatever its time.
    copy.start_time.samples = (*clips)[clip].start_time.samples + (*clips)[clip].length.samples;
    copy.selected = false;
    c.prepared.clips.push_back(std::move(copy));
    c.prepared.changed = true;
    return c;
}

// ---- handlers ----

void handle(EngineContext& ctx, cmd::SetArrangementClipStart& c) {
    if (auto* clip = arrangement_clip(ctx, c.track, c.clip)) clip->start_time.samples = c.start_sample;
}

void handle(EngineContext& ctx, cmd::SetArrangementClipBounds& c) {
    if (auto* clip = arrangement_clip(ctx, c.track, c.clip)) {
        clip->start_time.samples = c.start;
        clip->length.samples = c.length;
        clip->start_offset.samples = c.start_offset;
        clip->loop_length = c.loop_length;
    }
}

// The prepared list is swapped in when the engine's list still has the size it was built from;
// the old list leaves with the message.
void handle(EngineContext& ctx, cmd::SplitArrangementClip& c) {
    // This check also covers the dereference below: if the clip exists, so does the track's list.
    if (!arrangement_clip(ctx, c.track, c.clip)) return;
    (void)c.prepared.swap_in(*clip_list(ctx, c.track));
}

void handle(EngineContext& ctx, cmd::ClearArrangementRange& c) {
    const size_t n = ctx.project.tracks.size();
    // The same clamping as in the preparation, but against the engine's own track count, which may
    // differ from the sender's.
    const uint64_t last = n == 0 ? 0 : std::min<uint64_t>(c.last_track, n - 1);
    for (uint64_t i = c.first_track; i <= last && i < n; ++i) {
        // Lists are counted from `first_track`: with a first track of 2, track 4 takes list 2. The
        // loop stops when the sender prepared fewer lists than the engine has tracks in the range.
        const uint64_t k = i - c.first_track;
        if (k >= c.prepared.size()) break;
        (void)c.prepared[k].swap_in(ctx.project.tracks[i].arrangement.clips);
    }
}

void handle(EngineContext& ctx, cmd::SetArrangementClips& c) {
    // The list is taken whatever the present size, since it replaces everything; the previous
    // clips go into the command.
    if (auto* clips = clip_list(ctx, c.track)) clips->swap(c.clips);
}

void handle(EngineContext& ctx, cmd::DuplicateArrangementClip& c) {
    if (!arrangement_clip(ctx, c.track, c.clip)) return;
    (void)c.prepared.swap_in(*clip_list(ctx, c.track));
}

void handle(EngineContext& ctx, cmd::SetArrangementClipWarpMode& c) {
    auto* clip = arrangement_clip(ctx, c.track, c.clip);
    if (!clip) return;
    // Safe to index directly, since the clip was found in this track above.
    auto& track = ctx.project.tracks[c.track];
    clip->warp_mode = c.mode;
    // The mode is also written to the session clip this one came from, if that slot still exists,
    // and to the track's sampler, so that the three agree.
    if (clip->source_clip_index && *clip->source_clip_index < track.clips.size())
        track.clips[*clip->source_clip_index].sampler.warp_mode = c.mode;
    if (track.sampler) track.sampler->warp_mode = c.mode;
}

void handle(EngineContext& ctx, cmd::RemoveArrangementClip& c) {
    auto* clips = clip_list(ctx, c.track);
    if (!clips || c.clip >= clips->size()) return;
    // Later clips move down; the removed one stays behind in the last place, which is dropped.
    std::rotate(clips->begin() + static_cast<std::ptrdiff_t>(c.clip), clips->begin() + static_cast<std::ptrdiff_t>(c.clip) + 1,
                clips->end());
    // For clips A B C D and position 1 the rotation gives A C D B, and B is dropped here.
    clips->pop_back();
}

void handle(EngineContext& ctx, cmd::AddArrangementClip& c) {
    auto* clips = clip_list(ctx, c.track);
    if (!clips || !c.clip) return;
    clips->push_back(std::move(*c.clip));
}

void handle(EngineContext& ctx, cmd::ReplaceArrangementClip& c) {
    auto* clip = arrangement_clip(ctx, c.track, c.clip_index);
    if (!clip || !c.clip) return;
    // The clip keeps its position in the list, and its former contents go into the command.
    exchange_into(*clip, *c.clip);
}

void handle(EngineContext& ctx, cmd::MoveArrangementClip& c) {
    const size_t n = ctx.project.tracks.size();
    // Both tracks and the clip are checked before anything is taken out, so a bad destination
    // cannot lose the clip.
    if (c.source_track >= n || c.destination_track >= n) return;
    auto& from = ctx.project.tracks[c.source_track].arrangement.clips;
    if (c.clip >= from.size()) return;
    // The clip is moved out before its place is erased, and appended last. This also works within
    // one track: moving clip 0 of A B C leaves B C A, so its number changes even when only its
    // time was meant to.
    model::ArrangementClip moved = std::move(from[c.clip]);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(c.clip));
    moved.start_time.samples = c.new_start;
    ctx.project.tracks[c.destination_track].arrangement.clips.push_back(std::move(moved));
}

void handle(EngineContext& ctx, cmd::SetArrangementClipFades& c) {
    if (auto* clip = arrangement_clip(ctx, c.track, c.clip)) {
        clip->fade_in_samples = c.fade_in;
        clip->fade_out_samples = c.fade_out;
        clip->fade_curve = c.curve;
    }
}

void handle(EngineContext& ctx, cmd::SetArrangementClipGain& c) {
    if (auto* clip = arrangement_clip(ctx, c.track, c.clip)) clip->gain = c.gain;
}

void handle(EngineContext& ctx, cmd::SetArrangementClipMuted& c) {
    if (auto* clip = arrangement_clip(ctx, c.track, c.clip)) clip->muted = c.muted;
}

void handle(EngineContext& ctx, cmd::AddRecordedArrangementClips& c) {
    // Each entry names its own track; one whose track is missing is skipped and the rest are still
    // added.
    for (auto& [track, clip] : c.clips)
        if (auto* clips = clip_list(ctx, track)) clips->push_back(std::move(clip));
}

}  // namespace plix::commands
