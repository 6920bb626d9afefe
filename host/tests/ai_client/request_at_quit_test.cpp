// A web request under way when quit asks the jobs to stop ends then, not at its time-out.

#include "../support/http_test_server.hpp"
#include "base/job_registry.hpp"
#include "services/web/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace plix {
namespace {

using namespace std::chrono_literals;

TEST(WebRequestAtQuit, EndsWhenItsJobIsAskedToStop) {
    test::HttpTestServer server;
    test::ScriptedAnswer silent;
    silent.delay = 120s;  // far beyond the bound of the wait below
    server.answer(silent);
    jobs::JobRegistry jobs;
    // Shared with the job, which a failing wait leaves running.
    auto outcome = std::make_shared<std::promise<std::string>>();
    ASSERT_TRUE(jobs.start("web-request", [outcome, url = server.base() + "/slow"](std::stop_token) {
        const services::web::HttpClient client(services::web::HttpClientOptions{});
        auto reply = client.send({"GET", url, {}, {}});
        outcome->set_value(reply ? "a reply" : reply.error());
    }));
    const auto arrived = std::chrono::steady_clock::now() + 60s;
    while (server.request_count() == 0 && std::chrono::steady_clock::now() < arrived) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.request_count(), 1u);

    EXPECT_TRUE(jobs.cancel_and_wait(60s).empty());
    auto said = outcome->get_future();
    ASSERT_EQ(said.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(said.get(), "the request was cancelled");
}

}  // namespace
}  // namespace plix
