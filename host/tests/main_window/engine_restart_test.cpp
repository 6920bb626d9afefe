// The engine restart on the null back end: the new engine receives the project with its effect
// slots and bypass states in place, the audio settings are written only after a start that
// succeeded, a failure is shown in the window, a dead stream is not waited on, the frame logic
// keeps trying until an engine runs again, and the selected instrument's parameter list that the
// old engine never gave is asked of the new one.

#include "main_window_fixture.hpp"

#include "app/engine_notices.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "project/snapshot.hpp"

#include <fmt/core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace plix::app::test {
namespace {

class EngineRestart : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        env.set("PLIX_AUDIO_BACKEND", "null");
        // Later starts: a real engine on the null back end runs on a channel of its own, while
        // the test reads what the restart sends on the application's channel.
        app->engine_link.engine_starter = [this](commands::CommandReceiver rx, rt::GarbageSender gc,
                                     const audio_engine::EngineStartOptions& o)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            ++starts;
            options = o;
            commands = std::move(rx);
            if (refuse) return fail(refuse_reason);
            auto [own_tx, own_rx] = rt::unbounded<commands::EngineCommand>();
            engine_tx = std::move(own_tx);
            // A back end with a period of its own (a JACK server) overrides the settings' one.
            auto own = o;
            if (period) own.buffer_size = period;
            return audio_engine::AudioEngine::start(std::move(own_rx), std::move(gc), own);
        };
    }
    void TearDown() override {
        app->engine_link.engine.reset();
        MainWindowTest::TearDown();
    }
    void synth_with_two_effects() {
        add_tracks(1);
        auto& t = app->document.state.tracks[0].data;
        t.plugin_path = "builtin://polysynth";
        t.fx_slots.resize(2);
        t.fx_slots[0].fx_type = "EQ";
        t.fx_slots[1].fx_type = "Compressor";
        t.fx_slots[1].bypass = true;
        app->document.state.tracks[0].kept_plugin_state = std::vector<std::uint8_t>{};
    }
    int starts = 0;
    bool refuse = false;
    std::string refuse_reason = "the device is busy";
    std::optional<std::uint32_t> period;
    audio_engine::EngineStartOptions options;
    commands::CommandSender engine_tx;
};

TEST_F(EngineRestart, TheNewEngineGetsTheProjectWithEffectsAndBypassOnTheirSlots) {
    synth_with_two_effects();
    app->document.state.bpm = 133;
    app->document.state.master_volume = 0.6f;
    app->engine_link.audio_host_id = "jack";
    app->engine_link.audio_device_name = "pulse";
    app->windows.master_console.monitor_mode = 6;
    app->windows.master_console.monitor_mute = true;
    log::Capture capture;
    restart_engine(*app);
    ASSERT_NE(app->engine_link.engine, nullptr);
    EXPECT_FALSE(app->engine_link.engine_problem);
    EXPECT_EQ(app->engine_link.sample_rate, app->engine_link.engine->sample_rate);
    EXPECT_EQ(options.host_id, "jack");
    EXPECT_TRUE(capture.contains("[Host] Full project state synced to new engine"));

    auto trace = sent();
    ASSERT_FALSE(trace.empty());
    ASSERT_TRUE(trace[0].is<commands::cmd::LoadProjectState>()) << "the project comes first";
    const auto* load = trace[0].get_if<commands::cmd::LoadProjectState>();
    ASSERT_EQ(load->instruments.size(), 1u);
    const commands::cmd::SetTrackEffectChain* chain = nullptr;
    for (const auto& c : trace)
        if (const auto* p = c.get_if<commands::cmd::SetTrackEffectChain>()) chain = p;
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->slots.size(), 2u);
    EXPECT_FALSE(chain->slots[0].state.bypassed);
    EXPECT_TRUE(chain->slots[1].state.bypassed) << "the bypass is back on the second slot";
    // The console's monitor settings, which the new engine starts without.
    const commands::cmd::SetListenMode* listen = nullptr;
    const commands::cmd::SetMonitorMute* mute = nullptr;
    for (const auto& c : trace) {
        if (const auto* p = c.get_if<commands::cmd::SetListenMode>()) listen = p;
        if (const auto* p = c.get_if<commands::cmd::SetMonitorMute>()) mute = p;
    }
    ASSERT_TRUE(listen && mute);
    EXPECT_EQ(listen->mode, 6);
    EXPECT_TRUE(mute->mute);
    const auto* bpm = trace[trace.size() - 3].get_if<commands::cmd::SetBpm>();
    ASSERT_NE(bpm, nullptr);
    EXPECT_FLOAT_EQ(bpm->bpm, 133);
    const auto* volume = trace[trace.size() - 2].get_if<commands::cmd::SetMasterVolume>();
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(volume->volume, 0.6f);

    // The settings that started it are kept, the virtual device as null.
    const auto saved = read(config() / "audio_settings.json");
    EXPECT_NE(saved.find("\"device_name\": null"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"host_id\": \"jack\""), std::string::npos) << saved;
}

TEST_F(EngineRestart, APlayingTransportPlaysOnFromWhereItWasAtThePeriodTheEngineRuns) {
    struct Case {
        const char* name;
        bool playing;
        bool engine_before;  // an engine ran up to the restart (else: none since the last failed one)
    } cases[] = {{"playing, no engine since", true, false}, {"playing on an engine", true, true}, {"stopped", false, false}};
    period = 256;
    app->engine_link.buffer_size = 512;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->engine_link.engine.reset();
        if (c.engine_before) {
            restart_engine(*app);
            ASSERT_NE(app->engine_link.engine, nullptr);
            app->engine_link.engine->cells->sample_position.store(77777);
        }
        app->transport.playing = c.playing;
        app->transport.transport_samples = 96000;
        sent();
        log::Capture capture;
        restart_engine(*app, app::update_logic::RestartCause::StreamDead);
        ASSERT_NE(app->engine_link.engine, nullptr);
        EXPECT_EQ(app->engine_link.engine->buffer_size, 256u);
        EXPECT_TRUE(capture.contains(fmt::format("[Host] Engine restarted \u2014 device='' SR={} buf=256",
                                                 app->engine_link.engine->sample_rate)))
            << "the log names the period the engine runs at, not the settings' 512";

        auto trace = sent();
        const auto load = std::find_if(trace.begin(), trace.end(),
                                       [](const auto& e) { return e.template is<commands::cmd::LoadProjectState>(); });
        ASSERT_NE(load, trace.end());
        std::vector<std::string> after;
        std::optional<std::uint64_t> at;
        for (auto it = load; it != trace.end(); ++it) {
            if (const auto* p = it->get_if<commands::cmd::SetPlayheadPosition>()) {
                after.push_back("position");
                at = p->position;
            }
            if (it->is<commands::cmd::Play>()) after.push_back("play");
        }
        if (!c.playing) {
            EXPECT_TRUE(after.empty()) << "a stopped transport stays stopped";
            continue;
        }
        EXPECT_EQ(after, (std::vector<std::string>{"position", "play"})) << "after the project, so that it plays it";
        EXPECT_EQ(at, c.engine_before ? 77777u : 96000u);
        EXPECT_TRUE(app->transport.playing);
    }
    app->transport.playing = false;
}

TEST_F(EngineRestart, AStartThatFailsIsShownAndLeavesTheSettingsFileAlone) {
    refuse = true;
    app->engine_link.audio_settings_changed = true;
    log::Capture capture;
    restart_engine(*app);
    EXPECT_EQ(app->engine_link.engine, nullptr);
    ASSERT_TRUE(app->engine_link.engine_problem);
    EXPECT_EQ(*app->engine_link.engine_problem, "the device is busy");
    EXPECT_NE(no_engine_notice(app->engine_link.engine_problem).find("the device is busy"), std::string::npos);
    EXPECT_NE(no_engine_notice(app->engine_link.engine_problem).find("log"), std::string::npos);
    EXPECT_TRUE(app->engine_link.audio_settings_changed);
    EXPECT_FALSE(std::filesystem::exists(config() / "audio_settings.json"));
    EXPECT_TRUE(capture.contains("[Host] Failed to restart engine: the device is busy"));
}

TEST_F(EngineRestart, ADeadStreamIsNotWaitedOnForTwentyTracks) {
    add_tracks(20);
    refuse = true;  // the server is gone: the new engine does not start either
    // The old engine's queue is there but nobody answers it. Waiting on it would take the whole
    // state wait, made far longer here than any restart takes on the most loaded machine, so
    // that a restart shorter than it shows the wait was not taken.
    app->saving.save_wait = std::chrono::minutes(2);
    const auto t0 = std::chrono::steady_clock::now();
    restart_engine(*app, app::update_logic::RestartCause::StreamDead);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, app->saving.save_wait);
    EXPECT_EQ(starts, 1);
}

TEST_F(EngineRestart, TheWindowSaysTheEngineIsReconnectingOnlyAfterTheStreamWent) {
    refuse = true;
    auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    app->windows.frame_logic.now = [&clock] { return clock; };
    app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    app->view.session.welcome_tips_visible = false;
    auto drawn = [this](const std::string& text) { return ui->window().widgets.find(text) != nullptr; };
    auto frame = [this] {
        ui->frame([this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    };
    frame();
    ASSERT_EQ(app->engine_link.engine, nullptr);
    EXPECT_TRUE(drawn(no_engine_notice(app->engine_link.engine_problem))) << "no engine since start-up";
    EXPECT_FALSE(drawn(reconnecting_notice(app->engine_link.engine_problem)));

    // The stream died and its restart failed: the server is away.
    restart_engine(*app, app::update_logic::RestartCause::StreamDead);
    app->windows.frame_logic.restart.retrying = true;
    app->windows.frame_logic.restart.last_attempt = clock;
    frame();
    frame();  // the search also looks at the frame before
    ASSERT_EQ(app->engine_link.engine, nullptr);
    const std::string reconnecting = reconnecting_notice(app->engine_link.engine_problem);
    EXPECT_NE(reconnecting.find("Reconnecting"), std::string::npos) << reconnecting;
    EXPECT_NE(reconnecting.find(refuse_reason), std::string::npos) << reconnecting;
    EXPECT_TRUE(drawn(reconnecting));
    EXPECT_FALSE(drawn(no_engine_notice(app->engine_link.engine_problem)));
}

// With JACK as the audio host, the engine missing is the JACK server missing: both notices, the
// one from the start and the one while the engine is brought back, name it.
TEST_F(EngineRestart, WithJackAsTheHostTheNoticesNameTheJackServer) {
    refuse = true;
    // The server check answers "not back" without asking a real server.
    struct NoServer final : app::update_logic::FrameSteps {
        bool audio_server_back(PlixApp&) override { return false; }
    };
    app->windows.frame_logic.steps = std::make_unique<NoServer>();
    app->engine_link.audio_host_id = "jack";
    auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    app->windows.frame_logic.now = [&clock] { return clock; };
    app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    app->view.session.welcome_tips_visible = false;
    auto notice = [this](const char* start) -> std::string {
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label.rfind(start, 0) == 0) return w.label;
        return {};
    };
    auto frame = [this] {
        ui->frame([this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    };
    frame();
    ASSERT_EQ(app->engine_link.engine, nullptr);
    const std::string missing = notice("No audio");
    EXPECT_NE(missing.find("JACK server"), std::string::npos) << missing;

    restart_engine(*app, app::update_logic::RestartCause::StreamDead);
    app->windows.frame_logic.restart.retrying = true;
    app->windows.frame_logic.restart.last_attempt = clock;
    frame();
    frame();
    const std::string reconnecting = notice("Reconnecting");
    EXPECT_NE(reconnecting.find("JACK server"), std::string::npos) << reconnecting;
    EXPECT_NE(reconnecting.find(refuse_reason), std::string::npos) << reconnecting;

    // On the device layer the notices speak of the device, not of JACK.
    EXPECT_EQ(reconnecting_notice(std::string("busy")).find("JACK"), std::string::npos);
    EXPECT_EQ(no_engine_notice(std::string("busy")).find("JACK"), std::string::npos);
}

TEST_F(EngineRestart, TheFrameLogicRestartsOnceTheServerIsBack) {
    refuse = true;
    auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    app->windows.frame_logic.now = [&clock] { return clock; };
    // A dead stream was found and its restart failed: no engine runs now.
    app->windows.frame_logic.restart.retrying = true;
    app->windows.frame_logic.restart.last_attempt = clock;
    auto frame = [this] { ui->frame([this] { app::update_logic::run_frame_logic(*app, ui->window()); }); };
    int seconds = 0;
    for (; seconds < 30 && !app->engine_link.engine; ++seconds) {
        if (seconds == 12) refuse = false;  // the server comes back
        clock += std::chrono::seconds(1);
        frame();
    }
    ASSERT_NE(app->engine_link.engine, nullptr);
    EXPECT_LE(seconds - 12, 10) << "plays again within 10 s of the server's return";
    EXPECT_GE(starts, 3) << "it kept trying while the server was away";
}

// A built-in's editor is drawn once the engine has given the selected track's parameter list,
// which the window asks once per selection and instrument. A request the old engine held when it
// went, or one sent while no engine ran, is never answered: the new engine is asked instead.
TEST_F(EngineRestart, AParameterListTheOldEngineNeverGaveIsAskedOfTheNewOne) {
    struct Case {
        const char* name;
        bool held_by_old_engine;  // still queued when the restart came; otherwise dropped before it
    };
    for (const Case& c : {Case{"asked while no engine ran", false}, Case{"held by the engine replaced", true}}) {
        SCOPED_TRACE(c.name);
        new_project(*app);
        add_tracks(1);
        app->document.state.tracks[0].data.plugin_path = "builtin://alchemy";
        app->document.state.selected_track = 0;
        auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
        app->windows.frame_logic.now = [&clock] { return clock; };
        auto frame = [this] { ui->frame([this] { app::update_logic::run_frame_logic(*app, ui->window()); }); };
        auto asked = [this] {
            std::size_t n = 0;
            for (auto& cmd : sent())
                if (auto* q = cmd.get_if<commands::cmd::GetInstrumentParams>(); q && q->track == 0) ++n;
            return n;
        };

        frame();
        if (!c.held_by_old_engine) {
            ASSERT_EQ(asked(), 1u);  // and gone unanswered with the message
            for (int i = 0; i < 10; ++i) {
                clock += std::chrono::seconds(1);
                frame();
            }
            EXPECT_EQ(asked(), 0u) << "nobody listens: the window does not keep asking";
        }
        restart_engine(*app);
        ASSERT_NE(app->engine_link.engine, nullptr);
        frame();
        auto questions = sent_of<commands::cmd::GetInstrumentParams>();
        ASSERT_EQ(questions.size(), 1u) << "the new engine is asked";
        EXPECT_EQ(questions[0].track, 0u);
        nodes::ParameterTable table;
        table.parameters.push_back({"Temperature", 0.0, 1.0, 0.5, 0, 0});
        (void)questions[0].reply.try_send(std::make_shared<const nodes::ParameterTable>(std::move(table)));
        frame();
        ASSERT_EQ(app->windows.frame_logic.shared.param_list.size(), 1u);
        EXPECT_EQ(app->windows.frame_logic.shared.param_list[0].name, "Temperature");

        // A list once given is not asked again by a later restart.
        restart_engine(*app);
        frame();
        EXPECT_TRUE(sent_of<commands::cmd::GetInstrumentParams>().empty());
        EXPECT_EQ(app->windows.frame_logic.shared.param_list.size(), 1u);
    }
}

}  // namespace
}  // namespace plix::app::test
