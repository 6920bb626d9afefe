// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/live_note.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::PreviewNote command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LiveNoteOn command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LiveNoteOff command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
