#pragma once
// Where the loader's engine commands go: the engine's command channel in the program, a recording
// sink in tests. A send to an engine that is gone drops the command (and its reply ends), which is
// what every caller here wants.

#include "commands/engine_command.hpp"

namespace plix::project {

class CommandSink {
public:
    virtual ~CommandSink() = default;
    virtual void send(commands::EngineCommand command) = 0;
    // A clone of the sender for load jobs on other threads; an empty sender when there is none.
    virtual commands::CommandSender job_sender() = 0;
};

class ChannelSink final : public CommandSink {
public:
    explicit ChannelSink(commands::CommandSender tx) : tx_(std::move(tx)) {}
    void send(commands::EngineCommand command) override { (void)tx_.try_send(std::move(command)); }
    commands::CommandSender job_sender() override { return tx_; }

private:
    commands::CommandSender tx_;
};

}  // namespace plix::project
