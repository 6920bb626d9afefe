// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/drum_synth.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// Passes drum-synthesizer records on to `send_whole` by move, which keeps a single owner for the
// reply ends, answer storage and presets they carry. Queries return a refusal here at once, while
// their answers travel later through the reply inside the record.
SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthPattern command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SelectDrumSynthPatchSet command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RandomizeDrumSynthChannel command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthFillMode command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthPattern command) {
    // A reply that has been moved from holds a null snapshot, so its destructor sends nothing; the
    // pattern goes out once, from the reply that holds the snapshot at the end.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::PlayDrumSynthSlotPattern command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthSlotPatterns command) {
    // Moving keeps the snapshot storage reserved for 1024 entries, so filling it up to that many
    // does not allocate. It also clears `ready` in the source, which then cannot answer a second
    // time.
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthChannelMute command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetDrumSynthChannelSolo command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetDrumSynthPreset command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::LoadDrumSynthPreset command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
