#pragma once
// What every command area shares: the reply channel ends and the empty answer.

#include "rt/channel.hpp"
#include "rt/reply.hpp"

namespace plix::commands {

struct Empty {};

}  // namespace plix::commands
