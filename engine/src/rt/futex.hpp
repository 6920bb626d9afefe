#pragma once
// Wait and wake on a 32-bit word. Waking is cheap and never blocks; callers only wake when
// they know a waiter may be parked, so the audio thread normally makes no call at all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace plix::rt {

// Sleeps while `word` still holds `expected`, at most `timeout` when given. Returns at once when
// the word already differs. Spurious returns are possible; callers re-check their condition.
void futex_wait(std::atomic<uint32_t>& word, uint32_t expected,
                std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

// Wakes every thread sleeping on `word`.
void futex_wake_all(std::atomic<uint32_t>& word);
// Wakes at most `count` of the threads sleeping on `word`.
void futex_wake(std::atomic<uint32_t>& word, uint32_t count);

}  // namespace plix::rt
