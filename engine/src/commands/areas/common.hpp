#pragma once
// What every command area shares: the reply channel ends, the empty answer and the sending end
// that each area's records are sent on.

#include "commands/command_channel.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

namespace plix::commands {

struct Empty {};

}  // namespace plix::commands
