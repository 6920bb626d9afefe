#pragma once
// Every change of the view goes to the engine as one command; a refused send is dropped and the
// interface keeps its change. A record is sent through its area's header, which the caller includes.

#include "commands/command_channel.hpp"

#include <utility>

namespace plix::arrangement {

template <class C>
void send(commands::CommandSender& tx, C&& command) {
    (void)tx.try_send(std::forward<C>(command));
}

}  // namespace plix::arrangement
