/*
 * Builds a duplicate of a track ahead of time, then applies it and a handful of routing, freeze,
 * audio source and MIDI output changes to the project's tracks and the mix bus. Duplication runs
 * in two stages: a preparing function gathers the copied track, samplers and rooms into one
 * command, and its handler appends the copy as the last row and brings the per-track lists up to
 * that row. Routing changes are tested for feedback loops before anything is stored. Handlers
 * address tracks by row, while group targets and aux sources name them by id.
 */
#include "commands/duplication_commands.hpp"

#include "commands/areas/clip_slot.hpp"
#include "commands/handler_support.hpp"
#include "commands/track_rooms.hpp"
#include "model/clip_time.hpp"
#include "model/routing_graph.hpp"
#include "sampler/sample_source.hpp"
#include "sampler/stretch_need.hpp"

#include <fmt/format.h>

#include <limits>

namespace plix::commands {

// The source stays untouched: clip entries and note room are added to the copy, and the samplers
// and rooms are then worked out from it. The copy is moved into the command last, since those
// steps still read it.
cmd::DuplicateTrack prepare_duplicate_track(const model::Track& source, uint64_t source_track, Uuid track_id,
                                            nodes::InstrumentNodePtr instrument, std::vector<model::FxSlotData> fx_slots,
                                            std::vector<nodes::EffectNodePtr> effects, const TrackRoomMaker* rooms,
                                            std::size_t index) {
    if (instrument) instrument->publish_parameters();
    auto copy = std::make_unique<model::Track>(source);
    copy->id = track_id;
    copy->name = fmt::format("{} (Copy)", source.name);
    for (auto& clip : copy->clips) {
        model::ensure_clip_state_entries(clip);
        reserve_note_room(clip);
    }
    auto samplers = std::make_unique<core::PreparedSamplers>(prepare_track_samplers(*copy));
    auto room = rooms ? rooms->make_for_track(index, sampler::plays_sampler(*copy)) : nullptr;
    // The copy's warped clips and sampler may need stretchers beyond those the engine holds.
    if (room) rooms->add_stretchers(*room, sampler::stretch_need(*copy, {core::max_tracks, core::max_tracks}), true);
    return cmd::DuplicateTrack{std::move(fx_slots), std::move(instrument), source_track, track_id, std::move(copy),
                               std::move(effects), std::move(samplers), std::move(room)};
}

// A source row that does not exist is dropped silently, while a full project also raises the
// refused-tracks counter. Both checks come before any list changes, so a refusal leaves no
// half-added row.
void handle(EngineContext& ctx, cmd::DuplicateTrack& c) {
    auto& tracks = ctx.project.tracks;
    if (c.source_track >= tracks.size()) return;
    if (tracks.size() >= core::max_tracks) {
        ctx.cells().refused_tracks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A prepared command brings its instrument with the source's state already loaded by the
    // sender, off this thread (saving and loading a state allocates and may decode). Only an
    // unprepared one copies the state here; errors are not reported.
    if (!c.copy) {
        if (auto* source = track_instrument(ctx, c.source_track); source && c.instrument) {
            auto state = source->save_state();
            if (state.ok()) (void)c.instrument->load_state(std::move(state.value()));
        }
    }
    if (!c.copy) {  // an unprepared command copies here (allocating on this thread)
        c.copy = std::make_unique<model::Track>(tracks[c.source_track]);
        c.copy->name = fmt::format("{} (Copy)", tracks[c.source_track].name);
    }
    // A copy made just above still carries the source's id, and two rows with one id would make
    // lookups by id ambiguous.
    c.copy->id = c.track_id;
    tracks.push_back(std::move(*c.copy));
    const size_t index = tracks.size() - 1;
    // One entry is pushed even without an instrument, the largest uint32 value marking its
    // absence, so that later rows' entries do not shift.
    ctx.track_node_index.push_back(c.instrument ? add_instrument(ctx, std::move(c.instrument), c.rooms.get())
                                                : std::numeric_limits<uint32_t>::max());
    take_track_rooms(ctx, c.rooms.get(), tracks.size());
    // Must precede the chain access below, which skips the prepared effects if the new row has no
    // chain yet. Duplicating row 2 of five tracks gives index 5 and a count of 6 here.
    if (ctx.mix_bus) ctx.mix_bus->sync_tracks(tracks.size());
    if (auto* bus = full_mix_bus(ctx)) {
        if (index < bus->track_fx_chains.size()) {
            auto& chain = bus->track_fx_chains[index];
            exchange_into(chain.effects, c.effects);
            chain.transport = mixbus::ChainTransport{};
        }
        // Send settings live in the bus rather than in the track model, so copying the track does
        // not bring them along.
        if (index < bus->send_levels.size() && c.source_track < bus->send_levels.size())
            bus->send_levels[index] = bus->send_levels[c.source_track];
        if (index < bus->send_pre_fader.size() && c.source_track < bus->send_pre_fader.size())
            bus->send_pre_fader[index] = bus->send_pre_fader[c.source_track];
    }
    while (ctx.active_notes.size() <= index) ctx.active_notes.emplace_back();
    cover_prepared_samplers(ctx, tracks.size());
    // Samplers left in this row go to the collector first; the swap then hands the emptied list
    // back to the command.
    if (auto* list = ctx.prepared_samplers_of(index)) {
        core::clear_prepared(*list, ctx.links.gc_tx);
        if (c.samplers) std::swap(*list, *c.samplers);
    }
}

// Clearing the flag also detaches every track that targeted this one, so none keeps pointing at a
// track that is no longer a group.
void handle(EngineContext& ctx, cmd::SetTrackIsGroup& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    t->is_group = c.is_group;
    if (c.is_group) return;
    const Uuid id = t->id;
    for (auto& other : ctx.project.tracks)
        if (other.group_target && *other.group_target == id) other.group_target.reset();
}

void handle(EngineContext& ctx, cmd::SetTrackGroupTarget& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    // A group routed into its own chain would feed itself: refused whoever asks.
    if (c.group_target) {
        // An id that matches no track gives a row past the end; the loop test is then skipped and
        // the target is stored as given. An empty target takes the track out of its group.
        const std::size_t g = track_row(ctx, *c.group_target);
        if (g < ctx.project.tracks.size() && model::routing_closes_cycle(ctx.project.tracks, c.track, g)) return;
    }
    t->group_target = c.group_target;
}

void handle(EngineContext& ctx, cmd::FreezeTrack& c) {
    if (auto* t = ctx.track(c.track)) {
        t->freeze_asset_id = c.freeze_asset_id;
        t->freeze_loop_frames = c.freeze_loop_frames;
        t->frozen = true;
        // A freeze renders the track before its fader: its volume and pan go on applying.
        t->freeze_pre_fader = true;
    }
}

void handle(EngineContext& ctx, cmd::UnfreezeTrack& c) {
    if (auto* t = ctx.track(c.track)) {
        t->frozen = false;
        t->freeze_pre_fader = false;
        t->freeze_asset_id.reset();
        t->freeze_loop_frames.reset();
    }
}

void handle(EngineContext& ctx, cmd::SetTrackAudioSource& c) {
    // Taking the aux output of a track that this one feeds would close a loop: refused, as a
    // group route that would is.
    if (const auto* aux = std::get_if<model::TrackAudioSource::AuxOutput>(&c.source.source)) {
        const std::size_t s = track_row(ctx, aux->source_track_id);
        // The arguments run the other way round from the group check: here the named source feeds
        // this track.
        if (s < ctx.project.tracks.size() && model::routing_closes_cycle(ctx.project.tracks, s, c.track)) return;
    }
    if (auto* t = ctx.track(c.track)) exchange_into(t->audio_source, c.source);
    // Resolved again after the source changes, since the bus works from the tracks' current
    // sources.
    if (ctx.mix_bus) ctx.mix_bus->resolve_aux_inputs(ctx.project.tracks);
}

void handle(EngineContext& ctx, cmd::SetTrackMidiOutput& c) {
    auto* t = ctx.track(c.track);
    if (!t) return;
    // An existing configuration is exchanged with the command's rather than overwritten; the first
    // one is simply moved in.
    if (t->midi_output) exchange_into(*t->midi_output, c.config);
    else t->midi_output = std::move(c.config);
}

void handle(EngineContext& ctx, cmd::GetAuxOutputCount& c) {
    auto* bus = full_mix_bus(ctx);
    // Without a full mix bus, or for a row beyond its counts, the answer is 0, the same as for an
    // instrument without aux outputs.
    const uint64_t count = bus && c.track < bus->aux_output_counts.size() ? bus->aux_output_counts[c.track] : 0;
    (void)reply_now(c.reply, count);
}

}  // namespace plix::commands
