#pragma once
// Commands whose handlers have run leave the audio thread whole: what a handler did not keep (the
// sender's payload, and the old values a handler swapped out of the engine into the message) is
// destroyed on the garbage-collection thread, never on the audio thread.
//
// The audio thread moves each spent command into a ring whose storage was allocated before the
// first buffer. Once per command pass it hands the collector a drain token over the ordinary
// garbage channel; destroying the token on the collector's thread empties the ring there and
// parks the next token (allocated on that thread). Only when the ring is full or the collector
// is gone is a command destroyed in place.

#include "rt/channel.hpp"
#include "rt/garbage.hpp"

#include <atomic>
#include <cstddef>
#include <memory>

namespace plix::commands {

struct EngineCommand;

class SpentCommands : public std::enable_shared_from_this<SpentCommands> {
public:
    // Off the audio thread: the ring's storage and the first token.
    static std::shared_ptr<SpentCommands> make(std::size_t capacity);
    ~SpentCommands();
    SpentCommands(const SpentCommands&) = delete;
    SpentCommands& operator=(const SpentCommands&) = delete;

    // Audio thread: takes the command over. A full ring destroys it in place.
    void retire(EngineCommand&& command);
    // Audio thread, after a pass: when commands wait and a token is parked, sends the token to
    // the collector (a closed channel drains the ring here).
    void hand_over(rt::GarbageSender& gc);
    // Any thread other than the audio thread: destroys every waiting command.
    void drain();

    std::size_t waiting() const { return waiting_.load(std::memory_order_relaxed); }

private:
    struct Token;
    explicit SpentCommands(std::size_t capacity);

    rt::Sender<EngineCommand> tx_;
    rt::Receiver<EngineCommand> rx_;
    std::atomic<Token*> parked_{nullptr};
    std::atomic<std::size_t> waiting_{0};
};

}  // namespace plix::commands
