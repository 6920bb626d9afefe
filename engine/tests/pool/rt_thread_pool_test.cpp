#include "pool/rt_thread_pool.hpp"

#include "nodes/gain_node.hpp"
#include "rt/thread.hpp"
#include "support/thread_state.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace plix;
using namespace std::chrono_literals;

namespace {

// The calling thread at a device's audio-thread priority for as long as this lives (where the
// system allows it), as batches come from.
struct AudioPriority {
    bool raised = rt::set_realtime_priority(80) == 0;
    AudioPriority() = default;
    AudioPriority(const AudioPriority&) = delete;
    AudioPriority& operator=(const AudioPriority&) = delete;
    ~AudioPriority() {
        sched_param none{};
        if (raised) pthread_setschedparam(pthread_self(), SCHED_OTHER, &none);
    }
};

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
        // Only a worker (a live one or an export's) stalls, so the test's own thread never waits
        // on itself.
        if (stall_ && on_worker())
            while (stall_->load()) std::this_thread::sleep_for(1ms);
        for (auto& v : a.buffer) v += add_;
        for (const auto& e : a.events) a.buffer[0] += e.key;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    static bool on_worker() {
        const std::string name = rt::current_thread_name();
        return name.rfind("plix-rtwork-", 0) == 0 || name.rfind("plix-render-", 0) == 0;
    }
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
        pool::RtThreadPool p(rt::GarbageSender{}, pool::PoolOptions{workers, true});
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

// A pool for stand-in instruments keeps no workers and no room for shared batches: asked for
// workers and to share every batch, it still renders each batch and each task pass in place, as
// its own serial runs do.
TEST(RtThreadPool, ASerialPoolStartsNoWorkersAndRendersEveryBatchInPlace) {
    pool::PoolOptions options{3u, true};
    options.serial = true;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    EXPECT_EQ(p.worker_count(), 0u);
    for (int i = 0; i < 40; ++i) p.add_node(std::make_unique<CountingNode>(0.25f * i));
    Jobs batched(40, 512), serial(40, 512);
    for (int round = 0; round < 5; ++round) {
        auto r = p.run_batch(batched.jobs, 48000.0f, 5s);
        EXPECT_EQ(r.completed, 40u);
        EXPECT_EQ(r.workers_woken, 0u);
        p.run_serial(serial.jobs, 48000.0f);
    }
    EXPECT_EQ(batched.buffers, serial.buffers);
    std::vector<int> runs(16, 0);
    p.run(runs.size(), [](void* context, std::size_t i) { ++(*static_cast<std::vector<int>*>(context))[i]; }, &runs);
    EXPECT_EQ(runs, std::vector<int>(16, 1));
}

// Writes the tempo it was last handed into the first value of each buffer it renders.
class TempoNode final : public nodes::InstrumentNode {
public:
    void set_block_tempo(float bpm) override { tempo_ = bpm; }
    void process(const nodes::ProcessArgs& a) override { a.buffer[0] = tempo_; }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float tempo_ = -1.0f;
};

TEST(RtThreadPool, EachInstrumentIsHandedItsJobsTempoBeforeItRuns) {
    pool::RtThreadPool p(rt::GarbageSender{}, pool::PoolOptions{3, true});
    constexpr size_t n = 16;
    for (size_t i = 0; i < n; ++i) p.add_node(std::make_unique<TempoNode>());
    Jobs j(n, 4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const bool pooled = round != 1;
        for (size_t i = 0; i < n; ++i) j.jobs[i].tempo = 90.0f + static_cast<float>(round * 100 + i);
        // No tempo: the instrument keeps the one it had.
        j.jobs[3].tempo = 0.0f;
        const auto r = pooled ? p.run_batch(j.jobs, 48000.0f, 5s) : p.run_serial(j.jobs, 48000.0f);
        ASSERT_EQ(r.completed, n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(j.buffers[i][0], i == 3 ? -1.0f : 90.0f + static_cast<float>(round * 100 + i)) << i;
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
    // Every job on a worker, so the stalling one is sure to outlive the bound.
    pool::RtThreadPool p(gc_tx, pool::PoolOptions{2, true, false});
    p.add_node(std::make_unique<CountingNode>(1.0f, &stall, &alive));  // slot 0 stalls
    p.add_node(std::make_unique<CountingNode>(2.0f));
    Jobs j(2, 4);
    pool::BatchReport r = p.run_batch(j.jobs, 48000.0f, 20ms);
    ASSERT_TRUE(r.timed_out);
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

// Spins on the clock for a fixed time, so its measured cost is known from below.
class BusyNode final : public nodes::InstrumentNode {
public:
    explicit BusyNode(std::chrono::microseconds busy) : busy_(busy) {}
    void process(const nodes::ProcessArgs& a) override {
        const auto end = std::chrono::steady_clock::now() + busy_;
        while (std::chrono::steady_clock::now() < end) {
        }
        for (auto& v : a.buffer) v += 1.0f;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    std::chrono::microseconds busy_;
};

TEST(RtThreadPool, WorkersWokenFollowTheBatchCost) {
    struct Case {
        int64_t total_ns;
        size_t jobs, workers, woken;
    };
    // Up to eight jobs: inline below 150 us in all. Otherwise one share of 30 us per worker beyond
    // the calling thread's own, at most jobs - 1 and at most the workers there are.
    for (auto c : {Case{0, 8, 3, 0}, Case{100000, 8, 3, 0}, Case{149999, 8, 3, 0}, Case{150000, 8, 3, 3},
                   Case{150000, 8, 14, 4}, Case{150000, 2, 3, 1}, Case{100000, 9, 3, 2}, Case{59999, 32, 3, 0},
                   Case{60000, 32, 3, 1}, Case{1000000, 1, 3, 0}, Case{1000000, 8, 0, 0}})
        EXPECT_EQ(pool::RtThreadPool::workers_for_cost(c.total_ns, c.jobs, c.workers), c.woken)
            << c.total_ns << " " << c.jobs << " " << c.workers;
}

TEST(RtThreadPool, WorkersWokenAreWorthTheirOverhead) {
    struct Case {
        size_t wake;
        int64_t total_ns, overhead_ns;
        size_t woken;
    };
    // Half the batch's cost pays for the workers' overhead: 108 us of jobs with 27 us of overhead
    // per worker: two; however many jobs there are (864 us of them with 80 us each: five, not the
    // fourteen the cost alone would wake); at least one; nothing measured yet, or a single worker,
    // is left as it is.
    for (auto c : {Case{3, 108000, 27000, 2}, Case{3, 108000, 80000, 1}, Case{3, 108000, 0, 3},
                   Case{14, 864000, 80000, 5}, Case{14, 864000, 20000, 14}, Case{1, 30000, 90000, 1},
                   Case{0, 0, 80000, 0}, Case{9, 216000, 40000, 2}})
        EXPECT_EQ(pool::RtThreadPool::workers_for_overhead(c.wake, c.total_ns, c.overhead_ns), c.woken)
            << c.wake << " " << c.total_ns << " " << c.overhead_ns;
}

TEST(RtThreadPool, WorkersWokenFollowHowManyJoinedRecentBatches) {
    struct Case {
        size_t wake;
        std::array<uint32_t, pool::RtThreadPool::joined_batches> joined;
        size_t woken;
    };
    // One more than the most that joined lately; unknown batches leave the count alone.
    constexpr uint32_t unknown = UINT32_MAX;
    for (auto c : {Case{14, {8, 9, 7, 8}, 10}, Case{14, {0, 0, 0, 0}, 1}, Case{5, {5, 5, 5, 5}, 5},
                   Case{5, {4, 4, 4, 4}, 5}, Case{14, {2, 0, 0, 0}, 3}, Case{14, {unknown, 0, 0, 0}, 14},
                   Case{0, {0, 0, 0, 0}, 0}})
        EXPECT_EQ(pool::RtThreadPool::workers_for_joined(c.wake, c.joined), c.woken) << c.wake;
}

TEST(RtThreadPool, LiveBatchesKeepEightThreadsBusyUnlessThePeriodNeedsMore) {
    struct Case {
        size_t wake;
        int64_t total_ns, period_ns;
        size_t woken;
    };
    // 64 frames at 48 kHz: 1.33 ms, short enough for two threads fewer; 128 frames: 2.67 ms. Eight
    // threads over 2.7 ms of jobs take more than a quarter of the shorter, so every worker is
    // woken; an unknown period keeps the limit of eight.
    constexpr int64_t period = 1333333;
    constexpr int64_t longer = 2666666;
    for (auto c : {Case{14, 345000, period, 5}, Case{5, 345000, period, 5}, Case{4, 345000, period, 4},
                   Case{14, 345000, longer, 7}, Case{7, 345000, longer, 7}, Case{14, 2700000, period, 14},
                   Case{14, 2600000, period, 5}, Case{14, 2700000, 0, 7}, Case{14, 5400000, longer, 14},
                   Case{0, 345000, period, 0}})
        EXPECT_EQ(pool::RtThreadPool::workers_for_period(c.wake, c.total_ns, c.period_ns), c.woken)
            << c.wake << " " << c.total_ns << " " << c.period_ns;
}

TEST(RtThreadPool, LiveBuffersThatFitWellWithinThePeriodRenderInline) {
    struct Case {
        int64_t work_ns, period_ns;
        bool shared, shares;
    };
    // 512 frames at 48 kHz: 10.67 ms. Sharing starts at half the period and, once started, ends
    // below a third; an unknown period leaves sharing to the other rules.
    constexpr int64_t period = 10666666;
    for (auto c : {Case{5000000, period, false, false}, Case{5333333, period, false, true},
                   Case{4000000, period, true, true}, Case{3555555, period, true, true},
                   Case{3500000, period, true, false}, Case{0, period, false, false}, Case{0, 0, false, true},
                   Case{700000, 1333333, false, true}, Case{600000, 1333333, false, false}})
        EXPECT_EQ(pool::RtThreadPool::period_needs_sharing(c.work_ns, c.period_ns, c.shared), c.shares)
            << c.work_ns << " " << c.period_ns << " " << c.shared;
}

TEST(RtThreadPool, WorkersWokenAheadAreWorthTwiceTheirCost) {
    struct Case {
        size_t wake;
        int64_t total_ns, overhead_ns, lead_ns;
        size_t woken;
    };
    // Twice the batch's cost pays for each worker's overhead and look: 545 us of jobs, 55 us of
    // overhead and an 80 us lead: eight (the half-cost rule wakes four); half the jobs: four; no
    // more than the cost wakes, and nine threads busy at most; at least one; nothing measured
    // yet keeps only the limit of busy threads.
    for (auto c : {Case{14, 545000, 55000, 80000, 8}, Case{14, 272000, 55000, 80000, 4},
                   Case{3, 545000, 55000, 80000, 3}, Case{14, 2000000, 10000, 10000, 8},
                   Case{14, 100000, 100000, 100000, 1}, Case{14, 545000, 0, 0, 8}, Case{1, 30000, 90000, 50000, 1},
                   Case{0, 0, 55000, 80000, 0}})
        EXPECT_EQ(pool::RtThreadPool::workers_ahead(c.wake, c.total_ns, c.overhead_ns, c.lead_ns), c.woken)
            << c.wake << " " << c.total_ns << " " << c.overhead_ns << " " << c.lead_ns;
}

namespace {
// Busy for its time once every thread the batch woke (and the calling thread) holds a job: a
// woken worker that a loaded machine holds up still finds its job waiting, so how many threads a
// batch keeps busy follows what the pool decided, not the scheduler. Each thread that entered
// the batch is counted.
struct BatchGate {
    const pool::RtThreadPool* pool = nullptr;
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> entered;
    size_t busy() {
        std::lock_guard lock(m);
        return entered.size();
    }
    void next_batch() {
        std::lock_guard lock(m);
        entered.clear();
    }
};

class GatedBusyNode final : public nodes::InstrumentNode {
public:
    GatedBusyNode(BatchGate& gate, std::chrono::microseconds busy) : gate_(gate), busy_(busy) {}
    void process(const nodes::ProcessArgs& a) override {
        {
            std::unique_lock lock(gate_.m);
            gate_.entered.insert(std::this_thread::get_id());
            const size_t threads = gate_.pool->workers_sharing() + 1;
            if (gate_.entered.size() >= threads) gate_.cv.notify_all();
            // Generous: only a pool that woke fewer threads than it says waits this long.
            else gate_.cv.wait_for(lock, 2s, [&] { return gate_.entered.size() >= threads; });
        }
        const auto end = std::chrono::steady_clock::now() + busy_;
        while (std::chrono::steady_clock::now() < end) {
        }
        for (auto& v : a.buffer) v += 1.0f;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    BatchGate& gate_;
    std::chrono::microseconds busy_;
};
}  // namespace

// At a steady cadence with costly jobs, a batch whose workers wake ahead keeps one more thread
// busy than one whose workers wait for the batch, unless the period is short.
TEST(RtThreadPool, ABatchWokenAheadKeepsMoreThreadsBusy) {
    AudioPriority priority;
    for (const bool ahead : {true, false}) {
        pool::PoolOptions options;
        options.workers = 8u;
        options.wake_ahead = ahead;
        pool::RtThreadPool p(rt::GarbageSender{}, options);
        BatchGate gate;
        gate.pool = &p;
        // 48 ms of jobs a batch at an 80 ms cadence: more than half the period, so that it is
        // shared at all, and far below the twice the period past which a batch is heavy enough
        // for every worker, even when a held-up worker makes the others' jobs wait for it.
        for (int i = 0; i < 16; ++i) p.add_node(std::make_unique<GatedBusyNode>(gate, 3000us));
        Jobs j(16, 64);
        size_t most = 0;
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < 14; ++b) {
            next += 80ms;
            std::this_thread::sleep_until(next);
            gate.next_batch();
            const auto r = p.run_batch(j.jobs, 48000.0f, 10s);
            ASSERT_EQ(r.completed, 16u);
            p.release_workers();
            // Every thread the batch woke took a job.
            if (r.workers_woken > 0) EXPECT_EQ(gate.busy(), r.workers_woken + 1) << b;
            if (b >= 6) most = std::max(most, r.workers_woken);
        }
        EXPECT_EQ(most, ahead ? pool::RtThreadPool::ahead_busy_threads - 1 : pool::RtThreadPool::live_busy_threads - 1)
            << (ahead ? "waking ahead" : "not waking ahead");
    }
    // Below 4 ms the looks of more workers would come too often: the half-cost count stays. No
    // more than the budget has room for, and never fewer than that count.
    struct Case {
        size_t wake, ahead, room;
        int64_t period_ns;
        size_t woken;
    };
    for (auto c : {Case{7, 8, 13, 5333333, 8}, Case{7, 8, 13, 2666667, 7}, Case{4, 8, 6, 5333333, 6},
                   Case{4, 3, 13, 5333333, 4}, Case{4, 8, 13, 4000000, 8}, Case{4, 8, 13, 3999999, 4}})
        EXPECT_EQ(pool::RtThreadPool::workers_woken_ahead(c.wake, c.ahead, c.room, c.period_ns), c.woken)
            << c.wake << " " << c.ahead << " " << c.room << " " << c.period_ns;
}

namespace {
// Costly in its first call only: the pool goes on thinking it worth every worker while the
// calling thread finishes its batches before any woken worker arrives.
class CheapAfterFirstNode final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        if (first_) std::this_thread::sleep_for(5ms);
        first_ = false;
        for (auto& v : a.buffer) v += 1.0f;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    bool first_ = true;
};
}  // namespace

TEST(RtThreadPool, WorkersThatFindNoJobLeftAreNotWokenAgain) {
    pool::RtThreadPool p(rt::GarbageSender{}, 6u);
    for (size_t i = 0; i < 7; ++i) p.add_node(std::make_unique<CheapAfterFirstNode>());
    Jobs j(7, 4);
    EXPECT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).workers_woken, 0u);  // nothing measured yet
    std::vector<size_t> woken;
    // A busy machine can hold the calling thread up long enough for woken workers to take jobs
    // after all, which rightly keeps them woken: within a couple of hundred buffers it has four in
    // a row in which few arrive.
    for (int b = 0; b < 200 && (woken.size() < 12 || woken.back() >= 6u); ++b) {
        // The workers go back to sleep between buffers, as at a device's cadence.
        std::this_thread::sleep_for(3ms);
        const auto r = p.run_batch(j.jobs, 48000.0f, 5s);
        EXPECT_EQ(r.completed, 7u);
        woken.push_back(r.workers_woken);
    }
    EXPECT_EQ(woken.front(), 6u);
    EXPECT_LT(woken.back(), 6u);
    const float runs = 1.0f + static_cast<float>(woken.size());
    for (auto& b : j.buffers) EXPECT_EQ(b, std::vector<float>(4, runs));
}

// The same batches followed by tasks the workers share: taking tasks is what they were woken for
// as well, so every worker stays woken.
TEST(RtThreadPool, WorkersThatTakeOnlyTasksStayWoken) {
    pool::RtThreadPool p(rt::GarbageSender{}, 6u);
    for (size_t i = 0; i < 7; ++i) p.add_node(std::make_unique<CheapAfterFirstNode>());
    Jobs j(7, 4);
    (void)p.run_batch(j.jobs, 48000.0f, 5s);
    // Each thread's first task of a round waits (up to 50 ms) until every worker and the calling
    // thread have one, so that a busy machine cannot keep a woken worker from its task: what is
    // measured is whether a worker that took only tasks counts as joined, not the scheduler.
    struct Gate {
        std::mutex m;
        std::set<std::thread::id> seen;
        std::atomic<int> ran{0};
    } gate;
    auto task = [](void* ctx, std::size_t) {
        auto& g = *static_cast<Gate*>(ctx);
        bool first = false;
        {
            std::lock_guard lock(g.m);
            first = g.seen.insert(std::this_thread::get_id()).second;
        }
        const auto until = std::chrono::steady_clock::now() + 50ms;
        while (first && std::chrono::steady_clock::now() < until) {
            std::lock_guard lock(g.m);
            if (g.seen.size() >= 7) break;
        }
        const auto end = std::chrono::steady_clock::now() + 100us;
        while (std::chrono::steady_clock::now() < end) {
        }
        g.ran.fetch_add(1);
    };
    std::vector<size_t> woken;
    for (int b = 0; b < 12; ++b) {
        std::this_thread::sleep_for(3ms);
        woken.push_back(p.run_batch(j.jobs, 48000.0f, 5s).workers_woken);
        {
            std::lock_guard lock(gate.m);
            gate.seen.clear();
        }
        p.run(64, task, &gate);
    }
    EXPECT_EQ(gate.ran.load(), 12 * 64);
    // Without the tasks counted the count falls to one, as in the test above.
    EXPECT_EQ(woken.back(), 6u) << ::testing::PrintToString(woken);
}

TEST(RtThreadPool, SharingStopsWhenEvenTheBestOfARoundIsSlowerAndIsTriedAgainLater) {
    pool::SharingVerdict v;
    auto round = [&](std::vector<int64_t> permilles) {
        for (int64_t p : permilles) {
            ASSERT_TRUE(v.share_next());
            v.record(p);
        }
    };
    // A round with hiccups but one fast batch: sharing pays.
    round({3000, 1200, 800, 5000, 1100, 1300, 2500, 1500});
    EXPECT_TRUE(v.share_next());
    v.record(1100);
    round({1100, 1050, 1400, 1001, 1200, 1300, 1500});
    // Even the best was slower: inline for a while, then another round.
    for (uint32_t i = 1; i < pool::SharingVerdict::inline_batches; ++i) EXPECT_FALSE(v.share_next()) << i;
    round({2000, 900, 1500, 1500, 1500, 1500, 1500, 1500});
    EXPECT_TRUE(v.share_next());
}

// A round that gains less than half is compared with an inline round, end of mix to end of mix:
// the faster stays, and sharing that won is trusted for a while before the next comparison.
TEST(RtThreadPool, AClosePoolGainIsComparedWithInlineRenderingToTheEndOfTheMix) {
    using V = pool::SharingVerdict;
    V v;
    auto shared_round = [&](int64_t permille, int64_t span, uint32_t batches = V::round_batches) {
        for (uint32_t i = 0; i < batches; ++i) {
            ASSERT_TRUE(v.share_next()) << i;
            v.record(permille);
            v.record_span(true, span);
        }
    };
    auto inline_round = [&](int64_t span) {
        for (uint32_t i = 0; i < V::round_batches; ++i) {
            ASSERT_FALSE(v.share_next()) << i;
            v.record_span(false, span);
        }
    };
    // A clear gain is taken on trust: no inline round follows.
    shared_round(300, 900);
    EXPECT_TRUE(v.share_next());
    v.record(300);
    v.record_span(true, 900);
    for (uint32_t i = 1; i < V::round_batches; ++i) v.record(300);

    // Close, and the batches' hand-over costs the mix more than they gained: inline stays.
    shared_round(700, 300);
    inline_round(250);
    for (uint32_t i = 0; i + 1 < V::inline_batches; ++i) EXPECT_FALSE(v.share_next()) << i;

    // Close again (in the short round that looks again), but the shared mix ends sooner: sharing
    // stays, trusted for a while.
    shared_round(700, 200, V::probe_batches);
    inline_round(250);
    for (uint32_t r = 0; r < V::trusted_rounds; ++r) shared_round(700, 400);
    shared_round(700, 400);
    inline_round(250);  // trust spent: compared again, and inline wins
    EXPECT_FALSE(v.share_next());
}

// Once sharing has won a comparison, a close round whose mix still ends sooner than the losing
// inline round's did needs no new inline round, until that comparison is old.
TEST(RtThreadPool, SharingThatWonIsComparedAgainOnlyWhenItsMixSlowsOrTheComparisonIsOld) {
    using V = pool::SharingVerdict;
    V v;
    uint32_t rounds = 0;
    auto shared_round = [&](int64_t span) {
        for (uint32_t i = 0; i < V::round_batches; ++i) {
            ASSERT_TRUE(v.share_next()) << "round " << rounds << " batch " << i;
            v.record(700);
            v.record_span(true, span);
        }
        ++rounds;
    };
    auto inline_round = [&](int64_t span) {
        for (uint32_t i = 0; i < V::round_batches; ++i) {
            ASSERT_FALSE(v.share_next()) << "round " << rounds << " batch " << i;
            v.record_span(false, span);
        }
    };
    shared_round(200);
    inline_round(300);  // sharing wins; 300 is the mark
    rounds = 0;
    while (rounds + 1 < V::reference_rounds) shared_round(250);
    shared_round(250);  // the comparison is old now
    inline_round(300);
    rounds = 0;
    for (uint32_t r = 0; r < V::trusted_rounds + 2; ++r) shared_round(250);
    // Slower than the mark: compared at once (a round's best still holds the last batch of the
    // round before it, whose span comes in after that round's verdict).
    shared_round(350);
    shared_round(350);
    inline_round(300);
    EXPECT_FALSE(v.share_next());
}

// After sharing stopped paying, short rounds look again, each failed one four times later than
// the last, up to a limit; a round that pays brings the first streak back.
TEST(RtThreadPool, SharingThatStillDoesNotPayIsTriedAgainEverLessOften) {
    using V = pool::SharingVerdict;
    V v;
    auto streak = [&] {  // inline batches until the next shared one, which it takes
        uint32_t n = 0;
        while (!v.share_next()) ++n;
        return n + 1;
    };
    auto fail = [&](uint32_t batches) {
        v.record(2000);
        for (uint32_t i = 1; i < batches; ++i) {
            EXPECT_TRUE(v.share_next());
            v.record(2000);
        }
    };
    for (uint32_t i = 0; i < V::round_batches; ++i) v.record(2000);
    EXPECT_EQ(streak(), V::inline_batches);
    for (uint32_t expected : {4 * V::inline_batches, 16 * V::inline_batches, V::longest_inline_batches,
                              V::longest_inline_batches}) {
        fail(V::probe_batches);
        EXPECT_EQ(streak(), expected);
    }
    v.record(600);  // the short round pays
    v.record(600);
    v.record(600);
    for (uint32_t i = 0; i < V::round_batches; ++i) v.record(2000);
    EXPECT_EQ(streak(), V::inline_batches);
}

TEST(RtThreadPool, ACheapBatchRendersInlineAndACostlyOneIsShared) {
    pool::RtThreadPool p(rt::GarbageSender{}, 3u);
    // Nothing measured yet: inline. Then 8 x at least 60 us: every worker.
    for (size_t i = 0; i < 8; ++i) p.add_node(std::make_unique<BusyNode>(60us));
    Jobs j(8, 4);
    EXPECT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).workers_woken, 0u);
    auto shared = p.run_batch(j.jobs, 48000.0f, 5s);
    EXPECT_EQ(shared.workers_woken, 3u);
    EXPECT_EQ(shared.completed, 8u);
    for (auto& b : j.buffers) EXPECT_EQ(b, std::vector<float>(4, 2.0f));
}

// Light tracks together below the sharing size: inline every time, with the serial output. The
// rule is held against what the pool measured, as a busy machine can stretch any one batch.
TEST(RtThreadPool, LightTracksRenderInlineBelowTheSharingSize) {
    pool::RtThreadPool p(rt::GarbageSender{}, 3u);
    // About 50 us in all: worth a worker by the share of work alone.
    for (size_t i = 0; i < 8; ++i) p.add_node(std::make_unique<BusyNode>(6us));
    Jobs pooled(8, 64), serial(8, 64);
    for (int b = 0; b < 20; ++b) {
        int64_t measured = 0;
        for (uint32_t i = 0; i < 8; ++i) measured += p.slot_cost(i);
        const size_t woken = p.run_batch(pooled.jobs, 48000.0f, 5s).workers_woken;
        if (measured < pool::RtThreadPool::inline_below_ns) EXPECT_EQ(woken, 0u) << "batch " << b << ", " << measured << " ns";
        p.run_serial(serial.jobs, 48000.0f);
    }
    EXPECT_EQ(pooled.buffers, serial.buffers);
    EXPECT_EQ(pooled.buffers[0], std::vector<float>(64, 20.0f));
}

TEST(RtThreadPool, WorkerThreadNamesTellTheWorkersApart) {
    pool::RtThreadPool p(rt::GarbageSender{}, 12u);
    std::set<std::string> names;
    // Each worker names itself once it runs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (names.size() < 12 && std::chrono::steady_clock::now() < deadline) {
        names.clear();
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.rfind("plix-rtwork-", 0) == 0) names.insert(name);
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(names.size(), 12u);
    EXPECT_TRUE(names.count("plix-rtwork-11"));
}

TEST(RtThreadPool, StopsWithParkedWorkers) {
    auto t0 = std::chrono::steady_clock::now();
    {
        pool::RtThreadPool p(rt::GarbageSender{}, 4);
        std::this_thread::sleep_for(50ms);  // long enough for every worker to park
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// Plain tasks run once each, every one finished when `run` returns: on the workers of a shared
// batch, and on the calling thread alone when no batch was shared.
TEST(RtThreadPool, TasksRunOnceEachOnTheWorkersOfASharedBatch) {
    struct Tally {
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(64);
        std::atomic<int> off_caller{0};
        std::thread::id caller = std::this_thread::get_id();
    };
    auto task = [](void* context, std::size_t i) {
        auto& t = *static_cast<Tally*>(context);
        t.runs[i].fetch_add(1);
        if (std::this_thread::get_id() != t.caller) t.off_caller.fetch_add(1);
        std::this_thread::sleep_for(100us);  // long enough for a woken worker to join in
    };
    for (bool share : {true, false}) {
        SCOPED_TRACE(share ? "shared" : "inline");
        pool::RtThreadPool p(rt::GarbageSender{}, pool::PoolOptions{3, share});
        for (int i = 0; i < 4; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
        Jobs j(4, 64);
        for (int round = 0; round < 5; ++round) {
            // Without a shared batch before them (none yet: the inline case) the tasks stay here.
            if (share) p.run_batch(j.jobs, 48000.0f, 5s);
            EXPECT_EQ(p.workers_sharing(), share ? 3u : 0u);
            Tally tally;
            p.hold_workers(50ms);
            p.run(64, task, &tally);
            p.release_workers();
            for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(tally.runs[i].load(), 1) << i;
            if (!share) EXPECT_EQ(tally.off_caller.load(), 0);
        }
    }
}

namespace {
// The scheduler states ('R' running, 'S' sleeping, ...) of the pool's workers.
std::string worker_states() {
    std::string states;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("plix-rtwork-", 0) != 0) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
    }
    return states;
}

bool eventually(const std::function<bool()>& check, std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(200us);
    }
    return check();
}
}  // namespace

// The start of a buffer wakes the workers that nap until the next batch, and a start that no
// batch follows soon leaves them napping again instead of spinning.
TEST(RtThreadPool, ABufferStartWakesNappingWorkersForAWhile) {
    // Above the workers, as an audio thread is: a worker woken on this thread's processor would
    // otherwise keep it from looking until the worker naps again.
    AudioPriority priority;
    pool::PoolOptions options{2, true, false};
    options.wake_ahead = false;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    for (int i = 0; i < 2; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(2, 4);
    // An 80 ms cadence: between batches the workers sleep.
    const auto period = 80ms;
    auto last = std::chrono::steady_clock::now();
    for (int b = 0; b < 3; ++b) {
        std::this_thread::sleep_until(last + period);
        last = std::chrono::steady_clock::now();
        ASSERT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).completed, 2u);
    }
    auto asleep = [] {
        const auto s = worker_states();
        return s.size() == 2 && s.find('R') == std::string::npos;
    };
    ASSERT_TRUE(eventually(asleep, last + 10ms)) << worker_states();
    p.heads_up();
    EXPECT_TRUE(eventually([] { return worker_states().find('R') != std::string::npos; }, last + 25ms))
        << worker_states();
    // A quarter of the period later they sleep again, until the batch wakes them.
    std::this_thread::sleep_until(last + 45ms);
    EXPECT_TRUE(eventually(asleep, last + 65ms)) << worker_states();
    std::this_thread::sleep_until(last + period);
    EXPECT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).completed, 2u);
    // Four batches: 1 per sample each, and the event's key on the first sample.
    EXPECT_EQ(j.buffers[0], std::vector<float>(4, 4.0f));
    EXPECT_EQ(j.buffers[1], (std::vector<float>{8.0f, 4.0f, 4.0f, 4.0f}));

    // A buffer without jobs: the next start wakes nobody.
    p.run_batch({}, 48000.0f, 5s);
    ASSERT_TRUE(eventually(asleep, std::chrono::steady_clock::now() + 10ms)) << worker_states();
    p.heads_up();
    EXPECT_FALSE(eventually([] { return worker_states().find('R') != std::string::npos; },
                            std::chrono::steady_clock::now() + 10ms))
        << worker_states();
}

// At a buffer's start only the root of the wake tree is woken at once; it wakes the rest just
// ahead of when recent batches came, so that they do not spin through the buffer's first stages.
TEST(RtThreadPool, ABufferStartWakesTheRestOfTheWorkersJustAheadOfTheBatch) {
    AudioPriority priority;
    pool::PoolOptions options{3, true, false};
    options.wake_ahead = false;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    for (int i = 0; i < 3; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(3, 4);
    // A 40 ms cadence whose batch comes 8 ms after the buffer's start. Early in a buffer's first
    // stages only the root looks for the batch. A wake-up that took milliseconds on a loaded
    // machine rightly has the rest woken sooner for a while: a later buffer shows it again.
    auto start = std::chrono::steady_clock::now();
    int batches = 0;
    bool only_root = false;
    std::string seen;
    for (int check = 0; check < 5 && !only_root; ++check) {
        for (int b = 0; b < 24; ++b) {
            start += 40ms;
            std::this_thread::sleep_until(start);
            p.heads_up();
            if (b == 23) {
                only_root = true;
                std::this_thread::sleep_until(start + 1ms);
                while (std::chrono::steady_clock::now() < start + 4ms) {
                    const auto s = worker_states();
                    if (std::count(s.begin(), s.end(), 'R') > 1) {
                        only_root = false;
                        seen = s;
                    }
                    std::this_thread::sleep_for(300us);
                }
            }
            std::this_thread::sleep_until(start + 8ms);
            ASSERT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).completed, 3u);
            p.release_workers();
            ++batches;
        }
    }
    EXPECT_TRUE(only_root) << seen;
    // 1 per sample each batch, and the event's key on the first sample.
    const float n = static_cast<float>(batches);
    EXPECT_EQ(j.buffers[2], (std::vector<float>{3 * n, n, n, n}));
}

namespace {

struct WorkerThread {
    pid_t tid = 0;
    std::string name;
};

std::vector<WorkerThread> threads_named(const std::string& prefix) {
    std::vector<WorkerThread> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) out.push_back({static_cast<pid_t>(std::stol(entry.path().filename())), name});
    }
    return out;
}

// The threads of that prefix once `count` of them carry their names: a worker names itself when it
// first runs, which on a loaded machine can come after the buffers that the others already served.
std::vector<WorkerThread> threads_named(const std::string& prefix, std::size_t count) {
    auto found = threads_named(prefix);
    for (int i = 0; i < 3000 && found.size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = threads_named(prefix);
    }
    return found;
}

// A thread's processor time so far, in nanoseconds, as the scheduler counts it.
int64_t cpu_ns_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    int64_t ns = 0;
    in >> ns;
    return ns;
}

}  // namespace

// An export's workers: they keep normal priority, are woken by each batch, and between batches
// block instead of napping towards a next batch and spinning for it, whatever the cadence.
TEST(RtThreadPool, RenderWorkersKeepNormalPriorityAndUseNoProcessorBetweenBatches) {
    pool::PoolOptions options;
    options.workers = 4u;
    options.always_share = true;
    options.realtime = false;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    for (int i = 0; i < 8; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(8, 512);
    // A steady cadence, as a device gives: the live workers would learn it and wake ahead of it.
    for (int round = 0; round < 40; ++round) {
        auto r = p.run_batch(j.jobs, 48000.0f, 5s);
        ASSERT_EQ(r.completed, 8u);
        p.hold_workers(2ms);
        p.heads_up();
        std::this_thread::sleep_for(2ms);
    }
    p.release_workers();
    const auto workers = threads_named("plix-render-", 4);
    ASSERT_EQ(workers.size(), 4u);
    EXPECT_TRUE(threads_named("plix-rtwork-").empty());
    for (const auto& w : workers) EXPECT_EQ(sched_getscheduler(w.tid), SCHED_OTHER) << w.name;

    // Right after a batch, with the next one "due" at the cadence, until much later.
    (void)p.run_batch(j.jobs, 48000.0f, 5s);
    std::this_thread::sleep_for(1ms);
    std::vector<int64_t> before;
    for (const auto& w : workers) before.push_back(cpu_ns_of(w.tid));
    std::this_thread::sleep_for(100ms);
    for (size_t i = 0; i < workers.size(); ++i)
        EXPECT_LT(cpu_ns_of(workers[i].tid) - before[i], 500000) << workers[i].name;

    // Still woken by the next batch.
    Jobs again(8, 512), serial(8, 512);
    EXPECT_EQ(p.run_batch(again.jobs, 48000.0f, 5s).completed, 8u);
    p.run_serial(serial.jobs, 48000.0f);
    EXPECT_EQ(again.buffers, serial.buffers);
}

// An export's threads wait asleep: its workers go to sleep at their first look that finds no
// work (a job left unclaimed is one nobody claimed, and no task follows a render's batch), and
// its calling thread, once only other threads' jobs are left, sleeps until the last of them is
// done, or until its bound. Looking on would take processor time from the render's other threads.
// An export's pool of `workers`, which shares every batch.
pool::PoolOptions export_pool(unsigned workers) {
    pool::PoolOptions options;
    options.workers = workers;
    options.always_share = true;
    options.realtime = false;
    return options;
}

TEST(RtThreadPool, AnExportsWorkersSleepAtTheirFirstLookWithoutWork) {
    pool::RtThreadPool p(rt::GarbageSender{}, export_pool(3));
    for (int i = 0; i < 8; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(8, 512), serial(8, 512);
    for (int batch = 0; batch < 50; ++batch) {
        ASSERT_EQ(p.run_batch(j.jobs, 48000.0f, 60s).completed, 8u);
        // The rest of a block's mix, which a worker that looks on for the next batch looks through.
        std::this_thread::sleep_for(1ms);
    }
    for (int batch = 0; batch < 50; ++batch) p.run_serial(serial.jobs, 48000.0f);
    EXPECT_EQ(j.buffers, serial.buffers);
    // Each worker's last look of a batch comes right after its last job; a spinning worker would
    // look dozens of times before each sleep. Counted once every worker sleeps.
    const auto workers = threads_named("plix-render-", 3);
    ASSERT_EQ(workers.size(), 3u);
    for (const auto& w : workers) ASSERT_TRUE(test::seen_asleep(w.tid)) << w.name;
    const auto idle = p.render_idle_looks();
    EXPECT_GT(idle.sleeps, 0u);
    EXPECT_EQ(idle.looks, idle.sleeps);
}

TEST(RtThreadPool, AnExportsCallerSleepsUntilTheWorkersJobsAreDone) {
    pool::PoolOptions options = export_pool(1);
    options.caller_takes_jobs = false;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    std::atomic<bool> stall{true};
    for (int i = 0; i < 2; ++i) p.add_node(std::make_unique<CountingNode>(1.0f, &stall));
    // The batch runs on a thread of its own, whose worker's jobs stall until they are let go.
    auto render = [&](Jobs& jobs, std::chrono::nanoseconds bound, std::atomic<pid_t>& caller, pool::BatchReport& report) {
        return std::thread([&, bound] {
            caller = gettid();
            report = p.run_batch(jobs.jobs, 48000.0f, bound);
        });
    };
    {
        Jobs j(2, 64), serial(2, 64);
        std::atomic<pid_t> caller{0};
        pool::BatchReport report;
        std::thread t = render(j, 60s, caller, report);
        while (caller.load() == 0) std::this_thread::yield();
        // However long the jobs take, the waiting caller costs no processor time meanwhile.
        EXPECT_TRUE(test::seen_asleep(caller.load())) << "a caller that never sleeps spins";
        stall = false;
        t.join();
        EXPECT_FALSE(report.timed_out);
        EXPECT_EQ(report.completed, 2u);
        // Its first look, the one after its wake-up, and a spurious return now and then.
        EXPECT_LE(report.caller_looks, 4u);
        p.run_serial(serial.jobs, 48000.0f);
        EXPECT_EQ(j.buffers, serial.buffers);
    }
    {
        // Asleep, it still gives up at its bound on a job that does not end, and the pool goes on.
        stall = true;
        Jobs j(2, 64);
        std::atomic<pid_t> caller{0};
        pool::BatchReport report;
        render(j, 100ms, caller, report).join();
        EXPECT_TRUE(report.timed_out);
        EXPECT_LT(report.completed, 2u);
        stall = false;
        p.wait_idle();
        Jobs again(2, 64), serial(2, 64);
        EXPECT_EQ(p.run_batch(again.jobs, 48000.0f, 60s).completed, 2u);
        p.run_serial(serial.jobs, 48000.0f);
        EXPECT_EQ(again.buffers, serial.buffers);
    }
}

// Live workers at a device's cadence wake on their own timers just before the next batch is due,
// with no buffer start to wake them; when it does not come they look for it once and then sleep
// until a buffer's start or a batch wakes them.
TEST(RtThreadPool, LiveWorkersWakeAheadOfADueBatchAndSleepWhenItDoesNotCome) {
    // At a device's audio-thread priority, as batches come from: at normal priority on a loaded
    // machine this thread's own wake-ups wander off any cadence.
    AudioPriority priority;
    pool::PoolOptions options;
    options.workers = 3u;
    options.always_share = true;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    for (int i = 0; i < 8; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(8, 256);
    constexpr auto period = 5ms;
    auto next = std::chrono::steady_clock::now();
    // The last batches must keep the cadence: on a loaded machine this thread may wake late, and
    // a batch far off it starts the cadence over, which leaves nothing due.
    auto on_cadence = [&](std::chrono::steady_clock::duration d) { return d > period * 4 / 5 && d < period * 6 / 5; };
    std::chrono::steady_clock::time_point before_last{}, last{};
    for (int round = 0; round < 40 || !on_cadence(last - before_last); ++round) {
        ASSERT_LT(round, 200) << "no steady cadence";
        next += period;
        std::this_thread::sleep_until(next);
        before_last = last;
        last = std::chrono::steady_clock::now();
        next = last;
        ASSERT_EQ(p.run_batch(j.jobs, 48000.0f, 5s).completed, 8u);
        p.release_workers();
    }
    const auto workers = threads_named("plix-rtwork-", 3);
    ASSERT_EQ(workers.size(), 3u);
    auto cpu = [&] {
        int64_t total = 0;
        for (const auto& w : workers) total += cpu_ns_of(w.tid);
        return total;
    };
    // Asleep after the batch; then, with nothing to wake them, they wake when the next is due
    // and look for it (a look as short as a few microseconds, so their processor time tells).
    ASSERT_TRUE(eventually([] { return worker_states().find('R') == std::string::npos; }, next + 2ms))
        << worker_states();
    std::this_thread::sleep_until(next + 2ms);
    const int64_t asleep = cpu();
    std::this_thread::sleep_until(next + 8 * period);
    const int64_t looked = cpu();
    EXPECT_GT(looked, asleep);
    // Twenty periods more without a batch: asleep.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(cpu() - looked, 100000);
    // The next start and batch still find them.
    p.heads_up();
    Jobs again(8, 256), serial(8, 256);
    const auto r = p.run_batch(again.jobs, 48000.0f, 5s);
    EXPECT_EQ(r.completed, 8u);
    EXPECT_EQ(r.workers_woken, 3u);
    p.run_serial(serial.jobs, 48000.0f);
    EXPECT_EQ(again.buffers, serial.buffers);
}

// The due time, the lead and the budget of waking ahead, batch by batch.
TEST(RtThreadPool, WakeAheadFollowsTheCadenceAndTheWorkersArrivals) {
    constexpr int64_t ms = 1000000, us = 1000;
    {
        // A steady 5 ms, then one batch 200 us late: the next is still due at the cadence.
        pool::WakeAhead a;
        EXPECT_EQ(a.published(0, false), 0);
        int64_t due = 0;
        for (int64_t k = 1; k < 16; ++k) {
            due = a.published(k * 5 * ms, true);
            EXPECT_EQ(due, (k + 1) * 5 * ms) << k;
        }
        due = a.published(16 * 5 * ms + 200 * us, true);
        EXPECT_NEAR(static_cast<double>(due), 17 * 5 * ms, 50 * us);
        // A batch off the cadence by more than a quarter begins a new one; one not at a cadence
        // at all says nothing of the next.
        EXPECT_EQ(a.published(16 * 5 * ms + 12 * ms, true), 0);
        EXPECT_EQ(a.published(16 * 5 * ms + 15 * ms, true), 16 * 5 * ms + 18 * ms);
        EXPECT_EQ(a.published(16 * 5 * ms + 300 * ms, false), 0);
    }
    {
        // The lead settles where a quarter of the batches find a worker late: arrivals that
        // needed 20, 40, 60 and 80 us of lead in turn.
        pool::WakeAhead a;
        for (int i = 0; i < 2000; ++i) {
            a.published(i * 5 * ms, true);
            const int64_t needed = (20 + 20 * (i % 4)) * us;
            a.arrived(a.lead_ns() - needed);
        }
        EXPECT_GE(a.lead_ns(), 60 * us);
        EXPECT_LE(a.lead_ns(), 82 * us);
        // Bounded either way.
        for (int i = 0; i < 2000; ++i) a.arrived(-10 * ms);
        EXPECT_EQ(a.lead_ns(), pool::WakeAhead::most_lead_ns);
        for (int i = 0; i < 2000; ++i) a.arrived(10 * ms);
        EXPECT_EQ(a.lead_ns(), pool::WakeAhead::least_lead_ns);
    }
    {
        // Affordable while the workers' looks together stay within an eighth of the period (at
        // the initial lead: 13 workers at 256 frames, 6 at 128, 3 at 64); none before a cadence;
        // a lead beyond it, never tried again, falls back slowly.
        struct Case {
            int64_t period;
            size_t room;
        };
        for (auto c : {Case{5333 * us, 13}, Case{2667 * us, 6}, Case{1333 * us, 3}}) {
            pool::WakeAhead a;
            EXPECT_EQ(a.affordable_workers(), 0u);
            // The initial lead.
            for (int64_t k = 0; k < 4; ++k) a.published(k * c.period, true);
            EXPECT_EQ(a.affordable_workers(), c.room) << c.period << " ns";
            EXPECT_TRUE(a.affordable(c.room)) << c.period << " ns";
            EXPECT_FALSE(a.affordable(c.room + 1)) << c.period << " ns";
        }
        pool::WakeAhead a;
        for (int i = 0; i < 100; ++i) a.arrived(-10 * ms);
        int k = 0;
        while (!a.affordable(7) && k < 100000) a.published(int64_t{k++} * 5333 * us, true);
        EXPECT_GT(k, 1000);
        EXPECT_LT(k, 100000);
    }
}

// Each pass of a buffer's tasks keeps the costs measured for its tasks in earlier buffers, and
// hands out the costliest first, so that a long task never starts last and holds the pass up.
TEST(RtThreadPool, TasksOfEachPassAreHandedOutCostliestFirst) {
    struct Tally {
        std::atomic<int> next{0};
        std::array<int, 6> started{};
        size_t costly = 0;  // the pass's longest task
    };
    auto task = [](void* context, std::size_t i) {
        auto& t = *static_cast<Tally*>(context);
        t.started[i] = t.next.fetch_add(1);
        const auto end = std::chrono::steady_clock::now() + (i == t.costly ? 3ms : i == (t.costly ^ 1) ? 2ms : 200us);
        while (std::chrono::steady_clock::now() < end) {
        }
    };
    pool::RtThreadPool p(rt::GarbageSender{}, pool::PoolOptions{1, true});
    for (int i = 0; i < 2; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(2, 4);
    for (int buffer = 0; buffer < 3; ++buffer) {
        p.run_batch(j.jobs, 48000.0f, 5s);
        p.hold_workers(100ms);
        // Two passes of six tasks, their long ones at opposite ends. What each pass hands out
        // first follows what was measured before it, which a busy machine can stretch, so the
        // order is held against those measures.
        Tally first, second;
        first.costly = 5;
        second.costly = 0;
        auto costliest_two = [&](size_t pass) {
            std::array<size_t, 6> order{0, 1, 2, 3, 4, 5};
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return p.task_cost(pass, a) > p.task_cost(pass, b); });
            return std::pair{order[0], order[1]};
        };
        const auto first_top = costliest_two(0);
        p.run(6, task, &first);
        const auto second_top = costliest_two(1);
        p.run(6, task, &second);
        p.release_workers();
        if (buffer == 0) continue;  // nothing measured yet: index order
        SCOPED_TRACE(buffer);
        // Two threads: the first two claims are the two costliest tasks, in either thread.
        EXPECT_LT(first.started[first_top.first], 2);
        EXPECT_LT(first.started[first_top.second], 2);
        EXPECT_LT(second.started[second_top.first], 2);
        EXPECT_LT(second.started[second_top.second], 2);
    }
    // The long tasks were measured at least as long as they ran (a busy machine only adds).
    EXPECT_GE(p.task_cost(0, 5), 3000000);
    EXPECT_GE(p.task_cost(1, 0), 3000000);
}

// Workers held for a buffer's tasks stop looking once its last pass is done (as many passes as
// the last buffer had), instead of spinning until the hold runs out.
TEST(RtThreadPool, HeldWorkersSleepAfterTheBuffersLastPass) {
    pool::RtThreadPool p(rt::GarbageSender{}, pool::PoolOptions{3, true});
    for (int i = 0; i < 4; ++i) p.add_node(std::make_unique<CountingNode>(1.0f));
    Jobs j(4, 64);
    auto task = [](void*, std::size_t) { std::this_thread::sleep_for(200us); };
    for (int buffer = 0; buffer < 4; ++buffer) {
        p.run_batch(j.jobs, 48000.0f, 5s);
        p.hold_workers(10s);
        p.run(8, task, nullptr);
        if (buffer < 3) {
            p.release_workers();
            continue;
        }
        // Still held, and long after the pass.
        std::this_thread::sleep_for(5ms);
        const auto workers = threads_named("plix-rtwork-", 3);
        ASSERT_EQ(workers.size(), 3u);
        std::vector<int64_t> before;
        for (const auto& w : workers) before.push_back(cpu_ns_of(w.tid));
        std::this_thread::sleep_for(100ms);
        for (size_t i = 0; i < workers.size(); ++i)
            EXPECT_LT(cpu_ns_of(workers[i].tid) - before[i], 5000000) << workers[i].name;
        p.release_workers();
    }
}

TEST(RtThreadPool, RenderWorkerCountFollowsTheTracksAndTheProcessors) {
    struct Case {
        size_t tracks;
        unsigned processors, workers;
    };
    for (auto c : {Case{0, 16, 0}, Case{1, 16, 0}, Case{2, 16, 1}, Case{8, 16, 7}, Case{32, 16, 15}, Case{32, 4, 3},
                   Case{32, 1, 0}})
        EXPECT_EQ(pool::RtThreadPool::render_worker_count(c.tracks, c.processors), c.workers)
            << c.tracks << " tracks, " << c.processors << " processors";
}
