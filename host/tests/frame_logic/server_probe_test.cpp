// The check for the audio server: it runs on a thread of its own, so that a server that keeps
// the check waiting never holds up a frame; one runs at a time, each finding is told once, and
// the next starts only after the interval.

#include "app/update_logic/server_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace plix::app::update_logic {
namespace {

using namespace std::chrono_literals;
using Clock = ServerProbe::Clock;

// Asks until the running check has ended (the answer taken, or a new check started).
bool ask_until_answered(ServerProbe& probe, Clock::time_point now) {
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
        if (probe.found(now)) return true;
        if (!probe.checking()) return false;
        std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "the check never ended";
    return false;
}

TEST(ServerProbe, AWaitingCheckHoldsUpNoCallAndEachFindingIsToldOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> checks{0}, inside{0}, most_inside{0};
    std::atomic<bool> there{true};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> ran_on_caller{false};
    ServerProbe probe(
        [&] {
            ++checks;
            most_inside = std::max(most_inside.load(), ++inside);
            if (std::this_thread::get_id() == caller) ran_on_caller = true;
            released.wait();
            --inside;
            return there.load();
        },
        500ms);
    auto t = Clock::time_point(std::chrono::hours(1));

    // The server keeps the first check waiting: every call returns at once, and no second starts.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(probe.found(t));
        t += 100ms;
    }
    EXPECT_TRUE(probe.checking());
    for (int i = 0; i < 2000 && checks.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(checks.load(), 1);
    release.set_value();
    EXPECT_TRUE(ask_until_answered(probe, t)) << "the server it found is told";
    EXPECT_FALSE(ran_on_caller.load());

    // Told once; the next check waits for the interval after the last one ended.
    EXPECT_FALSE(probe.found(t + 499ms));
    EXPECT_FALSE(probe.checking());
    there = false;
    EXPECT_FALSE(probe.found(t + 500ms));
    EXPECT_FALSE(ask_until_answered(probe, t + 600ms)) << "a server that is gone is not told";
    EXPECT_EQ(checks.load(), 2);
    EXPECT_EQ(most_inside.load(), 1);
}

// A server that keeps the check waiting does not keep the program from ending.
TEST(ServerProbe, TheProbeGoesWhileACheckStillWaits) {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false), ended = std::make_shared<std::atomic<bool>>(false);
    {
        ServerProbe probe([opened, started, ended] {
            *started = true;
            opened.wait();
            *ended = true;
            return true;
        });
        EXPECT_FALSE(probe.found(Clock::now()));
        for (int i = 0; i < 4000 && !*started; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(*started);
    }  // would wait here for ever if the probe waited for its check
    gate->set_value();
    for (int i = 0; i < 4000 && !*ended; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(*ended) << "the check ends on its own once the server answers";
}

}  // namespace
}  // namespace plix::app::update_logic
