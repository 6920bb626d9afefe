#pragma once
// The running engine that the application owns while audio plays. `start` chooses the back end,
// creates the channels, shared cells and background threads, has the engine core build the
// per-buffer callback from them, and starts the back end. Dropping the engine stops the back end
// first and then releases everything else.

#include "assets/asset_worker.hpp"
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/backend_choice.hpp"
#include "audio_engine/engine_start_options.hpp"
#include "backend/device_layer.hpp"
#include "backend/jack_backend.hpp"
#include "base/result.hpp"
#include "commands/command_channel.hpp"
#include "core/audio_callback.hpp"
#include "engine_base/block_events.hpp"
#include "engine_base/engine_shared.hpp"
#include "engine_base/recorder_message.hpp"
#include "rt/channel.hpp"
#include "rt/garbage.hpp"
#include "rt/spsc_ring.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace plix::sequencing {
struct SessionFeedback;
}

namespace plix::mixbus {
struct MeterTable;
class SpectrumTapTable;
class ScopeTap;
class ReferencePlayer;
}  // namespace plix::mixbus

namespace plix::inprocess_breaker {
struct BreakerRegistry;
}

namespace plix::audio_engine {

inline constexpr size_t kAssetChannelCapacity = 4;
inline constexpr size_t kMidiInRingCapacity = 4096;

// What `start` hands to the engine core: the channel ends and sizes that the per-buffer callback
// state takes over.
struct EngineCoreLinks {
    commands::CommandReceiver commands;
    rt::GarbageSender gc;
    rt::Sender<core::RecorderMessage> recorder;
    rt::GarbageSender mixbus_gc;
    std::shared_ptr<assets::SharedAudioPool::Holder> audio_pool;
    rt::Sender<assets::AssetJobRequest> asset_jobs;
    rt::Receiver<assets::AssetJobResult> asset_results;
    uint16_t channels = 2;
    uint32_t buffer_size = 0;
    uint32_t sample_rate = 0;
};

// What the core gives back: the callback the back end drives, the shared cells, and the reading
// end of the render cycle's MIDI output.
struct BuiltCore {
    std::unique_ptr<backend::BlockProcessor> processor;
    std::shared_ptr<core::EngineShared> cells;
    rt::RingConsumer<core::MidiOutRecord> midi_out_reader;
    // Reading ends of the per-track recording rings, for the recorder thread.
    std::vector<rt::RingConsumer<float>> record_audio_readers;
    std::vector<rt::RingConsumer<core::RecordedEvent>> record_event_readers;
    // What the mix bus shares with the user interface.
    std::shared_ptr<mixbus::MeterTable> track_meters;
    std::shared_ptr<mixbus::SpectrumTapTable> spectrum_taps;
    std::shared_ptr<mixbus::ScopeTap> scope_tap;
    std::shared_ptr<mixbus::ReferencePlayer> reference_player;
    std::shared_ptr<const sequencing::SessionFeedback> session_feedback;
};

using CoreBuilder = std::function<Result<BuiltCore>(EngineCoreLinks)>;
// The engine core's render cycle.
CoreBuilder default_core_builder();

// The engine core's callback as the back ends see it.
std::unique_ptr<backend::BlockProcessor> wrap_callback(core::AudioCallback callback, size_t channels);

class AudioEngine {
public:
    // Builds and starts the engine on the back end the options name (see choose_backend).
    static Result<std::unique_ptr<AudioEngine>> start(commands::CommandReceiver commands, rt::GarbageSender gc,
                                                      const EngineStartOptions& options);
    // The same with a given device layer and core builder (the offline paths and tests).
    static Result<std::unique_ptr<AudioEngine>> start(commands::CommandReceiver commands, rt::GarbageSender gc,
                                                      const EngineStartOptions& options,
                                                      const backend::DeviceLayer& layer, const CoreBuilder& core);

    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    rt::GarbageSender gc_tx;
    rt::Sender<core::RecorderMessage> recorder_tx;
    // playing, recording, sample_position, record_start_position, beat_position_quarters,
    // rebuild_requested, asset_worker_busy, capture_done, clip progress, launch state and the
    // modulator display tables.
    std::shared_ptr<core::EngineShared> cells;
    std::shared_ptr<assets::SharedAudioPool> audio_pool;
    std::shared_ptr<mixbus::MeterTable> track_meters;
    std::shared_ptr<mixbus::SpectrumTapTable> spectrum_taps;
    std::shared_ptr<mixbus::ScopeTap> scope_tap;
    std::shared_ptr<mixbus::ReferencePlayer> reference_player;
    // The clip launcher's positions (clip start beats, chain positions), written once per buffer.
    std::shared_ptr<const sequencing::SessionFeedback> session_feedback;
    std::optional<rt::RingConsumer<core::MidiOutRecord>> midi_out_reader;  // device layer only
    std::optional<rt::RingConsumer<uint32_t>> midi_in_reader;              // JACK only
    uint32_t sample_rate = 0;
    uint16_t channels = 2;
    uint32_t buffer_size = 0;
    // The crash breaker of in-process plug-ins; the main window lists and resets tripped ones.
    std::shared_ptr<inprocess_breaker::BreakerRegistry> breaker_registry;

    bool on_jack() const { return jack_ != nullptr; }

private:
    AudioEngine() = default;
    // The running back end; stopped before anything else is released.
    std::unique_ptr<backend::JackBackend> jack_;
    std::unique_ptr<backend::OutputStream> stream_;
};

}  // namespace plix::audio_engine
