#pragma once
// Engine commands: MIDI controller lanes of a session clip.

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

struct AddCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct RemoveCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct SetCcPoint {
    uint64_t track{};
    uint64_t slot{};
    double time_beats{};
    uint8_t cc_number{};
    uint8_t value{};
};
struct RemoveCcPoint {
    uint64_t track{};
    uint64_t slot{};
    double time_beats{};
    double tolerance{};
    uint8_t cc_number{};
};
struct ClearCcLane {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
};
struct SetCcLaneEnabled {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
    bool enabled{};
};
struct SetCcLaneInterpolation {
    uint64_t track{};
    uint64_t slot{};
    uint8_t cc_number{};
    uint8_t interpolation{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddCcLane command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveCcLane command);
SendRefusal send_record(CommandSender& tx, cmd::SetCcPoint command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveCcPoint command);
SendRefusal send_record(CommandSender& tx, cmd::ClearCcLane command);
SendRefusal send_record(CommandSender& tx, cmd::SetCcLaneEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::SetCcLaneInterpolation command);
}  // namespace plix::commands
