// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/note_clip.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::AddNote command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveNote command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::UpdateNote command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetClipLength command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
