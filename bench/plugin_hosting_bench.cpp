// The in-process CLAP, VST3 and LV2 instrument nodes' own cost per 512-frame block, on test
// plug-ins whose process returns at once, with 0 and 256 events: as a fraction of the block
// period, which must stay below 0.005.
#include "plugin_hosting/clap_node.hpp"
#include "plugin_hosting/lv2_node.hpp"
#include "plugin_hosting/vst3_node.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace plix;
// At this rate a 512-frame block lasts 512 / 48000 s, about 10.67 ms, so a period fraction of
// 0.005 is about 53 microseconds per block.
constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;

// Takes the node still wrapped in its Result, so a plug-in that fails to load becomes a skipped
// benchmark carrying its error text instead of a crash at value().
void measure(benchmark::State& state, Result<nodes::InstrumentNodePtr> node) {
    const auto events = static_cast<uint32_t>(state.range(0));
    if (!node.ok()) {
        state.SkipWithError(node.error().c_str());
        return;
    }
    std::vector<float> buffer(2 * kFrames);
    std::vector<core::BlockEvent> notes;
    std::vector<core::ParamChange> params;
    std::vector<core::CcEvent> controllers;
    // Half the requested events become notes, a quarter parameter changes and a quarter
    // controllers: 256 gives 128 + 64 + 64, and 0 leaves the three lists empty. The modulus keeps
    // offsets inside the block, so note 74 lands at 518 % 512 = 6.
    for (uint32_t i = 0; i < events / 2; ++i)
        notes.push_back({static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 2 ? 0 : 100), 0, (i * 7) % kFrames, 0});
    for (uint32_t i = 0; i < events / 4; ++i) params.push_back({i % 2, 0.5, (i * 5) % kFrames});
    for (uint32_t i = 0; i < events / 4; ++i) controllers.push_back({static_cast<uint8_t>(i), 64, (i * 3) % kFrames});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = notes;
    a.param_changes = params;
    a.controllers = controllers;
    // One untimed block first, so that whatever the node does on its first call stays out of the
    // samples.
    node.value()->process(a);
    const double period = static_cast<double>(kFrames) / kRate;
    std::vector<double> fractions;
    // The clock reads here bracket process() alone; the library's own reported time also covers
    // those reads and the push_back, so the counter is the figure to compare with the limit.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        node.value()->process(a);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
    }
    std::sort(fractions.begin(), fractions.end());
    // The median, so that a few blocks interrupted by the scheduler don't move the figure. With an
    // even count it takes the upper middle one: of 4 samples, index 2.
    if (!fractions.empty()) state.counters["period_fraction"] = fractions[fractions.size() / 2];
}
void BM_ClapNode(benchmark::State& state) {
    measure(state, plugin_hosting::instantiate_in_process(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.idle", kRate));
}
// Each Arg reaches measure() as state.range(0), giving one run without events and one with 256.
BENCHMARK(BM_ClapNode)->Arg(0)->Arg(256)->Unit(benchmark::kMicrosecond);

#ifdef PLIX_TEST_VST3_BUNDLE
void BM_Vst3Node(benchmark::State& state) {
    // The bundle's idle synth ("PlxTIdle", class 5).
    measure(state, vst3::instantiate_instrument(std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785449646c650000000000000005",
                                                kRate));
}
BENCHMARK(BM_Vst3Node)->Arg(0)->Arg(256)->Unit(benchmark::kMicrosecond);
#endif

#ifdef PLIX_TEST_LV2_BUNDLE
// The LV2 instrument node's own cost per 512-frame block (the atom bridge, worker and editor
// checks around a plug-in that copies one channel), with 0 and 256 events, as a period fraction.
void BM_Lv2Node(benchmark::State& state) {
    // Repeats the steps of measure() with its own event lists: the parameter changes here all name
    // index 2, where measure() alternates between 0 and 1.
    const auto events = static_cast<uint32_t>(state.range(0));
    auto node = plugin_hosting::lv2::instantiate_node(PLIX_TEST_LV2_BUNDLE, kRate);
    if (!node.ok()) {
        state.SkipWithError(node.error().c_str());
        return;
    }
    std::vector<float> buffer(2 * kFrames);
    std::vector<core::BlockEvent> notes;
    std::vector<core::ParamChange> params;
    std::vector<core::CcEvent> controllers;
    // With 256 events the note offsets run 0, 2, ... 254 and the controllers' 0, 4, ... 252, so
    // neither list wraps and both stay in time order.
    for (uint32_t i = 0; i < events / 2; ++i)
        notes.push_back({static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 2 ? 0 : 100), 0, (i * 2) % kFrames, 0});
    for (uint32_t i = 0; i < events / 4; ++i) params.push_back({2, 0.5, uint64_t{1} << 32});
    for (uint32_t i = 0; i < events / 4; ++i) controllers.push_back({static_cast<uint8_t>(i), 64, (i * 4) % kFrames});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = notes;
    a.param_changes = params;
    a.controllers = controllers;
    node.value()->process(a);
    const double period = static_cast<double>(kFrames) / kRate;
    std::vector<double> fractions;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        node.value()->process(a);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
    }
    std::sort(fractions.begin(), fractions.end());
    // Same median and same counter name as in measure(), which keeps the three formats' results
    // comparable.
    if (!fractions.empty()) state.counters["period_fraction"] = fractions[fractions.size() / 2];
}
BENCHMARK(BM_Lv2Node)->Arg(0)->Arg(256)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
