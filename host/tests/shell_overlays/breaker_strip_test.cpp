// The strip below the top bar that names plug-ins whose breaker tripped: shown only with a
// running engine and a tripped breaker, and its button resumes every tripped plug-in.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"

#include <gtest/gtest.h>

namespace plix::app {
namespace {

// Builds the application with or without an engine. The secret store is lent to it by pointer, so
// the store is declared first and outlives it.
class BreakerStrip : public test::ConfigFolder {
protected:
    void start(bool with_engine) {
        StartupServices s;
        s.secret_store = &store;
        // Without an engine the starter is replaced by one that fails; otherwise the default
        // starter runs with the null backend named below, which needs the variable set before
        // PlixApp is built.
        if (!with_engine)
            s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
                -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        env.set("PLIX_AUDIO_BACKEND", "null");
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
    }
    void TearDown() override {
        // The application can be null here if a test ended between its own reset and the next
        // start.
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
};

TEST_F(BreakerStrip, ATrippedPluginIsNamedAndResumedOnlyWithARunningEngine) {
    auto stuck = inprocess_breaker::register_breaker("/plugins/Stuck.clap");
    auto fine = inprocess_breaker::register_breaker("/plugins/Fine.clap");
    // Only this breaker trips; the test keeps both handles, so it can read the flag after the
    // click.
    stuck->tripped = true;

    start(false);
    ui->frame(body());
    ui->frame(body());
    EXPECT_EQ(ui->window().widgets.find("Resume"), nullptr) << "no engine: no strip";
    // start() replaces the HeadlessUi before the application, so the old application has to go
    // first or it would outlive the window it drew in.
    app.reset();

    start(true);
    ASSERT_NE(app->engine_link.engine, nullptr);
    // Capturing begins after the start, so the checks see only what the click and its frames log.
    log::Capture capture;
    ASSERT_TRUE(ui->click("Resume", body()));
    EXPECT_FALSE(stuck->tripped.load());
    EXPECT_TRUE(capture.contains("[InProcessBreaker] reset (resumed) '/plugins/Stuck.clap'"));
    EXPECT_FALSE(capture.contains("Fine")) << "only tripped plug-ins are logged";
    ui->frame(body());
    ui->frame(body());
    EXPECT_EQ(ui->window().widgets.find("Resume"), nullptr) << "nothing tripped: the strip is gone";
}

}  // namespace
}  // namespace plix::app
