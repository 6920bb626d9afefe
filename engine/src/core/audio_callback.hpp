#pragma once
// The engine's per-buffer callback. It owns the whole audio-thread state; every back end (JACK,
// the device layer, the test back end, the offline renderer) calls it once per buffer with the
// device's interleaved float output. Dropping it releases the state (after the back end has
// stopped calling it).

#include <cstddef>
#include <memory>
#include <span>

namespace plix::core {

struct AudioCallbackState;

class AudioCallback {
public:
    AudioCallback();
    explicit AudioCallback(std::unique_ptr<AudioCallbackState> state);
    AudioCallback(AudioCallback&&) noexcept;
    AudioCallback& operator=(AudioCallback&&) noexcept;
    AudioCallback(const AudioCallback&) = delete;
    AudioCallback& operator=(const AudioCallback&) = delete;
    ~AudioCallback();

    explicit operator bool() const { return state_ != nullptr; }

    // Renders one buffer: `output` holds frames x channels interleaved values. `input` is the
    // device input where the back end has one; the render cycle does not use it.
    void operator()(std::span<float> output, size_t channels, std::span<const float> input = {});

    // Runs one buffer and then releases the state.
    static void run_once(AudioCallback&& callback, std::span<float> output, size_t channels,
                         std::span<const float> input = {});

    // For tests and the offline renderer, which drive the state directly.
    AudioCallbackState* state() { return state_.get(); }

private:
    std::unique_ptr<AudioCallbackState> state_;
};

}  // namespace plix::core
