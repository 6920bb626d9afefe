#pragma once
// The newest 4096 stereo frames of the final output, for the oscilloscope and the goniometer.
// The audio thread writes it; views copy from it without locks and tolerate a torn window.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace plix::mixbus {

class ScopeTap {
public:
    static constexpr std::size_t kFrames = 4096;
    static constexpr std::size_t kValues = 2 * kFrames;

    ScopeTap();

    // Audio thread: appends an interleaved stereo block; non-finite values are stored as 0.
    void write(const float* stereo, std::size_t frames);

    // Copies the newest n = min(max_frames, out.size() / 2) frames in time order (the first n ring
    // frames while fewer than n were ever written) and returns n.
    std::size_t read_latest(std::span<float> out, std::size_t max_frames) const;

    std::uint64_t frames_written() const { return counter_.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<float>, kValues> ring_;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace plix::mixbus
