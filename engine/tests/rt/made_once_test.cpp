// Work made once by whichever thread begins it: the others wait for it asleep, are all woken when
// it is made and see what was made, and one that comes after it is made does not wait at all.
#include "rt/made_once.hpp"

#include "support/thread_state.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace plix::rt {
namespace {

// A thread that waits for `once`, counting its looks, and says who it is before it begins.
struct Waiter {
    std::atomic<pid_t> tid{0};
    std::uint32_t looks = 0;
    std::thread thread;
    explicit Waiter(MadeOnce& once)
        : thread([this, &once] {
              tid.store(gettid());
              once.wait(&looks);
          }) {}
    pid_t id() {
        while (tid.load() == 0) std::this_thread::yield();
        return tid.load();
    }
};

TEST(MadeOnce, OthersWaitAsleepWhileItIsMadeAndAllWakeWhenItIs) {
    MadeOnce once;
    ASSERT_TRUE(once.begin());
    EXPECT_FALSE(once.begin()) << "only one thread makes it";
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<Waiter>(once));
    // However long the work takes, a waiter costs no processor time meanwhile.
    for (auto& w : waiters) EXPECT_TRUE(test::seen_asleep(w->id())) << "a waiter that never sleeps spins";
    EXPECT_FALSE(once.is_made());
    once.made();
    for (auto& w : waiters) {
        w->thread.join();
        // The first look, the one after its wake-up, and a spurious return now and then.
        EXPECT_LE(w->looks, 4u);
    }
    EXPECT_TRUE(once.is_made());
}

TEST(MadeOnce, AThreadThatComesOnceItIsMadeLooksOnce) {
    MadeOnce once;
    ASSERT_TRUE(once.begin());
    once.made();
    std::uint32_t looks = 0;
    once.wait(&looks);
    EXPECT_EQ(looks, 1u);
    EXPECT_FALSE(once.begin()) << "made stays made until reset";
    once.reset();
    EXPECT_TRUE(once.begin());
}

TEST(MadeOnce, EveryPassIsMadeOnceAndSeenWhole) {
    // Passes one after another, as blocks of a render: four threads race to begin each, the
    // others wait, and all of them must find what was made (a lost wake-up hangs the test).
    constexpr int kPasses = 2000;
    constexpr int kThreads = 4;
    MadeOnce once;
    std::atomic<int> pass{-1};
    std::atomic<int> arrived{0};
    std::vector<int> product(kPasses, -1);
    std::atomic<int> makers{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int p = 0; p < kPasses; ++p) {
                while (pass.load(std::memory_order_acquire) < p) std::this_thread::yield();
                if (once.begin()) {
                    makers.fetch_add(1);
                    product[p] = p;
                    once.made();
                } else {
                    once.wait();
                }
                if (product[p] != p) wrong.fetch_add(1);
                arrived.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    for (int p = 0; p < kPasses; ++p) {
        once.reset();
        pass.store(p, std::memory_order_release);
        while (arrived.load(std::memory_order_acquire) < (p + 1) * kThreads) std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(makers.load(), kPasses);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace plix::rt
