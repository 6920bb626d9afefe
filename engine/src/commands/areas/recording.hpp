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

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::StartRecording command);
SendRefusal send_record(CommandSender& tx, cmd::StartRecordingAtCycle command);
SendRefusal send_record(CommandSender& tx, cmd::StopRecording command);
SendRefusal send_record(CommandSender& tx, cmd::StopRecordingAtBoundary command);
SendRefusal send_record(CommandSender& tx, cmd::StartExportCapture command);
SendRefusal send_record(CommandSender& tx, cmd::StopExportCapture command);
SendRefusal send_record(CommandSender& tx, cmd::StartTrackCapture command);
SendRefusal send_record(CommandSender& tx, cmd::StopTrackCapture command);
}  // namespace plix::commands
