// A saved project whose every random source is in use (random modulators, one of them seeded by
// the clock, and the drum synthesizer's chance steps), rendered offline as the export renders
// it: two renders of the reopened file give the same bytes, and the file's seed decides them.
#include "model/drum_pattern.hpp"
#include "offline_render/render_master.hpp"
#include "project_io/project_file.hpp"
#include "synths/zirka/storage.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace plix::ftr_export {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kRate = 48000;

model::ModulatorData modulator(const char* kind, float amount) {
    model::ModulatorData m;
    m.id = Uuid::new_v4().to_string();
    m.source_type = kind;
    m.name = kind;
    model::ModRoutingData to_volume;
    to_volume.target_type = "track_volume";
    to_volume.amount = amount;
    m.routings.push_back(to_volume);
    return m;
}

// The drum synthesizer playing a session clip: the kick on every sixteenth, each step at even
// chance, and random modulators on the track's volume.
model::Project chancy_drums() {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;
    p.arrangement_mode = false;
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.volume = 0.8f;
    t.plugin_path = "builtin://zirka";
    auto pattern = zirkan::Pattern::make_default();
    for (auto& ch : pattern.channels) ch.length = 0;
    pattern.channels[0].length = 16;
    for (std::size_t s = 0; s < 16; ++s) {
        pattern.channels[0].steps[s].trigger = true;
        pattern.channels[0].steps[s].probability = 0.5f;
    }
    auto clip = model::Clip::make_default();
    clip.length = 4.0;
    clip.zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    t.clips.push_back(clip);
    // The synthesizer's saved state: a known kit, and the clip's pattern.
    synths::zirka::ZirkaState state;
    state.patches.fill(synths::zirka::DrumPatch::make_default());
    state.patches_b = state.patches;
    state.pattern = pattern;
    state.clip_patterns.emplace_back(0, pattern);
    t.plugin_state = synths::zirka::encode_state(state);
    t.active_clip_index = 0;
    t.modulation_rack.push_back(modulator("random", -0.4f));
    t.modulation_rack.push_back(modulator("marbles", -0.3f));  // seed 0: started from the clock
    t.modulation_rack.push_back(modulator("markov", -0.3f));
    p.tracks.push_back(std::move(t));
    return p;
}

struct RepeatableRender : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("plix_repeat_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    model::Project saved_and_reopened(const model::Project& p) {
        const auto path = (dir / "song.plix").string();
        std::ofstream(path) << project_io::project_text(p);
        auto back = project_io::read_project_file(path);
        EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error());
        auto song = back.ok() ? std::move(back).value() : model::Project::make_default();
        song.tracks.at(0).active_clip_index = 0;  // launched, as the export of a session plays it
        return song;
    }

    static std::vector<float> render(const model::Project& p) {
        const std::uint64_t frames = 2 * kRate;
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(offline_reservation(frames));
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        settings::BrowserSettings trust;
        auto st = render_master(p, std::make_shared<assets::SharedAudioPool>(), kRate, nodes::PluginHostMode::InProcess,
                                0, frames, 0, capture, progress, stop, trust);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }
};

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

TEST_F(RepeatableRender, OneSavedProjectRendersTheSameBytesEveryTime) {
    const auto song = saved_and_reopened(chancy_drums());
    const auto first = render(song);
    ASSERT_EQ(first.size(), 4u * kRate);
    ASSERT_GT(energy(first), 1.0) << "the drums play";
    EXPECT_TRUE(first == render(song)) << "a second render of the same file";
    EXPECT_TRUE(first == render(saved_and_reopened(song))) << "the file saved again and reopened";
}

TEST_F(RepeatableRender, TheSeedIsKeptWithTheProjectAndDecidesTheRender) {
    auto other = chancy_drums();
    other.random_seed = 0x1234'5678'9ABC'DEF0ULL;
    const auto reopened = saved_and_reopened(other);
    EXPECT_EQ(reopened.random_seed, other.random_seed);
    const auto with_other_seed = render(reopened);
    EXPECT_TRUE(with_other_seed == render(saved_and_reopened(reopened)));
    // The same tracks at the default seed draw other steps.
    auto plain = reopened;
    plain.random_seed = model::kDefaultRandomSeed;
    EXPECT_FALSE(with_other_seed == render(plain));
    // A file without a seed plays with the default.
    const auto text = project_io::project_text(plain);
    EXPECT_EQ(text.view().find("random_seed"), std::string_view::npos);
}

}  // namespace
}  // namespace plix::ftr_export
