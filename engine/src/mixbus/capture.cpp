/*
 * Adds blocks of interleaved stereo to sample lists shared with other threads. Both entry points
 * try the lock, append through one helper that stops at the reserved capacity, then publish the
 * new size. The export variant first cuts the block to a range of positions.
 */
#include "mixbus/capture.hpp"

#include <algorithm>

namespace plix::mixbus {

namespace {
// Appends whole frames within the reserved capacity; the vector never reallocates.
void append_frames(std::vector<float>& out, const float* stereo, std::size_t frames) {
    // Counts whole frames only: capacity 10 with 6 values stored leaves room for 2. A full list
    // takes nothing, and the callers still report appended.
    const std::size_t free_frames = (out.capacity() - out.size()) / 2;
    const std::size_t n = std::min(frames, free_frames);
    out.insert(out.end(), stereo, stereo + 2 * n);
}
}  // namespace

CaptureResult capture_track_block(std::mutex& lock, std::vector<float>& samples, const float* stereo,
                                  std::size_t frames, std::atomic<std::size_t>* length) {
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return CaptureResult::busy;
    append_frames(samples, stereo, frames);
    // Counts values, two per frame.
    if (length) length->store(samples.size(), std::memory_order_relaxed);
    return CaptureResult::appended;
}

CaptureResult capture_export_block(std::mutex& lock, std::vector<float>& samples, const float* stereo,
                                   std::size_t frames, std::uint64_t position, const std::optional<CaptureRange>& range,
                                   std::atomic<std::size_t>* length) {
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return CaptureResult::busy;
    std::size_t first = 0;
    std::size_t last = frames;
    if (range) {
        const std::uint64_t block_end = position + frames;
        const std::uint64_t lo = std::max(position, range->start);
        const std::uint64_t hi = std::min(block_end, range->end);
        // Nothing to take is not a failure; busy is returned only when the lock was held.
        if (hi <= lo) return CaptureResult::appended;
        // Offsets within the block: position 1000 with 512 frames and range 1200 to 1300 gives 200
        // and 300.
        first = static_cast<std::size_t>(lo - position);
        last = static_cast<std::size_t>(hi - position);
    }
    append_frames(samples, stereo + 2 * first, last - first);
    if (length) length->store(samples.size(), std::memory_order_relaxed);
    return CaptureResult::appended;
}

}  // namespace plix::mixbus
