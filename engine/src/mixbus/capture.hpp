#pragma once
// The shared buffers that the export, freeze, bounce and live-bounce requesters hand to the mix
// bus. The requester reserves the full capacity before arming; the audio thread only try-locks and
// appends within that capacity, so it never allocates and never waits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plix::mixbus {

struct CaptureBuffer {
    std::mutex lock;
    bool poisoned = false;  // set by a holder that failed half-way; the audio thread leaves it alone
    std::vector<float> samples;

    static std::shared_ptr<CaptureBuffer> with_capacity(std::size_t values) {
        auto b = std::make_shared<CaptureBuffer>();
        b->samples.reserve(values);
        return b;
    }
};

using SharedCaptureBuffer = std::shared_ptr<CaptureBuffer>;

struct CaptureRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

enum class CaptureResult : std::uint8_t { appended, busy, poisoned };

// Appends at most min(frames, free capacity / 2) frames of the block. Skips the buffer when its
// lock is held.
CaptureResult capture_track_block(CaptureBuffer& buffer, const float* stereo, std::size_t frames);

// Appends the frames of the block [position, position + frames) that lie inside `range` (all of
// them without a range), up to the free capacity, two values per frame.
CaptureResult capture_export_block(CaptureBuffer& buffer, const float* stereo, std::size_t frames,
                                   std::uint64_t position, const std::optional<CaptureRange>& range);

}  // namespace plix::mixbus
