#pragma once
// The application without an engine, its commands caught on a channel of the test, and the
// toolkit run headless. `grid()` draws only the grid's row inside a window (so that the drag
// payload outlives a release no target takes); `view()` draws the whole session view.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "session/sample_loading.hpp"
#include "session/session_grid.hpp"
#include "session/session_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plix::session::test {

class SessionFixture : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app::StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1600, 900));
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        auto [mytx, myrx] = rt::unbounded<commands::EngineCommand>();
        original_tx = std::make_unique<commands::CommandSender>(app->engine_link.command_tx);
        app->engine_link.command_tx = mytx;
        commands_rx = std::make_unique<commands::CommandReceiver>(std::move(myrx));
    }
    void TearDown() override {
        ctx_.reset();
        if (app) {
            app->document.state.project_dirty = false;
            app->engine_link.command_tx = *original_tx;  // shutdown talks to the application's own channel
        }
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }

    std::function<void()> grid() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("grid_test", nullptr, ImGuiWindowFlags_NoDecoration);
            reports = GridReports{};
            session::central_panel::track_row(ctx(), reports);
            ImGui::End();
        };
    }
    std::function<void()> view() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("view_test", nullptr, ImGuiWindowFlags_NoDecoration);
            session::central_panel::session_view(ctx());
            ImGui::End();
        };
    }

    // Every command sent since the last call, by variant name order of sending.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands_rx->try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    static std::vector<const C*> of(const std::vector<commands::EngineCommand>& cmds) {
        std::vector<const C*> out;
        for (const auto& c : cmds)
            if (const C* p = c.get_if<C>()) out.push_back(p);
        return out;
    }

    // The session area's slice of the application, built the way the main window builds it, afresh
    // at each call.
    app::SessionContext& ctx() {
        ctx_.emplace(app::session_context(*app));
        return *ctx_;
    }

    // A primary click on a logged widget, drawn by `body`.
    bool click(const std::string& label, const std::function<void()>& body) { return ui->click(label, body); }
    const ui::WidgetRecord* widget(const std::string& label) { return ui->window().widgets.find(label); }

    // Sample files read on jobs are put in place as the frame logic puts them, until none is read
    // any more; false when one was still read after a generous wait.
    bool finish_loads(std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            session::sample_loading::finish_sample_loads(ctx());
            if (!session::sample_loading::loads_pending(ctx())) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void add_tracks(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) session::central_panel::create_track_from_button(ctx(), false);
        (void)sent();
    }

    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
    std::unique_ptr<commands::CommandReceiver> commands_rx;
    std::unique_ptr<commands::CommandSender> original_tx;
    GridReports reports;
    std::optional<app::SessionContext> ctx_;
};

}  // namespace plix::session::test
