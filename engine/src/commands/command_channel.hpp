#pragma once
// The command channel's ends, without the command list: a file that only holds or passes the
// ends need not compile the 238 command records.

#include "rt/channel.hpp"

namespace plix::commands {

struct EngineCommand;

using CommandSender = rt::Sender<EngineCommand>;
using CommandReceiver = rt::Receiver<EngineCommand>;

}  // namespace plix::commands
