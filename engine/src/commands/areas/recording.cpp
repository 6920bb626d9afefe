// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/recording.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Each overload, picked by the record's type, moves its by-value record into send_whole and
// returns that call's SendRefusal unchanged, so the caller learns of a refusal from the return
// value.
SendRefusal send_record(CommandSender& tx, cmd::StartRecording command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StartRecordingAtCycle command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StopRecording command) {
    // The reply sender travels inside the record, so moving the record hands it on along with the
    // command.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StopRecordingAtBoundary command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StartExportCapture command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StopExportCapture command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StartTrackCapture command) {
    // This record has an end but no start, unlike the export capture's.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::StopTrackCapture command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
