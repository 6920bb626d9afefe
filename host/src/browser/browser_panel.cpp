/*
 * Draws the side browser once per frame and decides when its settings are saved. The tab bar
 * writes the chosen tab into the shared state, and the panel then dispatches on it to one tab's
 * function. Tabs change the settings through the context, so saving needs only a comparison around
 * the whole panel.
 */
#include "browser/browser_panel.hpp"

#include "browser/browser_widgets.hpp"

#include <imgui.h>

#include <cstdlib>

namespace plix::browser {

namespace {

struct TabInfo {
    BrowserTab tab;
    char32_t glyph;
    const char* label;
};
constexpr TabInfo shown_tabs[] = {
    {BrowserTab::Samples, 0xEA9A, "Samples"},
    {BrowserTab::Plugins, 0xE2DE, "Plugins"},
    {BrowserTab::Computer, 0xE2C2, "Computer"},
    // Named for what it holds rather than for the service that made it.
    {BrowserTab::ElevenLabs, 0xE6A2, "Generated"},
};

}  // namespace

BrowserState make_browser_state() {
    BrowserState s;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so the path is never empty.
    s.computer_path = home && *home ? home : "/";
    return s;
}

void tab_bar(BrowserTab& current_tab) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    for (const TabInfo& t : shown_tabs) {
        if (!first) ImGui::SameLine();
        first = false;
        const bool current = t.tab == current_tab;
        widgets::ButtonStyle style;
        style.text_size = 11;
        style.colour = current ? widgets::green : widgets::secondary;
        style.fill = current ? widgets::selected_fill : widgets::unselected_fill;
        // A minimum width of 60 stays below the 100 above which the button left-aligns its text.
        style.min_size = ImVec2(60, 22);
        // The clicked button is already drawn, so its highlight follows next frame, though the
        // body switches in this one.
        if (widgets::button(widgets::glyph(t.glyph) + " " + t.label, style).clicked) current_tab = t.tab;
    }
    ImGui::PopStyleVar();
}

void browser_panel(const app::BrowserContext& ctx, BrowserState& state) {
    tab_bar(state.current_tab);
    ImGui::Dummy(ImVec2(0, 4));
    switch (state.current_tab) {
        case BrowserTab::Samples: samples_tab(ctx, state); break;
        case BrowserTab::Plugins: plugins_tab(ctx, state); break;
        case BrowserTab::Computer: computer_tab(ctx, state); break;
        case BrowserTab::ElevenLabs: elevenlabs_tab(ctx, state); break;
    }
}

void show_browser(const app::BrowserContext& ctx, BrowserState& state) {
    // A full copy, since the tabs may edit the settings in place.
    const settings::BrowserSettings before = ctx.settings;
    browser_panel(ctx, state);
    if (!(ctx.settings == before)) {
        if (ctx.save_settings) ctx.save_settings(ctx.settings);
        else settings::BrowserSettings::save(ctx.settings);
    }
}

}  // namespace plix::browser
