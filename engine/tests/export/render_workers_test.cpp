// The offline render's workers: every item of every batch runs exactly once, whether the batch is
// handed out to the workers or, once its items are known to be cheap, run on the calling thread;
// while the caller's processors are busy elsewhere every batch runs on it; a pool always ends,
// also when its threads start only after the first batches or the stop; with no batch pending
// its workers use no processor time, nor do they look for the next batch through the wait for
// it, long or short; a batch's costliest items are taken first; and the caller sleeps as soon
// as only the workers' items of its batch are left.
#include "offline_render/render_workers.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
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
    for (unsigned workers : {0u, 1u, 3u, 6u}) {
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
        // Costly batches, handed out to every worker: close together or apart.
        for (int batch = 0; batch < 20; ++batch) {
            Counts counts(8);
            counts.slow = true;
            pool.run(8, count_item, &counts);
            for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(counts.runs[i].load(), 1);
            if (!close) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Once the last batch is done, what the process uses besides this sleeping thread is the
        // workers'.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int64_t process0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID), own0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::int64_t others = (cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpu_ns(CLOCK_THREAD_CPUTIME_ID) - own0);
        EXPECT_LT(others, 2000000) << (close ? "after close batches" : "after batches apart");
    }
}

// Items that are costly by their index (a few in a batch of cheap ones), and the order in which
// they began.
struct Starts {
    std::vector<std::size_t> costly;
    std::atomic<std::size_t> next{0};
    std::vector<std::size_t> order;
    explicit Starts(std::size_t n) : order(n) {}
};

void costly_item(void* context, std::size_t i) {
    auto& s = *static_cast<Starts*>(context);
    s.order[s.next.fetch_add(1)] = i;
    if (std::find(s.costly.begin(), s.costly.end(), i) != s.costly.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

TEST(RenderWorkers, TheCostliestItemsOfABatchAreTakenFirst) {
    // The caller and one worker: the first two items begun are those handed out first (each
    // thread begins its next only once its costly one is done).
    RenderWorkers pool(1);
    for (int batch = 0; batch < 4; ++batch) {
        Starts starts(12);
        starts.costly = {9, 11};
        pool.run(12, costly_item, &starts);
        ASSERT_EQ(starts.next.load(), 12u);
        if (batch == 0) continue;  // the first batch measures what each item costs
        std::vector<std::size_t> first{starts.order[0], starts.order[1]};
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, starts.costly) << "batch " << batch;
    }
}

// Which threads ran a batch's items.
struct Runners {
    std::mutex mutex;
    std::set<std::thread::id> ids;
};

void slow_item(void* context, std::size_t) {
    auto& r = *static_cast<Runners*>(context);
    {
        std::lock_guard lock(r.mutex);
        r.ids.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(RenderWorkers, ACostlyBatchWakesEveryWorker) {
    // More workers than the render thread wakes for every batch: the rest are woken for a batch
    // costly enough to keep each busy, one item per thread here.
    RenderWorkers pool(6);
    std::size_t most = 0;
    for (int batch = 0; batch < 3; ++batch) {
        Runners runners;
        pool.run(7, slow_item, &runners);
        // The first finds the workers just started, before any went to sleep.
        if (batch > 0) most = std::max(most, runners.ids.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // every worker asleep again
    }
    EXPECT_EQ(most, 7u);
}

TEST(RenderWorkers, BatchesRunOnTheCallerWhileItsProcessorsAreBusyElsewhere) {
    RenderWorkers pool(4);
    for (const bool on_caller : {true, false}) {
        SCOPED_TRACE(on_caller ? "on the caller" : "handed out");
        pool.run_on_caller(on_caller);
        Runners runners;
        // Costly items, so that handed out a worker finds one before the caller is through the
        // batch, though on a busy machine a woken worker may take a while to get its turn.
        for (int batch = 0; batch < (on_caller ? 3 : 50) && runners.ids.size() < 2; ++batch)
            pool.run(5, slow_item, &runners);
        if (on_caller) {
            ASSERT_EQ(runners.ids.size(), 1u);
            EXPECT_EQ(*runners.ids.begin(), std::this_thread::get_id());
        } else {
            EXPECT_GT(runners.ids.size(), 1u);
        }
    }
}

// Items that each use `cpu_us` of their thread's processor time (item 0 sleeps `sleep_us` first),
// counted apart when a worker ran them.
struct Busy {
    std::thread::id caller = std::this_thread::get_id();
    std::int64_t cpu_us = 30;
    std::int64_t sleep_us = 0;
    std::atomic<std::int64_t> on_workers_ns{0};
};

void busy_item(void* context, std::size_t i) {
    auto& b = *static_cast<Busy*>(context);
    if (i == 0 && b.sleep_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(b.sleep_us));
    const std::int64_t t0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t t = t0;
    while (t - t0 < b.cpu_us * 1000) t = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    if (std::this_thread::get_id() != b.caller) b.on_workers_ns.fetch_add(t - t0);
}

// Waits `us` microseconds on the calling thread's own processor time, which the tests below leave
// out: a gap that a sleep would stretch on a busy machine.
void spin_for_us(std::int64_t us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST(RenderWorkers, WorkersDoNotLookForTheNextBatch) {
    // Two kinds of batch in turn, as in the blocks of a song. Besides their items the workers
    // may pay their wake-ups, not a look for the next batch through the wait for it, however
    // short: after the second batch (the next block's instruments come in between), after the
    // first when its costly item (a reverb return) runs long after the others ran out of items,
    // or after each when the next follows within a fraction of a millisecond.
    constexpr unsigned kWorkers = 3;
    constexpr int kRounds = 40;
    struct Case {
        const char* name;
        std::size_t first_items;
        std::int64_t first_sleep_us, gap_after_first_us, gap_after_second_us;
        bool busy_gaps;  // the caller waits on its own processor, to the microsecond
    };
    for (const Case& c : {Case{"long wait after the second", 8, 0, 0, 2000, false},
                          Case{"long item in the first", 2, 1500, 150, 300, false},
                          Case{"short waits after each", 8, 0, 150, 150, true}}) {
        RenderWorkers pool(kWorkers);
        Busy first, second;
        first.sleep_us = c.first_sleep_us;
        auto wait_us = [&](std::int64_t us) {
            if (us == 0) return;
            if (c.busy_gaps) spin_for_us(us);
            else std::this_thread::sleep_for(std::chrono::microseconds(us));
        };
        const std::uint64_t passes0 = pool.worker_passes();
        for (int round = 0; round < kRounds; ++round) {
            pool.run(c.first_items, busy_item, &first);
            wait_us(c.gap_after_first_us);
            pool.run(4, busy_item, &second);
            wait_us(c.gap_after_second_us);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted rather than timed, so that a loaded machine cannot decide it: for each batch a
        // worker wakes, looks once and sleeps again (one pass more where its wait found the word
        // already changed). Looking through the waits would be thousands of passes.
        const std::uint64_t batches = 2 * kRounds;
        EXPECT_LE(pool.worker_passes() - passes0, kWorkers * (3 * batches + 2)) << c.name;
        EXPECT_GT(first.on_workers_ns.load() + second.on_workers_ns.load(), 0) << c.name << ": the workers ran items";
    }
}

}  // namespace
}  // namespace plix::ftr_export

namespace plix::ftr_export {
namespace {

// The caller's item ends a batch's first half; a worker's item ends a few microseconds of its own
// processor time after that, so that the caller is left waiting for it a little.
struct Straggler {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> callers_done{0};
    std::atomic<int> on_workers{0};
    std::atomic<bool> worker_began{false};
    int waits = 0;  // batches in which a worker ran an item
};

void burn_us(std::int64_t us) {
    const std::int64_t t0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    while (cpu_ns(CLOCK_THREAD_CPUTIME_ID) - t0 < us * 1000) {
    }
}

void straggler_item(void* context, std::size_t) {
    auto& s = *static_cast<Straggler*>(context);
    if (std::this_thread::get_id() == s.caller) {
        burn_us(30);  // costly enough that the batch is handed out
        // Held until a worker has the other item (within a generous bound), so that the caller
        // does not run both.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (!s.worker_began.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up) {
        }
        s.callers_done.fetch_add(1, std::memory_order_release);
        return;
    }
    s.worker_began.store(true, std::memory_order_release);
    const int seen = s.on_workers.load(std::memory_order_relaxed);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.callers_done.load(std::memory_order_acquire) <= seen && std::chrono::steady_clock::now() < give_up) {
    }
    burn_us(8);
    s.on_workers.fetch_add(1, std::memory_order_relaxed);
}

long voluntary_switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

TEST(RenderWorkers, TheCallerSleepsWhileOnlyWorkersItemsAreLeft) {
    // Counted by the kernel: a wait the caller spends asleep is a switch away from it; a wait it
    // spends looking for the last item to finish is none, and processor time the busy machine's
    // other threads (the workers among them) do not get.
    RenderWorkers pool(1);
    Straggler s;
    constexpr int kBatches = 200;
    const long switches0 = voluntary_switches();
    for (int batch = 0; batch < kBatches; ++batch) {
        s.callers_done.store(0, std::memory_order_relaxed);
        s.on_workers.store(0, std::memory_order_relaxed);
        s.worker_began.store(false, std::memory_order_relaxed);
        pool.run(2, straggler_item, &s);
        ASSERT_EQ(s.callers_done.load() + s.on_workers.load(), 2);
        if (s.on_workers.load() == 1) ++s.waits;
    }
    const long slept = voluntary_switches() - switches0;
    ASSERT_GT(s.waits, kBatches / 4) << "the worker ran too few of the items to tell";
    EXPECT_GT(slept, s.waits / 2) << "of " << s.waits << " waits for a worker";
}

}  // namespace
}  // namespace plix::ftr_export
