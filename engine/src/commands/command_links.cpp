/*
 * Instantiates construction, destruction and moves of the links where EngineCommand is a complete
 * type.
 */
#include "commands/command_links.hpp"

#include "commands/engine_command.hpp"

namespace plix::commands {

CommandLinks::CommandLinks() = default;
CommandLinks::~CommandLinks() = default;
// A moved-from object is left with null `session_read`, `spent` and `intake`.
CommandLinks::CommandLinks(CommandLinks&&) noexcept = default;
CommandLinks& CommandLinks::operator=(CommandLinks&&) noexcept = default;

}  // namespace plix::commands
