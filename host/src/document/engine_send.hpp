#pragma once
// How the document hands the engine a command: a command the channel refuses (an engine that is
// gone) is dropped, and the record keeps the change.

#include "commands/command_channel.hpp"

#include <utility>

namespace plix::document {

template <class C>
void send(commands::CommandSender& tx, C c) {
    (void)tx.try_send(std::move(c));
}

}  // namespace plix::document
