// Audio-thread costs of the pattern model: automation lookups over a long lane and one
// auto-randomize pass over a pattern whose every lane randomizes.

#include <benchmark/benchmark.h>

#include <vector>

#include "model/automation.hpp"
#include "model/step_sequencer.hpp"

namespace {

using namespace plix::model;

std::vector<AutomationPoint> long_lane(std::size_t count) {
    std::vector<AutomationPoint> points;
    points.reserve(count);
    const CurveKind kinds[] = {CurveKind::Linear, CurveKind::Bezier, CurveKind::Step, CurveKind::Sine};
    for (std::size_t i = 0; i < count; ++i) {
        points.push_back({static_cast<double>(i) * 0.25, static_cast<float>(i % 100) / 100.0f,
                          static_cast<float>(i % 7) / 3.5f - 1.0f, kinds[i % 4], false});
    }
    return points;
}

void BM_ValueAt100kPoints(benchmark::State& state) {
    const auto points = long_lane(100'000);
    const double end = points.back().time_beats;
    double beat = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plix::automation::value_at(points, beat));
        beat += 12.3456789;
        if (beat > end) beat -= end;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAt100kPoints);

// Every call crosses one loop boundary, so each of the 16 lanes randomizes every time.
void BM_AutoRandomizeFullPattern(benchmark::State& state) {
    auto pattern = StepSequencerData::make_default();
    for (std::uint64_t lane = 0; lane < 16; ++lane) {
        pattern.auto_randomize[lane] = LaneAutoRandomizeConfig{true, 1.0f, 10, 90, 25, 1, 0};
    }
    pattern.ensure_state_entries();
    const double step = step_length_beats(pattern.step_resolution);
    const double loop_beats = 16 * step;
    double position = 0.0;
    pattern.run_auto_randomize(position, step);
    for (auto _ : state) {
        position += loop_beats;
        benchmark::DoNotOptimize(pattern.run_auto_randomize(position, step));
    }
    benchmark::DoNotOptimize(pattern.pitch.steps.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutoRandomizeFullPattern);

}  // namespace
