#pragma once
// The "Add Modulation" menus' requests: route an existing modulator to a parameter, or create a
// modulator (built in or from a script) that starts out routed to it; the lists of each track's
// modulators the menus show; and the renumbering of slot references after chain edits.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"
#include "devices/mod_requests.hpp"
#include "document/modulation_racks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::ui {
class AppMemory;
}
namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {





// A new modulator at the end of the rack, sent to the engine (a script one compiled here); its
// id, or a nil id (and nothing added) when the rack holds as many as the engine keeps. Its random
// draws start from `project_seed` and its id, as they do once the project is saved and opened
// again; without one, from the clock.
Uuid add_modulator(std::vector<model::LiveModulator>& rack, const commands::RackLocation& location,
                   std::uint8_t source_kind, const std::string& name, const model::ModulatorOwner& owner,
                   commands::CommandSender& tx, std::optional<std::uint64_t> project_seed = std::nullopt);
Uuid add_script_modulator(std::vector<model::LiveModulator>& rack, const commands::RackLocation& location,
                          const std::string& path, const model::ModulatorOwner& owner, commands::CommandSender& tx);
// The same modulators, put at the end of the rack only, for an edit that hands the whole rack to
// the document to add and tell the engine of.
Uuid new_modulator(std::vector<model::LiveModulator>& rack, std::uint8_t source_kind, const std::string& name,
                   const model::ModulatorOwner& owner);
Uuid new_script_modulator(std::vector<model::LiveModulator>& rack, const std::string& path,
                          const model::ModulatorOwner& owner);
// Adds {target, 0.5, enabled} unless the modulator already drives an equal target or holds as
// many routings as the engine keeps for one; true when added.
bool add_mod_routing(std::vector<model::LiveModRouting>& routings, const Uuid& modulator,
                     const commands::RackLocation& location, const model::LiveModTarget& target,
                     commands::CommandSender& tx);


// The rack the engine holds at `at`; null when there is none.
std::vector<model::LiveModulator>* rack_at(app::PlixApp& app, const commands::RackLocation& at);
// A change of the rack at `at` from `before` that added or removed a modulator or a routing, or
// switched one, is one step of the history, taken in at the frame's end.
void record_rack_step(app::PlixApp& app, const commands::RackLocation& at, std::vector<model::LiveModulator> before);

// The rules by which a chain's edits renumber its racks are the document's: undo follows them too.
using document::renumber_after_move;
using document::renumber_after_remove;
void apply_chain_edit(app::PlixApp& app, const devices::ChainEdit& edit);

}  // namespace plix::app::update_logic
