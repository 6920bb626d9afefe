/*
 * Finds plug-in calls that run too long by comparing each entry's start stamp with the monotonic
 * clock on one detached thread. The registry's mutex guards a list of weak pointers, while the
 * stamps and trip flags are atomics, so the audio side never meets that lock. Tripping does not
 * interrupt the running call; it takes effect when the node makes its next one. Entries of
 * vanished nodes leave the list at the next registration or watchdog pass.
 */
#include "plugin_hosting/inprocess_breaker.hpp"

#include "base/log.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plix::inprocess_breaker {

namespace {

void prune(BreakerRegistry& r) {
    auto& e = r.entries;
    e.erase(std::remove_if(e.begin(), e.end(), [](const std::weak_ptr<BreakerEntry>& w) { return w.expired(); }),
            e.end());
}

// A relative sleep that a signal does not shorten.
void sleep_ns(uint64_t ns) {
    timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace

uint64_t monotonic_ns() {
    timespec ts{};
    // A failed read gives 0, which trips nothing: as a stamp it means idle, and as the current
    // time it is never later than a stamp.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::shared_ptr<BreakerRegistry> breaker_registry() {
    static const std::shared_ptr<BreakerRegistry> instance = [] {
        auto r = std::make_shared<BreakerRegistry>();
        auto thread = rt::NamedThread::spawn("inproc-breaker-wd", 0, [r] { watchdog_loop(r, call_limit_ns); });
        if (!thread.ok()) {
            // Without the watchdog no entry could ever trip, so the process ends here.
            std::fprintf(stderr, "cannot start the watchdog thread of in-process plug-ins\n");
            std::abort();
        }
        thread.value().detach();
        return r;
    }();
    return instance;
}

std::shared_ptr<BreakerEntry> register_breaker(std::string_view name) { return register_breaker(*breaker_registry(), name); }

std::shared_ptr<BreakerEntry> register_breaker(BreakerRegistry& r, std::string_view name) {
    auto entry = std::make_shared<BreakerEntry>(std::string(name));
    std::lock_guard lock(r.mutex);
    prune(r);
    r.entries.push_back(entry);
    r.registered.notify_all();
    return entry;
}

void watch_pass(BreakerRegistry& r, uint64_t now, uint64_t limit_ns) {
    std::lock_guard lock(r.mutex);
    prune(r);
    for (const auto& weak : r.entries) {
        auto entry = weak.lock();
        if (!entry) continue;  // its node let go of it since the pruning
        const uint64_t started = entry->started_ns.load(std::memory_order_acquire);
        // The test for now <= started keeps the unsigned difference from wrapping when a call
        // began after `now` was read. With a limit of 100 ms, a call exactly 100 ms old passes and
        // is caught a tick later.
        if (started == 0 || now <= started || now - started <= limit_ns) continue;
        if (!entry->tripped.exchange(true, std::memory_order_acq_rel))
            log::warn("[InProcessBreaker] plug-in '{}' exceeded {} ms in process(): tripped (bypassed until "
                      "resumed by hand)",
                      entry->name, limit_ns / 1'000'000);
    }
}

void watchdog_loop(std::shared_ptr<BreakerRegistry> r, uint64_t limit_ns) {
    for (;;) {
        // Nothing to watch until a plug-in registers: an engine without in-process plug-ins
        // keeps this thread asleep instead of ticking.
        {
            std::unique_lock lock(r->mutex);
            prune(*r);
            r->registered.wait(lock, [&] { return !r->entries.empty(); });
        }
        // Slept without the mutex, so registering a node never waits for a tick.
        sleep_ns(tick_ns);
        watch_pass(*r, monotonic_ns(), limit_ns);
    }
}

std::vector<std::string> tripped_names(BreakerRegistry& r) {
    std::vector<std::string> names;
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.entries)
        if (auto entry = weak.lock(); entry && entry->tripped.load(std::memory_order_acquire)) names.push_back(entry->name);
    return names;
}

void reset_all(BreakerRegistry& r) {
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.entries) {
        auto entry = weak.lock();
        // The start stamp stays, so a call that is still stuck is tripped again by the next pass.
        if (entry && entry->tripped.exchange(false, std::memory_order_acq_rel))
            log::info("[InProcessBreaker] reset (resumed) '{}'", entry->name);
    }
}

}  // namespace plix::inprocess_breaker
