// Plug-in loads for tracks with factories that answer at once: the engine's rate, the track
// following only a load that worked, and a failed effect's slot taken away again.

#include "main_window_fixture.hpp"

#include "app/plugin_loading.hpp"
#include "app/refused_file.hpp"
#include "shell/window_shell.hpp"
#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/track_setup.hpp"
#include "nodes/gain_node.hpp"
#include "project/fx_loading.hpp"
#include "project/snapshot.hpp"
#include "project_io/project_file.hpp"

#include "ui/repaint.hpp"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <thread>

namespace plix::app::test {
namespace {

class PluginLoading : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        add_tracks(1);
        app->document.state.tracks[0].data.name = "Keys";
        app->document.state.tracks[0].data.plugin_path = "builtin://polysynth";
        app->document.state.tracks[0].kept_plugin_state = std::vector<std::uint8_t>{9, 9};
        project::PluginFactories f;
        f.run_job = [](std::function<void()> job) { job(); };  // the worker runs here, in order
        f.instrument = [this](std::string_view path, nodes::PluginHostMode, double rate) -> Result<nodes::InstrumentNodePtr> {
            rates.push_back(rate);
            if (path.find("broken") != std::string_view::npos) return fail("cannot open the library");
            return nodes::InstrumentNodePtr(std::make_unique<nodes::GainNode>(1.0f));
        };
        f.native_fx = [this](std::string_view path, double rate) -> Result<nodes::EffectNodePtr> {
            rates.push_back(rate);
            if (path.find("good") != std::string_view::npos) return builtin_fx::make_placeholder(project::plugin_fx_kind(path));
            return fail("not a plug-in");
        };
        app->files.plugin_factories = f;
    }
    std::vector<double> rates;
};

// An instrument and an effect from the browser each load on the thread named for their kind.
TEST_F(PluginLoading, BrowserLoadsRunOnTheThreadsNamedForTheirKind) {
    std::vector<std::string> threads;
    app->files.plugin_factories->run_job = [&threads](std::function<void()> job) {
        const auto* named = job.target<project::NamedLoadJob>();
        threads.push_back(named ? named->thread_name : "(the runner's own)");
        job();
    };
    spawn_instrument_plugin_load(*app, 0, "/plugins/pad.clap", "Pad", false);
    spawn_fx_plugin_load(*app, 0, "/plugins/good.clap", "Good");
    apply_plugin_load_reports(*app);
    EXPECT_EQ(threads, (std::vector<std::string>{"Plix-BrowserPluginLoad", "Plix-BrowserPluginFxLoad"}));
}

TEST_F(PluginLoading, ATrackTakesTheNewInstrumentOnlyWhenItLoaded) {
    log::Capture capture;
    spawn_instrument_plugin_load(*app, 0, "/plugins/broken.clap", "Broken", false);
    apply_plugin_load_reports(*app);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "Keys");
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "builtin://polysynth");
    EXPECT_EQ(app->document.state.tracks[0].kept_plugin_state, (std::vector<std::uint8_t>{9, 9})) << "the old sound is kept";
    EXPECT_TRUE(capture.contains("Plugin load failed: cannot open the library"));
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0], 48000.0) << "no engine: the fallback rate";

    spawn_instrument_plugin_load(*app, 0, "/plugins/pad.clap", "Pad", false);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "Keys") << "nothing changes before the report";
    apply_plugin_load_reports(*app);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "Pad");
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "/plugins/pad.clap");
    EXPECT_FALSE(app->document.state.tracks[0].kept_plugin_state);
    auto c = sent();
    ASSERT_EQ(c.size(), 4u);
    ASSERT_TRUE(c[0].is<commands::cmd::GetInstrumentState>()) << "the undo step asks for the old sound before it goes";
    EXPECT_EQ(c[0].get_if<commands::cmd::GetInstrumentState>()->track, 0u);
    EXPECT_TRUE(c[1].is<commands::cmd::ReplaceTrackInstrument>());
    ASSERT_TRUE(c[2].is<commands::cmd::GetTrackParams>()) << "the parameters are asked for after the node";
    EXPECT_GE(c[2].get_if<commands::cmd::GetTrackParams>()->answer.values.capacity(),
              commands::prepare_param_answer().values.capacity())
        << "the answer has its room before it reaches the audio thread";
    ASSERT_TRUE(c[3].is<commands::cmd::GetInstrumentNoteNames>()) << "the new instrument is asked for its key names";
    EXPECT_EQ(c[3].get_if<commands::cmd::GetInstrumentNoteNames>()->track, 0u);
    ASSERT_TRUE(app->engine_link.note_names_query);
    EXPECT_EQ(app->engine_link.note_names_query->track, app->document.state.tracks[0].id);
}

// Nothing else may move while a plug-in opens: the worker that ends the load asks the window for
// the frame that installs it, and that frame shows the new instrument.
TEST_F(PluginLoading, AFinishedLoadAsksTheWindowForAFrame) {
    std::function<void()> held;
    app->files.plugin_factories->run_job = [&](std::function<void()> job) { held = std::move(job); };
    auto& repaint = ui->shared().repaint;
    const auto later = ui::RepaintScheduler::Clock::now() + std::chrono::hours(1);
    for (const char* path : {"/plugins/pad.clap", "/plugins/broken.clap"}) {
        ui->frame([&] { spawn_instrument_plugin_load(*app, 0, path, "Pad", false); });
        ASSERT_TRUE(held) << path;
        while (repaint.take_due(later)) {
        }
        std::thread worker(std::move(held));
        worker.join();
        held = nullptr;
        EXPECT_TRUE(repaint.take_due(later)) << path << ": a frame is asked for";
        apply_plugin_load_reports(*app);
    }
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "/plugins/pad.clap");
}

// A plug-in dropped or double-clicked from the browser that fails to load: the saved project
// holds the track exactly as before, its plug-in path and its saved state included.
class BrowserLoad : public PluginLoading {};

TEST_F(BrowserLoad, AFailedLoadLeavesTheSavedTrackByteIdentical) {
    auto& track = app->document.state.tracks[0];
    track.data.name = "Lead";
    track.data.plugin_path = "/plugins/lead.clap";
    track.data.plugin_state = std::vector<std::uint8_t>{1, 2, 3, 250};
    track.data.parameters = {{3, 0.25f}, {7, 1.0f}};
    auto saved = [&] {
        auto snapshot = project::build_project_snapshot_local(app->document.state, {}, {});
        return std::string(project_io::project_text(snapshot).str());
    };
    const std::string before = saved();
    spawn_instrument_plugin_load(*app, 0, "/plugins/broken.clap", "Broken", false);
    apply_plugin_load_reports(*app);
    EXPECT_EQ(saved(), before);
    EXPECT_TRUE(sent_of<commands::cmd::ReplaceTrackInstrument>().empty());
}

TEST_F(PluginLoading, ABuiltInInstrumentFromTheMenuReachesTheEngineInTheSameFrame) {
    spawn_instrument_plugin_load(*app, 0, "builtin://zirka", "ZIRKAN", true);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "ZIRKAN");
    EXPECT_EQ(sent_of<commands::cmd::ReplaceTrackInstrument>().size(), 1u);
    spawn_instrument_plugin_load(*app, 5, "builtin://zirka", "ZIRKAN", true);
    EXPECT_TRUE(sent().empty()) << "no such track: nothing happens";
}

// Dropped from the browser, a drum synthesizer draws its first kit as the project it joins would
// draw it on a load: from the project's seed and the track.
TEST_F(PluginLoading, ADrumSynthesizerFromTheBrowserTakesItsFirstKitFromTheProjectsSeed) {
    app->files.plugin_factories = project::PluginFactories::make_default();
    const auto track_id = Uuid::parse("6b1f0e2a-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
    ASSERT_TRUE(track_id.ok());
    const auto kit_of = [&](std::uint64_t seed) {
        app->document.state.random_seed = seed;
        app->document.state.tracks[0].data.id = track_id.value();
        sent();
        spawn_instrument_plugin_load(*app, 0, "builtin://zirka", "ZIRKAN", true);
        std::map<std::uint32_t, float> kit;
        for (auto& c : sent())
            if (auto* r = c.get_if<commands::cmd::ReplaceTrackInstrument>(); r && r->parameters) kit = *r->parameters;
        return kit;
    };
    const auto first = kit_of(0x0DD5'EED0'0000'0001ULL);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(kit_of(0x0DD5'EED0'0000'0001ULL), first) << "the same project again";
    EXPECT_NE(kit_of(0x0DD5'EED0'0000'0002ULL), first) << "another seed";
}

TEST_F(PluginLoading, AFailedEffectLoadTakesItsSlotAwayAgain) {
    app->document.state.tracks[0].data.fx_slots.resize(1);
    app->document.state.tracks[0].data.fx_slots[0].fx_type = "EQ";
    log::Capture capture;
    spawn_fx_plugin_load(*app, 0, "/plugins/verb.lv2", "Verb");
    ASSERT_EQ(app->document.state.tracks[0].data.fx_slots.size(), 2u) << "the slot shows before the engine has it";
    EXPECT_EQ(app->document.state.tracks[0].data.fx_slots[1].fx_type, "Verb");
    apply_plugin_load_reports(*app);
    ASSERT_EQ(app->document.state.tracks[0].data.fx_slots.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].data.fx_slots[0].fx_type, "EQ");
    EXPECT_TRUE(capture.contains("[FX] \u2717 Failed to load plugin FX: not a plug-in"));
}

// The effect loads on a thread of its own, while tracks may come and go above its track: the
// engine is to find the track by its identity, both for the node and for the parameter list.
TEST_F(PluginLoading, ALoadedEffectAndItsParameterListNameTheirTrackByIdentity) {
    add_tracks(1);
    spawn_fx_plugin_load(*app, 1, "/plugins/good.lv2", "Good");
    const auto c = sent();
    ASSERT_EQ(c.size(), 2u);
    const auto* add = c[0].get_if<commands::cmd::AddTrackEffectNode>();
    const auto* ask = c[1].get_if<commands::cmd::GetTrackParams>();
    ASSERT_TRUE(add && ask);
    EXPECT_EQ(add->track_id, app->document.state.tracks[1].id);
    EXPECT_EQ(ask->track_id, app->document.state.tracks[1].id);
}

// A plug-in from the browser that fails to load is said in the window, with its reason, an
// instrument as an effect; the track keeps what it had.
TEST_F(PluginLoading, ABrowserPlugInThatFailsIsSaidInTheWindow) {
    const auto whole = [this] {
        shell::ShellFrame f(nullptr, ui->window());
        app->update(f);
    };
    struct Case {
        const char* what;
        std::function<void()> load;
        std::string line;
    };
    const Case cases[] = {
        {"an instrument", [&] { spawn_instrument_plugin_load(*app, 0, "/plugins/broken.clap", "Broken", false); },
         "Could not load broken.clap: cannot open the library"},
        {"an effect", [&] { spawn_fx_plugin_load(*app, 0, "/plugins/odd.clap::fx.id", "Odd"); },
         "Could not load odd.clap: not a plug-in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_refused_file();
        ui->frame(whole);
        ASSERT_EQ(ui->window().widgets.find(c.line), nullptr);
        c.load();
        ui->frame(whole);
        ui->frame(whole);
        EXPECT_NE(ui->window().widgets.find(c.line), nullptr) << "no word in the window";
        EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "builtin://polysynth");
        EXPECT_TRUE(app->document.state.tracks[0].data.fx_slots.empty());
    }
}

// An instrument that writes down the sound it is given.
class GivenInstrument final : public nodes::InstrumentNode {
public:
    explicit GivenInstrument(std::shared_ptr<std::vector<std::string>> given) : given_(std::move(given)) {}
    void process(const nodes::ProcessArgs&) override {}
    void set_param(std::uint32_t id, float value) override { given_->push_back(fmt::format("param {}={}", id, value)); }
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<std::uint8_t>> save_state() override { return std::vector<std::uint8_t>{}; }
    Status load_state(std::vector<std::uint8_t> state) override {
        given_->push_back(fmt::format("state [{}]", fmt::join(state, ",")));
        return {};
    }

private:
    std::shared_ptr<std::vector<std::string>> given_;
};

// The plug-in instruments of a project opened start on their workers: the engine is sent silent
// stand-ins (the saved states stay with the tracks, for a save meanwhile); a frame puts a finished
// one in its stand-in's place with its saved sound and under its track's name, as the project
// was, without a step of the history; one that failed is said in the window. An open again
// overtakes the loads of the open before, though its tracks are the same.
TEST_F(PluginLoading, AnOpenedProjectsPlugInInstrumentsStartOnTheirWorkers) {
    std::vector<std::function<void()>> jobs;
    auto given = std::make_shared<std::vector<std::string>>();
    auto& f = *app->files.plugin_factories;
    f.run_job = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    f.instrument = [given](std::string_view path, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        if (path.find("broken") != std::string_view::npos) return fail("cannot open the library");
        return nodes::InstrumentNodePtr(std::make_unique<GivenInstrument>(given));
    };
    model::Project p = model::Project::make_default();
    auto keys = model::Track::make_default();
    keys.id = Uuid::new_v4();
    keys.name = "Keys";
    keys.plugin_path = "/plugins/pad.clap";
    keys.plugin_state = std::vector<std::uint8_t>{1, 2, 3};
    keys.parameters = {{4, 0.5f}};
    auto lead = model::Track::make_default();
    lead.id = Uuid::new_v4();
    lead.name = "Lead";
    lead.plugin_path = "/plugins/broken.clap";
    lead.parameters = {{2, 0.25f}};
    p.tracks = {keys, lead};
    const auto file = (root / "song.plix").string();
    { std::ofstream(file, std::ios::binary) << project_io::project_text(p); }
    app->prefs.browser.allow("/plugins/pad.clap");
    app->prefs.browser.allow("/plugins/broken.clap");
    auto& state = app->document.state;

    ASSERT_TRUE(open_project(*app, file).ok());
    std::vector<commands::cmd::LoadProjectState> loads;
    for (auto& c : sent())
        if (auto* l = c.get_if<commands::cmd::LoadProjectState>()) loads.push_back(std::move(*l));
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_EQ(loads[0].instruments.size(), 2u);
    for (const auto& node : loads[0].instruments)
        EXPECT_NE(dynamic_cast<const nodes::GainNode*>(node.get()), nullptr) << "a silent stand-in";
    ASSERT_TRUE(loads[0].project);
    EXPECT_FALSE(loads[0].project->tracks[0].plugin_state) << "the stand-in is handed no state to free";
    EXPECT_TRUE(given->empty()) << "nothing is made on the window's thread";
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_EQ(state.tracks.size(), 2u);
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);
    EXPECT_EQ(state.tracks[0].kept_plugin_state, (std::vector<std::uint8_t>{1, 2, 3})) << "a save meanwhile keeps it";

    auto overtaken = std::exchange(jobs, {});
    ASSERT_TRUE(open_project(*app, file).ok());
    (void)sent();
    for (auto& job : overtaken) job();
    apply_plugin_load_reports(*app);
    EXPECT_TRUE(sent().empty()) << "the open before's plug-ins are not installed";
    EXPECT_TRUE(state.silent_instruments.empty()) << "nor its failures said";
    given->clear();

    ASSERT_EQ(jobs.size(), 2u);
    for (auto& job : jobs) job();
    EXPECT_TRUE(sent().empty()) << "the frame installs them, not the worker";
    apply_plugin_load_reports(*app);
    auto c = sent();
    ASSERT_EQ(c.size(), 2u);
    const auto* replace = c[0].get_if<commands::cmd::ReplaceTrackInstrument>();
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(replace->track, 0u);
    EXPECT_EQ(replace->name, "Keys") << "the track keeps its name";
    EXPECT_EQ(replace->plugin_path, "/plugins/pad.clap");
    EXPECT_TRUE(c[1].is<commands::cmd::GetTrackParams>());
    EXPECT_EQ(*given, std::vector<std::string>{"state [1,2,3]"}) << "its saved state, which holds its values";
    EXPECT_FALSE(state.tracks[0].instrument_stand_in);
    EXPECT_TRUE(state.tracks[1].instrument_stand_in);
    EXPECT_EQ(state.silent_instruments,
              std::vector<std::string>{"Track 'Lead' is silent: its instrument /plugins/broken.clap could not be "
                                       "loaded (cannot open the library)"});
    EXPECT_FALSE(state.project_dirty);
    EXPECT_EQ(app->document.history.undo_count(), 0u);
}

// A plug-in instrument held back at the open and trusted then starts on its worker as well: the
// window does not wait for it, and its track plays through the stand-in until it is made.
TEST_F(PluginLoading, AnInstrumentTrustedAfterTheOpenStartsOnItsWorker) {
    std::vector<std::function<void()>> jobs;
    auto given = std::make_shared<std::vector<std::string>>();
    auto& f = *app->files.plugin_factories;
    f.run_job = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    f.instrument = [given](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        return nodes::InstrumentNodePtr(std::make_unique<GivenInstrument>(given));
    };
    model::Project p = model::Project::make_default();
    auto keys = model::Track::make_default();
    keys.id = Uuid::new_v4();
    keys.name = "Keys";
    keys.plugin_path = "/plugins/new.clap";
    keys.plugin_state = std::vector<std::uint8_t>{7};
    p.tracks = {keys};
    const auto file = (root / "song.plix").string();
    { std::ofstream(file, std::ios::binary) << project_io::project_text(p); }
    auto& state = app->document.state;
    ASSERT_TRUE(open_project(*app, file).ok());
    ASSERT_TRUE(state.untrusted_pending) << "a plug-in never trusted is held back";
    EXPECT_TRUE(jobs.empty());
    (void)sent();

    app->windows.trust_choice = "trust";
    act_on_trust_choice(*app);
    EXPECT_TRUE(given->empty()) << "nothing is made on the window's thread";
    EXPECT_TRUE(sent_of<commands::cmd::ReplaceTrackInstrument>().empty());
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]();
    apply_plugin_load_reports(*app);
    const auto replaced = sent_of<commands::cmd::ReplaceTrackInstrument>();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].name, "Keys");
    EXPECT_EQ(*given, std::vector<std::string>{"state [7]"});
    EXPECT_FALSE(state.tracks[0].instrument_stand_in);
}

}  // namespace
}  // namespace plix::app::test
