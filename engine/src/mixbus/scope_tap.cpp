/*
 * One writer fills a ring of relaxed atomics and then publishes the frame count with a release
 * store. A reader acquires that count first and copies the frames that end there, so it gets
 * finished samples unless the writer overwrites them during the copy.
 */
#include "mixbus/scope_tap.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

ScopeTap::ScopeTap() {
    for (auto& v : ring_) v.store(0.0f, std::memory_order_relaxed);
}

void ScopeTap::write(const float* stereo, std::size_t frames) {
    const std::uint64_t counter = counter_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames; ++i) {
        // kValues is even, so `at` is even and `at + 1` stays inside the ring.
        const std::size_t at = static_cast<std::size_t>((2 * counter + 2 * i) % kValues);
        const float l = stereo[2 * i];
        const float r = stereo[2 * i + 1];
        ring_[at].store(std::isfinite(l) ? l : 0.0f, std::memory_order_relaxed);
        ring_[at + 1].store(std::isfinite(r) ? r : 0.0f, std::memory_order_relaxed);
    }
    counter_.store(counter + frames, std::memory_order_release);
}

std::size_t ScopeTap::read_latest(std::span<float> out, std::size_t max_frames) const {
    const std::size_t n = std::min({max_frames, out.size() / 2, kFrames});
    const std::uint64_t counter = counter_.load(std::memory_order_acquire);
    // With 10 frames written and n = 64 the copy starts at 0, and its last 54 frames are the zeros
    // set by the constructor.
    const std::uint64_t first = counter < n ? 0 : counter - n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>((2 * (first + i)) % kValues);
        out[2 * i] = ring_[at].load(std::memory_order_relaxed);
        out[2 * i + 1] = ring_[at + 1].load(std::memory_order_relaxed);
    }
    return n;
}

}  // namespace plix::mixbus
