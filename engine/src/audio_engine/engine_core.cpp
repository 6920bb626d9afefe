#include "audio_engine/engine_core.hpp"

#include "commands/command_intake.hpp"
#include "commands/track_rooms.hpp"
#include "core/callback_state.hpp"
#include "mixbus/mix_bus.hpp"
#include "sequencing/session_launcher.hpp"
#include "sequencing/sequencer.hpp"

#include <algorithm>

namespace plix::core {

Result<EngineCore> build_core(commands::CommandReceiver commands, rt::GarbageSender gc, EngineCoreOptions o) {
    if (o.channels == 0) return fail("The output needs at least one channel");
    if (o.buffer_size == 0) return fail("The buffer size must be at least one frame");
    auto s = std::make_unique<AudioCallbackState>();
    EngineCore core;
    core.cells = std::make_shared<EngineShared>();
    if (!o.display_unread) core.cells->modulator_trails.hold();

    s->channels = o.channels;
    s->sample_rate = o.sample_rate;
    s->buffer_length = 2 * static_cast<size_t>(o.buffer_size);
    s->pooled_render = o.pooled_render;
    s->pool_wait_bound = o.pool_wait_bound.value_or(std::chrono::nanoseconds(
        static_cast<int64_t>(1e9 * o.buffer_size / (o.sample_rate ? o.sample_rate : 48000))));
    s->cells = core.cells;
    s->transport.bpm = 120.0f;

    pool::PoolOptions pool_options;
    pool_options.workers = o.worker_count;
    pool_options.realtime = o.realtime_workers;
    pool_options.serial = o.serial_instruments;
    s->rt_pool = std::make_unique<pool::RtThreadPool>(gc, pool_options);
    s->project = model::Project::make_default();
    s->project.tracks.reserve(max_tracks);
    s->transport.bpm = s->project.bpm > 0.0f ? s->project.bpm : 120.0f;

    // Work tables for the first tracks; every outer list has room for the track limit, so that
    // the records the commands bring for further tracks move no list (track_rooms.hpp).
    s->active_notes.reserve(max_tracks);
    s->active_notes.resize(max_engine_tracks);
    for (auto& l : s->active_notes) l.reserve(held_note_room);
    // The arrangement's held notes are small: a list for every track the engine can hold.
    s->arrangement_active_notes.reserve(max_tracks);
    s->arrangement_active_notes.resize(std::min(o.track_room, max_tracks));
    for (auto& l : s->arrangement_active_notes) l.reserve(sample_hold_room);
    s->mixer_buffers = engine::alloc_mixer_buffers(max_engine_tracks, s->buffer_length);
    // The engine's random sequence starts where it did when the start drew two values for each
    // of eight voices of the first tracks: the sequenced effects' draws stay the same.
    for (size_t i = 0; i < 2 * voices_per_track * max_engine_tracks; ++i) (void)s->rng.next_u64();
    s->param_change_log.reserve(max_tracks);
    s->param_change_log.resize(max_engine_tracks);
    for (auto& l : s->param_change_log) l.reserve(param_change_room);
    s->event_buffer = engine::alloc_event_buffer();
    for (auto* v : {&s->arrangement_audible, &s->session_audible, &s->instrument_feed, &s->step_gate}) v->reserve(max_tracks);
    s->arrangement_gain.reserve(max_tracks);
    s->played_ring_frames.reserve(max_tracks);
    s->previous_active_clip.reserve(max_tracks);
    s->prepared_samplers.reserve(max_tracks);
    s->prepared_samplers.resize(max_engine_tracks);
    s->session_position.reserve(max_tracks);
    s->session_position.assign(max_engine_tracks, 0.0);
    s->track_node_index.reserve(max_tracks);

    for (size_t t = 0; t < max_engine_tracks; ++t) {
        auto [audio_w, audio_r] = rt::spsc_ring<float>(recording_audio_ring_samples);
        s->mixer_buffers.record_audio.push_back(std::move(audio_w));
        core.record_audio_readers.push_back(std::move(audio_r));
        auto [event_w, event_r] = rt::spsc_ring<RecordedEvent>(recording_event_ring_records);
        s->mixer_buffers.record_events.push_back(std::move(event_w));
        core.record_event_readers.push_back(std::move(event_r));
    }
    auto [midi_w, midi_r] = rt::spsc_ring<MidiOutRecord>(midi_out_ring_records);
    s->mixer_buffers.midi_out = std::move(midi_w);
    core.midi_out_reader = std::move(midi_r);

    s->links.recorder_tx = std::move(o.recorder_tx);
    s->links.gc_tx = std::move(gc);
    s->links.mixbus_gc_tx = std::move(o.mixbus_gc_tx);
    s->links.command_rx = std::move(commands);
    if (s->links.intake) s->links.intake->budget = o.command_budget;
    s->links.asset_result_rx = std::move(o.asset_result_rx);
    s->links.asset_job_tx = std::move(o.asset_job_tx);
    s->links.audio_pool = std::move(o.audio_pool);
    if (s->links.audio_pool) s->links.audio_pool_reader = s->links.audio_pool->reader();
    s->links.cells = core.cells;
    s->links.reference = std::move(o.reference);

    // The engine's own sequencer unless the caller brings one. Its voices and stretchers are built
    // here, before the first buffer, or as the project comes to need them.
    if (!o.sequencing) {
        sequencing::SequencerOptions so;
        so.sample_rate = o.sample_rate;
        so.audio_pool = s->links.audio_pool;
        so.on_demand = o.sequencing_on_demand;
        // Edits that give a track a sampler then find one ready.
        so.spare_sampler = o.sequencing_on_demand;
        auto feedback = std::make_shared<sequencing::SessionFeedback>();
        core.session_feedback = feedback;
        so.session = std::make_unique<sequencing::SessionLauncher>(std::move(feedback));
        o.sequencing = std::make_unique<sequencing::Sequencer>(std::move(so));
    }
    s->sequencing = std::move(o.sequencing);

    s->mix_bus = std::move(o.mix_bus);
    if (s->mix_bus) s->mix_bus->sync_tracks(max_engine_tracks);
    {
        commands::TrackRoomShape shape;
        shape.sample_rate = o.sample_rate;
        shape.block_length = s->buffer_length;
        shape.slot_copies = !o.serial_instruments;
        commands::TrackRoomMaker::FreshBus fresh;
        if (auto* bus = dynamic_cast<mixbus::MixBus*>(s->mix_bus.get())) {
            shape.mix_bus = true;
            shape.sample_rate = bus->configured_rate;
            shape.strip_block_values = bus->max_block_values;
            fresh = [make = bus->fresh_bus_maker()](size_t tracks) -> std::unique_ptr<MixStage> { return make(tracks); };
        }
        core.cells->track_rooms = std::make_shared<const commands::TrackRoomMaker>(
            shape, std::move(fresh), s->sequencing->supply(), o.sample_rate);
    }

    core.callback = AudioCallback(std::move(s));
    return core;
}

}  // namespace plix::core
