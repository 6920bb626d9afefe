// The workstation's Open and Save paths, run headless without a sound device: a project opened
// and saved again is byte for byte what the project library writes for the same model.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "project_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/mixer.hpp"
#include "project_io/project_file.hpp"
#include "ui/track_memory.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace plix::app {
namespace {

// Stands in for the audio pool while a fixture is written: the snapshot is empty and both checks
// answer with a default Status whatever path they get, so no file on disk is needed.
class NoPool final : public project_io::AudioPoolSource {
public:
    project_io::AudioPoolSnapshot snapshot() const override { return {}; }
    Status check_audio_file(const std::filesystem::path&) const override { return {}; }  // no media here
    Status check_picture_file(const std::filesystem::path&) const override { return {}; }
};

class OpenAndSave : public test::ConfigFolder {
protected:
    // The secret store goes in as a plain pointer to the fixture's member. Each test's app is a
    // local of the test body, so it is gone before the fixture and its store are.
    StartupServices services() {
        StartupServices s;
        s.secret_store = &store;
        // Reports failure as a Result rather than throwing, so the app is constructed and simply
        // has no engine; the first test asserts that null engine.
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        return s;
    }
    test::MemorySecretStore store;
};

// Needs a constructed app because the browser settings and key bindings are taken from its
// preferences. Model and app then agree on them when the bytes of the two files are compared.
model::Project fixture(const PlixApp& app) {
    model::Project p = model::Project::make_default();
    p.name = "Demo";
    p.bpm = 101.0f;
    auto t = project::test::named_track("Keys");
    t.plugin_path = "builtin://polysynth";
    t.plugin_state = std::vector<std::uint8_t>{7, 7};
    for (int i = 0; i < 9; ++i) {
        model::Clip c = model::Clip::make_default();
        c.name = "Clip";
        c.notes = {model::Note{}};
        t.clips.push_back(c);
    }
    t.fx_slots = {project::test::builtin_slot("Compressor", {0.5f})};
    // Replaces whatever tracks make_default supplied, so the project has exactly one track. The
    // tests rely on that when they check for size 1 and use index 0.
    p.tracks = {t};
    // A bus and the master chain: what the engine tells of their parameters is never saved.
    model::ReturnBusData bus;
    bus.name = "Verb";
    bus.fx = {project::test::builtin_slot("Compressor", {0.5f})};
    p.return_buses = {bus};
    p.master_fx = {project::test::builtin_slot("Compressor", {0.5f})};
    p.loop_region = {4.0, 12.0, true};
    p.browser_settings = app.prefs.browser;
    p.key_bindings = app.prefs.key_bindings;
    return p;
}

TEST_F(OpenAndSave, ASavedProjectIsByteIdenticalToTheLibrarysWriteOfItsModel) {
    // The functions from make() capture a pointer to this object, and locals are destroyed in
    // reverse order, so it has to be declared before the app.
    project::test::RecordingFactories factories;  // outlives the application
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services());
    ASSERT_EQ(app.engine_link.engine, nullptr);
    // Must be set before open_project, so that loading asks the recording doubles for plug-ins.
    app.files.plugin_factories = factories.make();

    auto model = fixture(app);
    const auto original = (root / "demo.plix").string();
    NoPool pool;
    ASSERT_TRUE(project_io::write_project(model, original, pool).ok());

    ASSERT_TRUE(open_project(app, original).ok());
    EXPECT_EQ(app.document.state.project_name, "Demo");
    // Exact comparison is sound here, since 101 is represented exactly as a float.
    EXPECT_EQ(app.document.state.bpm, 101.0f);
    EXPECT_EQ(app.document.state.project_path, original);
    EXPECT_FALSE(app.document.state.project_dirty);
    ASSERT_EQ(app.document.state.tracks.size(), 1u) << "without an engine the project still loads";
    ASSERT_FALSE(app.prefs.app.recent_projects.empty());
    // The recent entry carries the file's stem, "demo" from demo.plix, and not the project's name,
    // which is "Demo" with a capital.
    EXPECT_EQ(app.prefs.app.recent_projects.front().name, "demo");

    // A second path leaves the first file untouched for the comparison. Anything that opening or
    // saving loses, changes or reorders in the file shows up as a difference in bytes.
    const auto saved = (root / "again.plix").string();
    ASSERT_TRUE(save_project(app, saved).ok());
    EXPECT_EQ(read(saved), read(original));
}

TEST_F(OpenAndSave, ARoutingToAnotherModulatorsParameterComesBackAfterSaveAndOpen) {
    project::test::RecordingFactories factories;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services());
    app.files.plugin_factories = factories.make();

    // The first modulator drives the second, and the second has no routings of its own. Fixed ids
    // let the test check after the load that the link still names the same modulator.
    model::LiveModulator lfo, target;
    lfo.id = *Uuid::parse("0b7c9a52-3f51-4b35-8f3e-6f0b6f8f1c2d");
    lfo.name = "LFO";
    target.id = *Uuid::parse("ff00ee11-dd22-4c33-bb44-aa5599668877");
    target.name = "LFO 2";
    model::LiveModTarget to_rate;
    to_rate.kind = model::LiveModTarget::Kind::ModulatorParam;
    to_rate.param_id = 2;
    to_rate.modulator_id = target.id;
    model::LiveModTarget to_volume;
    to_volume.kind = model::LiveModTarget::Kind::TrackVolume;
    // Each routing is target, amount, enabled. One is positive and on, the other negative and off,
    // so a lost sign or switch changes the file.
    lfo.routings = {{to_rate, 0.35f, true}, {to_volume, -0.25f, false}};
    auto model = fixture(app);
    // Both modulators are converted in one call, as the first one's routing refers to the second
    // by id.
    model.tracks[0].modulation_rack = model::routings_to_records({lfo, target});

    const auto original = (root / "routed.plix").string();
    NoPool pool;
    ASSERT_TRUE(project_io::write_project(model, original, pool).ok());
    ASSERT_TRUE(open_project(app, original).ok());
    const auto& rack = app.document.state.tracks.at(0).modulators;
    ASSERT_EQ(rack.size(), 2u);
    // Has to be an ASSERT: the lines below index routings 0 and 1, which would be out of range if
    // one were missing.
    ASSERT_EQ(rack[0].routings.size(), 2u) << "the routing to the other modulator was dropped";
    const auto& r = rack[0].routings[0];
    EXPECT_EQ(r.target.kind, model::LiveModTarget::Kind::ModulatorParam);
    EXPECT_EQ(r.target.modulator_id, target.id);
    EXPECT_EQ(r.target.param_id, 2u);
    EXPECT_FLOAT_EQ(r.amount, 0.35f);
    EXPECT_TRUE(r.enabled);
    // Only the kind is checked here. The amount of -0.25 and the off switch are covered by the
    // byte comparison at the end.
    EXPECT_EQ(rack[0].routings[1].target.kind, model::LiveModTarget::Kind::TrackVolume);

    const auto saved = (root / "routed-again.plix").string();
    ASSERT_TRUE(save_project(app, saved).ok());
    EXPECT_EQ(read(saved), read(original));
}

// An opened project's console holds no reference of the project before and is heard as its
// switches show; its export window starts at the project's loudness target and ceiling.
TEST_F(OpenAndSave, AnOpenedProjectsConsoleIsHeardAsItShows) {
    project::test::RecordingFactories factories;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services());
    app.files.plugin_factories = factories.make();
    // A reference into the app, so the checks after the open read the same console that is filled
    // with leftovers here.
    auto& console = app.windows.master_console;
    console.reference_loaded = true;
    console.reference_listen = true;
    console.reference_error = "Cannot decode";
    auto model = fixture(app);
    model.master_console.monitor_polarity_l = false;
    model.master_console.monitor_polarity_r = true;
    model.master_console.export_target_lufs = -16.0f;
    model.master_console.export_target_tp_db = -2.0f;
    const auto path = (root / "console.plix").string();
    NoPool pool;
    ASSERT_TRUE(project_io::write_project(model, path, pool).ok());
    // The app's sender is swapped for one whose receiver the test holds. This comes right before
    // the open, so the probe sees only commands sent from then on.
    auto [probe_tx, probe_rx] = rt::unbounded<commands::EngineCommand>();
    app.engine_link.command_tx = probe_tx;
    ASSERT_TRUE(open_project(app, path).ok());

    EXPECT_FALSE(console.reference_loaded);
    EXPECT_FALSE(console.reference_listen);
    EXPECT_FALSE(console.reference_error);
    std::vector<std::pair<bool, int>> polarity;
    bool reference_off = false;
    // try_recv does not wait; the loop ends at the first empty read, so it sees what was queued by
    // the time open_project returned.
    while (auto c = probe_rx.try_recv()) {
        if (const auto* p = c->get_if<commands::cmd::SetMonitorPolarity>()) polarity.emplace_back(p->inverted, p->channel);
        // The last such command decides. The flag starts false, so an open that sends none fails
        // the check too.
        if (const auto* r = c->get_if<commands::cmd::SetReferenceEnabled>()) reference_off = !r->enabled;
    }
    EXPECT_TRUE(reference_off) << "the engine plays the mix, not the reference of the project before";
    // Comparing whole vectors checks count, order and values together: the left channel is
    // expected even though its switch is off, and a repeated send would fail.
    EXPECT_EQ(polarity, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 1}})) << "sent once, left channel first";
    EXPECT_EQ(app.exporting.export_settings.loudness_target, -16.0f);
    EXPECT_EQ(app.exporting.export_settings.peak_ceiling, -2.0f);
}

TEST_F(OpenAndSave, AFailedOpenIsShownAndKeepsTheOpenProject) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services());
    app.document.state.project_name = "Current";
    write(root / "bad.plix", "{ not a project");
    EXPECT_FALSE(open_project(app, (root / "bad.plix").string()).ok());
    // Must hold before the next line dereferences the error.
    ASSERT_TRUE(app.saving.load_error);
    EXPECT_NE(app.saving.load_error->find("Could not open " + (root / "bad.plix").string()), std::string::npos);
    EXPECT_EQ(app.document.state.project_name, "Current");
}

// What panels keep per track index (a picture, a handle on engine cells) belongs to the project
// an open replaces, and only to it: a failed open keeps it.
TEST_F(OpenAndSave, PanelMemoryKeptPerTrackGoesWithTheProjectAnOpenReplaces) {
    ui::test::HeadlessUi ui(ImVec2(800, 600));
    project::test::RecordingFactories factories;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services());
    app.files.plugin_factories = factories.make();
    int forgotten = 0;
    // The callback only counts its calls, so the test can tell when panel memory is dropped: 0
    // after the failed open, exactly 1 after the good one.
    ui::register_track_memory(ui.shared().memory, "test", [&](ui::AppMemory&) { ++forgotten; });
    write(root / "bad.plix", "{ not a project");
    EXPECT_FALSE(open_project(app, (root / "bad.plix").string()).ok());
    EXPECT_EQ(forgotten, 0);
    const auto original = (root / "demo.plix").string();
    NoPool pool;
    auto model = fixture(app);
    ASSERT_TRUE(project_io::write_project(model, original, pool).ok());
    ASSERT_TRUE(open_project(app, original).ok());
    EXPECT_EQ(forgotten, 1);
}

}  // namespace
}  // namespace plix::app
