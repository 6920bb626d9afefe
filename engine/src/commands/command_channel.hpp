#pragma once
// The command channel's ends, without the command list: a file that only holds, copies or passes
// the sending end need not compile the 238 command records. Nor does one that sends the records
// of a few areas: each area's header declares the `send_record` that `try_send(record)` calls,
// and the record becomes the whole command in that area's .cpp.

#include "rt/channel.hpp"

#include <optional>

namespace plix::commands {

struct EngineCommand;

using CommandSender = rt::Sender<EngineCommand>;
using CommandReceiver = rt::Receiver<EngineCommand>;

// What sending one command record gives back: why the channel refused it, nothing when it went
// in. A refused record has been released by then, on the sending thread.
using SendRefusal = std::optional<rt::SendError>;

}  // namespace plix::commands
