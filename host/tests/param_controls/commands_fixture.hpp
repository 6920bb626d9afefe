#pragma once
// A command channel whose sent commands a test reads back, in order.

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"

#include <vector>

namespace plix::devices::test {

struct RecordingChannel {
    RecordingChannel() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    commands::CommandSender tx;
    commands::CommandReceiver rx;
};

}  // namespace plix::devices::test
