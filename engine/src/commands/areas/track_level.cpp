// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/track_level.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::SetTrackMute command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackDrumMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetInstrumentParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SimulateInstrumentCrash command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackVolume command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackPan command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::OpenInstrumentEditor command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
