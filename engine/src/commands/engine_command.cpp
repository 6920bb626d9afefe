#include "commands/engine_command.hpp"

namespace plix::commands {
// The project record's header arrives with the project model; until then a box is never filled.
}  // namespace plix::commands
