/*
 * Drives a stored audio callback by hand: start keeps it, pump renders one buffer into storage the
 * object owns, and pump_many strings such buffers together. The span pump returns views that
 * storage, so the next pump overwrites it.
 */
#include "test_backend.hpp"

#include <algorithm>

namespace plix::core {

TestBackend::TestBackend(size_t channels, size_t max_frames) : channels_(channels < 1 ? 1 : channels) {
    output_.reserve(max_frames * channels_);
}

TestBackend::~TestBackend() { stop(); }

Status TestBackend::start(AudioCallback callback) {
    if (!callback) return fail("No audio callback");
    callback_ = std::move(callback);
    return {};
}

void TestBackend::stop() { callback_ = AudioCallback(); }

std::span<const float> TestBackend::pump(size_t frames) {
    output_.resize(frames * channels_);
    std::fill(output_.begin(), output_.end(), 0.0f);
    pump_into(output_);
    return output_;
}

void TestBackend::pump_into(std::span<float> output) {
    if (callback_) callback_(output, channels_);
    else std::fill(output.begin(), output.end(), 0.0f);
}

std::vector<float> TestBackend::pump_many(size_t buffers, size_t frames) {
    std::vector<float> all;
    all.reserve(buffers * frames * channels_);
    for (size_t i = 0; i < buffers; ++i) {
        auto out = pump(frames);
        // Copied out at once, since the next round renders into the same storage that `out` views.
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

}  // namespace plix::core
