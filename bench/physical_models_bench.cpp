// Cost per 512-frame block at 48 kHz of each physical model at full polyphony, as a fraction of
// the block period (`period_fraction`) and per sounding voice (`voice_fraction`). The piano
// plays 32 voices with the sustain pedal down, so that its sympathetic strings ring too.
#include "nodes/instrument_factory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace plix;
constexpr float kRate = 48000.0f;
constexpr size_t kFrames = 512;

struct Model {
    const char* name;
    const char* uri;
    size_t voices;
};

void physical(benchmark::State& state, Model m) {
    auto created = nodes::create_plugin_node(m.uri, nodes::PluginHostMode::InProcess, kRate);
    if (!created.ok()) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    auto& node = *created.value();
    std::vector<float> buffer(2 * kFrames);
    std::vector<core::BlockEvent> notes;
    for (size_t k = 0; k < m.voices; ++k) notes.push_back({static_cast<uint8_t>(36 + (k * 5) % 60), 100, 0, 0, 0});
    const std::vector<core::CcEvent> pedal = {{64, 127, 0}};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = kRate;
    a.events = notes;
    a.controllers = pedal;
    node.process(a);
    a.controllers = {};
    const double period = static_cast<double>(kFrames) / kRate;
    double spent = 0.0;
    size_t blocks = 0;
    for (auto _ : state) {
        // Strike again every two seconds, so that every voice keeps sounding.
        a.events = blocks % 180 == 179 ? std::span<const core::BlockEvent>(notes) : std::span<const core::BlockEvent>();
        const auto t0 = std::chrono::steady_clock::now();
        node.process(a);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        spent += std::chrono::duration<double>(t1 - t0).count();
        ++blocks;
    }
    if (blocks > 0) {
        const double fraction = spent / static_cast<double>(blocks) / period;
        state.counters["period_fraction"] = fraction;
        state.counters["voice_fraction"] = fraction / static_cast<double>(m.voices);
    }
}

const int registered = [] {
    for (const Model& m : {Model{"piano", "builtin://piano-synth", 32}, Model{"plucked", "builtin://plucked-synth", 16},
                           Model{"guitar", "builtin://guitar-synth", 16}, Model{"harp", "builtin://harp-synth", 32},
                           Model{"modal", "builtin://modal-synth", 24}, Model{"flute", "builtin://flute-synth", 12},
                           Model{"violin", "builtin://violin-synth", 16}, Model{"reed", "builtin://reed-synth", 12}})
        benchmark::RegisterBenchmark((std::string("BM_Physical/") + m.name).c_str(), physical, m)
            ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
