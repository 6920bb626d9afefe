// CC lane rendering for a full session: 64 tracks, each playing a clip with controller lanes,
// rendered block after block as the session renderer does. Reports nanoseconds per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/cc_render.hpp"
#include "model/clip.hpp"

using namespace plix::model;

namespace {

constexpr std::size_t kTracks = 64;
constexpr std::uint32_t kBlock = 128;

// Spreads the points evenly from beat 0, the last one spacing before the end: 16 points fall on
// beats 0 to 15. Even lanes step and odd lanes interpolate, so a one-lane clip exercises stepping
// alone.
Clip make_clip(std::size_t track, int lanes, int points) {
    Clip c = Clip::make_default();
    c.length = 16.0;
    for (int l = 0; l < lanes; ++l) {
        MidiCCLane lane;
        lane.cc_number = static_cast<std::uint8_t>(l + 1);
        lane.interpolation = (l % 2) ? CcInterpolation::Linear : CcInterpolation::Step;
        for (int p = 0; p < points; ++p) {
            // The modulo keeps values within 0 to 127, and the step of 7 makes neighbouring points
            // differ: point 20 of track 3 gets 143 % 128 = 15.
            lane.points.push_back({16.0 * p / points, static_cast<std::uint8_t>((p * 7 + track) % 128)});
        }
        c.cc_lanes.push_back(std::move(lane));
    }
    return c;
}

void BM_RenderCcLanes64Tracks(benchmark::State& state) {
    const int lanes = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    std::vector<Clip> clips;
    for (std::size_t t = 0; t < kTracks; ++t) clips.push_back(make_clip(t, lanes, points));
    std::vector<CcEventList> lists(kTracks);
    // Reserved before timing starts; the clear in the loop empties the lists but keeps this
    // capacity.
    for (auto& l : lists) l.reserve(static_cast<std::size_t>(lanes) * cc_events_per_lane(kBlock));

    const float samples_per_beat = 48000.0f * 60.0f / 120.0f;
    double beat = 0.0;
    for (auto _ : state) {
        for (auto& l : lists) l.clear();
        for (std::size_t t = 0; t < kTracks; ++t) {
            render_cc_lanes(t, clips[t], lists, kBlock, beat, samples_per_beat);
        }
        benchmark::DoNotOptimize(lists.data());
        // One block is 128 / 24000, about 0.0053 beats, so 3000 iterations cover the clip's 16
        // beats.
        beat += kBlock / static_cast<double>(samples_per_beat);
    }
    state.SetLabel("time per 128-frame block, 64 tracks");
}

}  // namespace

// Each pair is lanes per clip, then points per lane.
BENCHMARK(BM_RenderCcLanes64Tracks)->Args({1, 16})->Args({4, 64})->Args({8, 1024})->Unit(benchmark::kNanosecond);
