#pragma once
// The crash breaker of plug-ins that run inside the process. Each watched node (in-process CLAP
// instruments, VST3 instruments and inserts) registers an entry, stamps it with the start time of
// every processing call on the audio thread, and outputs silence instead of calling its plug-in
// while the entry is tripped. The watchdog thread "inproc-breaker-wd" trips an entry whose call has
// run longer than the limit; only the user's reset clears it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::inprocess_breaker {

inline constexpr uint64_t tick_ns = 25'000'000;
inline constexpr uint64_t call_limit_ns = 100'000'000;

struct BreakerEntry {
    explicit BreakerEntry(std::string plugin_name) : name(std::move(plugin_name)) {}
    const std::string name;
    // Monotonic time at which the running processing call began; 0 while idle.
    std::atomic<uint64_t> started_ns{0};
    // Set only by the watchdog, cleared only by reset_all.
    std::atomic<bool> tripped{false};
};

// One per process. The node owns its entry; the registry only watches it.
struct BreakerRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<BreakerEntry>> entries;  // registration order
    std::condition_variable registered;  // the watchdog waits on it while nothing is watched
};

// Seconds x 10^9 + nanoseconds of the monotonic clock; 0 when it cannot be read.
uint64_t monotonic_ns();

// The process-wide registry. The first call creates it and starts the detached watchdog thread
// with the standard limit.
std::shared_ptr<BreakerRegistry> breaker_registry();

// A new entry for a plug-in node, watched from now on; the node keeps the handle for its life.
// (`register` itself is a keyword.)
std::shared_ptr<BreakerEntry> register_breaker(std::string_view name);
std::shared_ptr<BreakerEntry> register_breaker(BreakerRegistry& registry, std::string_view name);

// One pass of the watchdog at time `now_ns`: prunes entries whose node is gone and trips each
// entry whose call has run more than `limit_ns`, with one warning per trip.
void watch_pass(BreakerRegistry& registry, uint64_t now_ns, uint64_t limit_ns);
// The watchdog thread's body: a pass every tick while anything is watched, for ever.
[[noreturn]] void watchdog_loop(std::shared_ptr<BreakerRegistry> registry, uint64_t limit_ns);

// Names of the tripped entries, in registration order.
std::vector<std::string> tripped_names(BreakerRegistry& registry);
// Clears every tripped entry, logging each one.
void reset_all(BreakerRegistry& registry);

// The processing call of a watched node, on the audio thread (no lock, no allocation): with a
// tripped entry the output is silenced and the plug-in not called; otherwise the call is stamped
// with `now_ns` while `process` runs. A call of no frames is left alone. True when the plug-in ran.
template <class Process>
bool watched_call(const std::shared_ptr<BreakerEntry>& entry, std::span<float> output, size_t frames, uint64_t now_ns,
                  Process&& process) {
    if (frames == 0) return false;
    if (entry->tripped.load(std::memory_order_acquire)) {
        for (auto& v : output) v = 0.0f;
        return false;
    }
    std::shared_ptr<BreakerEntry> held = entry;  // the watchdog may hold the last other reference
    held->started_ns.store(now_ns, std::memory_order_release);
    process();
    held->started_ns.store(0, std::memory_order_release);
    return true;
}

}  // namespace plix::inprocess_breaker
