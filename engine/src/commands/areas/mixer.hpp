#pragma once
// Engine commands: track properties, mixer sends, return buses and the master monitor section.

#include "commands/areas/common.hpp"
#include "mixbus/return_bus_room.hpp"
#include "model/return_bus.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetTrackColor {
    uint64_t track{};
    uint8_t r{};
    uint8_t g{};
    uint8_t b{};
};
struct SetClipColor {
    uint64_t track{};
    uint64_t slot{};
    std::optional<std::array<uint8_t, 3>> color;
};
struct SetTrackName {
    std::string name;
    uint64_t track{};
};
struct SetTrackHeight {
    uint64_t track{};
    float height{};
};
struct SetTrackCollapsed {
    uint64_t track{};
    bool collapsed{};
};
struct SetTrackRecordArm {
    uint64_t track{};
    bool armed{};
};
struct SetTrackSolo {
    uint64_t track{};
    bool solo{};
};
struct MoveTrack {
    uint64_t from{};
    uint64_t to{};
};
struct SetTrackTrim {
    uint64_t track{};
    float trim{};
};
struct AddReturnBus {
    rt::ReplySender<uint64_t> reply;
    std::string name;
    // The bus built by the sender (prepare_add_return_bus); without it the audio thread builds one.
    mixbus::ReturnBusRoomPtr room;
    // The bus's record, its automation lanes with it, for the engine's copy of the project: a bus
    // made again comes back with the lanes it had. None: a load's copy stands.
    std::unique_ptr<model::ReturnBusData> record;
};
struct RemoveReturnBus {
    uint64_t return_bus{};
    // Where the removed bus goes (prepare_remove_return_bus), to be freed with the message.
    mixbus::ReturnBusRoomPtr room;
    // Where the bus's record leaves the engine's project copy, freed with the message as well.
    std::unique_ptr<model::ReturnBusData> record_room;
    // Room (reserved, empty) for the lanes elsewhere that drive the removed bus's effects: they
    // leave with the message too.
    std::vector<model::AutomationLane> lane_room;
};
struct SetTrackSendLevel {
    uint64_t track{};
    uint64_t return_bus{};
    float level{};
};
struct SetTrackSendPreFader {
    uint64_t track{};
    uint64_t return_bus{};
    bool pre_fader{};
};
struct SetReturnBusLevel {
    uint64_t return_bus{};
    float level{};
};
struct SetMasterGain {
    float gain{};
};
struct SetListenMode {
    uint8_t mode{};
};
struct SetMonitorDim {
    bool dim{};
};
struct SetMonitorMute {
    bool mute{};
};
struct SetMonitorPolarity {
    bool inverted{};
    uint8_t channel{};
};
struct UnloadReference {};
struct SetReferenceEnabled {
    bool enabled{};
};
struct SetReferenceGainDb {
    float gain_db{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackColor command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipColor command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackName command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackHeight command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackCollapsed command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackRecordArm command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackSolo command);
SendRefusal send_record(CommandSender& tx, cmd::MoveTrack command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackTrim command);
SendRefusal send_record(CommandSender& tx, cmd::AddReturnBus command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveReturnBus command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackSendLevel command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackSendPreFader command);
SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusLevel command);
SendRefusal send_record(CommandSender& tx, cmd::SetMasterGain command);
SendRefusal send_record(CommandSender& tx, cmd::SetListenMode command);
SendRefusal send_record(CommandSender& tx, cmd::SetMonitorDim command);
SendRefusal send_record(CommandSender& tx, cmd::SetMonitorMute command);
SendRefusal send_record(CommandSender& tx, cmd::SetMonitorPolarity command);
SendRefusal send_record(CommandSender& tx, cmd::UnloadReference command);
SendRefusal send_record(CommandSender& tx, cmd::SetReferenceEnabled command);
SendRefusal send_record(CommandSender& tx, cmd::SetReferenceGainDb command);
}  // namespace plix::commands
