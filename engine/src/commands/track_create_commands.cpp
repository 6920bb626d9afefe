/*
 * Adds tracks, swaps the instrument of an existing one and sets a few track options. The prepare
 * functions build the track record and parameter map on the sender's side, so that the handlers
 * mostly move or swap ready-made values, with a slower path for commands that come without them. A
 * track's position ties together the project's track list, `track_node_index`, the active notes,
 * the mixer trims and the auxiliary output counts, so the handlers update these together.
 */
#include "commands/track_create_commands.hpp"

#include "commands/engine_parts.hpp"
#include "commands/track_rooms.hpp"

namespace plix::commands {

namespace {

// Each parameter the instrument lists starts at its default; the first descriptor of an id wins.
void fill_parameters(std::map<uint32_t, float>& parameters, const nodes::InstrumentNode& node) {
    // `try_emplace` leaves existing entries alone, so a map must be empty before it is filled for
    // a different instrument, or old values would survive under shared ids.
    for (const auto& p : node.parameters()) parameters.try_emplace(p.index, static_cast<float>(p.default_value));
}

void fill_parameters(model::Track& t, const nodes::InstrumentNode& node) { fill_parameters(t.parameters, node); }

// A track past the end of the bus's list is passed over, not added; both handlers call
// `sync_tracks` before this.
void set_aux_count(EngineContext& ctx, size_t track, size_t count) {
    auto* bus = concrete_bus(ctx);
    if (bus && track < bus->aux_output_counts.size()) bus->aux_output_counts[track] = count;
}

}  // namespace

model::Track new_track(std::string name, std::string plugin_path, const Uuid& id) {
    auto t = model::Track::make_default();
    t.id = id;
    t.name = std::move(name);
    t.plugin_path = std::move(plugin_path);
    t.clips.assign(8, model::Clip::make_default());
    t.volume = 1.0f;
    t.pan = 0.0f;
    t.trim = 1.0f;
    t.height = 80.0f;
    t.color = model::kDefaultTrackColor;
    t.is_expanded = true;
    t.playback_source = model::PlaybackSource::Auto;
    t.record_mode = model::RecordMode::Auto;
    return t;
}

cmd::AddTrack prepare_add_track(std::string name, std::optional<std::string> plugin_path,
                                nodes::InstrumentNodePtr instrument, Uuid track_id, const TrackRoomMaker* rooms,
                                std::size_t index) {
    // The name and path are copied here because the command below takes the originals by move.
    auto track = std::make_unique<model::Track>(new_track(name, plugin_path.value_or(std::string()), track_id));
    if (instrument) {
        // The parameters are read while the instrument is still held here; the command takes it
        // over below.
        fill_parameters(*track, *instrument);
        instrument->publish_parameters();
    }
    cmd::AddTrack c{std::move(name), std::move(plugin_path), std::move(instrument), track_id, std::move(track), nullptr};
    if (rooms) c.rooms = rooms->make_for_track(index, false);  // a new track plays no sample yet
    return c;
}

void handle(EngineContext& ctx, cmd::AddTrack& c) {
    // Both refusals retire the instrument and leave the project unchanged, but only one that
    // arrived with an instrument and found the project full is counted.
    if (!c.instrument || ctx.project.tracks.size() >= core::max_tracks) {
        if (c.instrument) ctx.cells().refused_tracks.fetch_add(1, std::memory_order_relaxed);
        retire_instrument(ctx, std::move(c.instrument));
        return;
    }
    // Read before the next line moves the instrument into the pool and leaves `c.instrument`
    // empty.
    const size_t aux = c.instrument->aux_output_count();
    const uint32_t slot = add_instrument(ctx, std::move(c.instrument), c.rooms.get());
    auto* node = ctx.rt_pool.node(slot);
    if (c.track) {  // prepared by the sender, parameters and all
        // The command's id replaces whatever id the prepared record carries.
        c.track->id = c.track_id;
        ctx.project.tracks.push_back(std::move(*c.track));
    } else {
        auto track = new_track(std::move(c.name), c.plugin_path ? std::move(*c.plugin_path) : std::string(), c.track_id);
        if (node) fill_parameters(track, *node);
        ctx.project.tracks.push_back(std::move(track));
    }
    if (node) node->open_editor();
    // Entry t of this list is the pool slot of track t, so it grows in step with the track list;
    // one without the other would send later tracks to the wrong instrument.
    ctx.track_node_index.push_back(slot);
    // Counted after the push, so the new track's index is `count - 1`: a fourth track gives 4 and
    // index 3.
    const size_t count = ctx.project.tracks.size();
    take_track_rooms(ctx, c.rooms.get(), count);
    // The notes list of the new index may hold a removed track's room; it starts empty.
    if (ctx.active_notes.size() < count) ctx.active_notes.emplace_back();
    ctx.active_notes[count - 1].clear();
    cover_prepared_samplers(ctx, count);
    // A new track starts at unity, not at the trim of a track that stood at its index before.
    if (auto& trims = ctx.mixer_buffers.factor; count - 1 < trims.size()) trims[count - 1] = 1.0f;
    if (c.samplers)
        if (auto* list = ctx.prepared_samplers_of(count - 1)) {
            // The samplers left at this index go to the collector first; the swap then puts the
            // emptied list into the command and the delivered one in its place.
            core::clear_prepared(*list, ctx.links.gc_tx);
            std::swap(*list, *c.samplers);
        }
    if (ctx.mix_bus) ctx.mix_bus->sync_tracks(count);
    set_aux_count(ctx, count - 1, aux);
    // A whole record may take its audio from another track's auxiliary output.
    if (c.samplers && ctx.mix_bus) ctx.mix_bus->resolve_aux_inputs(ctx.project.tracks);
}

cmd::ReplaceTrackInstrument prepare_replace_instrument(std::string name, std::string plugin_path,
                                                       nodes::InstrumentNodePtr instrument, uint64_t track) {
    cmd::ReplaceTrackInstrument c{std::move(name), std::move(plugin_path), std::move(instrument), track};
    // Made present even without an instrument, because the handler takes a present map as the sign
    // of a prepared command and swaps it in instead of filling one itself.
    c.parameters.emplace();
    if (c.instrument) {
        fill_parameters(*c.parameters, *c.instrument);
        c.instrument->publish_parameters();
    }
    return c;
}

void handle(EngineContext& ctx, cmd::ReplaceTrackInstrument& c) {
    const size_t aux = c.instrument ? c.instrument->aux_output_count() : 0;
    const uint64_t t = c.track;
    // Without an instrument, or with a track that has no valid pool slot, nothing is replaced and
    // the track keeps its name, path and parameters.
    if (c.instrument && t < ctx.track_node_index.size() && ctx.track_node_index[t] < ctx.rt_pool.node_count()) {
        // The new instrument takes over the old one's slot, so `track_node_index` stays as it is.
        const uint32_t slot = ctx.track_node_index[t];
        // The old instrument goes to the garbage-collection thread (held back while a late worker runs it).
        ctx.rt_pool.replace_node(slot, std::move(c.instrument));
        auto* node = ctx.rt_pool.node(slot);
        if (auto* track = ctx.track(t)) {
            // Swapped rather than assigned, so the old strings leave with the command and are not
            // freed here.
            std::swap(track->name, c.name);
            std::swap(track->plugin_path, c.plugin_path);
            if (c.parameters) {
                std::swap(track->parameters, *c.parameters);
                // The old instrument's saved state leaves through the command, and the track takes
                // what the field held, which the preparation leaves at its default.
                std::swap(track->plugin_state, c.old_plugin_state);
            } else {
                // The unprepared path empties the map first, so that the new instrument's defaults
                // are not blocked by old entries.
                track->parameters.clear();
                track->plugin_state.reset();
                if (node) fill_parameters(*track, *node);
            }
        }
        if (node) node->open_editor();
        // The listed notes were sounding on the old instrument, and the new one has not started
        // them.
        if (t < ctx.active_notes.size()) ctx.active_notes[t].clear();
    } else {
        retire_instrument(ctx, std::move(c.instrument));
    }
    if (ctx.mix_bus) ctx.mix_bus->sync_tracks(ctx.project.tracks.size());
    set_aux_count(ctx, t, aux);
    // Runs after the new count is stored, since other tracks may take their audio from this
    // track's auxiliary outputs.
    if (ctx.mix_bus) ctx.mix_bus->resolve_aux_inputs(ctx.project.tracks);
}

void handle(EngineContext& ctx, cmd::SetArrangementMode& c) { ctx.project.arrangement_mode = c.arrangement_mode; }

void handle(EngineContext& ctx, cmd::SetTrackPlaybackSource& c) {
    // An index that names no track gives null and the command changes nothing; the record mode
    // below follows the same rule.
    if (auto* t = ctx.track(c.track)) t->playback_source = c.source;
}

void handle(EngineContext& ctx, cmd::SetTrackRecordMode& c) {
    if (auto* t = ctx.track(c.track)) t->record_mode = c.mode;
}

}  // namespace plix::commands
