// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/modulation_rack.hpp"
#include "commands/engine_command.hpp"

#include <utility>

namespace plix::commands {

// The optional slot and record move along with the storage they own, so the routes vector in the
// slot keeps the capacity reserved for it. A copied vector need only have room for its elements,
// none for a slot without routes, and adding a route could then allocate.
SendRefusal send_record(CommandSender& tx, cmd::AddModulator command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::AddScriptModulator command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveModulator command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetModulatorParam command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::TriggerModulator command) {
    return send_whole(tx, std::move(command));
}

// The table's floats change owner without being copied, however many there are.
SendRefusal send_record(CommandSender& tx, cmd::SetModulatorTable command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetModulatorEnabled command) {
    return send_whole(tx, std::move(command));
}

// Only target and amount describe the route here: the range and enabled fields of ModRoute have no
// counterpart in this record.
SendRefusal send_record(CommandSender& tx, cmd::AddModRouting command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::RemoveModRouting command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetModRoutingAmount command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::SetModRoutingEnabled command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
