#pragma once
// Engine commands: recording and capture commands.

#include "commands/areas/common.hpp"
#include "core/recorder_message.hpp"
#include "model/arrangement.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

namespace cmd {

struct StartRecording {};
struct StartRecordingAtCycle {};
struct StopRecording {
    core::TakesReply reply;
};
struct StopRecordingAtBoundary {
    core::TakesReply reply;
};
struct StartExportCapture {
    SharedCaptureBuffer buffer;
    uint64_t start{};
    uint64_t end{};
};
struct StopExportCapture {};
struct StartTrackCapture {
    SharedCaptureBuffer buffer;
    uint64_t track{};
    uint64_t end{};
};
struct StopTrackCapture {};

}  // namespace cmd
}  // namespace plix::commands
