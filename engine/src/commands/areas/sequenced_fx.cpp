// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/sequenced_fx.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Hands edits of audio-effect rows and MIDI rows to the engine, one overload per record type, with
// no state kept between calls. The caller's record arrives by value, is moved into send_whole, and
// the SendRefusal from that call comes back unchanged. Audio records name their effect by an
// EffectChainTarget and a slot, MIDI records by a track and a slot. The move matters for records
// that carry storage: a moved vector keeps its reserved capacity, while a copy need not, so room
// made by the sender could be lost on the way.
SendRefusal send_record(CommandSender& tx, cmd::AddSequencedFxRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveSequencedFxRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxCellActive command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxStepCount command) {
    // cut_out is reserved when the record is made, for 32 rows times 31 steps, or 992 lists: going
    // from 32 steps to 1 cuts 31 from each row. Until it is filled only its capacity counts, and
    // the move keeps that.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxStepLength command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowBaseValue command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowStepCount command) {
    // One row needs room for 31 lists, against 992 for the whole grid.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowMute command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowSolo command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RotateSequencedFxRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedFxRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedFxGrid command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddSequencedMidiFxRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveSequencedMidiRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiStepActive command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowStepCount command) {
    // The MIDI record is four integers with no cut_out, unlike its audio counterpart, so no
    // storage travels with it.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowMute command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowSolo command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RotateSequencedMidiRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedMidiRow command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RandomizeSequencedMidiGrid command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowValues command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxRowBypass command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedFxCellParams command) {
    // An absent params and an empty list are different states of the optional, and the move
    // preserves which one was sent.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowValues command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetSequencedMidiRowBypass command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
