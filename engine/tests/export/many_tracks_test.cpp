// A project of many tracks is heard whole: every track of a 100-track project plays its own sine
// from an arrangement clip, in the offline render and live on the test back end, and the mix
// holds every one of the hundred frequencies.
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/engine_core.hpp"
#include "commands/engine_command.hpp"
#include "core/callback_state.hpp"
#include "mixbus/mix_bus.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"
#include "../support/test_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::ftr_export {
namespace {

namespace cmd = commands::cmd;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kTracks = 100;

double frequency(std::size_t track) { return 110.0 + 47.0 * static_cast<double>(track); }

constexpr std::uint64_t kFrames = 2 * kRate;

// A stereo sine as long as the render.
std::vector<float> sine(double hz) {
    std::vector<float> out(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        out[2 * i] = out[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
    return out;
}

// Every track plays its own sine from an audio clip of the arrangement.
model::Project sine_tracks(assets::SharedAudioPool& pool) {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
    p.arrangement_mode = true;
    for (std::size_t t = 0; t < kTracks; ++t) {
        const uint32_t id = pool.update([&](assets::AudioPool& a) { return a.insert_stereo_asset(sine(frequency(t)), "sine", kRate); });
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.name = "Sine " + std::to_string(t);
        track.volume = 0.01f;
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Audio;
        clip.start_time.samples = 0;
        clip.length.samples = kFrames;
        clip.source_id = id;
        track.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(track));
    }
    return p;
}

std::vector<float> offline(const model::Project& p, std::shared_ptr<assets::SharedAudioPool> pool, std::uint64_t end) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(end));
    auto st = render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, end, 0, capture,
                            std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<std::atomic<bool>>(false),
                            settings::BrowserSettings{});
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

std::vector<float> live(const model::Project& p, std::shared_ptr<assets::SharedAudioPool> pool, std::uint64_t end) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
    core::EngineCoreOptions o;
    o.sample_rate = kRate;
    o.buffer_size = 256;
    o.pool_wait_bound = std::chrono::seconds(30);
    auto bus = std::make_unique<mixbus::MixBus>();
    bus->configure(kRate);
    bus->grow_buffers(4096);
    o.mix_bus = std::move(bus);
    o.audio_pool = pool->holder();
    o.mixbus_gc_tx = std::move(mtx);
    auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
    EXPECT_TRUE(core.ok());
    core::TestBackend backend(2, 4096);
    (void)backend.start(std::move(core.value().callback));
    const settings::BrowserSettings trust;
    push_project(p, tx, kRate, nodes::PluginHostMode::InProcess, trust, {}, backend.state()->cells->track_rooms.get());
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(end));
    (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, 0, end}});
    (void)tx.send(commands::EngineCommand{cmd::Play{}});
    for (int i = 0; i < 100000 && !backend.state()->cells->capture_done.load(); ++i) backend.pump(256);
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// The magnitude of the left channel's spectrum at `hz`, over one second from `from` (whole
// cycles of every test frequency: no leakage between them).
double magnitude(const std::vector<float>& stereo, std::size_t from, double hz) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < kRate; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        re += stereo[2 * (from + i)] * std::cos(w);
        im -= stereo[2 * (from + i)] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / kRate;
}

TEST(ManyTracks, EveryTrackOfAHundredIsHeardLiveAndOffline) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    const auto project = sine_tracks(*pool);
    const std::uint64_t end = kFrames;
    struct Case {
        const char* name;
        std::vector<float> (*render)(const model::Project&, std::shared_ptr<assets::SharedAudioPool>, std::uint64_t);
    };
    for (const Case& c : {Case{"offline", &offline}, Case{"live", &live}}) {
        SCOPED_TRACE(c.name);
        const auto out = c.render(project, pool, end);
        ASSERT_EQ(out.size(), 2 * end);
        std::vector<double> level(kTracks);
        for (std::size_t t = 0; t < kTracks; ++t) level[t] = magnitude(out, kRate / 2, frequency(t));
        const double loudest = *std::max_element(level.begin(), level.end());
        ASSERT_GT(loudest, 1e-4) << "the mix is silent";
        for (std::size_t t = 0; t < kTracks; ++t)
            EXPECT_GT(level[t], 0.5 * loudest) << "track " << t << " at " << frequency(t) << " Hz is not heard";
        // Nothing but the hundred sines: halfway between two of them the spectrum is empty.
        EXPECT_LT(magnitude(out, kRate / 2, frequency(40) + 23.0), 0.01 * loudest);
    }
}

}  // namespace
}  // namespace plix::ftr_export
