/*
 * Draws random numbers from a generator kept per thread, so that after the first draw a thread
 * touches no shared state.
 */
#include "midi_fx/common.hpp"

#include <atomic>

namespace plix::midi_fx::thread_rng {

namespace {

std::atomic<std::uint64_t> g_stream{0x2545F4914F6CDD1DULL};

std::uint64_t& state() {
    // Each thread takes its own stream the first time it draws; no system call involved.
    thread_local std::uint64_t s = [] {
        std::uint64_t v = g_stream.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed);
        v ^= reinterpret_cast<std::uintptr_t>(&g_stream) >> 3;
        // Zero must be replaced, because the shifts and xors in next_u64 would map it to zero for
        // good.
        return v == 0 ? 0x9E3779B97F4A7C15ULL : v;
    }();
    return s;
}

}  // namespace

std::uint64_t next_u64() {
    std::uint64_t& x = state();
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1DULL;
}

// Both ends are included: 3 and 5 give a span of 3, so remainders 0 to 2 yield 3, 4 or 5.
std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(next_u64() % span);
}

// Keeps 24 bits, which a float holds exactly, so the result stays below 1.
float uniform_f32() { return static_cast<float>(next_u64() >> 40) / static_cast<float>(1u << 24); }

}  // namespace plix::midi_fx::thread_rng
