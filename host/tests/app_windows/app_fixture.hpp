#pragma once
// The application run headless for its windows: a PlixApp without an engine on a private
// configuration folder, frames driven through its update, and queries on which windows the
// last frame showed.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"

#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <thread>

namespace plix::app::test {

class AppWindows : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->view.session.welcome_tips_visible = false;
        // The splash of the first seconds is over unless a test brings it back.
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    void frame() { ui->frame(body()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until the keyring's answer, which a thread of its own fetches, has been taken (at
    // most about a minute): on a busy machine it can come many frames after the start.
    void frames_until_keys_taken() {
        for (int i = 0; i < 6000 && app->services.key_lookup; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The window was begun in the last frame.
    static bool shown(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }
    static bool shown(const std::string& title) { return shown(title.c_str()); }
    // Clicks the title-bar close button of a shown window.
    void click_close(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        ASSERT_TRUE(w && w->Active) << title;
        const ImRect bar = w->TitleBarRect();
        const float size = ImGui::GetFontSize();
        ui->move_pointer(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f, bar.GetCenter().y));
        frame();
        ui->press(true);
        frame();
        ui->press(false);
        frame();
        ui->move_pointer(ImVec2(-1000, -1000));
    }
    bool drew(const std::string& label) const { return ui->window().widgets.find(label) != nullptr; }

    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
};

}  // namespace plix::app::test
