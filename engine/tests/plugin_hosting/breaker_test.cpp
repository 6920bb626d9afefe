// The in-process crash breaker: passes of the watchdog at chosen times (an injected clock), the
// processing call of a watched effect double, and the watchdog thread itself.
#include "plugin_hosting/inprocess_breaker.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <thread>

using namespace plix;
namespace ib = plix::inprocess_breaker;

namespace {

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t t0 = 5'000 * ms;

// A watched effect double: its "plug-in" runs `inside` while the call is stamped with `now`.
struct WatchedEffect {
    std::shared_ptr<ib::BreakerEntry> entry;
    std::function<void()> inside = [] {};
    int plugin_calls = 0;
    bool process(std::vector<float>& buffer, size_t frames, uint64_t now) {
        return ib::watched_call(entry, buffer, frames, now, [&] {
            ++plugin_calls;
            for (auto& v : buffer) v = 0.5f;
            inside();
        });
    }
};

size_t warnings(const log::Capture& cap) {
    size_t n = 0;
    for (const auto& l : cap.lines())
        if (l.level == log::Level::warn && l.message.find("[InProcessBreaker]") == 0) ++n;
    return n;
}

}  // namespace

TEST(InProcessBreaker, AnOverrunningCallTripsOnceAfterTheLimitAndResetBringsItBack) {
    ib::BreakerRegistry reg;
    log::Capture cap;
    WatchedEffect fx{ib::register_breaker(reg, "/plugins/Slow.vst3")};
    std::vector<float> buffer(64, 1.0f);
    fx.inside = [&] {
        EXPECT_EQ(fx.entry->started_ns.load(), t0);
        ib::watch_pass(reg, t0 + 100 * ms, ib::call_limit_ns);  // exactly the limit: still running
        EXPECT_FALSE(fx.entry->tripped.load());
        ib::watch_pass(reg, t0 + 100 * ms + 1, ib::call_limit_ns);
        EXPECT_TRUE(fx.entry->tripped.load());
        ib::watch_pass(reg, t0 + 150 * ms, ib::call_limit_ns);  // seen again: no second warning
    };
    EXPECT_TRUE(fx.process(buffer, 32, t0));
    EXPECT_EQ(fx.entry->started_ns.load(), 0u) << "the call ends its stamp";
    ASSERT_EQ(warnings(cap), 1u);
    EXPECT_EQ(cap.lines()[0].message,
              "[InProcessBreaker] plug-in '/plugins/Slow.vst3' exceeded 100 ms in process(): tripped (bypassed "
              "until resumed by hand)");
    EXPECT_EQ(ib::tripped_names(reg), (std::vector<std::string>{"/plugins/Slow.vst3"}));

    // Tripped: silence, and the plug-in is not entered.
    fx.inside = [] {};
    EXPECT_FALSE(fx.process(buffer, 32, t0 + 200 * ms));
    EXPECT_EQ(fx.plugin_calls, 1);
    EXPECT_EQ(buffer, std::vector<float>(64, 0.0f));

    cap.clear();
    ib::reset_all(reg);
    EXPECT_TRUE(cap.contains("[InProcessBreaker] reset (resumed) '/plugins/Slow.vst3'"));
    EXPECT_TRUE(ib::tripped_names(reg).empty());
    EXPECT_TRUE(fx.process(buffer, 32, t0 + 300 * ms));
    EXPECT_EQ(fx.plugin_calls, 2);
    EXPECT_EQ(buffer[0], 0.5f);
    cap.clear();
    ib::reset_all(reg);  // nothing tripped: nothing logged
    EXPECT_TRUE(cap.lines().empty());
}

TEST(InProcessBreaker, EmptyBlocksUnreadableClocksAndLateStampsTripNothing) {
    ib::BreakerRegistry reg;
    log::Capture cap;
    WatchedEffect fx{ib::register_breaker(reg, "Zero")};
    std::vector<float> buffer(8, 1.0f);
    fx.inside = [&] { ib::watch_pass(reg, t0 + 10'000 * ms, ib::call_limit_ns); };
    EXPECT_FALSE(fx.process(buffer, 0, t0)) << "a block of no frames is left alone";
    EXPECT_EQ(fx.entry->started_ns.load(), 0u);
    ib::watch_pass(reg, t0 + 10'000 * ms, ib::call_limit_ns);

    fx.inside = [&] {
        ib::watch_pass(reg, 0, ib::call_limit_ns);                      // the clock could not be read
        ib::watch_pass(reg, t0 - 1, ib::call_limit_ns);                 // the call began after `now`
    };
    fx.process(buffer, 8, t0);
    fx.inside = [&] { ib::watch_pass(reg, t0 + 10'000 * ms, ib::call_limit_ns); };
    fx.process(buffer, 8, 0);  // a call stamped while the clock was unreadable is not watched
    EXPECT_FALSE(fx.entry->tripped.load());
    EXPECT_EQ(warnings(cap), 0u);
}

TEST(InProcessBreaker, DroppedNodesArePrunedWithoutAWord) {
    ib::BreakerRegistry reg;
    log::Capture cap;
    auto a = ib::register_breaker(reg, "A");
    auto b = ib::register_breaker(reg, "B");
    auto c = ib::register_breaker(reg, "C");
    a->started_ns = t0;
    b->started_ns = t0;
    c->started_ns = t0;
    b.reset();
    ib::watch_pass(reg, t0 + 200 * ms, ib::call_limit_ns);
    EXPECT_EQ(reg.entries.size(), 2u);
    EXPECT_EQ(ib::tripped_names(reg), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(warnings(cap), 2u);
    a.reset();
    auto d = ib::register_breaker(reg, "D");  // registration prunes too
    EXPECT_EQ(reg.entries.size(), 2u);
}

TEST(InProcessBreaker, TheWatchdogThreadTripsACallThatRunsPastTheLimit) {
    auto reg = ib::breaker_registry();
    EXPECT_EQ(reg, ib::breaker_registry());
    log::Capture cap;
    WatchedEffect fx{ib::register_breaker("Sleeper")};
    std::vector<float> buffer(64, 1.0f);
    uint64_t began = 0;
    // The plug-in sleeps until it has been tripped (a generous deadline bounds the wait).
    fx.inside = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fx.entry->tripped.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    std::thread audio([&] {
        began = ib::monotonic_ns();
        fx.process(buffer, 32, began);
    });
    audio.join();
    const uint64_t ended = ib::monotonic_ns();
    ASSERT_TRUE(fx.entry->tripped.load());
    EXPECT_GT(ended - began, ib::call_limit_ns) << "tripped before the limit";
    // The watchdog raises the flag first and writes its line after, so the line may still be on
    // its way when the call returns.
    const auto line_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (warnings(cap) == 0 && std::chrono::steady_clock::now() < line_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(warnings(cap), 1u);
    EXPECT_EQ(ib::tripped_names(*reg), (std::vector<std::string>{"Sleeper"}));
    ib::reset_all(*reg);
    fx.inside = [] {};
    EXPECT_TRUE(fx.process(buffer, 32, ib::monotonic_ns()));

    // Linux keeps the first 15 bytes of a thread's name.
    bool named = false;
    if (DIR* d = opendir("/proc/self/task")) {
        while (auto* e = readdir(d)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == std::string("inproc-breaker-wd").substr(0, 15)) named = true;
        }
        closedir(d);
    }
    EXPECT_TRUE(named);
}

namespace {

// The watchdog's voluntary context switches so far (-1 when the thread is not found).
long watchdog_switches() {
    long found = -1;
    if (DIR* d = opendir("/proc/self/task")) {
        while (auto* e = readdir(d)) {
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(task + "/comm");
            std::string name;
            if (!std::getline(comm, name) || name != std::string("inproc-breaker-wd").substr(0, 15)) continue;
            std::ifstream status(task + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) found = std::stol(line.substr(24));
        }
        closedir(d);
    }
    return found;
}

}  // namespace

// With no in-process plug-in the watchdog sleeps instead of ticking; the first plug-in wakes it.
TEST(InProcessBreaker, TheWatchdogSleepsWhileNothingIsWatched) {
    auto reg = ib::breaker_registry();
    // Entries of earlier tests are gone; one tick lets the watchdog see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const long before = watchdog_switches();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_LE(watchdog_switches() - before, 2) << "the watchdog ticked with nothing to watch";

    WatchedEffect fx{ib::register_breaker("Watched")};
    const long watching = watchdog_switches();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_GE(watchdog_switches() - watching, 3) << "the watchdog did not wake for a plug-in";
}
