// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/song.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Moves each song-level record into send_whole and returns its SendRefusal as is, the overload
// being chosen by the record's type.
SendRefusal send_record(CommandSender& tx, cmd::SetScene command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetPlayheadPosition command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetLoopRegion command) {
    // Both bounds are fractional beats, whereas the playhead record carries a whole-number
    // position.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddMarker command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::UpdateMarker command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveMarker command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTimeSignature command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetGroove command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSwing command) {
    // Amount and groove are separate fields, and this function does not derive one from the other:
    // a record built by hand with only an amount goes out with a default-made groove.
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
