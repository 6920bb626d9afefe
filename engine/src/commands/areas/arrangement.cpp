// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/arrangement.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Passes arrangement records on to the engine's command sender, with one overload per record type.
// The compiler picks the overload from the type of the argument, and each one hands its record to
// send_whole along with the sender and returns the answer unchanged. The overloads keep no state
// and check nothing themselves, so the order of commands is simply the order of the calls. A new
// record type in this area needs an overload of its own here.
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipStart command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StretchArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::PitchArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SplitArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ClearArrangementRange command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClips command) {
    // The parameter belongs to this function, so moving it on spares another copy of whatever the
    // record owns. A sender that still needs its record passes it as an lvalue and keeps the
    // original.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipBounds command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::DuplicateArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::DetectArrangementClipWarpMarkers command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipWarpMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ReplaceArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveArrangementClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipFades command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipGain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipMuted command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddRecordedArrangementClips command) {
    // The result goes straight back to the sender, which is the one place where a refusal can be
    // acted on: nothing is retried here.
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
