#include "commands/project_commands.hpp"

#include "commands/areas/clip_slot.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/engine_parts.hpp"
#include "commands/track_rooms.hpp"
#include "model/clip_time.hpp"
#include "nodes/gain_node.hpp"
#include "sampler/sample_source.hpp"
#include "sampler/stretch_need.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <cmath>

namespace plix::commands {

namespace {

constexpr std::string_view builtin_prefix = "builtin://";

// Every instrument leaves the table for the garbage-collection thread; the table itself (and
// its worker threads) stays, empty.
void drain_instruments(EngineContext& ctx) {
    ctx.rt_pool.retire_all();
    ctx.track_node_index.clear();
}

// A new mix bus takes the place of the current one, which goes whole (with its effects) to its
// own collector thread. The bus a project load brought is taken when there is one.
void fresh_mix_bus(EngineContext& ctx, TrackRooms* rooms = nullptr) {
    auto* bus = concrete_bus(ctx);
    if (!bus) return;
    std::unique_ptr<core::MixStage> fresh;
    if (rooms && rooms->fresh_bus) fresh = std::move(rooms->fresh_bus);
    else fresh = bus->replace_with_fresh();
    std::swap(ctx.mix_bus_owner, fresh);
    ctx.mix_bus = ctx.mix_bus_owner.get();
    rt::retire(ctx.links.mixbus_gc_tx, std::move(fresh));
}

// The voices stay allocated for the next project; only what they were playing stops.
void silence_sampler_voices(EngineContext& ctx) {
    for (auto& v : ctx.sampler_voices) v.deactivate_all();
}

void fit_drum_clip_lengths(model::Track& t) {
    if (!sampler::is_drum_synth(t)) return;
    for (auto& clip : t.clips) {
        if (!clip.zirka_pattern_bytes) continue;
        auto pattern = zirkan::decode_pattern_channels(*clip.zirka_pattern_bytes);
        if (!pattern.ok()) continue;
        const double beats = drum_pattern_beats(pattern.value());
        if (beats > 0.0 && std::fabs(beats - clip.length) > 0.000001) clip.length = beats;
    }
}

// Decoding a drum pattern allocates: the clips take their lengths here, not in a handler; so does
// inserting the auto-randomizer's lane states, which the clips take here too.
void ready_track_record(model::Track& t) {
    fit_drum_clip_lengths(t);
    for (auto& clip : t.clips) {
        model::ensure_clip_state_entries(clip);
        reserve_note_room(clip);
    }
}

// The list of active notes, the parameter log and the other per-track lists cover `count` tracks.
template <class T>
void cover(std::vector<std::vector<T>>& lists, size_t count, size_t room) {
    while (lists.size() < count) {
        lists.emplace_back();
        lists.back().reserve(room);
    }
}

// Each track of the project takes its prepared list from the message (an empty one when none came);
// what the lists held, and the lists of tracks the project no longer has, leave for the collector.
void install_prepared_samplers(EngineContext& ctx, std::vector<core::PreparedSamplers>& incoming, size_t count) {
    cover_prepared_samplers(ctx, count);
    auto& lists = ctx.prepared_samplers;
    for (size_t t = 0; t < lists.size(); ++t) {
        core::clear_prepared(lists[t], ctx.links.gc_tx);
        if (t < count && t < incoming.size()) std::swap(lists[t], incoming[t]);
    }
}

void log_param(EngineContext& ctx, size_t track, uint32_t id, float value) {
    if (track >= ctx.param_change_log.size()) return;
    auto& log = ctx.param_change_log[track];
    if (log.size() < log.capacity()) log.push_back({id, static_cast<double>(value), 0});
}

// A track's saved sound given to its instrument: the saved state, moved out of the record, then
// its parameter values, each also told to `given`, unless the instrument is a plug-in whose own
// state was restored and holds them.
template <class Given>
void restore_saved_sound(nodes::InstrumentNode& node, model::Track& track, Given&& given) {
    // The saved bytes move into the node, which hands them to its own thread: a copy would
    // allocate on the audio thread for every plug-in track. The engine's record keeps no state of
    // its own (a save asks the node).
    auto& state = track.plugin_state;
    const bool restored = state && !state->empty() && node.load_state(std::move(*state)).ok();
    // A plug-in whose saved state was restored keeps the values inside that state.
    if (restored && track.plugin_path.rfind(builtin_prefix, 0) != 0) return;
    for (const auto& [id, value] : track.parameters) {
        node.set_param(id, value);
        given(id, value);
    }
}

}  // namespace

cmd::LoadProjectState prepare_load_project(ProjectBox project, std::vector<nodes::InstrumentNodePtr> instruments,
                                           const TrackRoomMaker* rooms) {
    for (auto& node : instruments)
        if (node) node->publish_parameters();
    std::vector<core::PreparedSamplers> samplers;
    TrackRoomsBox room;
    if (project) {
        // A return bus made later brings its record into the copy without moving the list.
        project->return_buses.reserve(std::max(project->return_buses.size(), core::max_return_buses));
        for (auto& t : project->tracks) ready_track_record(t);
        samplers.reserve(project->tracks.size());
        for (const auto& t : project->tracks) samplers.push_back(prepare_track_samplers(t));
        // Tracks added later join the list without moving it.
        if (project->tracks.size() <= core::max_tracks) {
            project->tracks.reserve(core::max_tracks);
            const auto sampled = static_cast<std::size_t>(
                std::count_if(project->tracks.begin(), project->tracks.end(), sampler::plays_sampler));
            if (rooms) room = rooms->make_for_load(project->tracks.size(), sampled);
            // The project's warped clips and samplers find their stretchers in place.
            if (room) rooms->add_stretchers(*room, sampler::stretch_need(*project, {core::max_tracks, core::max_tracks}));
        }
    }
    return cmd::LoadProjectState{std::move(project), std::move(instruments), std::move(samplers), std::move(room)};
}

cmd::AddTrack prepare_add_whole_track(model::Track track, nodes::InstrumentNodePtr instrument,
                                      const TrackRoomMaker* rooms, std::size_t index) {
    ready_track_record(track);
    // Here, off the audio thread, where a load's handler would: the state and values reach the
    // instrument before its parameters are published.
    if (instrument) {
        restore_saved_sound(*instrument, track, [](uint32_t, float) {});
        instrument->publish_parameters();
    }
    track.plugin_state.reset();
    auto samplers = std::make_unique<core::PreparedSamplers>(prepare_track_samplers(track));
    auto room = rooms ? rooms->make_for_track(index, sampler::plays_sampler(track)) : nullptr;
    // Its warped clips and sampler may need stretchers beyond those the engine holds.
    if (room) rooms->add_stretchers(*room, sampler::stretch_need(track, {core::max_tracks, core::max_tracks}), true);
    const Uuid id = track.id;
    std::string name = track.name;
    std::optional<std::string> path;
    if (!track.plugin_path.empty()) path = track.plugin_path;
    return cmd::AddTrack{std::move(name), std::move(path), std::move(instrument), id,
                         std::make_unique<model::Track>(std::move(track)), std::move(room), std::move(samplers)};
}

std::string project_track_limit_error(std::size_t tracks) {
    if (tracks <= core::max_tracks) return {};
    return fmt::format("the project has {} tracks; at most {} are supported", tracks, core::max_tracks);
}

double drum_pattern_beats(const zirkan::Pattern& pattern) {
    static constexpr double steps_per_beat[] = {1.0, 2.0, 3.0, 4.0, 6.0, 8.0};
    double longest = 0.0;
    for (const auto& ch : pattern.channels) {
        if (ch.length == 0) continue;
        const auto rate = static_cast<size_t>(ch.step_rate);
        const double per_beat = rate < std::size(steps_per_beat) ? steps_per_beat[rate] : 4.0;
        longest = std::max(longest, static_cast<double>(ch.length) / per_beat);
    }
    return longest;
}

void handle(EngineContext& ctx, cmd::LoadProjectState& c) {
    const bool too_many = c.project && c.project->tracks.size() > core::max_tracks;
    if (!c.project || too_many) {
        // A project beyond the track limit is refused whole: the engine keeps what it plays.
        if (too_many) ctx.cells().refused_tracks.fetch_add(1, std::memory_order_relaxed);
        for (auto& node : c.instruments) retire_instrument(ctx, std::move(node));
        return;
    }
    fresh_mix_bus(ctx, c.rooms.get());
    silence_sampler_voices(ctx);
    drain_instruments(ctx);

    // The previous project leaves with the collector, not here.
    std::swap(ctx.project, *c.project);
    rt::retire(ctx.links.gc_tx, std::move(c.project));
    // Nothing of the new project has played yet: its view plays at full level from the first
    // block, or an export from the start would fade its first tenth of a second in. Only a switch
    // of view while it plays crossfades.
    ctx.arrangement_fade = ctx.project.arrangement_mode ? 1.0f : 0.0f;
    // The transport takes the project's tempo, so that the user interface's following tempo
    // command finds it in force and leaves the just-loaded arrangement where it is.
    if (std::isfinite(ctx.project.bpm) && ctx.project.bpm > 0.0f) ctx.transport.bpm = ctx.project.bpm;

    const size_t count = ctx.project.tracks.size();
    size_t next = 0;
    for (size_t t = 0; t < count; ++t) {
        nodes::InstrumentNodePtr node = next < c.instruments.size() ? std::move(c.instruments[next++]) : nullptr;
        if (!node) node = std::make_unique<nodes::GainNode>(1.0f);
        ctx.track_node_index.push_back(add_instrument(ctx, std::move(node), c.rooms.get()));
    }
    for (; next < c.instruments.size(); ++next) retire_instrument(ctx, std::move(c.instruments[next]));

    take_track_rooms(ctx, c.rooms.get(), count);
    cover(ctx.param_change_log, count, core::param_change_room);
    cover(ctx.active_notes, count, core::held_note_room);
    install_prepared_samplers(ctx, c.samplers, count);
    for (size_t t = 0; t < count; ++t)
        if (auto* node = instrument_of(ctx, t))
            restore_saved_sound(*node, ctx.project.tracks[t],
                                [&](uint32_t id, float value) { log_param(ctx, t, id, value); });
    if (ctx.mix_bus) {
        ctx.mix_bus->sync_tracks(count);
        ctx.mix_bus->resolve_aux_inputs(ctx.project.tracks);
    }
}

cmd::ResetEngine prepare_reset_engine(const TrackRoomMaker* rooms) {
    cmd::ResetEngine c;
    c.fresh = std::make_unique<model::Project>(model::Project::make_default());
    c.fresh->return_buses.reserve(core::max_return_buses);
    if (rooms) c.rooms = rooms->make_for_load(0, 0);
    return c;
}

void handle(EngineContext& ctx, cmd::ResetEngine& c) {
    auto& cells = ctx.cells();
    cells.playing.store(false, std::memory_order_relaxed);
    cells.record_pending.store(false, std::memory_order_relaxed);
    cells.sample_position.store(0, std::memory_order_relaxed);
    cells.record_start_position.store(0, std::memory_order_relaxed);
    cells.master_volume.store(0.8f, std::memory_order_relaxed);
    drain_instruments(ctx);

    auto old = c.fresh ? std::move(c.fresh) : std::make_unique<model::Project>(model::Project::make_default());
    std::swap(ctx.project, *old);
    rt::retire(ctx.links.gc_tx, std::move(old));
    ctx.transport = core::Transport{0, 120.0f, 0};
    ctx.project.scene_chain.restart();
    for (auto& notes : ctx.active_notes) notes.clear();
    for (auto& list : ctx.prepared_samplers) core::clear_prepared(list, ctx.links.gc_tx);

    fresh_mix_bus(ctx, c.rooms.get());
    silence_sampler_voices(ctx);

    ctx.capture_buffer_a.reset();
    ctx.capture_a = core::CaptureRequestA{};
    ctx.capture_b.buffer.reset();
    ctx.arrangement_fade = 0.0f;
    for (auto& log : ctx.param_change_log) log.clear();
    ctx.links.pending_record_stop.reset();  // the requester sees its channel closed
    ctx.mixer_buffers.pending.clear();

    auto& snap = ctx.own_transport ? *ctx.own_transport : core::transport_snapshot();
    snap.tempo.store(120.0, std::memory_order_relaxed);
    snap.beat_position.store(0.0, std::memory_order_relaxed);
    snap.bar_start_beat.store(0.0, std::memory_order_relaxed);
    snap.playing.store(0, std::memory_order_relaxed);
    snap.bar_index.store(0, std::memory_order_relaxed);
    snap.time_signature.store(0x00040004, std::memory_order_relaxed);
}

cmd::RemoveTrack prepare_remove_track(uint64_t track) {
    return cmd::RemoveTrack{track, std::make_unique<model::Track>(), mixbus::make_removed_strip_room()};
}

void handle(EngineContext& ctx, cmd::RemoveTrack& c) {
    const uint64_t t = c.track;
    if (t >= ctx.track_node_index.size()) return;
    const uint32_t slot = ctx.track_node_index[t];
    const size_t n = ctx.rt_pool.node_count();
    if (auto removed = ctx.rt_pool.remove_node(slot)) {
        ctx.rt_pool.slot_lists_first().clear();
        retire_instrument(ctx, std::move(*removed));
        // The last slot moved into the freed index: whoever pointed at it follows.
        if (slot + 1 < n) {
            auto it = std::find(ctx.track_node_index.begin(), ctx.track_node_index.end(), static_cast<uint32_t>(n - 1));
            if (it != ctx.track_node_index.end()) *it = slot;
        }
    }
    if (t < ctx.project.tracks.size()) {
        // The record leaves with the message (or, unprepared, with the collector); later tracks
        // move up one index.
        auto& tracks = ctx.project.tracks;
        if (c.record_room) {
            std::rotate(tracks.begin() + static_cast<std::ptrdiff_t>(t), tracks.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                        tracks.end());
            std::swap(*c.record_room, tracks.back());
            tracks.pop_back();
        } else {
            auto gone = std::make_unique<model::Track>(std::move(tracks[t]));
            tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(t));
            rt::retire(ctx.links.gc_tx, std::move(gone));
        }
    }
    ctx.track_node_index.erase(ctx.track_node_index.begin() + static_cast<std::ptrdiff_t>(t));
    if (t < ctx.active_notes.size()) {
        // Rotated to the end rather than erased: the list keeps its room for a later track.
        std::rotate(ctx.active_notes.begin() + static_cast<std::ptrdiff_t>(t),
                    ctx.active_notes.begin() + static_cast<std::ptrdiff_t>(t) + 1, ctx.active_notes.end());
        ctx.active_notes.back().clear();
    }
    // Trims are kept by index: the later tracks' move up with them, and the freed place is at
    // unity for whatever track comes to stand there.
    if (auto& trims = ctx.mixer_buffers.factor; t < trims.size()) {
        std::rotate(trims.begin() + static_cast<std::ptrdiff_t>(t), trims.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                    trims.end());
        trims.back() = 1.0f;
    }
    if (t < ctx.prepared_samplers.size()) {
        auto& lists = ctx.prepared_samplers;
        core::clear_prepared(lists[t], ctx.links.gc_tx);
        std::rotate(lists.begin() + static_cast<std::ptrdiff_t>(t), lists.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                    lists.end());
    }
    if (auto* bus = concrete_bus(ctx)) {
        if (t < bus->track_fx_chains.size()) {
            auto& effects = bus->track_fx_chains[t].effects;
            for (auto& fx : effects) retire_effect(ctx, std::move(fx));
            effects.clear();
        }
        std::vector<nodes::EffectNodePtr> none;  // the chain was emptied above: nothing comes back
        bus->remove_track(t, none, c.strip_room.get());
    }
    if (ctx.mix_bus) ctx.mix_bus->resolve_aux_inputs(ctx.project.tracks);
}

void handle(EngineContext& ctx, cmd::ClearInstruments&) { drain_instruments(ctx); }

void handle(EngineContext& ctx, cmd::DrainPlugins& c) {
    drain_instruments(ctx);
    (void)c.reply.send(Empty{});
}

}  // namespace plix::commands
