/*
 * Forwards rack conversion to project_convert, so a change to its rules belongs there; only the
 * link to the command sink is made here.
 */
#include "project/modulators.hpp"

#include "commands/engine_command.hpp"
#include "project_convert/modulation_records.hpp"
#include "project/command_sink.hpp"

namespace plix::project {

// The conversion lives with the engine, where the offline render builds racks the same way.
std::optional<model::LiveModRouting> mod_routing_from_record(std::span<const model::ModRoutingData> records,
                                                             std::size_t& cursor) {
    return project_convert::mod_routing_from_record(records, cursor);
}

std::vector<model::LiveModulator> modulators_to_engine(const std::vector<model::ModulatorData>& records) {
    return project_convert::modulators_to_engine(records);
}

void send_modulation_rack(CommandSink& sink, const commands::RackLocation& rack,
                          const std::vector<model::LiveModulator>& modulators) {
    // The lambda moves each command into the sink as the conversion produces it. It holds the sink
    // by reference, so it must not be kept beyond this call.
    project_convert::send_modulation_rack([&](commands::EngineCommand c) { sink.send(std::move(c)); }, rack, modulators);
}

}  // namespace plix::project
