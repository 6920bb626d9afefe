// The operations the audio thread calls must not allocate: count every operator new in this
// test program while they run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "model/cc_render.hpp"
#include "model/clip.hpp"
#include "model/clip_time.hpp"

namespace {
// Constant-initialised, so it already counts when static initialisers allocate before main.
std::atomic<long> g_allocations{0};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Takes memory from malloc, since a new expression here would call itself. A size of 0 becomes 1
// because malloc(0) may return null, which would look like a failure.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards, so an array allocation is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
// Each replaced delete has to use free to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace plix::model;

TEST(RealTime, AudioThreadOperationsDoNotAllocate) {
    Clip piano = Clip::make_default();
    MidiCCLane lane;
    lane.interpolation = CcInterpolation::Linear;
    for (int i = 0; i < 64; ++i) lane.points.push_back({i * 0.0625, static_cast<std::uint8_t>(i)});
    piano.cc_lanes = {lane, lane};
    Clip drums = Clip::make_default();
    drums.sequencer_mode = SequencerMode::DrumMachine;
    drums.drum_rack.pads = DrumRackData::default_kit();
    Clip euclid = Clip::make_default();
    euclid.sequencer_mode = SequencerMode::Euclidean;
    Clip steps = Clip::make_default();
    steps.sequencer_mode = SequencerMode::StepSequencer;

    std::vector<CcEventList> lists(4);
    // Room for the two lanes of piano; clear() keeps this capacity, so the render loop can fill
    // the lists again without growing them.
    for (auto& l : lists) l.reserve(2 * cc_events_per_lane(1024));
    const std::vector<TimeSigPoint> map = {TimeSigPoint{0, 3, 4}, TimeSigPoint{4, 7, 8}};
    GridTick ticks[64];
    std::vector<ArrangementClip> engine_clips(3);
    PreparedClipList prepared = prepare_split(engine_clips, 0, 0, 48000.0f, 120.0f);
    engine_clips[0].length.samples = 100;
    // The clip now spans 100 samples, so position 50 falls inside it and three clips become four.
    prepared = prepare_split(engine_clips, 0, 50, 48000.0f, 120.0f);
    ASSERT_TRUE(prepared.changed);

    // Results between the two counter readings go into local variables and are checked later,
    // because the test macros might allocate themselves.
    const long before = g_allocations.load();
    double total = 0.0;
    for (const Clip* c : {&piano, &drums, &euclid, &steps}) total += c->length_beats();
    for (int block = 0; block < 100; ++block) {
        for (auto& l : lists) l.clear();
        render_cc_lanes(block % 4, piano, lists, 1024, block * 0.1, 24000.0f);
    }
    std::size_t n = grid_ticks_into(map, 4, 4, 0.0, 32.0, ticks);
    prepared.swap_in(engine_clips);
    const long after = g_allocations.load();

    EXPECT_EQ(after, before);
    EXPECT_GT(total, 0.0);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(engine_clips.size(), 4u);
    // Block 99 is the last and wrote to lists[3], as 99 % 4 is 3.
    EXPECT_EQ(lists[3].size(), 2 * cc_events_per_lane(1024));

    // The counter does see allocations.
    const long probe = g_allocations.load();
    std::vector<int> v(3);
    EXPECT_GT(g_allocations.load(), probe);
}
