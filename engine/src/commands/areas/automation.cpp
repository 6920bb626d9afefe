// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/automation.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Moves each automation record into `send_whole` and hands that call's refusal straight back to
// the sender. The record's type alone picks the overload, so a record declared in the header needs
// its definition here too, or its senders fail to link.
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipAutomation command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveArrangementClipAutomationLane command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddArrangementClipAutomationLane command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationLane command) {
    // The move matters for `room`: it passes on the reserved buffer itself, while a copy of an
    // empty vector need not keep its capacity, and a new lane could then make the engine allocate.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationSegment command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackAutomationSegment command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackAutomationLane command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackAutomationLaneArmed command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetLaneList command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetAudioAsset command) {
    // The asset's facts come back through the record's `reply`; the value returned here concerns
    // the sending alone.
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
