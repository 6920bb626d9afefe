#pragma once
// Every change of the view goes to the engine as one command; a refused send is dropped and the
// interface keeps its change.

#include "commands/engine_command.hpp"

#include <utility>

namespace plix::arrangement {

template <class C>
void send(commands::CommandSender& tx, C&& command) {
    (void)tx.try_send(commands::EngineCommand(std::forward<C>(command)));
}

}  // namespace plix::arrangement
