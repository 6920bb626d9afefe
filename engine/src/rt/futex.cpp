/*
 * Wraps the Linux futex call in its process-private form; the result is dropped, so a waiter
 * cannot tell a wake from a timeout.
 */
#include "rt/futex.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace plix::rt {

// The kernel reads the atomic as a bare 32-bit word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected,
                std::optional<std::chrono::nanoseconds> timeout) {
    timespec ts{};
    timespec* tsp = nullptr;
    if (timeout) {
        // The kernel refuses negative times, so they become zero; 1'500'000'000 ns splits into 1 s
        // and 500'000'000 ns.
        auto ns = timeout->count() < 0 ? 0 : timeout->count();
        ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        tsp = &ts;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, tsp,
            nullptr, 0);
}

void futex_wake_all(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word, uint32_t count) {
    if (count == 0) return;
    // The kernel's count is signed, so a larger one would turn negative.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
            count > INT_MAX ? INT_MAX : static_cast<int>(count), nullptr, nullptr, 0);
}

}  // namespace plix::rt
