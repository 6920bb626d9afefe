#pragma once
// Engine commands: clip launch, stop and chain commands.

#include "commands/areas/common.hpp"
#include "model/chains.hpp"
#include "model/clip.hpp"
#include "model/project.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct LaunchClipNow {
    uint64_t track{};
    uint64_t slot{};
};
struct LaunchClip {
    uint64_t track{};
    uint64_t slot{};
};
struct SetClipLaunchMode {
    model::ClipLaunchMode mode;
};
struct SetClipChain {
    uint64_t track{};
    model::ClipChain chain;
};
struct SetClipFollowAction {
    uint64_t track{};
    uint64_t slot{};
    model::FollowAction action;
};
struct ResetClipChain {
    uint64_t track{};
};
struct SetSceneChain {
    model::SceneChain chain;
};
struct ResetSceneChain {};
struct StopTrack {
    uint64_t track{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::LaunchClipNow command);
SendRefusal send_record(CommandSender& tx, cmd::LaunchClip command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipLaunchMode command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipChain command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipFollowAction command);
SendRefusal send_record(CommandSender& tx, cmd::ResetClipChain command);
SendRefusal send_record(CommandSender& tx, cmd::SetSceneChain command);
SendRefusal send_record(CommandSender& tx, cmd::ResetSceneChain command);
SendRefusal send_record(CommandSender& tx, cmd::StopTrack command);
}  // namespace plix::commands
