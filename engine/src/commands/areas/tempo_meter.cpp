// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/tempo_meter.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::SetTempoMap command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTimeSignatureMap command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetPunchRegion command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMeteringMode command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
