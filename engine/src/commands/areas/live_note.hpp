#pragma once
// Engine commands: live and preview notes.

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

struct PreviewNote {
    uint64_t track{};
    uint64_t duration_frames{};
    uint8_t pitch{};
    uint8_t velocity{};
};
struct LiveNoteOn {
    uint64_t track{};
    uint8_t pitch{};
    uint8_t velocity{};
};
struct LiveNoteOff {
    uint64_t track{};
    uint8_t pitch{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::PreviewNote command);
SendRefusal send_record(CommandSender& tx, cmd::LiveNoteOn command);
SendRefusal send_record(CommandSender& tx, cmd::LiveNoteOff command);
}  // namespace plix::commands
