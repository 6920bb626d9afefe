// The per-track passes (insert chains, buffer C, meters and loudness, mono copies, faders and pan,
// sends and the return chains) run side by side on
// the real-time pool's workers when it shares the instruments: the mix is the same to the bit as
// the one rendered on the calling thread alone.
#include "mix_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plix::mixbus {
namespace {

using testing::GainFx;
using testing::Rig;
using testing::Tone;

struct Mix {
    std::vector<std::vector<float>> outputs;
    std::vector<float> track_peaks;
    std::vector<float> track_rms;
    std::vector<float> track_loudness;
    std::vector<float> monos;
};

Mix render(bool pooled) {
    constexpr std::size_t kTracks = 12;
    Rig rig(kTracks, 256);
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
    rig.gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
    rig.pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), pool::PoolOptions{3, true});
    for (std::size_t t = 0; t < kTracks; ++t)
        rig.node_index.push_back(rig.pool->add_node(std::make_unique<Tone>(97.0 * (t + 1), 0.004f * (t + 1))));
    rig.feed.assign(kTracks, 1);
    rig.serial = !pooled;
    rig.bus.add_return_bus("Return");
    rig.bus.add_return_bus("Second");
    rig.bus.sync_tracks(kTracks);
    rig.add_fx<GainFx>(rig.bus.return_buses[0].chain, 0.7f);
    rig.add_fx<GainFx>(rig.bus.return_buses[1].chain, 1.3f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        if (t % 3 != 2) rig.add_fx<GainFx>(rig.chain(t), 0.5f + 0.1f * static_cast<float>(t));
        rig.bus.send_levels[t][0] = 0.05f * static_cast<float>(t);
        rig.bus.send_levels[t][1] = 0.3f - 0.02f * static_cast<float>(t);
        rig.bus.send_pre_fader[t][1] = t % 2;
    }
    rig.group(4, 9);  // a group's chain runs after its children
    rig.bus.acquire_analyser({kAnalyserTrackFx, 1, 0});  // an analysed chain among the rest
    rig.mb.pan.resize(kTracks, 0.0f);
    rig.mb.gain.resize(kTracks, 1.0f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        rig.mb.pan[t] = -1.0f + 2.0f * static_cast<float>(t) / kTracks;
        rig.mb.gain[t] = 0.3f + 0.05f * static_cast<float>(t);
    }
    rig.mb.buffer_c_used.resize(kTracks, 0);
    rig.mb.buffer_c_used[6] = 1;  // joins after the effects
    Mix mix;
    for (int i = 0; i < 90; ++i) {  // long enough for a momentary loudness
        const std::size_t n = rig.project.tracks.size();
        if (rig.mb.buffer_c.size() >= n) std::fill(rig.mb.buffer_c[6].begin(), rig.mb.buffer_c[6].end(), 0.001f * i);
        mix.outputs.push_back(rig.run_silence());
    }
    rig.bus.settle_meters();
    for (std::size_t t = 0; t < kTracks; ++t) {
        mix.track_peaks.push_back(rig.meters.tracks[t].peak_left.load());
        mix.track_rms.push_back(rig.meters.tracks[t].rms_right.load());
        mix.track_loudness.push_back(rig.meters.tracks[t].momentary.load());
        const auto& mono = rig.bus.strips[t].mono;
        mix.monos.insert(mix.monos.end(), mono.begin(), mono.end());
    }
    return mix;
}

TEST(MixBusTrackPasses, PooledPassesMatchTheCallingThreadToTheBit) {
    const Mix serial = render(false);
    const Mix pooled = render(true);
    ASSERT_EQ(serial.outputs.size(), pooled.outputs.size());
    for (std::size_t i = 0; i < serial.outputs.size(); ++i) {
        ASSERT_EQ(serial.outputs[i].size(), pooled.outputs[i].size());
        EXPECT_EQ(std::memcmp(serial.outputs[i].data(), pooled.outputs[i].data(), serial.outputs[i].size() * sizeof(float)), 0)
            << "buffer " << i;
    }
    EXPECT_EQ(serial.track_peaks, pooled.track_peaks);
    EXPECT_EQ(serial.track_rms, pooled.track_rms);
    EXPECT_EQ(serial.track_loudness, pooled.track_loudness);
    EXPECT_TRUE(std::isfinite(pooled.track_loudness[0])) << "no loudness published";
    EXPECT_EQ(serial.monos, pooled.monos);
    EXPECT_GT(*std::max_element(serial.outputs.back().begin(), serial.outputs.back().end()), 0.001f);
}

}  // namespace
}  // namespace plix::mixbus
