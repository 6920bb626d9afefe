// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/instrument_state.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Forwards instrument queries, state loads and the scratch deck and image synthesizer records to
// send_whole, returning its SendRefusal. Queries carry their reply sender inside the record, so
// the returned value tells only about the sending and the answer arrives separately.
SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentNoteNames command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetLastTouchedParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentState command) {
    return send_whole(tx, std::move(command));
}

// Both forms of the state move together, so the byte buffer changes hands without being
// duplicated.
SendRefusal send_record(CommandSender& tx, cmd::LoadInstrumentState command) {
    return send_whole(tx, std::move(command));
}

// The gesture has one owner, which passes along with the record. The base's virtual destructor
// lets whoever holds it last destroy it without knowing its real type.
SendRefusal send_record(CommandSender& tx, cmd::SetScratchDeckGesture command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetScratchDeckSample command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ResetScratchDeckSample command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetScratchDeckState command) {
    return send_whole(tx, std::move(command));
}

// Ownership of the picture passes on as it does for a scratch gesture.
SendRefusal send_record(CommandSender& tx, cmd::SetImageSynthImage command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ClearImageSynthImage command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetImageSynthState command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
