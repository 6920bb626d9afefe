#pragma once
// Engine commands: transport and tempo, and the reference-track messages that take no effect here.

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

struct Play {};
struct Pause {};
struct Stop {};
struct SetMasterVolume {
    float volume{};
};
struct SetBpm {
    float bpm{};
};
struct LoadReference {
    std::string path;
};
struct SetReferenceLoudnessMatch {
    bool enabled{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::Play command);
SendRefusal send_record(CommandSender& tx, cmd::Pause command);
SendRefusal send_record(CommandSender& tx, cmd::Stop command);
SendRefusal send_record(CommandSender& tx, cmd::SetMasterVolume command);
SendRefusal send_record(CommandSender& tx, cmd::SetBpm command);
SendRefusal send_record(CommandSender& tx, cmd::LoadReference command);
SendRefusal send_record(CommandSender& tx, cmd::SetReferenceLoudnessMatch command);
}  // namespace plix::commands
