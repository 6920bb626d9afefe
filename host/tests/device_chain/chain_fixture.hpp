/*
 * Each test gets its own PlixApp whose engine start reports failure, so the commands the app sends
 * wait in a channel until sent() drains them. A test fills app->document, draws the row with
 * frame() or click(), then compares the widget log, the document and the drained commands. Both
 * calls draw through the same body(), so a click meets the same layout as a plain frame. SetUp has
 * to run before any of the helpers, because it creates the window and the app they use.
 */
#pragma once
// The application without a window or a sound device, with its commands landing in a channel the
// test reads, and the device chain row drawn alone in a headless window.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/device_chain_context.hpp"
#include "app/plix_app.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/device_chain_row.hpp"
#include "project/project_state.hpp"
#include "synth_panels/track_editor.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::device_chain::test {

inline model::FxSlotData slot(std::string name, std::vector<float> values = {}) {
    model::FxSlotData s;
    s.fx_type = std::move(name);
    s.values = std::move(values);
    return s;
}

class DeviceChainTest : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app::StartupServices s;
        s.secret_store = &store;
        // Keeps the receiving end in the fixture before failing; without that move the test would
        // have nothing to read commands from.
        s.start_engine = [this](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            commands = std::move(rx);
            return fail("no sound device here");
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(window_size);
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // Loads run on the test's thread.
        auto f = project::PluginFactories::make_default();
        // The job has finished when run_job returns, so a test needs no waiting or locking for it.
        f.run_job = [](std::function<void()> job) { job(); };
        app->files.plugin_factories = std::move(f);
        // Discards what starting the app sent, so a test's first sent() holds only later commands.
        sent();
    }
    void TearDown() override {
        commands = {};
        app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    // The returned function captures this, so it must not outlive the fixture.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 700));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
            ImGui::End();
            // As the window's frame does: a file chooser opened meanwhile is polled.
            (void)app->files.file_picks.poll(app->files.file_dialogs.get());
            (void)app->files.folder_picks.poll(app->files.file_dialogs.get());
        };
    }
    void frame() { ui->frame(body()); }
    bool click(const std::string& label) { return ui->click(label, body()); }
    const ui::WidgetRecord* widget(const std::string& label) { return ui->window().widgets.find(label); }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& w : ui->window().widgets.last_frame()) out.push_back(w.label);
        return out;
    }
    // Empties the channel: a second call returns only commands sent since the first.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // get_if gives null for another command type, so two C among three commands count as 2.
    template <class C>
    static std::size_t count_of(const std::vector<commands::EngineCommand>& cmds) {
        std::size_t n = 0;
        for (const auto& c : cmds) n += c.template get_if<C>() ? 1 : 0;
        return n;
    }
    // Writes straight into the document, so adding a track here sends no command.
    void add_track(std::string plugin_path = {}) {
        auto t = project::new_track_state();
        t.data.plugin_path = std::move(plugin_path);
        app->document.state.tracks.push_back(std::move(t));
    }
    // Returns a copy, which later frames cannot change.
    std::vector<devices::ChainEdit> chain_edits() {
        return app->document.chain_edits;
    }

    ImVec2 window_size{1600, 900};  // of the headless window, set before SetUp
    // The app's services hold a pointer to this store, so it is declared before app and outlives
    // it.
    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
    commands::CommandReceiver commands;
};

}  // namespace plix::device_chain::test
