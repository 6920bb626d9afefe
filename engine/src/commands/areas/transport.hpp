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
}  // namespace plix::commands
