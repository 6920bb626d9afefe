// Kept apart from audio_engine.cpp so that programs driving the engine with their own callback
// do not pull in the whole render cycle.

#include "audio_engine/audio_engine.hpp"
#include "audio_engine/engine_core.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "mixbus/mix_bus.hpp"

#include <algorithm>

namespace plix::audio_engine {
namespace {

// The engine's callback as the back ends see it.
class CallbackProcessor final : public backend::BlockProcessor {
public:
    CallbackProcessor(core::AudioCallback callback, size_t channels)
        : callback_(std::move(callback)), channels_(channels) {}
    void process_block(std::span<const float> input, std::span<float> output) noexcept override {
        callback_(output, channels_, input);
    }

private:
    core::AudioCallback callback_;
    size_t channels_;
};

}  // namespace

std::unique_ptr<backend::BlockProcessor> wrap_callback(core::AudioCallback callback, size_t channels) {
    return std::make_unique<CallbackProcessor>(std::move(callback), channels);
}

CoreBuilder default_core_builder() {
    return [](EngineCoreLinks links) -> Result<BuiltCore> {
        const size_t channels = links.channels;
        // The FFT planner is neither real-time safe nor thread-safe: the shared plan is made here.
        auto bus = std::make_unique<mixbus::MixBus>();
        // Reverbs, delays and idle instruments of a stopped song cost nothing while they only
        // make silence (an offline render's bus runs everything).
        bus->set_rest_in_silence(true);
        bus->configure(links.sample_rate);
        // max(channels, 2) x buffer size samples; the bus counts stereo frames.
        bus->grow_buffers((std::max<size_t>(channels, 2) * links.buffer_size + 1) / 2);
        bus->sync_tracks(core::max_engine_tracks);
        BuiltCore out;
        out.track_meters = bus->meters;
        out.spectrum_taps = bus->spectrum_taps;
        out.scope_tap = bus->scope;
        out.reference_player = bus->reference;

        core::EngineCoreOptions o;
        o.sample_rate = links.sample_rate;
        o.buffer_size = links.buffer_size;
        o.channels = channels;
        o.mix_bus = std::move(bus);
        o.reference = out.reference_player;
        o.audio_pool = std::move(links.audio_pool);
        o.recorder_tx = std::move(links.recorder);
        o.mixbus_gc_tx = std::move(links.mixbus_gc);
        o.asset_result_rx = std::move(links.asset_results);
        o.asset_job_tx = std::move(links.asset_jobs);
        // A workstation holds the samplers and stretchers of the tracks it has, not of the limit.
        o.sequencing_on_demand = true;
        auto built = core::build_core(std::move(links.commands), std::move(links.gc), std::move(o));
        if (!built.ok()) return std::move(built).take_error();
        out.processor = wrap_callback(std::move(built->callback), channels);
        out.cells = std::move(built->cells);
        out.session_feedback = std::move(built->session_feedback);
        out.midi_out_reader = std::move(built->midi_out_reader);
        out.record_audio_readers = std::move(built->record_audio_readers);
        out.record_event_readers = std::move(built->record_event_readers);
        return out;
    };
}

}  // namespace plix::audio_engine
