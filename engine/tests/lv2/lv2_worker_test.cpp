#include "plugin_hosting/lv2_worker.hpp"

#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_run.hpp"
#include "plugin_hosting/lv2_world.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <vector>

using namespace plix::plugin_hosting;

namespace {

// A plug-in's worker side: records every job and echoes it back as a response.
struct Echo {
    // Guards jobs, which the worker thread appends to while the test thread polls its size.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> jobs;
    std::vector<std::vector<uint8_t>> responses;
    // True from the start of echo_work until its respond call has returned.
    std::atomic<bool> busy{false};
    // Set to false before scheduling to hold a job inside echo_work until the test lets it go.
    std::atomic<bool> release{true};
};

// Runs on the worker's thread. The handle is the Echo given to set_interface, so the Echo has to
// outlive the worker; the tests declare it first for that reason.
LV2_Worker_Status echo_work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle rh,
                            uint32_t size, const void* data) {
    auto& e = *static_cast<Echo*>(h);
    e.busy = true;
    while (!e.release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(e.mutex);
        const auto* b = static_cast<const uint8_t*>(data);
        e.jobs.emplace_back(b, b + size);
    }
    const auto st = respond(rh, size, data);
    e.busy = false;
    return st;
}

LV2_Worker_Status echo_response(LV2_Handle h, uint32_t size, const void* data) {
    auto& e = *static_cast<Echo*>(h);
    const auto* b = static_cast<const uint8_t*>(data);
    e.responses.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}

const LV2_Worker_Interface echo_iface{echo_work, echo_response, nullptr};

// With a null echo no interface is set, and scheduled messages stay in the ring.
std::unique_ptr<Lv2Worker> make(Echo* echo) {
    auto w = Lv2Worker::create("lv2-worker-test");
    EXPECT_TRUE(w.ok());
    if (echo) w.value()->set_interface(&echo_iface, echo);
    return std::move(w.value());
}

LV2_Worker_Status schedule(Lv2Worker& w, uint32_t size, const void* data) {
    auto* s = w.schedule_feature();
    return s->schedule_work(s->handle, size, data);
}

// Bytes step by 7 and wrap at 256, so seed 3 gives 3, 10, 17. Different seeds make messages of
// equal length distinguishable.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

}  // namespace

// The accepted messages take far less than the ring holds, so the 8193-byte one is refused for its
// size and not for lack of room. Null data is accepted only with size 0.
TEST(Lv2Worker, PayloadSizeLimitsAndNullData) {
    auto w = make(nullptr);  // idle: nothing is read
    const auto big = pattern(8193, 1);
    struct Case {
        uint32_t size;
        const void* data;
        LV2_Worker_Status expected;
    } cases[] = {
        {8192, big.data(), LV2_WORKER_SUCCESS},
        {8193, big.data(), LV2_WORKER_ERR_NO_SPACE},
        {0, nullptr, LV2_WORKER_SUCCESS},
        {5, nullptr, LV2_WORKER_ERR_NO_SPACE},
    };
    for (const auto& c : cases) EXPECT_EQ(schedule(*w, c.size, c.data), c.expected) << c.size;
    EXPECT_EQ(Lv2Worker::schedule_work(nullptr, 1, big.data()), LV2_WORKER_ERR_NO_SPACE);
    EXPECT_EQ(Lv2Worker::respond(nullptr, 1, big.data()), LV2_WORKER_ERR_NO_SPACE);
}

TEST(Lv2Worker, AMessageNeedsItsSizePlusFourFreeBytes) {
    // Seven full messages (8196 bytes each) and one more leave exactly `free` bytes.
    for (const size_t free : {size_t(103), size_t(104)}) {
        auto w = make(nullptr);
        const auto payload = pattern(8192, 3);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(schedule(*w, 8192, payload.data()), LV2_WORKER_SUCCESS);
        // Seven messages take 57372 of 65536 bytes, leaving 8164. For 104 free bytes the last
        // payload is 8164 - 104 - 4 = 8056, the 4 being its own size field. The 100-byte message
        // then needs exactly 104 bytes, and with 103 it must be refused.
        const uint32_t last = static_cast<uint32_t>(lv2_worker_ring_bytes - 7 * 8196 - free - 4);
        ASSERT_EQ(schedule(*w, last, payload.data()), LV2_WORKER_SUCCESS);
        EXPECT_EQ(schedule(*w, 100, payload.data()), free >= 104 ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE)
            << free << " bytes free";
    }
}

TEST(Lv2Worker, JobsAndResponsesComeBackWholeAcrossTheRingsEnd) {
    Echo echo;
    auto w = make(&echo);
    // 7 x 8196 bytes, then a message that runs past the 65536th byte of both rings.
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 7; ++i) sent.push_back(pattern(8192, static_cast<uint8_t>(i)));
    // This one starts at byte 57372 and would end at 65568, so its last 32 bytes continue at the
    // start of the ring.
    sent.push_back(pattern(8192, 99));
    sent.push_back({});
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(schedule(*w, static_cast<uint32_t>(sent[i].size()), sent[i].empty() ? nullptr : sent[i].data()),
                  LV2_WORKER_SUCCESS);
        // The rings hold 65536 bytes: let the worker and the audio side keep up.
        ASSERT_TRUE(lv2_test::eventually([&] {
            std::lock_guard lock(echo.mutex);
            return echo.jobs.size() == i + 1;
        }));
        w->deliver_responses();
    }
    ASSERT_EQ(echo.responses.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(echo.responses[i], sent[i]) << "message " << i;
    EXPECT_EQ(echo.jobs.back().size(), 0u);
}

TEST(Lv2Worker, DroppingWaitsForTheRunningJob) {
    Echo echo;
    echo.release = false;
    auto w = make(&echo);
    const uint8_t byte = 1;
    ASSERT_EQ(schedule(*w, 1, &byte), LV2_WORKER_SUCCESS);
    // The job must be running before the worker is dropped, or the test would not exercise the
    // wait.
    ASSERT_TRUE(lv2_test::eventually([&] { return echo.busy.load(); }));
    // The release has to come from another thread, because reset blocks this one until the job is
    // done.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        echo.release = true;
    });
    w.reset();
    // Had reset returned early, the job would still be held and busy would be true.
    EXPECT_FALSE(echo.busy.load());
    releaser.join();
}

TEST(Lv2Worker, ThePluginsJobsComeBackBeforeALaterRun) {
    auto r = lv2::instantiate(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(r.ok()) << r.error();
    auto& inst = *r.value();
    lv2_test::hooks().clear();
    const auto payload = pattern(8192, 5);
    // One byte over the limit: this job must not reach the plug-in, so the counts below start with
    // the 8192-byte one.
    EXPECT_EQ(lv2_test::hooks().schedule(inst.handle, 8193, payload.data()), LV2_WORKER_ERR_NO_SPACE);
    EXPECT_EQ(lv2_test::hooks().schedule(inst.handle, 8192, payload.data()), LV2_WORKER_SUCCESS);
    ASSERT_TRUE(lv2_test::eventually([] { return lv2_test::shared(lv2_test::record().work_calls) == 1; }));
    EXPECT_EQ(lv2_test::record().last_work_size, 8192u);
    EXPECT_EQ(lv2_test::record().responses, 0);  // only the audio side delivers
    std::vector<float> buffer(2 * 32, 0.0f);
    lv2::run(inst, buffer, {}, lv2::read_position(48000.0));
    ASSERT_EQ(lv2_test::record().responses, 1);
    uint32_t sum = 0;
    // Weighting each byte by its position makes the sum depend on order, so swapped bytes are
    // noticed where a plain sum would miss them.
    for (size_t i = 0; i < payload.size(); ++i) sum += uint32_t(payload[i]) * uint32_t(i + 1);
    EXPECT_EQ(lv2_test::record().last_response_size, 8192u);
    EXPECT_EQ(lv2_test::record().last_response_sum, sum);

    // An empty job still counts as a job and has to reach the work function with size 0.
    EXPECT_EQ(lv2_test::hooks().schedule(inst.handle, 0, nullptr), LV2_WORKER_SUCCESS);
    ASSERT_TRUE(lv2_test::eventually([] { return lv2_test::shared(lv2_test::record().work_calls) == 2; }));
    EXPECT_EQ(lv2_test::record().last_work_size, 0u);
}
