#pragma once
// Engine commands: track level and instrument commands.

#include "commands/areas/common.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetTrackMute {
    uint64_t track{};
    bool muted{};
};
struct SetTrackDrumMode {
    uint64_t track{};
    bool drum_mode{};
};
struct SetInstrumentParam {
    uint64_t track{};
    uint32_t param_id{};
    float value{};
};
struct SimulateInstrumentCrash {
    uint64_t track{};
};
struct SetTrackVolume {
    uint64_t track{};
    float volume{};
};
struct SetTrackPan {
    uint64_t track{};
    float pan{};
};
struct OpenInstrumentEditor {
    uint64_t track{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackMute command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackDrumMode command);
SendRefusal send_record(CommandSender& tx, cmd::SetInstrumentParam command);
SendRefusal send_record(CommandSender& tx, cmd::SimulateInstrumentCrash command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackVolume command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackPan command);
SendRefusal send_record(CommandSender& tx, cmd::OpenInstrumentEditor command);
}  // namespace plix::commands
