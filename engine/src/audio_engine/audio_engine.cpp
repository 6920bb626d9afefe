/*
 * Brings the engine up in dependency order and hands it over running. The chosen back end fixes
 * rate, channels and buffer size; the recorder, the MixBus garbage thread, the core and the asset
 * worker are then joined by channels, the shared audio pool and the core's cells. Audio callbacks
 * start last, through JACK or a device stream. A failing step returns its error, and the partly
 * built engine is destroyed on the way out.
 */
#include "audio_engine/audio_engine.hpp"
#include "audio_engine/win_device_choice.hpp"
#include "sampler/slicer.hpp"

#include "plugin_hosting/inprocess_breaker.hpp"

#include "backend/device_output.hpp"
#include "commands/engine_command.hpp"
#include "recorder/recorder.hpp"
#include "base/log.hpp"
#include "rt/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace plix::audio_engine {
namespace {

// Joins the two MIDI ring ends that the JACK back end works with: outgoing records are split into
// their three bytes, incoming packed words go through unchanged. Neither direction waits. An empty
// ring leaves `message` as it was, and a refused push is reported to the caller, not retried.
class JackMidi final : public backend::MidiBridge {
public:
    JackMidi(rt::RingConsumer<core::MidiOutRecord> out, rt::RingProducer<uint32_t> in)
        : out_(std::move(out)), in_(std::move(in)) {}
    bool pop_midi_out(std::array<uint8_t, 3>& message) noexcept override {
        core::MidiOutRecord r;
        if (!out_.try_pop(r)) return false;
        message = {r.status(), r.data1(), r.data2()};
        return true;
    }
    bool push_midi_in(uint32_t packed) noexcept override { return in_.try_push(packed); }

private:
    rt::RingConsumer<core::MidiOutRecord> out_;
    rt::RingProducer<uint32_t> in_;
};

// The thread owns the receiver and is detached, so nothing joins it; it ends when recv() yields
// nothing more. Dropping the items here keeps the cost of their destruction off the sending
// thread.
Status spawn_mixbus_gc(rt::GarbageReceiver rx) {
    try {
        std::thread([rx = std::move(rx)]() mutable {
            // Linux takes thread names of at most 15 characters; this one has 14.
            pthread_setname_np(pthread_self(), "Plix-MixBus-GC");
            while (auto item = rx.recv()) item->reset();
        }).detach();
    } catch (const std::system_error&) {
        return fail("Failed to spawn MixBus GC thread");
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<AudioEngine>> AudioEngine::start(commands::CommandReceiver commands, rt::GarbageSender gc,
                                                        const EngineStartOptions& options) {
    // The layer lives only for the length of this call, while the other overload borrows it.
    auto layer = backend::make_device_layer();
    return start(std::move(commands), std::move(gc), options, *layer, default_core_builder());
}

Result<std::unique_ptr<AudioEngine>> AudioEngine::start(commands::CommandReceiver commands, rt::GarbageSender gc,
                                                        const EngineStartOptions& options,
                                                        const backend::DeviceLayer& layer, const CoreBuilder& core) {
    std::unique_ptr<AudioEngine> e(new AudioEngine());
    // Made first, because the recorder, the core and the asset worker are all given this same
    // pool.
    e->audio_pool = std::make_shared<assets::SharedAudioPool>();
    auto [recorder_tx, recorder_rx] = rt::bounded<core::RecorderMessage>(core::kRecorderChannelCapacity);
    e->recorder_tx = std::move(recorder_tx);

#ifdef _WIN32
    // The Windows hosts, WASAPI and ASIO, in place of JACK and the ALSA device layer.
    auto chosen = choose_windows_device(options, layer);
#else
    auto chosen = choose_backend(options, layer);
#endif
    if (!chosen.ok()) return std::move(chosen).take_error();
    BackendChoice& choice = *chosen;
    e->sample_rate = choice.sample_rate;
    // A back end that reports 0 channels counts as having one, which keeps the period size below
    // from becoming 0.
    e->channels = std::max<uint16_t>(choice.channels, 1);
    e->buffer_size = choice.buffer_size;

    if (auto st = recorder::spawn(std::move(recorder_rx), e->audio_pool, static_cast<float>(e->sample_rate)); !st.ok())
        return std::move(st).take_error();

    auto [jobs_tx, jobs_rx] = rt::bounded<assets::AssetJobRequest>(kAssetChannelCapacity);
    auto [results_tx, results_rx] = rt::bounded<assets::AssetJobResult>(kAssetChannelCapacity);
    auto [mixbus_tx, mixbus_rx] = rt::unbounded<rt::Garbage>();
    if (auto st = spawn_mixbus_gc(std::move(mixbus_rx)); !st.ok()) return std::move(st).take_error();

    // A device may insist on a longer period than the one asked for (its minimum): the tables
    // are sized for the longer one so that the audio thread never has to grow them.
    uint32_t table_frames = e->buffer_size;
    // If 256 frames were asked for and the stream is set to 512, the tables get 512 while
    // e->buffer_size stays at 256.
    if (choice.device && choice.device->stream.buffer_size)
        table_frames = std::max(table_frames, *choice.device->stream.buffer_size);

    // The engine keeps its own copies of both senders: `gc` is moved into the core just below, and
    // e->recorder_tx is still needed to send the recorder its ring ends.
    e->gc_tx = gc;
    auto recorder_for_core = e->recorder_tx;
    // The core gets the sending end for asset jobs and the receiving end for results; the worker
    // gets the opposite ends further down. Of the pool, the core sees only the snapshot holder,
    // whereas the worker gets the pool with its update().
    auto built = core(EngineCoreLinks{std::move(commands), std::move(gc), std::move(recorder_for_core),
                                      std::move(mixbus_tx), e->audio_pool->holder(), std::move(jobs_tx),
                                      std::move(results_rx), e->channels, table_frames, e->sample_rate});
    if (!built.ok()) return std::move(built).take_error();
    e->cells = built->cells;
    e->track_meters = built->track_meters;
    e->spectrum_taps = built->spectrum_taps;
    e->scope_tap = built->scope_tap;
    e->reference_player = built->reference_player;
    e->session_feedback = built->session_feedback;
    // Builds an aliasing shared_ptr: it points at one atomic but shares ownership of all the
    // cells, so whoever holds a flag keeps the whole block alive.
    auto flag = [&](std::atomic<bool>& cell) { return std::shared_ptr<std::atomic<bool>>(e->cells, &cell); };

    // The recorder takes the reading ends of the recording rings, track by track. The channel is
    // new and far larger than these 64 messages, so none is refused unless the recorder is gone.
    for (size_t t = 0; t < built->record_audio_readers.size(); ++t) {
        (void)e->recorder_tx.try_send(core::recorder::SetAudioConsumer{std::move(built->record_audio_readers[t]), t});
        // There may be fewer event readers than audio readers; tracks past the end get no MIDI
        // consumer.
        if (t < built->record_event_readers.size())
            (void)e->recorder_tx.try_send(core::recorder::SetMidiConsumer{std::move(built->record_event_readers[t]), t});
    }

    // The asset worker, with stretchers built here so that no job pays for them.
    if (auto st = assets::spawn_asset_worker(assets::AssetWorkerLinks{
            std::move(jobs_rx), std::move(results_tx), e->audio_pool, flag(e->cells->asset_worker_busy),
            std::make_unique<assets::AssetStretcher>(e->sample_rate), sampler::transient_detector()});
        !st.ok())
        return std::move(st).take_error();

    // Filled only for JACK. The dereference further down sits under the same choice.jack test, so
    // the value is present there; on the device path midi_in_reader is not set here.
    std::optional<rt::RingProducer<uint32_t>> midi_in_tx;
    if (choice.jack) {
        auto [in_tx, in_rx] = rt::spsc_ring<uint32_t>(kMidiInRingCapacity);
        midi_in_tx = std::move(in_tx);
        e->midi_in_reader = std::move(in_rx);
    }
    auto callback = Result<std::unique_ptr<backend::BlockProcessor>>(std::move(built->processor));
    auto midi_out_rx = std::move(built->midi_out_reader);

    if (choice.jack) {
        auto processor = std::move(callback.value());
        auto midi = std::make_unique<JackMidi>(std::move(midi_out_rx), std::move(*midi_in_tx));
        // The engine takes ownership before start(), so if that fails the client is torn down by
        // the engine's destructor.
        e->jack_ = std::move(choice.jack);
        if (auto st = e->jack_->start(std::move(processor), std::move(midi), flag(e->cells->rebuild_requested),
                                      flag(e->cells->playing),
                                      std::shared_ptr<std::atomic<uint64_t>>(e->cells, &e->cells->sample_position),
                                      options.jack_auto_connect);
            !st.ok())
            return std::move(st).take_error();
        e->breaker_registry = inprocess_breaker::breaker_registry();
        return e;
    }

    // Reached only without JACK, so the choice must hold a device here.
    DeviceChoice& dev = *choice.device;
    // Counted in samples over all channels: 512 frames of stereo make 1024.
    const size_t period_samples = static_cast<size_t>(table_frames) * e->channels;
    // Both lambdas below hold a reference to this one object, so it lives as long as the stream
    // keeps either of them.
    auto output = std::make_shared<backend::DeviceOutputCallback>(
        std::move(callback.value()), e->sample_rate, flag(e->cells->rebuild_requested), period_samples, e->channels);
    auto stream = dev.device->build_output_stream(
        dev.stream, dev.config.format,
        [output](void* data, backend::SampleFormat format, size_t samples) { output->on_data(data, format, samples); },
        [output](const std::string& text) { output->on_error(text); });
    if (!stream.ok()) return std::move(stream).take_error();
    // No back end consumes outgoing MIDI on this path, so the engine keeps the reading end itself.
    e->midi_out_reader = std::move(midi_out_rx);
    e->stream_ = std::move(stream.value());
    // Before the first period, so that no period pays for the system call.
    (void)rt::lock_memory();
    // Comes after the callback, rings and workers are in place, since periods may be requested as
    // soon as the stream plays.
    if (auto st = e->stream_->play(); !st.ok()) return std::move(st).take_error();
    // The first use of the registry starts the watchdog of in-process plug-ins.
    e->breaker_registry = inprocess_breaker::breaker_registry();
    return e;
}

// Also runs when start() gives up halfway, so either back end may be absent; resetting an empty
// pointer does nothing.
AudioEngine::~AudioEngine() {
    // The back end stops calling the callback before the callback state and the shared cells go.
    jack_.reset();
    stream_.reset();
}

}  // namespace plix::audio_engine
