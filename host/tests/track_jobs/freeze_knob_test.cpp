// A freeze started right after the musician turned a knob, without saving: the workstation asks
// the plug-ins for the states they hold now, so that the frozen track sounds as it did the moment
// before, and as the export of the song with those states.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "app/plix_app.hpp"
#include "app/plugin_loading.hpp"
#include "app/update_logic/freeze_job.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "offline_render/render_master.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace plix::app {
namespace {

namespace cmd = commands::cmd;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 60000;

const std::string synth_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
const std::string gain_path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain";

// The test plug-ins' state: their gain and cutoff as two doubles.
std::vector<std::uint8_t> test_plugin_state(double gain) {
    const double v[2] = {gain, 1000.0};
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    return bytes;
}
double state_gain(const std::vector<std::uint8_t>& bytes) {
    double v[2] = {0.0, 0.0};
    if (bytes.size() == sizeof v) std::memcpy(v, bytes.data(), sizeof v);
    return v[0];
}

// The CLAP test synthesizer at a gain of `synth_gain` through the CLAP test gain at `insert_gain`.
model::Project song(double synth_gain, double insert_gain) {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.master_volume = 1.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Lead";
    t.volume = 0.7f;
    t.plugin_path = synth_path;
    t.plugin_state = test_plugin_state(synth_gain);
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
    fx.plugin_path = gain_path;
    // At its default gain of 1 the insert is saved without a state, as a new one is.
    if (insert_gain != 1.0) fx.values = plugin_hosting::clap_fx_values(gain_path, test_plugin_state(insert_gain));
    t.fx_slots.push_back(fx);
    p.tracks.push_back(std::move(t));
    return p;
}

std::vector<float> exported(const model::Project& p, std::shared_ptr<assets::SharedAudioPool> pool) {
    settings::BrowserSettings trust;
    trust.allow(PLIX_TEST_CLAP_PATH);
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(kFrames));
    auto st = ftr_export::render_master(p, std::move(pool), kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0,
                                        capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                        std::make_shared<std::atomic<bool>>(false), trust);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return sum;
}

double difference_db(const std::vector<float>& reference, const std::vector<float>& other) {
    double diff = 0.0;
    for (std::size_t i = 0; i < std::min(reference.size(), other.size()); ++i)
        diff += (double(reference[i]) - other[i]) * (double(reference[i]) - other[i]);
    return diff == 0.0 ? -400.0 : 10.0 * std::log10(diff / std::max(energy(reference), 1e-300));
}

// Polls `done` for as long as a loaded machine may need.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class FreezeAfterAKnobTurn : public test::ConfigFolder {
protected:
    test::MemorySecretStore store;
};

TEST_F(FreezeAfterAKnobTurn, TheFrozenTrackIsTheExportOfTheStatesTheKnobsLeft) {
    env.set("PLIX_AUDIO_BACKEND", "null");
    const auto file = (root / "song.plix").string();
    std::ofstream(file) << project_io::project_text(song(0.5, 1.0));

    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    StartupServices services;
    services.secret_store = &store;
    PlixApp app(tx, std::move(rx), std::move(services));
    ASSERT_NE(app.engine_link.engine, nullptr) << "the null back end starts";
    app.prefs.app.autosave_enabled = false;
    app.prefs.browser.allow(PLIX_TEST_CLAP_PATH);
    ASSERT_TRUE(open_project(app, file).ok());
    ASSERT_EQ(app.document.state.tracks.size(), 1u);

    auto& engine = app.engine_link.command_tx;
    auto instrument_gain = [&] {
        auto [reply, answer] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
        (void)engine.try_send(commands::EngineCommand{cmd::GetInstrumentState{std::move(reply), 0}});
        for (int i = 0; i < 200; ++i) {
            if (auto got = answer.try_recv()) return *got ? state_gain(**got) : 0.0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0.0;
    };
    // The insert's gain; none while the engine has no insert on the track yet.
    auto effect_gain = [&]() -> std::optional<double> {
        auto [reply, answer] = rt::reply_channel<std::vector<commands::EffectStateAnswer>>();
        (void)engine.try_send(commands::EngineCommand{
            cmd::GetEffectStates{std::move(reply), {}, commands::prepare_effect_state_answer(1)}});
        for (int i = 0; i < 200; ++i) {
            if (auto got = answer.try_recv())
                return got->size() == 1 ? std::optional<double>(state_gain((*got)[0].saved)) : std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    };
    // Both plug-ins are in the engine before the musician reaches them: the opened project's
    // instrument loads on a worker, and the frame installs it.
    ASSERT_TRUE(eventually([&] {
        apply_plugin_load_reports(app);
        return instrument_gain() == 0.5 && effect_gain().has_value();
    }));
    // The musician turns the instrument's gain up and the insert's down, and saves nothing.
    (void)engine.try_send(commands::EngineCommand{cmd::SetInstrumentParam{0, 0, 1.5f}});
    (void)engine.try_send(commands::EngineCommand{cmd::SetTrackEffectParam{0, 0, 0, 0.25f}});
    double synth_seen = 0.0, insert_seen = 0.0;
    ASSERT_TRUE(eventually([&] {
        synth_seen = instrument_gain();
        insert_seen = effect_gain().value_or(0.0);
        return synth_seen == 1.5 && insert_seen == 0.25;
    })) << "both plug-ins hold the turned values: " << synth_seen << ", " << insert_seen;

    ASSERT_TRUE(update_logic::start_freeze_job(app, 0));
    ASSERT_TRUE(eventually([&] {
        update_logic::apply_freeze_results(app);
        return app.document.state.tracks[0].data.freeze_asset_id.has_value() || !app.document.state.tracks[0].data.frozen;
    }));
    ASSERT_TRUE(app.document.state.tracks[0].data.frozen) << "the freeze succeeded";

    // The song as the knobs left it, exported; and the song with its track frozen.
    const auto turned = exported(song(1.5, 0.25), std::make_shared<assets::SharedAudioPool>());
    ASSERT_EQ(turned.size(), 2 * kFrames);
    ASSERT_GT(energy(turned), 1.0) << "the synthesizer is heard";
    auto frozen = song(0.5, 1.0);
    auto& track = frozen.tracks[0];
    track.frozen = true;
    track.freeze_pre_fader = true;
    track.freeze_asset_id = app.document.state.tracks[0].data.freeze_asset_id;
    track.freeze_loop_frames = app.document.state.tracks[0].data.freeze_loop_frames;
    const auto played = exported(frozen, app.engine_link.engine->audio_pool);
    ASSERT_EQ(played.size(), turned.size());
    EXPECT_LT(difference_db(turned, played), -90.0);
    // What the file held before the turn sounds otherwise: the comparison tells them apart.
    EXPECT_GT(difference_db(exported(song(0.5, 1.0), std::make_shared<assets::SharedAudioPool>()), played), -20.0);
    app.document.state.project_dirty = false;
}

}  // namespace
}  // namespace plix::app
