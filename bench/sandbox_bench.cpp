// A sandboxed instrument's round trip through the shared block: a pass-through test plug-in in a
// plix_plugin_host child, 10,000 blocks paced like a device. At 128 frames the median must stay
// below 20 us and the 99th percentile below 100 us.
#include "plugin_hosting/sandbox_node.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace plix;
using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
const int kBlocks = plix::bench::sized(10000, 100);

void BM_SandboxRoundTrip(benchmark::State& state) {
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 0);
    const auto frames = static_cast<size_t>(state.range(0));
    // A whole period of patience: the benchmark measures the round trip, not the deadline.
    auto node = sandbox::PluginNode::create(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain", kRate,
                                            sandbox::SandboxOptions{1.0});
    if (!node.ok()) {
        state.SkipWithError(node.error().c_str());
        return;
    }
    std::vector<float> buffer(2 * frames, 0.25f);
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = static_cast<float>(kRate);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(frames) / kRate * 1e9));
    std::vector<double> us;
    us.reserve(kBlocks);
    size_t late = 0;
    for (auto _ : state) {
        auto next = Clock::now();
        for (int i = 0; i < kBlocks; ++i) {
            const auto t0 = Clock::now();
            node.value()->process(a);
            const auto t1 = Clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            late += node.value()->late();
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["roundtrip_p50_us"] = us[us.size() / 2];
    state.counters["roundtrip_p99_us"] = us[us.size() * 99 / 100];
    state.counters["roundtrip_max_us"] = us.back();
    state.counters["late_blocks"] = static_cast<double>(late);
}
BENCHMARK(BM_SandboxRoundTrip)->Arg(64)->Arg(128)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
