// Every panel, window and menu drawn in the whole main-window frame, one scene at a time: no label
// and no window title holds a character the text font (with the icon font merged, where the build
// carries it) has no glyph for, which the toolkit draws as "?" or as an empty box.

#include "chain_fixture.hpp"

#include "browser/browser_panel.hpp"
#include "device_chain/device_chain_body.hpp"
#include "shell/window_shell.hpp"
#include "ui/add_fx_menu.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

struct Scene {
    std::string name;
    std::function<void(app::PlixApp&)> setup;
    std::vector<std::string> clicks;  // pressed in turn once the scene is drawn: menus and pages
};

void device_chain_of(app::PlixApp& a, const std::string& instrument, std::vector<model::FxSlotData> fx = {}) {
    auto t = project::new_track_state();
    t.data.plugin_path = instrument;
    t.data.fx_slots = std::move(fx);
    a.document.state.tracks.push_back(std::move(t));
    a.view.bottom_panel_open = true;
    a.view.bottom_view = app::BottomView::DeviceChain;
}

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    out.push_back({"main window", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {}});
    out.push_back({"add FX menu", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {"Add FX"}});
    out.push_back({"add MIDI FX menu", [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth"); }, {"Add MIDI FX"}});
    out.push_back({"clip editor", [](app::PlixApp& a) {
                       device_chain_of(a, "builtin://polysynth");
                       a.view.bottom_view = app::BottomView::ClipEditor;
                   }, {}});
    for (const auto& instrument : builtin_instruments())
        out.push_back({"instrument " + std::string(instrument.name),
                       [uri = std::string(instrument.uri)](app::PlixApp& a) { device_chain_of(a, uri); }, {}});
    for (const auto& row : fx::builtin_fx_rows())
        out.push_back({std::string("effect ") + row.label,
                       [&row](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth", {fx::builtin_slot(row)}); }, {}});
    out.push_back({"effect Convolution Reverb",
                   [](app::PlixApp& a) { device_chain_of(a, "builtin://polysynth", {slot("ConvolutionReverb")}); }, {}});
    for (auto tab : {browser::BrowserTab::Samples, browser::BrowserTab::Plugins, browser::BrowserTab::Computer,
                     browser::BrowserTab::ElevenLabs})
        out.push_back({"browser tab " + std::to_string(static_cast<int>(tab)), [tab](app::PlixApp& a) {
                           a.view.show_browser = true;
                           if (!a.browser_state)
                               a.browser_state = std::make_shared<browser::BrowserState>(browser::make_browser_state());
                           a.browser_state->current_tab = tab;
                       }, {}});
    for (auto tab : {app::SettingsTab::Audio, app::SettingsTab::Plugins, app::SettingsTab::Shortcuts, app::SettingsTab::AutoSave,
                     app::SettingsTab::General, app::SettingsTab::ElevenLabs, app::SettingsTab::AiCreate})
        out.push_back({"settings page " + std::to_string(static_cast<int>(tab)), [tab](app::PlixApp& a) {
                           a.view.show_settings = true;
                           a.view.settings_tab = tab;
                       }, {}});
    const std::vector<std::pair<const char*, bool app::ViewState::*>> flags = {
        {"about", &app::ViewState::show_about},
        {"export", &app::ViewState::show_export},
        {"keyboard shortcuts", &app::ViewState::show_shortcuts},
        {"tempo map", &app::ViewState::show_tempo_map},
        {"time signature map", &app::ViewState::show_time_sig_map},
        {"MIDI mappings", &app::ViewState::show_midi_mappings},
        {"unsaved changes", &app::ViewState::show_unsaved_dialog},
        {"new project", &app::ViewState::show_new_project_dialog},
    };
    for (const auto& [name, flag] : flags)
        out.push_back({name, [flag](app::PlixApp& a) { a.view.*flag = true; }, {}});
    out.push_back({"save dialog", [](app::PlixApp& a) {
                       a.document.state.project_name = "Demo";
                       a.document.state.project_path = "/music/projects/Demo.plix";
                       a.view.show_save_copy_dialog = true;
                   }, {}});
    out.push_back({"melody assistant", [](app::PlixApp& a) { a.assistants.melody.open = true; }, {}});
    out.push_back({"progression assistant", [](app::PlixApp& a) { a.assistants.progression.open = true; }, {}});
    out.push_back({"image window", [](app::PlixApp& a) {
                       a.assistants.image.open = true;
                       a.assistants.image.prompt = "a coral reef";
                   }, {}});
    out.push_back({"sound window", [](app::PlixApp& a) { a.view.sound_window.open = true; }, {}});
    return out;
}

class Glyphs : public DeviceChainTest {
protected:
    std::function<void()> whole() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    // The titles of the windows of the last frame that hold a character the font cannot draw.
    std::vector<std::string> titles_with_missing_glyphs() {
        const ImFont* font = ui->shared().fonts.font(ui::FontAtlas::default_size);
        std::vector<std::string> out;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
            const char* end = ImGui::FindRenderedTextEnd(w->Name);
            const std::string title(static_cast<const char*>(w->Name), end);
            if (!ui::test::glyphs_missing(font, title).empty()) out.push_back(title);
        }
        return out;
    }
};

TEST_F(Glyphs, NoPanelWindowOrMenuDrawsACharacterTheFontsLack) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts every label falls back";
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        // A fresh application for each scene, so that nothing one leaves open hides another.
        TearDown();
        SetUp();
        app->splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->view.welcome_tips_visible = false;
        ui->frame(whole());  // the browser's state is made in the first frame
        scene.setup(*app);
        // Panels and popups place their items from their second frame.
        for (int i = 0; i < 3; ++i) ui->frame(whole());
        for (const auto& label : scene.clicks) {
            ASSERT_TRUE(ui->click(label, whole())) << label;
            ui->frame(whole());
        }
        ui->frame(whole());
        EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
        EXPECT_EQ(titles_with_missing_glyphs(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace plix::device_chain::test
