#include "commands/spent_commands.hpp"

#include "commands/engine_command.hpp"

namespace plix::commands {

// The parked token holds no reference to its ring (that would keep the ring alive forever); the
// audio thread gives it one, a reference-count step, when it sends the token off.
struct SpentCommands::Token {
    std::shared_ptr<SpentCommands> ring;
    ~Token() {
        if (!ring) return;
        ring->drain();
        // The ring's owner still lives: park the next token, made here on the collector's thread.
        if (ring.use_count() > 1) {
            Token* expected = nullptr;
            auto* next = new Token;
            if (!ring->parked_.compare_exchange_strong(expected, next)) delete next;
        }
    }
};

SpentCommands::SpentCommands(std::size_t capacity) {
    auto [tx, rx] = rt::bounded<EngineCommand>(capacity);
    tx_ = std::move(tx);
    rx_ = std::move(rx);
    parked_.store(new Token);
}

std::shared_ptr<SpentCommands> SpentCommands::make(std::size_t capacity) {
    return std::shared_ptr<SpentCommands>(new SpentCommands(capacity));
}

SpentCommands::~SpentCommands() {
    delete parked_.exchange(nullptr);
    drain();
}

void SpentCommands::retire(EngineCommand&& command) {
    if (auto refused = tx_.try_send(std::move(command))) return;  // destroyed here, with `refused`
    waiting_.fetch_add(1, std::memory_order_relaxed);
}

void SpentCommands::hand_over(rt::GarbageSender& gc) {
    if (waiting_.load(std::memory_order_relaxed) == 0) return;
    Token* token = parked_.exchange(nullptr);
    if (!token) return;  // the collector has not come round yet; the ring keeps the commands
    token->ring = shared_from_this();
    (void)rt::retire(gc, std::unique_ptr<Token>(token));
}

void SpentCommands::drain() {
    while (auto c = rx_.try_recv()) waiting_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace plix::commands
