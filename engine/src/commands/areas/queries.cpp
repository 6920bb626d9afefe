// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/queries.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetTrackParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetReturnFxParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetMasterFxParams command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
