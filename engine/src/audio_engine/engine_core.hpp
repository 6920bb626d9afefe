#pragma once
// Building the engine core: the audio-thread state with its pre-allocated tables, shared cells,
// rings and worker pool, wrapped in the per-buffer callback. It needs no device: a back end (JACK,
// the device layer, the test back end) is started with the callback afterwards, and the offline
// renderer drives the callback itself.

#include "base/result.hpp"
#include "commands/command_links.hpp"
#include "commands/command_channel.hpp"
#include "core/audio_callback.hpp"
#include "engine_base/engine_shared.hpp"
#include "engine_base/mix_stage.hpp"
#include "engine_base/sequencing_stage.hpp"
#include "rt/garbage.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace plix::sequencing {
struct SessionFeedback;
}

namespace plix::core {

struct EngineCoreOptions {
    uint32_t sample_rate = 48000;
    uint32_t buffer_size = 512;  // frames; per-track buffers hold 2 x this
    size_t channels = 2;
    std::optional<unsigned> worker_count;  // default: processors - 1
    // False for a render no device waits on: the instrument workers keep normal priority and
    // block between batches.
    bool realtime_workers = true;
    // True for an engine whose instruments only stand in and are never heard (the export's engine
    // that works out the blocks ahead of the mix): they run in place on the render thread, with
    // no workers and no room for the copies a shared batch stages (pool::PoolOptions::serial).
    bool serial_instruments = false;
    bool pooled_render = true;
    // Nobody reads what the engine shows of its modulators (an export's engine that works out the
    // blocks ahead of the mix): the trails' pages are left to be held as they are written, if
    // ever, instead of all before the first buffer for an audio thread that must not wait on them.
    bool display_unread = false;
    // The tracks whose held notes of the arrangement get a list before the first buffer: an
    // engine no track is ever added to (an export's engine that works out the blocks ahead of
    // the mix) needs one for each of its project's tracks only, not one for every track an
    // engine can hold.
    size_t track_room = max_tracks;
    // How long the audio thread waits for a straggling instrument job; default one buffer period.
    std::optional<std::chrono::nanoseconds> pool_wait_bound;
    // Work units of commands one buffer applies (command_intake.hpp); 0: every queued command in
    // the first buffer (an offline render, which keeps no period).
    uint32_t command_budget = 8192;
    // The engine's own sequencer makes the tracks' samplers and its time-stretch streams as the
    // project comes to need them (SequencerOptions::on_demand), not all at start. Needs the asset
    // worker, which makes the streams that edits call for.
    bool sequencing_on_demand = false;

    std::unique_ptr<MixStage> mix_bus;
    std::unique_ptr<SequencingStage> sequencing;
    std::shared_ptr<AudioPoolHolder> audio_pool;
    std::shared_ptr<mixbus::ReferencePlayer> reference;
    rt::Sender<RecorderMessage> recorder_tx;
    rt::GarbageSender mixbus_gc_tx;
    rt::Receiver<AssetJobResult> asset_result_rx;
    rt::Sender<assets::AssetJobRequest> asset_job_tx;
};

struct EngineCore {
    AudioCallback callback;
    std::shared_ptr<EngineShared> cells;
    // The application (device layer) or the JACK process handler reads the MIDI output.
    rt::RingConsumer<MidiOutRecord> midi_out_reader;
    // Reading ends of the per-track recording rings, for the recorder thread.
    std::vector<rt::RingConsumer<float>> record_audio_readers;
    std::vector<rt::RingConsumer<RecordedEvent>> record_event_readers;
    // The clip launcher's positions for the user interface (absent when the caller brought its
    // own sequencing stage).
    std::shared_ptr<const sequencing::SessionFeedback> session_feedback;
};

// Builds the core. `commands` is the receiving end of the engine command channel, `gc` a sending
// end of the garbage-collection channel.
Result<EngineCore> build_core(commands::CommandReceiver commands, rt::GarbageSender gc, EngineCoreOptions options);

}  // namespace plix::core
