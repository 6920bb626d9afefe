/*
 * Carries out clip launches, stops and chain commands on the engine's own project data. While the
 * transport plays, LaunchClip and StopTrack leave a queued slot or a queued stop in the track;
 * otherwise they go straight to activate or stop_track_now. Those two change the track's clip
 * state first, then pass the change on to the drum synthesizer and, for a stop, to the pending
 * notes. Chain commands swap their lists with the message or reset the chain's progress together
 * with the clip state that came from it.
 */
#include "commands/launch_commands.hpp"

#include "commands/engine_command.hpp"
#include "commands/engine_parts.hpp"
#include "mixbus/song_time.hpp"
#include "sampler/sample_source.hpp"

namespace plix::commands {

namespace {

void reset_session_position(EngineContext& ctx, uint64_t track) {
    auto& positions = ctx.session_position;
    if (track < positions.size()) positions[track] = 0.0;
}

// The drum synthesizer plays the pattern of the launched slot itself.
void tell_drum_synth(EngineContext& ctx, uint64_t track, bool playing, uint64_t slot, double start_beats) {
    // Callers need not know the track's instrument: one that is no drum synthesizer gets no
    // message.
    const auto* t = ctx.track(track);
    if (!t || !sampler::is_drum_synth(*t)) return;
    if (auto* node = instrument_of(ctx, track)) {
        // The pattern the clip's replaces may be the last reference to it: it leaves with the
        // spent messages rather than being freed here.
        EngineCommand c(cmd::PlayDrumSynthSlotPattern{playing, slot, track, start_beats});
        node->handle_command(std::move(c));
        // The command is read again after the node has handled it, because the node leaves the
        // pattern it gave up in `replaced`.
        if (auto* spent = ctx.links.spent.get(); spent && c.get_if<cmd::PlayDrumSynthSlotPattern>()->replaced)
            spent->retire(std::move(c));
    }
}

// The track must exist, as it is indexed unchecked; both callers ask ctx.track first. A slot past
// the track's clips still becomes the active one, and only the sampler step is skipped.
void activate(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto& t = ctx.project.tracks[track];
    // Read before the next line overwrites it: the sampler exchange below needs the slot that was
    // active until now.
    const std::optional<uint64_t> previous = t.active_clip_index;
    t.active_clip_index = slot;
    t.queued_clip_index.reset();
    if (slot < t.clips.size() && has_sample(t.clips[slot].sampler)) {
        core::take_clip_sampler(t, slot, previous, ctx.prepared_samplers_of(track), ctx.links.gc_tx);
        if (auto* node = instrument_of(ctx, track)) node->sampler_changed(*t.sampler);
    }
    auto& cells = ctx.cells();
    // Loaded once, so that the recorder's marker, the clip's start beat and the drum synthesizer
    // share one position.
    const uint64_t position = cells.sample_position.load(std::memory_order_relaxed);
    if (cells.record_pending.load(std::memory_order_relaxed)) {
        // Offered without waiting; a full or closed recorder channel drops the notice.
        (void)ctx.links.recorder_tx.try_send(core::RecorderMessage(core::recorder::Marker{slot, track, position}));
    }
    // The clip plays from its start at the playhead's beat, walked through the tempo map as the
    // session renderer walks it.
    if (ctx.sequencing) {
        const double seconds = static_cast<double>(position) / (ctx.sample_rate > 0.0f ? ctx.sample_rate : 48000.0f);
        ctx.sequencing->set_clip_start_beat(track, mixbus::beats_at_seconds(seconds, ctx.transport.bpm, ctx.project.tempo_map));
    }
    // At 48000 Hz and 120 bpm a beat is 60 * 48000 / 120 = 24000 samples, so position 60000 is
    // beat 2.5.
    const float samples_per_beat = 60.0f * ctx.sample_rate / ctx.transport.bpm;
    tell_drum_synth(ctx, track, true, slot, static_cast<double>(position) / static_cast<double>(samples_per_beat));
}

}  // namespace

void stop_track_now(EngineContext& ctx, uint64_t track) {
    auto& t = ctx.project.tracks[track];
    t.active_clip_index.reset();
    t.queued_clip_index.reset();
    t.queued_stop = false;
    tell_drum_synth(ctx, track, false, 0, 0.0);
    if (track < ctx.active_notes.size()) {
        auto& notes = ctx.active_notes[track];
        // An event of velocity 0 at the block's start ends a sounding note.
        for (const auto& n : notes)
            (void)core::queue_pending_note(ctx.mixer_buffers.pending,
                                           core::PendingNoteEvent{track, core::BlockEvent{n.key, 0, 0, 0, 0}});
        notes.clear();
    }
}

void handle(EngineContext& ctx, cmd::LaunchClipNow& c) {
    if (ctx.track(c.track)) activate(ctx, c.track, c.slot);
}

void handle(EngineContext& ctx, cmd::LaunchClip& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    // A second launch before the first has begun replaces it, since a track holds one queued slot.
    if (ctx.cells().playing.load(std::memory_order_relaxed)) t->queued_clip_index = c.slot;
    else activate(ctx, c.track, c.slot);
}

void handle(EngineContext& ctx, cmd::StopTrack& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    if (ctx.cells().playing.load(std::memory_order_relaxed) && t->active_clip_index) {
        // A launch still waiting is dropped, or it would stand beside the stop that was asked for
        // later.
        t->queued_clip_index.reset();
        t->queued_stop = true;
    } else {
        // Reached with the transport halted, or while playing when no clip is active; a launch
        // that is only queued is cancelled here.
        stop_track_now(ctx, c.track);
    }
}

void handle(EngineContext& ctx, cmd::SetClipLaunchMode& c) { ctx.project.clip_launch_mode = c.mode; }

void handle(EngineContext& ctx, cmd::SetClipChain& c) {
    if (auto* t = ctx.track(c.track)) std::swap(t->clip_chain, c.chain);  // the old lists leave with the message
}

void handle(EngineContext& ctx, cmd::ResetClipChain& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    t->clip_chain.reset_session();
    t->active_clip_index.reset();
    t->queued_clip_index.reset();
    reset_session_position(ctx, c.track);
}

void handle(EngineContext& ctx, cmd::SetSceneChain& c) { std::swap(ctx.project.scene_chain, c.chain); }

void handle(EngineContext& ctx, cmd::ResetSceneChain&) {
    ctx.project.scene_chain.reset_session();
    for (uint64_t i = 0; i < ctx.project.tracks.size(); ++i) {
        auto& t = ctx.project.tracks[i];
        // A track that follows its own chain keeps its clip and position. An enabled chain without
        // steps does not count as one.
        if (t.clip_chain.enabled && !t.clip_chain.steps.empty()) continue;
        t.active_clip_index.reset();
        t.queued_clip_index.reset();
        reset_session_position(ctx, i);
    }
}

}  // namespace plix::commands
