#pragma once
// Engine commands: recording and capture commands.

#include "commands/areas/common.hpp"
#include "engine_base/capture_buffer.hpp"
#include "engine_base/recorder_message.hpp"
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
