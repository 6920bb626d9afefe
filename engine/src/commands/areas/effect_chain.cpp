// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/effect_chain.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Passes edits, state queries and editor requests for effect chains to send_whole, one overload
// per record type, and returns its SendRefusal. Nothing is checked on the way: a slot, an index or
// an empty pointer goes on just as the sender filled it in. Tracks, return buses and the master
// have separate records for most edits, while replacement, impulse responses and state queries
// name their chain with an EffectChainTarget. The move matters for records with storage made
// ahead, because a moved vector keeps its capacity and a copy need not.
SendRefusal send_record(CommandSender& tx, cmd::AddTrackEffect command) {
    return send_whole(tx, std::move(command));
}

// Only this one of the three node-adding records can name its owner by identity; the return-bus
// record has just an index, and the master needs neither.
SendRefusal send_record(CommandSender& tx, cmd::AddTrackEffectNode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveTrackEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LoadTrackEffectState command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectEnabled command) {
    return send_whole(tx, std::move(command));
}

// The samples sit behind a shared_ptr, so the move passes on one reference and copies no audio. A
// default `target` means track 0, so a sender meaning return bus 2 has to set both kind and index.
SendRefusal send_record(CommandSender& tx, cmd::SetEffectImpulseResponse command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::ReplaceEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveTrackEffect command) {
    return send_whole(tx, std::move(command));
}

// `prepared` and `prepared_ranges` match index by index, but `slots` may be longer: if the second
// of three records could not be built, prepared[1] comes from slots[2].
SendRefusal send_record(CommandSender& tx, cmd::SetTrackEffectChain command) {
    return send_whole(tx, std::move(command));
}

// For four slots the asker sends four answers, each with room for 128 floats. Copying the list
// instead of moving it could lose that room, and filling the values would then allocate on the
// audio thread.
SendRefusal send_record(CommandSender& tx, cmd::GetEffectStates command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectChain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectChain command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetEffectSidechainSource command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AcquireAnalyzerTap command) {
    return send_whole(tx, std::move(command));
}

// Carries the same kind, owner and slot as AcquireAnalyzerTap, as no handle comes back from
// acquiring.
SendRefusal send_record(CommandSender& tx, cmd::ReleaseAnalyzerTap command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::OpenTrackEffectEditor command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::OpenReturnBusEffectEditor command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::OpenMasterEffectEditor command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddReturnBusEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddReturnBusEffectNode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveReturnBusEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LoadReturnBusEffectState command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetReturnBusEffectEnabled command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveReturnBusEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddMasterEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddMasterEffectNode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveMasterEffect command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LoadMasterEffectState command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetMasterEffectEnabled command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::MoveMasterEffect command) {
    return send_whole(tx, std::move(command));
}

// With `key` 3, references to the slot become 4294967296 + 3 = 4294967299, far above real slot
// numbers.
SendRefusal send_record(CommandSender& tx, cmd::ParkMasterEffect command) {
    return send_whole(tx, std::move(command));
}

// `key` has to be the one used for parking. With a chain of two effects, `slot` 5 puts the effect
// at index 2.
SendRefusal send_record(CommandSender& tx, cmd::UnparkMasterEffect command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
