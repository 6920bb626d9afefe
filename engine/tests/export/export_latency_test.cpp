// A plug-in's reported latency in the export: the compensation that lines the tracks up with each
// other does not shift the file, which starts at the window's first frame and is rendered that
// much longer so that its end is not cut; the live engine's bounce captures the same.
#include "../clap/clap_fixture.hpp"

#include "assets/shared_audio_pool.hpp"
#include "audio_engine/engine_core.hpp"
#include "base/uuid.hpp"
#include "commands/engine_command.hpp"
#include "core/callback_state.hpp"
#include "export/wav_export.hpp"
#include "mixbus/mix_bus.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"
#include "support/test_backend.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plix::ftr_export {
namespace {

namespace cmd = commands::cmd;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
// Two clips of a constant level, each heard from its first frame: the first on the track with the
// latency plug-in (when it is on a track), the second on a dry track beside it.
constexpr std::uint64_t first_clip = 1000, second_clip = 3000, clip_frames = 1000, window_end = 4000;

enum class Insert { FirstTrack, Master };

struct ExportLatency : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("plix_latency_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    settings::BrowserSettings trust;

    void SetUp() override {
        fs::create_directories(dir);
        trust.allow(clap_test::library);
        std::vector<float> level(2 * 2 * clip_frames, 0.25f);
        ASSERT_TRUE(wav_export::write_wav((dir / "level.wav").string(), level, wav_export::WavExportOptions{}).ok());
    }
    void TearDown() override { fs::remove_all(dir); }

    static model::FxSlotData latency_plugin() {
        model::FxSlotData fx;
        fx.fx_type = "Clap";
        fx.plugin_path = clap_test::plugin_path("plix.test.latency");
        return fx;
    }

    model::Project project(Insert where) {
        auto p = model::Project::make_default();
        p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
        p.arrangement_mode = true;
        for (const std::uint64_t at : {first_clip, second_clip}) {
            auto t = model::Track::make_default();
            t.id = Uuid::new_v4();
            t.volume = 1.0f;
            model::ArrangementClip clip;
            clip.start_time.samples = at;
            clip.length.samples = clip_frames;
            clip.source_path = "level.wav";
            clip.clip_type = model::ArrangementClipType::Audio;
            clip.dry = true;  // through the track's inserts, as the workstation places a dropped file
            t.arrangement.clips.push_back(clip);
            if (where == Insert::FirstTrack && at == first_clip) t.fx_slots.push_back(latency_plugin());
            p.tracks.push_back(std::move(t));
        }
        if (where == Insert::Master) p.master_fx.push_back(latency_plugin());
        EXPECT_EQ(load_project_audio(p, *pool, kRate, dir), 1u);
        return p;
    }

    std::vector<float> exported(const model::Project& p) {
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(offline_reservation(window_end));
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto st = render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, window_end, 0, capture,
                                progress, std::make_shared<std::atomic<bool>>(false), trust);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        EXPECT_EQ(progress->load(), window_end);
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    // The live engine's bounce of the same window, in periods of 256 frames.
    std::vector<float> bounced(const model::Project& p) {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = 256;
        o.pool_wait_bound = std::chrono::seconds(30);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(512);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        EXPECT_TRUE(core.ok());
        if (!core.ok()) return {};
        core::TestBackend backend(2, 256);
        (void)backend.start(std::move(core.value().callback));
        push_project(p, tx, kRate, nodes::PluginHostMode::InProcess, trust);
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(offline_reservation(window_end));
        (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, 0, window_end}});
        (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
        (void)tx.send(commands::EngineCommand{cmd::Play{}});
        for (int i = 0; i < 1000 && !backend.state()->cells->capture_done.load(); ++i) backend.pump(256);
        backend.stop();
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }
};

// The frames of the left channel that are not silent, as [first, last] stretches.
std::vector<std::pair<std::size_t, std::size_t>> heard(const std::vector<float>& stereo) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; 2 * i < stereo.size(); ++i) {
        if (stereo[2 * i] == 0.0f) continue;
        if (!out.empty() && out.back().second + 1 == i) out.back().second = i;
        else out.push_back({i, i});
    }
    return out;
}

TEST_F(ExportLatency, TheFileStartsAtTimeZeroWithEveryTrackAtItsFrameAndNothingCut) {
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {first_clip, first_clip + clip_frames - 1}, {second_clip, second_clip + clip_frames - 1}};
    for (const Insert where : {Insert::FirstTrack, Insert::Master}) {
        const auto p = project(where);
        for (const bool live : {false, true}) {
            SCOPED_TRACE(std::string(where == Insert::Master ? "on the master" : "on the first track") +
                         (live ? ", bounced live" : ", exported"));
            const auto file = live ? bounced(p) : exported(p);
            EXPECT_EQ(file.size(), 2 * window_end);
            EXPECT_EQ(heard(file), expected);
        }
    }
}

}  // namespace
}  // namespace plix::ftr_export
