// An export plays each plug-in as its project saved it: the project's own CLAP test synthesizer and
// gain effect, saved with their gains away from the defaults, must come out of the offline render
// at those gains from its first block on.
#include "assets/shared_audio_pool.hpp"
#include "commands/engine_command.hpp"
#include "offline_render/render_master.hpp"
#include "plugin_hosting/clap_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace plix::ftr_export {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 24000;

const std::string synth_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
const std::string gain_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain";

// The test plug-ins' state: their gain and cutoff as two doubles.
std::vector<std::uint8_t> test_plugin_state(double gain) {
    const double v[2] = {gain, 1000.0};
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    return bytes;
}

// A note held through the window on the synthesizer, through the gain effect; the states saved
// when `synth_gain` and `fx_gain` are given.
model::Project synth_through_gain(std::optional<double> synth_gain, std::optional<double> fx_gain) {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Synth";
    t.volume = 0.3f;
    t.plugin_path = synth_path;
    t.playback_source = model::PlaybackSource::Arrangement;
    if (synth_gain) t.plugin_state = test_plugin_state(*synth_gain);
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 4 * kFrames;
    model::Note n;
    n.start = 0.0;
    n.duration = 3.0;
    n.key = 69;
    n.velocity = 100;
    clip.midi_notes.push_back(n);
    t.arrangement.clips.push_back(clip);
    model::FxSlotData fx;
    fx.fx_type = "Clap";
    fx.plugin_path = gain_path;
    if (fx_gain) fx.values = plugin_hosting::clap_fx_values(gain_path, test_plugin_state(*fx_gain));
    t.fx_slots.push_back(fx);
    p.tracks.push_back(std::move(t));
    return p;
}

std::vector<float> render(const model::Project& p) {
    settings::BrowserSettings trust;
    trust.allow(PLIX_TEST_CLAP_PATH);  // the file: both plug-ins in it
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(kFrames));
    auto st = render_master(p, std::make_shared<assets::SharedAudioPool>(), kRate, nodes::PluginHostMode::InProcess, 0,
                            kFrames, 0, capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                            std::make_shared<std::atomic<bool>>(false), trust);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// The level of the first and of the last quarter of a render, apart: a state that reaches the
// plug-in late shows as a first quarter louder than the rest.
std::pair<double, double> quarter_levels(const std::vector<float>& x) {
    auto rms = [&](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
    };
    const std::size_t q = x.size() / 4;
    return {rms(0, q), rms(3 * q, x.size())};
}

TEST(ExportPluginStates, APluginInstrumentAndEffectAreRenderedInTheStatesTheirProjectSaved) {
    const auto plain = render(synth_through_gain(std::nullopt, std::nullopt));
    ASSERT_EQ(plain.size(), 2 * kFrames);
    const auto [plain_first, plain_last] = quarter_levels(plain);
    ASSERT_GT(plain_last, 1e-3) << "the synthesizer is heard at its defaults";

    // Each state alone, then both: the render's level is the saved gains' product, throughout.
    struct Case {
        std::optional<double> synth, fx;
        double ratio;
    };
    for (const Case& c : {Case{0.5, std::nullopt, 0.5}, Case{std::nullopt, 0.25, 0.25}, Case{0.5, 0.25, 0.125}}) {
        const auto saved = render(synth_through_gain(c.synth, c.fx));
        ASSERT_EQ(saved.size(), plain.size());
        const auto [first, last] = quarter_levels(saved);
        EXPECT_NEAR(last / plain_last, c.ratio, 0.01 * c.ratio) << "synth " << c.synth.value_or(1) << ", fx " << c.fx.value_or(1);
        EXPECT_NEAR(first / plain_first, c.ratio, 0.01 * c.ratio)
            << "from the first block on: synth " << c.synth.value_or(1) << ", fx " << c.fx.value_or(1);
    }
}

}  // namespace
}  // namespace plix::ftr_export
