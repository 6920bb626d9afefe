// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/mixer.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Each overload takes its record by value and moves it into send_whole, whose SendRefusal goes
// back to the sender unchanged. The parameter has a name, so it counts as an lvalue: without
// std::move it would be passed on as something to copy, not to give away. No value is checked or
// clamped on the way.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackColor command) {
    return send_whole(tx, std::move(command));
}

// An empty color travels on as empty, which stays distinct from black, {0, 0, 0}.
SendRefusal send_record(CommandSender& tx, cmd::SetClipColor command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackName command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackHeight command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackCollapsed command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackRecordArm command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackSolo command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackTrim command) {
    return send_whole(tx, std::move(command));
}

// The record owns a unique_ptr and so cannot be copied: the sender has to move it in, and
// ownership of the bus's record goes with it.
SendRefusal send_record(CommandSender& tx, cmd::AddReturnBus command) {
    return send_whole(tx, std::move(command));
}

// Moving also keeps the capacity reserved in lane_room; a copy of an empty vector need not have
// any.
SendRefusal send_record(CommandSender& tx, cmd::RemoveReturnBus command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackSendLevel command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackSendPreFader command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusLevel command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMasterGain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetListenMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMonitorDim command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMonitorMute command) {
    return send_whole(tx, std::move(command));
}

// inverted comes before channel in this record, so a braced {0, true} compiles and means channel
// 1, not inverted.
SendRefusal send_record(CommandSender& tx, cmd::SetMonitorPolarity command) {
    return send_whole(tx, std::move(command));
}

// The record has no fields: its type alone picks this overload and carries the request.
SendRefusal send_record(CommandSender& tx, cmd::UnloadReference command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReferenceEnabled command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReferenceGainDb command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
