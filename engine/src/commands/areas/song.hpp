#pragma once
// Engine commands: markers, scenes, loop region, playhead, time signature and groove.

#include "commands/areas/common.hpp"
#include "model/timing.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetScene {
    std::string name;
    std::optional<std::array<uint8_t, 3>> color;
    uint64_t scene{};
};
struct SetPlayheadPosition {
    uint64_t position{};
};
struct SetLoopRegion {
    double start_beats{};
    double end_beats{};
    bool enabled{};
};
struct AddMarker {
    model::ArrangementMarker marker;
};
struct UpdateMarker {
    model::ArrangementMarker marker;
    uint64_t index{};
};
struct RemoveMarker {
    uint64_t index{};
};
struct SetTimeSignature {
    uint8_t numerator{};
    uint8_t denominator{};
};
struct SetGroove {
    model::GrooveTemplate groove;
};
struct SetSwing {
    float amount{};
    // The swing groove of that amount, made by the sender (`prepare_swing_command`).
    model::GrooveTemplate groove;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetScene command);
SendRefusal send_record(CommandSender& tx, cmd::SetPlayheadPosition command);
SendRefusal send_record(CommandSender& tx, cmd::SetLoopRegion command);
SendRefusal send_record(CommandSender& tx, cmd::AddMarker command);
SendRefusal send_record(CommandSender& tx, cmd::UpdateMarker command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveMarker command);
SendRefusal send_record(CommandSender& tx, cmd::SetTimeSignature command);
SendRefusal send_record(CommandSender& tx, cmd::SetGroove command);
SendRefusal send_record(CommandSender& tx, cmd::SetSwing command);

// The 16-step swing groove of the project model (`model::mpc_swing`), the same one the groove
// menu stores.
model::GrooveTemplate mpc_swing_groove(float amount);
// Off the audio thread: the command with its groove made.
cmd::SetSwing prepare_swing_command(float amount);
}  // namespace plix::commands
