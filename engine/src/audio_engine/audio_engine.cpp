#include "audio_engine/audio_engine.hpp"

#include "backend/device_output.hpp"
#include "base/log.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace plix::audio_engine {
namespace {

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

Status spawn_mixbus_gc(rt::GarbageReceiver rx) {
    try {
        std::thread([rx = std::move(rx)]() mutable {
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
    auto layer = backend::make_device_layer();
    return start(std::move(commands), std::move(gc), options, *layer, default_core_builder());
}

Result<std::unique_ptr<AudioEngine>> AudioEngine::start(commands::CommandReceiver commands, rt::GarbageSender gc,
                                                        const EngineStartOptions& options,
                                                        const backend::DeviceLayer& layer, const CoreBuilder& core) {
    std::unique_ptr<AudioEngine> e(new AudioEngine());
    e->audio_pool = std::make_shared<assets::SharedAudioPool>();

    auto chosen = choose_backend(options, layer);
    if (!chosen.ok()) return std::move(chosen).take_error();
    BackendChoice& choice = *chosen;
    e->sample_rate = choice.sample_rate;
    e->channels = std::max<uint16_t>(choice.channels, 1);
    e->buffer_size = choice.buffer_size;

    auto [jobs_tx, jobs_rx] = rt::bounded<assets::AssetJobRequest>(kAssetChannelCapacity);
    auto [results_tx, results_rx] = rt::bounded<assets::AssetJobResult>(kAssetChannelCapacity);
    auto [mixbus_tx, mixbus_rx] = rt::unbounded<rt::Garbage>();
    if (auto st = spawn_mixbus_gc(std::move(mixbus_rx)); !st.ok()) return std::move(st).take_error();

    e->gc_tx = gc;
    auto built = core(EngineCoreLinks{std::move(commands), std::move(gc), std::move(mixbus_tx),
                                      e->audio_pool->holder(), std::move(jobs_tx), std::move(results_rx), e->channels,
                                      e->buffer_size, e->sample_rate});
    if (!built.ok()) return std::move(built).take_error();
    e->cells = built->cells;
    auto flag = [&](std::atomic<bool>& cell) { return std::shared_ptr<std::atomic<bool>>(e->cells, &cell); };

    // The asset worker, with stretchers built here so that no job pays for them.
    if (auto st = assets::spawn_asset_worker(assets::AssetWorkerLinks{
            std::move(jobs_rx), std::move(results_tx), e->audio_pool, flag(e->cells->asset_worker_busy),
            std::make_unique<assets::AssetStretcher>(e->sample_rate), nullptr});
        !st.ok())
        return std::move(st).take_error();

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
        e->jack_ = std::move(choice.jack);
        if (auto st = e->jack_->start(std::move(processor), std::move(midi), flag(e->cells->rebuild_requested),
                                      flag(e->cells->playing),
                                      std::shared_ptr<std::atomic<uint64_t>>(e->cells, &e->cells->sample_position),
                                      options.jack_auto_connect);
            !st.ok())
            return std::move(st).take_error();
        return e;
    }

    DeviceChoice& dev = *choice.device;
    auto output = std::make_shared<backend::DeviceOutputCallback>(
        std::move(callback.value()), e->sample_rate, flag(e->cells->rebuild_requested));
    auto stream = dev.device->build_output_stream(
        dev.stream, dev.config.format,
        [output](void* data, backend::SampleFormat format, size_t samples) { output->on_data(data, format, samples); },
        [output](const std::string& text) { output->on_error(text); });
    if (!stream.ok()) return std::move(stream).take_error();
    e->midi_out_reader = std::move(midi_out_rx);
    e->stream_ = std::move(stream.value());
    if (auto st = e->stream_->play(); !st.ok()) return std::move(st).take_error();
    return e;
}

AudioEngine::~AudioEngine() {
    // The back end stops calling the callback before the callback state and the shared cells go.
    jack_.reset();
    stream_.reset();
}

}  // namespace plix::audio_engine
