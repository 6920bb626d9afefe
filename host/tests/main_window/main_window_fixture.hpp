#pragma once
// The application without a sound device whose commands land in a channel the test reads, with
// scripted file dialogs, and the top bar drawn headless in a window of its own.

#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/top_bar_context.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "top_bar/top_bar.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace plix::app::test {

class MainWindowTest : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [this](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            commands = std::move(rx);
            return fail("no sound device here");
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1600, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        auto d = std::make_unique<plix::test::ScriptedFileDialogs>();
        dialogs = d.get();
        app->files.file_dialogs = std::move(d);
        sent();  // what start-up sent
    }
    void TearDown() override {
        commands = {};
        app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }

    // The top bar alone, in a window as wide as the main window's top panel.
    std::function<void()> top_bar() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 44));
            ImGui::Begin("top", nullptr, ImGuiWindowFlags_NoDecoration);
            top_bar::show(app::top_bar_context(*app));
            ImGui::End();
            extra();
            // As the window's frame does: a file chooser opened meanwhile is polled.
            poll_file_picks(*app);
        };
    }
    std::function<void()> extra = [] {};

    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    std::vector<C> sent_of() {
        std::vector<C> out;
        for (auto& c : sent())
            if (auto* p = c.get_if<C>()) out.push_back(std::move(*p));
        return out;
    }
    void add_tracks(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) app->document.state.tracks.push_back(project::new_track_state());
    }

    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands;
    plix::test::ScriptedFileDialogs* dialogs = nullptr;
};

}  // namespace plix::app::test
