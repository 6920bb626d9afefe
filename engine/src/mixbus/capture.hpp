#pragma once
// Appending to the shared capture lists that the export, freeze, bounce and live-bounce
// requesters hand to the mix bus. The requester reserves the full capacity before arming; the
// audio thread only try-locks and appends within that capacity, so it never allocates and never
// waits for the lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace plix::mixbus {

struct CaptureRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

enum class CaptureResult : std::uint8_t { appended, busy };

// Appends at most min(frames, free capacity / 2) frames of the block. Skips the buffer when its
// lock is held.
// `length`, when given, receives the list's new length while the lock is held, so that a progress
// display reads it without taking the lock.
CaptureResult capture_track_block(std::mutex& lock, std::vector<float>& samples, const float* stereo,
                                  std::size_t frames, std::atomic<std::size_t>* length = nullptr);

// Appends the frames of the block [position, position + frames) that lie inside `range` (all of
// them without a range), up to the free capacity, two values per frame.
CaptureResult capture_export_block(std::mutex& lock, std::vector<float>& samples, const float* stereo,
                                   std::size_t frames, std::uint64_t position, const std::optional<CaptureRange>& range,
                                   std::atomic<std::size_t>* length = nullptr);

}  // namespace plix::mixbus
