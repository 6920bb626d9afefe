// The mix bus never allocates or frees on the audio thread in the steady state, with analysers,
// loudness, sends, returns, automation, captures and pooled instruments all active.
#include "mix_rig.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../support/alloc_counter.hpp"

namespace plix::mixbus {
namespace {

using testing::GainFx;
using testing::LatencyFx;
using testing::Rig;
using testing::Tone;

TEST(MixBusAllocations, SteadyStateRenderAllocatesNothing) {
    constexpr std::size_t kTracks = 32;
    Rig rig(kTracks, 256);
    rig.with_instruments([](std::size_t t) { return std::make_unique<Tone>(110.0 * (t + 1), 0.01f, t == 3 ? 32 : 0); });
    rig.bus.add_return_bus("Reverb");
    rig.bus.add_return_bus("Delay");
    rig.bus.sync_tracks(kTracks);
    rig.add_fx<LatencyFx>(rig.bus.return_buses[1].chain, 48);
    rig.add_fx<GainFx>(rig.bus.master_chain, 0.9f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        rig.add_fx<GainFx>(rig.chain(t), 0.8f);
        rig.bus.send_levels[t][0] = 0.3f;
        rig.bus.send_levels[t][1] = 0.2f;
        rig.bus.send_pre_fader[t][1] = 1;
        // Automation of the track effect's gain.
        model::AutomationLane lane;
        lane.target = model::autom_target::FxParam{0, 0};
        lane.points = {{0.0, 0.2f}, {64.0, 1.0f}};
        rig.track(t).automation.lanes.push_back(lane);
    }
    rig.group(5, 6);
    rig.bus.sidechain_sources[7] = {model::SidechainTrack{2}};
    model::AutomationLane master_lane;
    master_lane.target = model::autom_target::MasterFxParam{0, 0};
    master_lane.segments.push_back({0.0, 16.0, {{0.0, 0.5f}, {4.0, 1.0f}}, true, 1});
    rig.project.master_automation.lanes.push_back(master_lane);
    rig.bus.acquire_analyser({kAnalyserTrackFx, 0, 0});
    rig.bus.acquire_analyser({kAnalyserReturnFx, 1, 0});
    rig.bus.acquire_analyser({kAnalyserMaster, 0, kMasterBusSlot});
    rig.bus.acquire_analyser({kAnalyserMaster, 0, 0});
    rig.project.loop_region = model::LoopRegion{0.0, 8.0, true};

    auto export_buffer = std::make_shared<commands::CaptureBuffer>();
    export_buffer->samples.reserve(2 * 256 * 100);
    ExportCaptureRequest exporting{export_buffer.get(), std::nullopt};

    auto silent = [](std::size_t, float*) {};
    for (int i = 0; i < 50; ++i) rig.run(silent);  // warm-up: lists reach their working size

    counting = true;
    for (int i = 0; i < 1000; ++i) {
        rig.export_capture = (i >= 200 && i < 400) ? &exporting : nullptr;
        rig.run(silent);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // The mix was real: loudness, spectra and the capture saw signal.
    rig.bus.settle_meters();
    EXPECT_TRUE(std::isfinite(rig.meters.master.integrated.load()));
    const auto spectrum = rig.taps.read({kAnalyserMaster, 0, kMasterBusSlot});
    EXPECT_GT(*std::max_element(spectrum.begin(), spectrum.end()), -60.0f);
    EXPECT_EQ(export_buffer->samples.size(), 2u * 256 * 100);
}

// The per-track lists are sized by the commands that change the track count: a buffer that
// sees more tracks than they hold leaves them as they are instead of growing them.
TEST(MixBusAllocations, MoreTracksThanTheSizedListsGrowNothingInTheRender) {
    Rig rig(2, 256);
    const std::size_t sized = rig.bus.track_fx_chains.size();
    while (rig.project.tracks.size() < sized + 8) {
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        rig.project.tracks.push_back(t);
    }
    ASSERT_GT(rig.project.tracks.size(), sized);
    rig.resize();
    auto dc = [](std::size_t t, float* buf) {
        if (t == 0) std::fill(buf, buf + 512, 0.01f);
    };
    rig.run(dc);
    allocations = 0;
    frees = 0;
    counting = true;
    for (int i = 0; i < 4; ++i) rig.run(dc);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.bus.track_fx_chains.size(), sized);
    EXPECT_GT(rig.output[100], 0.0f) << "the sized tracks are still mixed";
}

}  // namespace
}  // namespace plix::mixbus
