// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/project.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::LoadProjectState command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ClearInstruments command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::DrainPlugins command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveTrack command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ResetEngine command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
