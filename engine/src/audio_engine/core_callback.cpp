// Kept apart from audio_engine.cpp so that programs driving the engine with their own callback
// do not pull in the whole render cycle.

#include "audio_engine/audio_engine.hpp"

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

}  // namespace plix::audio_engine
