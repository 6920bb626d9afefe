#pragma once
// Park and unpark for one thread: unpark before park makes the next park return at once.

#include "rt/futex.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace plix::rt {

// A cache line of its own: the parkers of a pool's workers sit side by side otherwise, and each
// worker's going to sleep would cost its neighbours a miss.
class alignas(64) Parker {
public:
    void park(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
        if (token_.exchange(0, std::memory_order_acquire) == 1) return;
        sleeping_.store(1, std::memory_order_seq_cst);
        if (token_.load(std::memory_order_seq_cst) == 0) futex_wait(token_, 0, timeout);
        sleeping_.store(0, std::memory_order_relaxed);
        // An exchange, not a store: it reads every unpark that came before it, so that the work
        // published before an unpark that found its wake-up already on the way is seen.
        token_.exchange(0, std::memory_order_acq_rel);
    }
    // Never waits; makes a system call only when the thread is asleep and no other unpark since
    // it last woke has already made it. A thread woken takes a while to run on a busy or virtual
    // machine, and its sleeping flag stays up until it does: every unpark meanwhile (a batch's
    // and a buffer start's wake-ups of the same worker) had cost the caller another call.
    void unpark() {
        if (token_.exchange(1, std::memory_order_seq_cst) != 0) return;
        if (sleeping_.load(std::memory_order_seq_cst) != 0) futex_wake_all(token_);
    }

    // Drops a wake-up meant for work the thread has already seen, so that its next park sleeps
    // instead of returning at once for nothing. Work published before the matching unpark is
    // seen by whoever reads it after this.
    void consume() {
        if (token_.load(std::memory_order_relaxed) != 0) token_.exchange(0, std::memory_order_acquire);
    }

private:
    std::atomic<uint32_t> token_{0};
    std::atomic<uint32_t> sleeping_{0};
};

}  // namespace plix::rt
