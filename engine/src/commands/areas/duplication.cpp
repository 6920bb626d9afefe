// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/duplication.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Hands each track duplication, routing and freeze record to send_whole and returns the
// SendRefusal it gives back. The record's type picks the overload. Records arrive by value and are
// moved on; a sender has to move a DuplicateTrack in as well, since its unique_ptr members forbid
// copying.
SendRefusal send_record(CommandSender& tx, cmd::DuplicateTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackIsGroup command) {
    return send_whole(tx, std::move(command));
}

// An empty `group_target` travels on as empty, so no Uuid value has to stand for having no target.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackGroupTarget command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::FreezeTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::UnfreezeTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackAudioSource command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackMidiOutput command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetAuxOutputCount command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
