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
}  // namespace plix::commands
