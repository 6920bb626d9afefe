// The offline render's workers: every item of every batch runs exactly once, whether the batch is
// handed out to the workers or, once its items are known to be cheap, run on the calling thread;
// a pool always ends, also when its threads start only after the first batches or the stop; and
// with no batch pending its workers use no processor time.
#include "offline_render/render_workers.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace plix::ftr_export {
namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    bool slow = false;
    explicit Counts(std::size_t n) : runs(n) {}
};

void count_item(void* context, std::size_t i) {
    auto& c = *static_cast<Counts*>(context);
    c.runs[i].fetch_add(1, std::memory_order_relaxed);
    if (c.slow) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST(RenderWorkers, EveryItemOfEveryBatchRunsOnce) {
    for (unsigned workers : {0u, 1u, 3u}) {
        RenderWorkers pool(workers);
        for (std::size_t batch = 0; batch < 300; ++batch) {
            const std::size_t n = 1 + (batch * 7) % 40;
            Counts counts(n);
            counts.slow = batch % 50 == 49;  // costly items now and then, cheap ones in between
            pool.run(n, count_item, &counts);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(counts.runs[i].load(), 1) << "batch " << batch << " item " << i;
            if (batch % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the workers sleep
        }
        pool.run(0, count_item, nullptr);  // an empty batch touches nothing
    }
}

TEST(RenderWorkers, PoolsEndWhenTheirThreadsStartLate) {
    // Pools made, used at once and ended: their threads often start after the first batches or
    // even after the stop, and must still see it (a hang here fails by the test's time limit).
    for (int round = 0; round < 200; ++round) {
        RenderWorkers pool(2);
        Counts counts(8);
        pool.run(8, count_item, &counts);
        for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(counts.runs[i].load(), 1);
    }
}

std::int64_t cpu_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

TEST(RenderWorkers, WorkersSleepWithoutABatch) {
    RenderWorkers pool(3);
    for (const bool close : {true, false}) {
        // Costly batches, handed out to every worker: close together (the workers then look for
        // the next for a moment) or apart.
        for (int batch = 0; batch < 20; ++batch) {
            Counts counts(8);
            counts.slow = true;
            pool.run(8, count_item, &counts);
            for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(counts.runs[i].load(), 1);
            if (!close) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Past any look for a next batch, what the process uses besides this sleeping thread is
        // the workers'.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int64_t process0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID), own0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::int64_t others = (cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpu_ns(CLOCK_THREAD_CPUTIME_ID) - own0);
        EXPECT_LT(others, 2000000) << (close ? "after close batches" : "after batches apart");
    }
}

}  // namespace
}  // namespace plix::ftr_export
