// Kept apart from audio_engine.cpp so that programs driving the engine with their own callback
// do not pull in the whole render cycle.

#include "audio_engine/audio_engine.hpp"
#include "core/engine_core.hpp"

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
        core::EngineCoreOptions o;
        o.sample_rate = links.sample_rate;
        o.buffer_size = links.buffer_size;
        o.channels = links.channels;
        o.audio_pool = std::move(links.audio_pool);
        o.mixbus_gc_tx = std::move(links.mixbus_gc);
        o.asset_result_rx = std::move(links.asset_results);
        o.asset_job_tx = std::move(links.asset_jobs);
        auto built = core::build_core(std::move(links.commands), std::move(links.gc), std::move(o));
        if (!built.ok()) return std::move(built).take_error();
        const size_t channels = links.channels;
        return BuiltCore{wrap_callback(std::move(built->callback), channels), std::move(built->cells),
                         std::move(built->midi_out_reader)};
    };
}

}  // namespace plix::audio_engine
