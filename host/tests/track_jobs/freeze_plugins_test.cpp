// A frozen plug-in track sounds as it did live: the project's own CLAP test synthesizer with a
// saved gain away from its default, through the test latency insert, on a track turned down and
// panned. Frozen by the worker, the mix is the live mix sample for sample, and so it is again once
// the project has been saved and opened.

#include "app/update_logic/freeze_job.hpp"
#include "commands/engine_command.hpp"
#include "offline_render/render_master.hpp"
#include "project/asset_remap.hpp"
#include "project/fx_loading.hpp"
#include "project/pool_source.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace plix::app::update_logic {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
// Two and a half beats at 120 BPM: the note and its release, well inside the clip.
constexpr std::uint64_t kFrames = 60000;

const std::string synth_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
const std::string latency_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.latency";

// The test plug-ins' state: their gain and cutoff as two doubles.
std::vector<std::uint8_t> test_plugin_state(double gain) {
    const double v[2] = {gain, 1000.0};
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    return bytes;
}

model::Project plugin_song() {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.master_volume = 1.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Lead";
    t.volume = 0.5f;  // -6 dB
    t.pan = 0.6f;
    t.plugin_path = synth_path;
    t.plugin_state = test_plugin_state(0.5);
    t.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 96000;
    for (const auto& [start, key] : {std::pair{0.0, 69}, std::pair{1.0, 76}}) {
        model::Note n;
        n.start = start;
        n.duration = 0.75;
        n.key = static_cast<std::uint8_t>(key);
        n.velocity = 100;
        clip.midi_notes.push_back(n);
    }
    t.arrangement.clips.push_back(clip);
    model::FxSlotData fx;
    fx.fx_type = "Clap";
    fx.plugin_path = latency_path;
    t.fx_slots.push_back(fx);
    p.tracks.push_back(std::move(t));
    return p;
}

std::vector<float> render(const model::Project& p, std::shared_ptr<assets::SharedAudioPool> pool,
                          const fs::path& file = {}) {
    settings::BrowserSettings trust;
    trust.allow(PLIX_TEST_CLAP_PATH);
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(kFrames));
    auto st = ftr_export::render_master(p, std::move(pool), kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0,
                                        capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                        std::make_shared<std::atomic<bool>>(false), trust, file);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// The project with its track frozen as the window and the engine mark it once the worker is done.
model::Project frozen(model::Project p, std::shared_ptr<assets::SharedAudioPool> pool) {
    auto& track = p.tracks[0];
    FreezeJob job;
    job.track = track;
    job.track_name = track.name;
    job.bpm = p.bpm;
    job.sample_rate = static_cast<float>(kRate);
    job.loop_frames = track.arrangement.clips[0].length.samples;
    job.pool = pool;
    job.make_instrument = project::PluginFactories::make_default().instrument;
    job.project_seed = p.random_seed;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    job.command_tx = tx;
    freeze_worker(std::move(job));
    auto sent = rx.try_recv();
    const auto* freeze = sent ? sent->get_if<commands::cmd::FreezeTrack>() : nullptr;
    EXPECT_NE(freeze, nullptr);
    if (!freeze) return p;
    track.frozen = true;
    track.freeze_pre_fader = true;
    track.freeze_asset_id = freeze->freeze_asset_id;
    track.freeze_loop_frames = freeze->freeze_loop_frames;
    return p;
}

// The first frame at which two renders differ, or none.
std::optional<std::size_t> first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return i / 2;
    if (a.size() != b.size()) return std::min(a.size(), b.size()) / 2;
    return std::nullopt;
}

double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return sum;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/plix-freeze-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(FreezePlugins, AFrozenPluginTrackMixesAsItPlayedLiveBeforeAndAfterReopening) {
    const auto song = plugin_song();
    const auto live = render(song, std::make_shared<assets::SharedAudioPool>());
    ASSERT_EQ(live.size(), 2 * kFrames);
    ASSERT_GT(energy(live), 1.0) << "the synthesizer is heard";

    auto pool = std::make_shared<assets::SharedAudioPool>();
    const auto frozen_song = frozen(song, pool);
    ASSERT_TRUE(frozen_song.tracks[0].freeze_asset_id);
    const auto played = render(frozen_song, pool);
    ASSERT_EQ(played.size(), live.size());
    EXPECT_EQ(first_difference(played, live), std::nullopt)
        << "frozen to live energy " << energy(played) / energy(live);

    TempDir dir;
    const fs::path file = dir.path / "song.plix";
    auto snapshot = frozen_song;
    const project::EnginePoolSource source(pool);
    auto written = project_io::write_project(snapshot, file.string(), source);
    ASSERT_TRUE(written.ok()) << written.error();
    auto read = project_io::read_project_file(file);
    ASSERT_TRUE(read.ok()) << read.error();
    model::Project reopened = std::move(read).value();
    assets::AudioPool fresh;
    (void)project::remap_project_assets(reopened, file.string(), fresh, kRate);
    ASSERT_TRUE(reopened.tracks[0].frozen);
    ASSERT_TRUE(reopened.tracks[0].freeze_asset_id) << "the render was saved with the project";
    auto reopened_pool = std::make_shared<assets::SharedAudioPool>(std::move(fresh));
    const auto again = render(reopened, reopened_pool, file);
    EXPECT_EQ(first_difference(again, live), std::nullopt)
        << "reopened to live energy " << energy(again) / energy(live);
}

// A MIDI effect that draws at random (pitch and velocity) before the instrument: the freeze draws
// what the project's live chain and its export draw, from the project's seed.
TEST(FreezePlugins, AFrozenTrackWithARandomMidiEffectDrawsAsItsProjectPlays) {
    auto song = plugin_song();
    song.random_seed = 0x5eed1234u;
    song.tracks[0].midi_fx.push_back(model::MidiFxSlotData{model::MidiFxType::of(model::MidiFxKind::Random), false,
                                                           {12, 0, 40, 0, 0, 1, 0, 0, 0}});
    const auto live = render(song, std::make_shared<assets::SharedAudioPool>());
    ASSERT_EQ(live.size(), 2 * kFrames);
    ASSERT_GT(energy(live), 1.0) << "the synthesizer is heard";

    auto pool = std::make_shared<assets::SharedAudioPool>();
    const auto frozen_song = frozen(song, pool);
    ASSERT_TRUE(frozen_song.tracks[0].freeze_asset_id);
    const auto played = render(frozen_song, pool);
    ASSERT_EQ(played.size(), live.size());
    EXPECT_EQ(first_difference(played, live), std::nullopt)
        << "frozen to live energy " << energy(played) / energy(live);
}

}  // namespace
}  // namespace plix::app::update_logic
