#pragma once
// Engine commands: note and clip field edits.

#include "commands/areas/common.hpp"
#include "model/note.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct AddNote {
    uint64_t track{};
    uint64_t clip{};
    model::Note note;
};
struct RemoveNote {
    uint64_t track{};
    uint64_t clip{};
    double start{};
    uint8_t key{};
};
struct UpdateNote {
    uint64_t track{};
    uint64_t clip{};
    double old_start{};
    uint8_t old_key{};
    model::Note note;
};
struct SetClipLength {
    uint64_t track{};
    uint64_t slot{};
    double length{};
};

}  // namespace cmd
}  // namespace plix::commands
