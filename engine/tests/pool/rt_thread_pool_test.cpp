#include "pool/rt_thread_pool.hpp"

#include "nodes/gain_node.hpp"
#include "rt/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plix;
using namespace std::chrono_literals;

namespace {

// Adds its index to every sample; can be told to stall inside process.
class CountingNode final : public nodes::InstrumentNode {
public:
    explicit CountingNode(float add, std::atomic<bool>* stall = nullptr, std::atomic<int>* alive = nullptr)
        : add_(add), stall_(stall), alive_(alive) {
        if (alive_) ++*alive_;
    }
    ~CountingNode() override {
        if (alive_) --*alive_;
    }
    void process(const nodes::ProcessArgs& a) override {
        // Only a worker stalls, so the test's own thread never waits on itself.
        if (stall_ && rt::current_thread_name().rfind("plix-rt-worker", 0) == 0)
            while (stall_->load()) std::this_thread::sleep_for(1ms);
        for (auto& v : a.buffer) v += add_;
        for (const auto& e : a.events) a.buffer[0] += e.key;
    }
    void set_param(uint32_t, float) override {}
    std::vector<nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float add_;
    std::atomic<bool>* stall_;
    std::atomic<int>* alive_;
};

struct Jobs {
    std::vector<std::vector<float>> buffers;
    std::vector<std::vector<core::BlockEvent>> events;
    std::vector<pool::RtJob> jobs;
    Jobs(size_t n, size_t values) : buffers(n, std::vector<float>(values, 0.0f)), events(n) {
        for (size_t i = 0; i < n; ++i) {
            events[i].push_back(core::BlockEvent{static_cast<uint8_t>(i), 100, 0, 0, 0});
            pool::RtJob j;
            j.buffer = buffers[i];
            j.events = events[i];
            j.node_index = static_cast<uint32_t>(i);
            jobs.push_back(j);
        }
    }
};

}  // namespace

TEST(RtThreadPool, WorkerCountFollowsTheProcessors) {
    struct Case {
        unsigned processors, workers;
    };
    for (auto c : {Case{0, 3}, Case{1, 1}, Case{2, 1}, Case{16, 15}})
        EXPECT_EQ(pool::RtThreadPool::worker_count_for(c.processors), c.workers) << c.processors;
}

TEST(RtThreadPool, AddNodeGivesConsecutiveIndicesAndEmptiesTheFirstSlotList) {
    pool::RtThreadPool p(rt::GarbageSender{}, 1);
    for (uint32_t i = 0; i < 5; ++i) {
        p.slot_lists_first().assign(3, {1, 2});
        EXPECT_EQ(p.add_node(std::make_unique<nodes::GainNode>()), i);
        EXPECT_TRUE(p.slot_lists_first().empty());
    }
    EXPECT_EQ(p.node_count(), 5u);
    EXPECT_EQ(p.node(5), nullptr);
}

TEST(RtThreadPool, PooledAndSerialBatchesMatch) {
    for (unsigned workers : {0u, 1u, 3u}) {
        SCOPED_TRACE(workers);
        pool::RtThreadPool p(rt::GarbageSender{}, workers);
        for (int i = 0; i < 40; ++i) p.add_node(std::make_unique<CountingNode>(0.25f * i));
        Jobs pooled(40, 512), serial(40, 512);
        for (int round = 0; round < 20; ++round) {
            auto r = p.run_batch(pooled.jobs, 48000.0f, 5s);
            EXPECT_EQ(r.completed, 40u);
            EXPECT_FALSE(r.timed_out);
            p.run_serial(serial.jobs, 48000.0f);
        }
        EXPECT_EQ(pooled.buffers, serial.buffers);
    }
}

TEST(RtThreadPool, EmptyBatchAndMissingNodes) {
    pool::RtThreadPool p(rt::GarbageSender{}, 2);
    auto r = p.run_batch({}, 48000.0f, 1s);
    EXPECT_EQ(r.jobs, 0u);
    EXPECT_FALSE(r.timed_out);
    Jobs j(2, 8);
    j.jobs[1].node_index = 99;
    p.add_node(std::make_unique<CountingNode>(1.0f));
    r = p.run_batch(j.jobs, 48000.0f, 1s);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(j.buffers[1], std::vector<float>(8, 0.0f));
}

TEST(RtThreadPool, AStragglerKeepsItsSlotOutOfReachUntilDone) {
    std::atomic<bool> stall{true};
    std::atomic<int> alive{0};
    auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
    pool::RtThreadPool p(gc_tx, 2);
    p.add_node(std::make_unique<CountingNode>(1.0f, &stall, &alive));  // slot 0 stalls
    p.add_node(std::make_unique<CountingNode>(2.0f));
    // Let a worker, not the calling thread, pick up the stalling job: the caller takes job 1.
    Jobs j(2, 4);
    pool::BatchReport r;
    for (int attempt = 0; attempt < 50; ++attempt) {
        r = p.run_batch(j.jobs, 48000.0f, 20ms);
        if (r.timed_out) break;
    }
    if (!r.timed_out) GTEST_SKIP() << "the calling thread kept claiming the stalling job";
    EXPECT_TRUE(p.node_busy(0));
    // Later buffers skip the busy slot and leave its buffer alone; the other slot still renders.
    Jobs next(2, 4);
    auto r2 = p.run_batch(next.jobs, 48000.0f, 20ms);
    EXPECT_EQ(r2.skipped, 1u);
    EXPECT_EQ(next.buffers[0], std::vector<float>(4, 0.0f));
    EXPECT_EQ(next.buffers[1][1], 2.0f);
    // Removing it meanwhile holds it back instead of destroying it under the worker.
    p.retire_node(0);
    EXPECT_EQ(p.held_back_count(), 1u);
    EXPECT_EQ(alive.load(), 1);
    stall = false;
    p.wait_idle();
    p.reap();
    EXPECT_EQ(p.held_back_count(), 0u);
    EXPECT_EQ(alive.load(), 1);  // retired to the collector, not destroyed here
    while (auto g = gc_rx.try_recv()) g->reset();
    EXPECT_EQ(alive.load(), 0);
    EXPECT_FALSE(p.node_busy(0));
}

TEST(RtThreadPool, StopsWithParkedWorkers) {
    auto t0 = std::chrono::steady_clock::now();
    {
        pool::RtThreadPool p(rt::GarbageSender{}, 4);
        std::this_thread::sleep_for(50ms);  // long enough for every worker to park
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}
