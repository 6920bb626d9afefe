#pragma once
// A piece of work that several threads of one pass may need, made by whichever comes to it first
// while the others that need it wait. They wait asleep: on a machine whose every processor the
// render keeps busy, a waiter that spins takes its turn from the very thread it waits for. Not
// for a real-time thread, which would sleep in the kernel for as long as the maker takes.

#include "rt/futex.hpp"

#include <atomic>
#include <cstdint>

namespace plix::rt {

class MadeOnce {
public:
    // Not begun, for the next pass; no thread may be in `wait` meanwhile.
    void reset() { state_.store(kFree, std::memory_order_relaxed); }
    // True: the calling thread makes the work, and says `made` once it has.
    bool begin() {
        std::uint32_t free = kFree;
        return state_.compare_exchange_strong(free, kMaking, std::memory_order_acq_rel);
    }
    // The work is there for every thread that waits or comes later.
    void made() {
        if (state_.exchange(kMade, std::memory_order_acq_rel) == kWaitedFor) futex_wake_all(state_);
    }
    // Once another thread has begun the work: returns when it is made. `looks` (tests) counts the
    // times the state was read meanwhile: one, and one more for each time the thread woke.
    void wait(std::uint32_t* looks = nullptr) {
        std::uint32_t s = state_.load(std::memory_order_acquire);
        for (;;) {
            if (looks) ++*looks;
            if (s == kMade || s == kFree) return;  // free: nobody began it, nothing to wait for
            // Marked as waited for, so that the maker knows to wake this thread; a failed mark
            // has read the state anew.
            if (s == kMaking && !state_.compare_exchange_strong(s, kWaitedFor, std::memory_order_acquire)) continue;
            futex_wait(state_, kWaitedFor);
            s = state_.load(std::memory_order_acquire);
        }
    }
    bool is_made() const { return state_.load(std::memory_order_acquire) == kMade; }

private:
    static constexpr std::uint32_t kFree = 0, kMaking = 1, kWaitedFor = 2, kMade = 3;
    std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace plix::rt
