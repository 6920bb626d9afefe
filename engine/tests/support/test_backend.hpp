#pragma once
// The tests' audio back end: it takes the engine's callback and calls it once per buffer when
// the test asks, on the test's own thread. Building the engine core needs no device, so the tests
// and benchmarks start this back end with the callback afterwards; the programs never link it.

#include "base/result.hpp"
#include "core/audio_callback.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace plix::core {

// A back end without a device: the test pumps buffers by hand on its own thread, which then plays
// the audio thread.
class TestBackend {
public:
    explicit TestBackend(size_t channels = 2, size_t max_frames = 4096);
    ~TestBackend();

    // Takes the callback over; each pump calls it once.
    Status start(AudioCallback callback);
    // Releases the callback with the audio-thread state.
    void stop();
    bool running() const { return static_cast<bool>(callback_); }
    size_t channels() const { return channels_; }

    // Renders one buffer of `frames` frames into the back end's own output (no allocation up to
    // the maximum frame count given at construction) and returns it.
    std::span<const float> pump(size_t frames);
    // Renders one buffer into the caller's storage (frames x channels values).
    void pump_into(std::span<float> output);
    // Renders `buffers` buffers and returns them one after another.
    std::vector<float> pump_many(size_t buffers, size_t frames);

    // The state, for tests that look inside.
    AudioCallbackState* state() { return callback_.state(); }

private:
    size_t channels_;
    std::vector<float> output_;
    AudioCallback callback_;
};

}  // namespace plix::core
