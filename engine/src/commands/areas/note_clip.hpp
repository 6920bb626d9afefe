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

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddNote command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveNote command);
SendRefusal send_record(CommandSender& tx, cmd::UpdateNote command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipLength command);
}  // namespace plix::commands
