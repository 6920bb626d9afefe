// The operations the audio thread calls must not allocate: count every allocation while they run.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "model/automation.hpp"
#include "model/cc_lane.hpp"
#include "model/chains.hpp"
#include "model/step_sequencer.hpp"
#include "theory/scales.hpp"

namespace {
// Replaces the program's global allocation functions with versions that count, then runs lookups
// and edits on automation, controller lanes, chains and step patterns and expects the count to
// stand still. All containers are built before the count is read, because building them allocates.
// The results are summed and checked at the end, which keeps the lookups in use.
std::atomic<long> g_allocations{0};
}

// The counting replacements pair malloc with free; GCC cannot see that through the replaced
// operators and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, which would look like exhausted memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counts by itself instead of calling the throwing form, since an exception leaving a noexcept
    // function ends the program.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace plix::model {
namespace {

TEST(RealTimePaths, DoNotAllocate) {
    std::vector<AutomationPoint> points;
    for (int i = 0; i < 1000; ++i) points.push_back({i * 0.5, (i % 10) / 10.0f, 0.5f, static_cast<CurveKind>(i % 4), false});
    MidiCCLane lane;
    lane.interpolation = CcInterpolation::Linear;
    for (int i = 0; i < 100; ++i) lane.points.push_back({i * 0.25, static_cast<std::uint8_t>(i)});
    auto pattern = StepSequencerData::make_default();
    for (std::uint64_t l = 0; l < 16; ++l) pattern.auto_randomize[l] = LaneAutoRandomizeConfig{true, 1.0f, 0, 100, 25, 1, 0};
    // State entries must exist before measuring, since inserting one during a run would allocate.
    pattern.ensure_state_entries();
    auto chain = SceneChain::make_default();
    chain.steps = {chain_step::Scene{0}, chain_step::RandomFrom{{std::uint64_t{1}, std::uint64_t{2}}}, chain_step::Random{}};
    chain.mode = ChainMode::Brownian;
    chain.per_step_probability = {50, 50, 50};
    chain.restart();
    WyrandChainRandom rng(1);

    // A point edit on a lane with room to spare only inserts in place.
    lane.points.reserve(lane.points.size() + 8);

    // Read after all setup, so only allocations from here on show in the difference.
    const long before = g_allocations.load();
    // 3.3 falls between the points at 3.25 and 3.5, while 0.0 already holds one, so a new and an
    // occupied position are both tried.
    lane.set_point(7, 3.3);
    lane.set_point(9, 0.0);
    lane.remove_point_near(3.3, 0.01);
    float sum = 0.0f;
    int notes = 0;
    // Positions run to 739.63 and 25.987, past the last points at 499.5 and 24.75.
    for (int i = 0; i < 2000; ++i) {
        sum += automation::value_at(points, i * 0.37);
        notes += cc_value_at(lane, i * 0.013);
        notes += theory::quantize_note_to_scale(static_cast<std::uint8_t>(i % 128), 3, theory::Scale::HungarianMinor);
        chain.advance(rng);
        notes += static_cast<int>(chain.resolve_step(4, rng).value_or(0));
        // Four beats are 16 steps of 0.25, so a 16-step loop wraps between calls.
        pattern.run_auto_randomize(i * 4.0, 0.25);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_GT(sum + static_cast<float>(notes), 0.0f);
}

}  // namespace
}  // namespace plix::model
