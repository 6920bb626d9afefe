#include "rt/parker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace plix;
using namespace std::chrono_literals;

namespace {

// The scheduler's state letter of one of this process's threads ('S': asleep).
char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

}  // namespace

// Two wakers unpark the same sleeper for each piece of work, so that the second often finds the
// first's wake-up still on its way and makes no call of its own: the sleeper must still wake for
// every piece and see the work published before either unpark. A lost wake-up would leave it
// asleep; the main thread then gives up after a generous bound instead of hanging.
TEST(Parker, EveryPieceOfWorkIsSeenWhenTwoWakersRace) {
    constexpr uint32_t rounds = 2000;
    rt::Parker parker;
    std::atomic<uint32_t> work{0};
    std::atomic<uint32_t> seen{0};
    std::atomic<uint32_t> second_round{0};
    std::atomic<bool> stop{false};

    std::atomic<pid_t> sleeper_tid{0};
    std::thread sleeper([&] {
        sleeper_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        while (!stop.load(std::memory_order_acquire)) {
            parker.park();
            const uint32_t w = work.load(std::memory_order_acquire);
            if (w > seen.load(std::memory_order_relaxed)) seen.store(w, std::memory_order_release);
        }
    });
    while (sleeper_tid.load() == 0) std::this_thread::yield();
    std::thread second([&] {
        uint32_t done = 0;
        while (!stop.load(std::memory_order_acquire)) {
            const uint32_t r = second_round.load(std::memory_order_acquire);
            if (r == done) {
                std::this_thread::yield();
                continue;
            }
            done = r;
            parker.unpark();
        }
    });

    bool lost = false;
    uint32_t lcg = 12345;
    for (uint32_t r = 1; r <= rounds && !lost; ++r) {
        // Every other round the sleeper is fully asleep; in the rest a varying pause lets the
        // work land at every point of its way to sleep.
        if (r % 2 == 0) {
            while (thread_state(sleeper_tid.load()) != 'S') std::this_thread::yield();
        } else {
            lcg = lcg * 1664525u + 1013904223u;
            for (uint32_t spin = (lcg >> 16) % 4096; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        work.store(r, std::memory_order_release);
        second_round.store(r, std::memory_order_release);
        parker.unpark();
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (seen.load(std::memory_order_acquire) < r) {
            if (std::chrono::steady_clock::now() > give_up) {
                lost = true;
                ADD_FAILURE() << "the sleeper missed the work of round " << r;
                break;
            }
            std::this_thread::yield();
        }
    }
    stop.store(true, std::memory_order_release);
    parker.unpark();
    sleeper.join();
    second.join();
    EXPECT_EQ(seen.load(), rounds);
}
