// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/track_setup.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::AddTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ReplaceTrackInstrument command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetArrangementMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackPlaybackSource command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackRecordMode command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
