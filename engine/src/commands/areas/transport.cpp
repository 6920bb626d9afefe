// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/transport.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::Play command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::Pause command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::Stop command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMasterVolume command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetBpm command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LoadReference command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReferenceLoudnessMatch command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
