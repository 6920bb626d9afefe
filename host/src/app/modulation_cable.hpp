#pragma once
// A connection the cable overlay queued becomes a routing of the interface's copy of the rack.

#include "commands/command_channel.hpp"
#include "devices/mod_cable.hpp"

namespace plix::project {
struct ProjectState;
}

namespace plix::app {

// The interface's copy gains the routing (amount 0.5, enabled) and the engine gets the command
// that adds it, unless the modulator already drives an equal target. False when nothing was
// added (no such rack or modulator, a modulator with as many routings as the engine keeps for
// one, a target this copy cannot hold, or a duplicate).
bool add_mod_routing(project::ProjectState& state, const devices::PendingModConnection& connection,
                     commands::CommandSender& command_tx);

}  // namespace plix::app
