#pragma once
// The lists into which the mix bus copies an export or a single-track capture, and the audio
// thread's record of a capture in progress.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::commands {

// A shared capture list that the requester reserves for the whole capture before arming it.
struct CaptureBuffer {
    std::mutex mutex;
    std::vector<float> samples;
    // The list's length after the last append, for progress displays that must not take the lock
    // (the audio thread only try-locks, and skips a block while someone holds it).
    std::atomic<std::size_t> length{0};
};
using SharedCaptureBuffer = std::shared_ptr<CaptureBuffer>;

}  // namespace plix::commands

namespace plix::core {

struct CaptureRequestA {
    bool active = false;
    uint64_t end = 0;
    // The frames by which the master output trails the timeline (the compensated chain latency),
    // as taken at the capture's first block: the capture runs that much longer.
    uint64_t latency = 0;
};

struct CaptureRequestB {
    uint64_t end = 0;
    commands::SharedCaptureBuffer buffer;
};

}  // namespace plix::core
