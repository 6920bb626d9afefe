/*
 * Carries requests to stretch, pitch or analyse an arrangement clip to the asset worker and brings
 * the answers back into the project. A stretch or pitch request that finds its render in the
 * pool's cache changes the clip at once; otherwise it goes out through `offer`, which raises the
 * busy flag, and `apply_asset_result` later lowers the flag and writes the clip. Orders for
 * stretch streams and samplers share the job channel but leave the busy flag alone, and their
 * result goes to the sequencer instead of a clip. The `EngineContext` entry points only wrap the
 * engine's parts in a `StretchContext`.
 */
#include "commands/stretch_commands.hpp"

#include "commands/areas/arrangement.hpp"
#include "commands/engine_context.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands {
namespace {

// Track and clip are positions, not ids, and either one out of range gives null. The pointer leads
// into the track's clip vector, so it must not be kept past a change to that vector.
model::ArrangementClip* find_clip(model::Project& p, uint64_t track, uint64_t clip) {
    if (track >= p.tracks.size()) return nullptr;
    auto& clips = p.tracks[track].arrangement.clips;
    return clip < clips.size() ? &clips[clip] : nullptr;
}

// Offers a job without waiting. The busy flag is raised only for a job that was queued: a full
// or closed channel leaves it as it was, so a lost request never leaves the clip marked busy.
bool offer(assets::AssetJobRequest request, StretchContext& ctx) {
    // Raised before the send, so a job is never in the channel with the flag still down. On
    // refusal the earlier value comes back rather than a plain false: a flag already up for
    // another job stays up.
    const bool was_busy = ctx.asset_worker_busy.exchange(true);
    if (auto refused = ctx.asset_jobs.try_send(std::move(request))) {
        ctx.asset_worker_busy.store(was_busy);
        return false;  // the refused request, and its reply senders, go with `refused`
    }
    return true;
}

}  // namespace

// Not-a-number has to be caught first: it passes through `trunc` and `clamp` unchanged, and
// converting it to an integer is undefined. Examples: -3.7 gives -3, 200 gives 127.
int8_t clamp_semitones(float semitones) noexcept {
    if (std::isnan(semitones)) return 0;
    return static_cast<int8_t>(std::clamp(std::trunc(semitones), -128.0f, 127.0f));
}

void handle_stretch_arrangement_clip(cmd::StretchArrangementClip& c, StretchContext& ctx) {
    model::ArrangementClip* clip = find_clip(ctx.project, c.track, c.clip);
    // Written as a negated comparison so that a not-a-number tempo is turned away along with zero
    // and negative ones, before it becomes the divisor below.
    if (!(c.target_bpm > 0.0f) || !clip) return;
    // A project at 120 with a target of 100 gives 1.2.
    const float ratio = ctx.project.bpm / c.target_bpm;
    const uint32_t source = clip->source_id;
    const assets::StretchKey key{source, assets::stretch_ratio_key(ratio)};
    // The asset id is copied out of the cache, so the pool snapshot is released at the end of the
    // block, before the clip is written.
    std::optional<uint32_t> cached;
    if (ctx.pool.valid()) {
        auto pool = ctx.pool.read();
        if (auto it = pool->stretch_cache.find(key); it != pool->stretch_cache.end()) cached = it->second;
    }
    if (cached) {
        clip->rendered_asset = *cached;
        clip->stretch = true;
        clip->stretch_ratio = ratio;
        if (c.reply && *c.reply) (void)c.reply->send(assets::AssetJobReply{c.track, c.clip, *cached});
        return;
    }
    assets::AssetJobRequest req;
    // The reply sender moves into the request only on this path; the cached path above has already
    // answered with it and returned.
    req.reply = std::move(c.reply);
    req.job = assets::AssetJob{assets::AssetJobKind::stretch, false, ratio, c.track, c.clip, source, 0.0f};
    (void)offer(std::move(req), ctx);
}

void handle_pitch_arrangement_clip(cmd::PitchArrangementClip& c, StretchContext& ctx) {
    model::ArrangementClip* clip = find_clip(ctx.project, c.track, c.clip);
    if (!clip) return;
    const uint32_t source = clip->source_id;
    // The lookup key is made from the semitones as sent, while the clip records the whole number:
    // a request for 2.5 looks up 2.5 and stores 2.
    const assets::PitchKey key{source, assets::pitch_shift_key(c.semitones)};
    std::optional<uint32_t> cached;
    if (ctx.pool.valid()) {
        auto pool = ctx.pool.read();
        if (auto it = pool->pitch_cache.find(key); it != pool->pitch_cache.end()) cached = it->second;
    }
    if (cached) {
        clip->rendered_asset = *cached;
        clip->pitch_semitones = clamp_semitones(c.semitones);
        if (c.reply && *c.reply) (void)c.reply->send(assets::AssetJobReply{c.track, c.clip, *cached});
        return;
    }
    assets::AssetJobRequest req;
    req.reply = std::move(c.reply);
    // Same layout as the stretch job, with the semitones in the place of the ratio; the clip
    // itself stays unchanged until the result arrives.
    req.job = assets::AssetJob{assets::AssetJobKind::pitch, c.variant, c.semitones, c.track, c.clip, source, 0.0f};
    (void)offer(std::move(req), ctx);
}

void handle_detect_warp_markers(cmd::DetectArrangementClipWarpMarkers& c, StretchContext& ctx) {
    model::ArrangementClip* clip = find_clip(ctx.project, c.track, c.clip);
    if (!clip || clip->source_id == 0) return;
    // A clip without a known tempo of its own is analysed at the project's: original 0 in a
    // project at 120 sends 120.
    const float bpm = clip->original_bpm > 0.0f ? clip->original_bpm : ctx.project.bpm;
    // A source that the pool does not hold is dropped here, so no job is queued and the busy flag
    // is not touched.
    if (!ctx.pool.valid() || !ctx.pool.read()->find(clip->source_id)) return;
    assets::AssetJobRequest req;
    req.markers_reply = std::move(c.reply);
    req.job = assets::AssetJob{assets::AssetJobKind::warp_markers, false, c.sensitivity, c.track, c.clip,
                               clip->source_id, bpm};
    (void)offer(std::move(req), ctx);
}

void apply_asset_result(assets::AssetJobResult& r, StretchContext& ctx) {
    // Lowered before the clip is looked up, so a result whose clip is gone still ends the busy
    // state.
    ctx.asset_worker_busy.store(false);
    model::ArrangementClip* clip = find_clip(ctx.project, r.track, r.clip);
    if (!clip) return;
    switch (static_cast<assets::AssetJobKind>(r.kind)) {
        case assets::AssetJobKind::pitch:
            clip->rendered_asset = r.asset_id;
            clip->pitch_semitones = clamp_semitones(r.value);
            break;
        case assets::AssetJobKind::stretch:
            clip->rendered_asset = r.asset_id;
            clip->stretch = true;
            clip->stretch_ratio = r.value;
            break;
        case assets::AssetJobKind::warp_markers: {
            // `find_clip` has already checked `r.track` against the track list, so the index needs
            // no test of its own.
            model::Track& track = ctx.project.tracks[r.track];
            const float bpm = clip->original_bpm > 0.0f ? clip->original_bpm : ctx.project.bpm;
            std::swap(clip->warp_markers, r.markers);  // the old list leaves with the result
            // An arrangement clip may name the session clip it came from; that one gets its own
            // marker list, and an index past the track's clips is passed over.
            if (clip->source_clip_index && *clip->source_clip_index < track.clips.size())
                std::swap(track.clips[*clip->source_clip_index].sampler.warp_markers, r.session_markers);
            // The track's sampler is switched to warped playback at the same tempo, so that it
            // follows the project as the markers expect.
            if (track.sampler) {
                track.sampler->tempo_sync = true;
                track.sampler->original_bpm = bpm;
                track.sampler->playback_mode = model::PlaybackMode::Warp;
            }
            break;
        }
        case assets::AssetJobKind::stretchers:
            break;  // handed to the sequencer before a clip is looked for
    }
}

namespace {

template <class F>
void with_context(EngineContext& ctx, F&& body) {
    // The context holds references only and lives for this one call; `body` must not keep it.
    StretchContext sc{ctx.project, ctx.links.audio_pool_reader, ctx.links.asset_job_tx, ctx.cells().asset_worker_busy};
    body(sc);
}

}  // namespace

void handle(EngineContext& ctx, cmd::StretchArrangementClip& c) {
    with_context(ctx, [&](StretchContext& sc) { handle_stretch_arrangement_clip(c, sc); });
}
void handle(EngineContext& ctx, cmd::PitchArrangementClip& c) {
    with_context(ctx, [&](StretchContext& sc) { handle_pitch_arrangement_clip(c, sc); });
}
void handle(EngineContext& ctx, cmd::DetectArrangementClipWarpMarkers& c) {
    with_context(ctx, [&](StretchContext& sc) { handle_detect_warp_markers(c, sc); });
}
void apply_asset_result(EngineContext& ctx, assets::AssetJobResult& result) {
    // Tested before the context is built, because this result names no clip and its order went out
    // without `offer`, so the busy flag may belong to another job.
    if (static_cast<assets::AssetJobKind>(result.kind) == assets::AssetJobKind::stretchers) {
        if (result.stretchers && ctx.sequencing) ctx.sequencing->take_stretchers(*result.stretchers, true);
        // The delivery's lists, and anything the sequencer had no room for, leave for the
        // collector.
        rt::retire(ctx.links.gc_tx, std::move(result.stretchers));
        return;
    }
    with_context(ctx, [&](StretchContext& sc) { apply_asset_result(result, sc); });
}

void order_stretchers(EngineContext& ctx, bool changed) {
    if (!ctx.sequencing) return;
    const core::StretchCounts order = ctx.sequencing->order_stretchers(ctx.project, changed);
    const size_t samplers = ctx.sequencing->place_samplers(ctx.project, changed);
    // All three counts must be zero to skip the job: two clip streams with no samplers still send
    // one.
    if (order.clip == 0 && order.sampler == 0 && samplers == 0) return;
    assets::AssetJobRequest request;
    request.job.kind = assets::AssetJobKind::stretchers;
    request.job.clip_streams = static_cast<uint32_t>(order.clip);
    request.job.sampler_streams = static_cast<uint32_t>(order.sampler);
    request.job.samplers = static_cast<uint32_t>(samplers);
    request.job.sample_rate = static_cast<uint32_t>(ctx.sample_rate);
    // `try_send` hands back the request when the channel is full or closed. The sequencer has
    // already counted these as ordered, so it is told of the refusal; otherwise it would wait for
    // a delivery that never comes.
    if (ctx.links.asset_job_tx.try_send(std::move(request))) {
        if (order.clip != 0 || order.sampler != 0) ctx.sequencing->order_refused(order);
        ctx.sequencing->samplers_refused(samplers);
    }
}

}  // namespace plix::commands
