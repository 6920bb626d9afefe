#include "base/job_registry.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace plix::jobs {
namespace {

using namespace std::chrono_literals;

// Generous: the waits below end as soon as the jobs do, however loaded the machine.
constexpr auto kBound = std::chrono::milliseconds(60'000);

bool eventually(const auto& condition) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A job that waits for nothing but its stop (a web request that only a cancel ends) is asked to
// stop and waited for; the one started after the cancel is not stopped by it.
TEST(JobRegistry, CancelsTheJobsInFlightAndWaitsForThem) {
    JobRegistry jobs;
    std::promise<void> running;
    std::atomic<bool> saw_stop{false}, saw_stop_by_thread{false}, ended{false};
    ASSERT_TRUE(jobs.start("waits-for-stop", [&](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        running.set_value();
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });
        saw_stop = stop.stop_requested();
        saw_stop_by_thread = stop_requested();
        ended = true;
    }));
    running.get_future().wait();
    EXPECT_FALSE(stop_requested());  // not a job's thread
    EXPECT_EQ(jobs.in_flight(), 1u);

    log::Capture capture;
    EXPECT_TRUE(jobs.cancel_and_wait(kBound).empty());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(saw_stop);
    EXPECT_TRUE(saw_stop_by_thread);
    EXPECT_TRUE(eventually([&] { return jobs.in_flight() == 0; }));
    EXPECT_FALSE(capture.contains("did not end"));

    std::promise<bool> later;
    ASSERT_TRUE(jobs.start("later", [&](std::stop_token stop) { later.set_value(stop.stop_requested()); }));
    EXPECT_FALSE(later.get_future().get());
    EXPECT_TRUE(eventually([&] { return jobs.in_flight() == 0; }));
}

// A job that does not look at its stop (a plug-in still loading) holds the wait up for the bound
// only, and is named in the log; it still ends on its own afterwards.
TEST(JobRegistry, WaitsForAJobThatIgnoresTheCancelOnlyTheBoundAndNamesIt) {
    auto jobs = std::make_unique<JobRegistry>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
    ASSERT_TRUE(jobs->start("stubborn-load", [released, &ended](std::stop_token) {
        released.wait();
        ended = true;
    }));
    ASSERT_TRUE(jobs->start("quick", [](std::stop_token) {}));
    ASSERT_TRUE(eventually([&] { return jobs->in_flight() == 1; }));  // a job that ended is forgotten

    log::Capture capture;
    const auto left = jobs->cancel_and_wait(200ms);
    ASSERT_EQ(left, std::vector<std::string>{"stubborn-load"});
    EXPECT_FALSE(ended);
    EXPECT_TRUE(capture.contains("stubborn-load did not end within 200 ms"));

    // The registry may go before the job it left.
    jobs.reset();
    release.set_value();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

}  // namespace
}  // namespace plix::jobs
