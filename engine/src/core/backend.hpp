#pragma once
// An audio back end takes the engine's callback and calls it once per buffer from its audio
// thread until it is stopped. Building the engine core and starting a back end are separate
// steps, so the offline renderer and the tests build the core without any device.

#include "base/result.hpp"
#include "core/audio_callback.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace plix::core {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Takes the callback over and starts calling it.
    virtual Status start(AudioCallback callback) = 0;
    // Stops calling the callback and releases it with the audio-thread state.
    virtual void stop() = 0;
};

// A back end without a device: the test pumps buffers by hand on its own thread, which then plays
// the audio thread.
class TestBackend final : public AudioBackend {
public:
    explicit TestBackend(size_t channels = 2, size_t max_frames = 4096);
    ~TestBackend() override;

    Status start(AudioCallback callback) override;
    void stop() override;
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
