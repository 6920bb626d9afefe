#pragma once
// Modulation racks between their stored form (kind words, UUID text, routing records) and the
// live form the application keeps and sends to the engine.

#include "model/modulation.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace plix::commands {
struct RackLocation;
}

namespace plix::project {

class CommandSink;

// One live modulator per stored record whose source kind is known (exact, case-sensitive), in
// order. An id that is not UUID text gets a fresh random one.
std::vector<model::LiveModulator> modulators_to_engine(const std::vector<model::ModulatorData>& records);

// The next routing of `records` from `cursor` on whose target type is known; none at the end.
std::optional<model::LiveModRouting> mod_routing_from_record(std::span<const model::ModRoutingData> records,
                                                             std::size_t& cursor);

// Sends a rack: each modulator, its parameters, its hand-made table and its routings.
void send_modulation_rack(CommandSink& sink, const commands::RackLocation& rack,
                          const std::vector<model::LiveModulator>& modulators);

}  // namespace plix::project
