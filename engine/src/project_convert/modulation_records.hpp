#pragma once
// Modulation racks between their stored form (kind words, UUID text, routing records) and the
// commands that give them to an engine: shared by the project loader and the offline render, so
// that both build a rack the same way.

#include "commands/engine_command.hpp"
#include "model/modulation.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::project_convert {

// One live modulator per stored record whose source kind is known (exact, case-sensitive), in
// order. An id that is not UUID text gets a fresh random one.
std::vector<model::LiveModulator> modulators_to_engine(const std::vector<model::ModulatorData>& records);

// The engine's form of a routing target.
commands::ModRouteTarget engine_target(const model::LiveModTarget& t);

// The next routing of `records` from `cursor` on whose target type is known; none at the end.
std::optional<model::LiveModRouting> mod_routing_from_record(std::span<const model::ModRoutingData> records,
                                                             std::size_t& cursor);

// Off the audio thread: the command that adds a script modulator, its script read and compiled
// here. A script that does not compile is logged and comes as a silent modulator that keeps its
// path, so that the rack keeps its place and its routings.
commands::cmd::AddScriptModulator prepare_script_modulator(const commands::RackLocation& rack,
                                                           const model::ModulatorOwner& owner, const std::string& name,
                                                           const Uuid& id, const std::string& path);

// The commands of a rack, in order: each modulator (a script one compiled here), its parameters,
// its hand-made table, its switch when off, and its routings, each followed by its switch when off.
// With the project's seed, each modulator starts from its own share of it (by its id).
void send_modulation_rack(const std::function<void(commands::EngineCommand)>& send,
                          const commands::RackLocation& rack, const std::vector<model::LiveModulator>& modulators,
                          std::optional<std::uint64_t> project_seed = std::nullopt);

}  // namespace plix::project_convert
