#pragma once
// The two callbacks handed to a device-layer output stream: the data callback runs the engine's
// per-buffer callback and converts its float output to the device format; the error callback
// asks for an engine rebuild when the stream has died.

#include "backend/backend_hooks.hpp"
#include "backend/device_layer.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace plix::backend {

// Converts float samples to the device format (table of the output path; NaN gives 0 in the
// integer formats, 32-bit float is copied without clamping).
void convert_samples(std::span<const float> in, void* out, SampleFormat format) noexcept;

// Raises the calling thread to real-time priority (SCHED_FIFO, else RealtimeKit over D-Bus).
// Returns false when both refuse.
bool promote_to_realtime(uint32_t rate_hint) noexcept;

class DeviceOutputCallback {
public:
    // `expected_samples`: the period the stream was opened for, so that the scratch buffer is
    // not first grown on the output thread. A longer period still grows it once.
    DeviceOutputCallback(std::unique_ptr<BlockProcessor> callback, uint32_t promotion_rate, SharedFlag rebuild,
                         size_t expected_samples = 0)
        : callback_(std::move(callback)),
          promotion_rate_(promotion_rate),
          scratch_(expected_samples, 0.0f),
          rebuild_requested_(std::move(rebuild)) {}

    void on_data(void* data, SampleFormat format, size_t samples) noexcept;
    void on_error(std::string_view text) noexcept;

    bool promoted() const noexcept { return promoted_; }

private:
    std::unique_ptr<BlockProcessor> callback_;
    uint32_t promotion_rate_;
    bool promoted_ = false;
    std::vector<float> scratch_;
    SharedFlag rebuild_requested_;
};

}  // namespace plix::backend
