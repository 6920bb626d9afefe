// Audio-thread time of the command step: draining 10,000 mixed commands, and installing a
// 32-track project, each reported as a fraction of a 512-frame buffer period at 48 kHz.
#include "../engine/tests/commands/command_rig.hpp"

#include "commands/command_intake.hpp"
#include "commands/effect_chain_commands.hpp"
#include "nodes/gain_node.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

constexpr double period_seconds = 512.0 / 48000.0;

// Records one iteration; the counter is the mean fraction over the iterations.
void report(benchmark::State& state, double seconds, double& fractions) {
    // The benchmarks here use manual time, so this value alone counts and the work of building and
    // sending commands stays out of the result.
    state.SetIterationTime(seconds);
    fractions += seconds / period_seconds;
    // Overwritten on each iteration with the running sum, which the library divides by the
    // iteration count: steps of 0.1 and 0.3 periods report 0.2.
    state.counters["period_fraction"] = benchmark::Counter(fractions, benchmark::Counter::kAvgIterations);
}

// Runs the command step directly on the calling thread instead of pumping the backend, so no audio
// rendering is timed. The context is built before the clock starts.
double timed_step(test::CommandRig& rig) {
    auto ctx = commands::EngineContext::of(rig.state());
    const auto start = std::chrono::steady_clock::now();
    commands::process_commands(ctx);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void drain_mixed_commands(benchmark::State& state) {
    test::CommandRig rig(1 << 16);
    // The whole queue in one step: this measures the step, not the share of it one buffer takes.
    rig.state().links.intake->budget = 0;
    // The mixed commands address tracks 0 to 15 and move an effect from slot 0 to slot 3, hence
    // four effects on each track.
    for (int t = 0; t < 16; ++t) {
        rig.add_track(std::make_unique<nodes::GainNode>());
        for (int i = 0; i < 4; ++i) rig.send(commands::prepared_track_effect(std::make_unique<test::GainFx>(1.0f), t));
    }
    // Works through the setup commands now, so that the first timed step doesn't include them.
    rig.backend.pump(64);
    double fractions = 0.0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < 10000; ++i) {
            // Each of the eight kinds is sent 1,250 times. As 8 divides 16, a kind reaches just
            // two tracks: volume goes to 0 and 8, pan to 1 and 9.
            const uint64_t t = i % 16;
            switch (i % 8) {
                case 0: rig.send(cmd::SetTrackVolume{t, 0.5f}); break;
                case 1: rig.send(cmd::SetTrackPan{t, -0.2f}); break;
                case 2: rig.send(cmd::SetInstrumentParam{t, static_cast<uint32_t>(i % 32), 0.3f}); break;
                // Bit 16 flips each time the same track comes round: command 3 unmutes track 3 and
                // command 19 mutes it.
                case 3: rig.send(cmd::SetTrackMute{t, (i & 16) != 0}); break;
                case 4: rig.send(cmd::SetTrackEffectParam{t, i % 4, 0, 0.7f}); break;
                case 5: rig.send(cmd::MoveTrackEffect{t, 0, 3}); break;
                case 6: rig.send(cmd::LaunchClip{t, i % 2}); break;
                default: rig.send(cmd::SetTrackEffectEnabled{t, 1, (i & 32) != 0}); break;
            }
        }
        report(state, timed_step(rig), fractions);
        // Emptied after the measurement, so entries don't build up from one iteration to the next.
        for (auto& log : rig.state().param_change_log) log.clear();
    }
}
BENCHMARK(drain_mixed_commands)->UseManualTime()->Unit(benchmark::kMicrosecond);

void load_32_track_project(benchmark::State& state) {
    test::CommandRig rig(1 << 12);
    double fractions = 0.0;
    for (auto _ : state) {
        // Built afresh for each iteration because ownership moves into the command.
        auto project = std::make_unique<model::Project>(model::Project::make_default());
        for (int t = 0; t < 32; ++t) {
            auto track = model::Track::make_default();
            track.id = Uuid::new_v4();
            track.clips.assign(8, model::Clip::make_default());
            for (uint32_t p = 0; p < 16; ++p) track.parameters[p] = 0.5f;
            project->tracks.push_back(std::move(track));
        }
        std::vector<nodes::InstrumentNodePtr> nodes;
        for (int t = 0; t < 32; ++t) nodes.push_back(std::make_unique<nodes::GainNode>());
        // Preparation happens before the clock starts, leaving only the installation in the timed
        // step.
        rig.send(commands::prepare_load_project(std::move(project), std::move(nodes)));
        report(state, timed_step(rig), fractions);
        rig.collect();
        while (rig.mixbus_gc_rx.try_recv()) {
        }
    }
}
BENCHMARK(load_32_track_project)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
