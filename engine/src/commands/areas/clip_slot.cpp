// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/clip_slot.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Passes slot and sampler records on to `send_whole`. Those that own a clip or sampler settings
// through `std::unique_ptr` cannot be copied, so the by-value parameter and the move are what let
// them through, and the caller gives up its record even when a refusal comes back.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackSampler command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::UpdateTrackSampler command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipSampler command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipType command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddSamplerSlice command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveSamplerSlice command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveSamplerSlice command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::CopyClip command) {
    return send_whole(tx, std::move(command));
}

// Two records grown from the same copy cannot both have their lists swapped in: once the first
// lengthens the track's list, the second's `source_size` no longer matches.
SendRefusal send_record(CommandSender& tx, cmd::SetClip command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
