#include "main_window/settings_window.hpp"

#include "app/plix_app.hpp"
#include "main_window/settings_page_parts.hpp"
#include "settings/file_locations.hpp"
#include "settings_dialog/ai_create_tab.hpp"
#include "settings_dialog/sound_generation_tab.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::main_window {

namespace {

constexpr std::array<SettingsTab, 7> tabs_in_bar = {SettingsTab::Audio,    SettingsTab::Plugins, SettingsTab::Shortcuts,
                                                    SettingsTab::AutoSave, SettingsTab::General, SettingsTab::ElevenLabs,
                                                    SettingsTab::AiCreate};

// The usable height of the screen, each edge snapped to 1/32 point as the toolkit lays it out.
float usable_height() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float top = std::round(vp->WorkPos.y * 32.0f) / 32.0f;
    const float bottom = std::round((vp->WorkPos.y + vp->WorkSize.y) * 32.0f) / 32.0f;
    return bottom - top;
}

}  // namespace

std::span<const SettingsTab> shown_tabs() { return tabs_in_bar; }

std::string tab_label(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::Audio: return ui::icons::text(ui::icons::speaker_high) + " Audio";
        case SettingsTab::Plugins: return ui::icons::text(ui::icons::plug) + " Plugins";
        case SettingsTab::Shortcuts: return "\u2328 Shortcuts";
        case SettingsTab::AutoSave: return ui::icons::text(ui::icons::floppy_disk) + " AutoSave";
        case SettingsTab::General: return "\u2699 General";
        // Named for what it sets up rather than for whose service it is.
        case SettingsTab::ElevenLabs: return "Sound Generation";
        case SettingsTab::AiCreate: return ui::icons::text(ui::icons::magic_wand) + " AI Create";
    }
    return {};
}

void tab_bar(PlixApp& app) {
    for (std::size_t i = 0; i < tabs_in_bar.size(); ++i) {
        const SettingsTab tab = tabs_in_bar[i];
        const bool selected = app.view.settings_window.settings_tab == tab;
        const std::string label = tab_label(tab);
        ImFont* strong = selected ? ui::current_window().shared().fonts.font(ImGui::GetFontSize(), ui::FontFamily::Bold) : nullptr;
        if (strong) ImGui::PushFont(strong);
        // A tab that would run past the window's edge starts a second row, so every page stays
        // reachable in a narrow window.
        if (i > 0) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + style.FramePadding.x * 2;
            const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
            if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
        }
        ImGui::PushStyleColor(ImGuiCol_Text, selected ? colours::green : colours::dim);
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        if (selected) ImGui::PopStyleColor();
        ImGui::PopStyleColor();
        if (strong) ImGui::PopFont();
        if (clicked) {
            app.view.settings_window.settings_tab = tab;
            // A tab click ends a shortcut that waits for its key, also on the page shown.
            app.view.settings_window.rebinding_action.reset();
            if (tab == SettingsTab::AiCreate) settings_dialog::on_tab_clicked(app.generation.ai_create_tab, app.prefs.ai);
        }
    }
}

void tab_body(PlixApp& app) {
    switch (app.view.settings_window.settings_tab) {
        case SettingsTab::Audio: audio_tab(app); break;
        case SettingsTab::Plugins: plugins_tab(app); break;
        case SettingsTab::Shortcuts: shortcuts_tab(app); break;
        case SettingsTab::AutoSave: autosave_tab(app); break;
        case SettingsTab::General: general_tab(app); break;
        case SettingsTab::AiCreate: {
            settings_dialog::AiCreateTabHost host{app.prefs.ai, settings::ai_midi::settings_path(),
                                 [&app] { return secret_store_for_save(app); }};
            settings_dialog::ai_create_tab(app.generation.ai_create_tab, host);
            break;
        }
        case SettingsTab::ElevenLabs: {
            settings_dialog::SoundGenerationTabHost host{app.prefs.elevenlabs, settings::elevenlabs::settings_path(),
                                        [&app] { return secret_store_for_save(app); }, {}};
            settings_dialog::sound_generation_tab(app.generation.sound_generation_tab, host);
            break;
        }
    }
}

void window_contents(PlixApp& app) {
    tab_bar(app);
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    // The page scrolls in the room the window gives it; "Close" stays below it, always visible.
    const float below = 8 + ImGui::GetStyle().ItemSpacing.y * 4 + 4 + ImGui::GetFrameHeight() + 1 +
                        (app.services.key_storage_note.empty() ? 0.0f : ImGui::GetTextLineHeightWithSpacing() * 2);
    if (ImGui::BeginChild("##settings_page", ImVec2(0, -below), false)) tab_body(app);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    if (ui::button("Close")) {
        app.view.windows.show_settings = false;
        app.view.settings_window.rebinding_action.reset();
    }
    // Where the keys went when the system's secret store could not take them, on every page.
    if (!app.services.key_storage_note.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(app.services.key_storage_note.c_str());
        ImGui::PopTextWrapPos();
    }
}

void settings_window(PlixApp& app) {
    if (!app.view.windows.show_settings) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
    const float max_h = std::max(360.0f, std::min(720.0f, 0.85f * usable_height()));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 360), ImVec2(100000, max_h));
    // No close button in the title bar and no key closes it: "Close" at the bottom does.
    if (ImGui::Begin("\u2699 Settings", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove))
        window_contents(app);
    ImGui::End();
}

}  // namespace plix::main_window
