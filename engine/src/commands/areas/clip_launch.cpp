// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/clip_launch.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Passes each launch, stop and chain record on to `send_whole` by move and returns its refusal
// unchanged, without checking track or slot numbers on the way.
SendRefusal send_record(CommandSender& tx, cmd::LaunchClipNow command) {
    return send_whole(tx, std::move(command));
}

// Has the same two fields as `LaunchClipNow`, so the record's type is all that tells the two
// requests apart; merging the overloads would lose the difference.
SendRefusal send_record(CommandSender& tx, cmd::LaunchClip command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipLaunchMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipChain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipFollowAction command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ResetClipChain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSceneChain command) {
    return send_whole(tx, std::move(command));
}

// The record is empty: its type is the whole request, and it names no track, unlike
// `ResetClipChain`.
SendRefusal send_record(CommandSender& tx, cmd::ResetSceneChain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StopTrack command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
