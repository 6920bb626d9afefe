// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/midi_fx_chain.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

SendRefusal send_record(CommandSender& tx, cmd::AddMidiEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveMidiEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectBypassed command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveMidiEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMidiEffectChain command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
