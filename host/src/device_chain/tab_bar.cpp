#include "device_chain/tab_bar.hpp"

#include "app/device_chain_context.hpp"
#include "device_chain/device_chain_row.hpp"
#include "ui/buttons.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace plix::device_chain::bottom_panel {

namespace {

using view_state::BottomView;

constexpr ImU32 kOnFill = ui::rgb(0x30, 0x32, 0x38);
constexpr ImU32 kOffFill = ui::rgb(0x18, 0x1A, 0x1E);
constexpr ImU32 kLight = ui::rgb(0xEB, 0xEB, 0xF0);
constexpr ImU32 kMuted = ui::rgb(0x9B, 0xA0, 0xAA);

// A button rounded at its two top corners only, in the on or off colours; `log_as` names it in
// the widget log.
bool strip_button(const std::string& text, const std::string& log_as, bool on, ImU32 on_text, ImVec2 min_size,
                  float text_size) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(text_size, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 size(std::max(min_size.x, ts.x + 16), std::max(min_size.y, ts.y + 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(("##strip_" + log_as).c_str(), size);
    ui::log_last_item(log_as);
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), on ? kOnFill : kOffFill, 3.0f,
                      ImDrawFlags_RoundCornersTop);
    // Drawn by hand, the button lacks the toolkit's hover shade: the outline shows the pointer is on it.
    if (ImGui::IsItemHovered()) dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), ui::palette::green, 3.0f,
                                            ImDrawFlags_RoundCornersTop);
    dl->AddText(font, text_size, ImVec2(p.x + (size.x - ts.x) * 0.5f, p.y + (size.y - ts.y) * 0.5f),
                on ? on_text : kMuted, text.c_str());
    return clicked;
}

void tab(const app::DeviceChainContext& app, const char* label, BottomView view) {
    const bool active = app.panels.bottom_panel_open && app.panels.bottom_view == view;
    if (!strip_button(label, label, active, kLight, ImVec2(90, 28), 11)) return;
    if (active) {
        app.panels.bottom_panel_open = false;
    } else {
        app.panels.bottom_panel_open = true;
        app.panels.bottom_view = view;
    }
}

bool toggle(char32_t glyph, const char* tooltip, bool on) {
    const bool clicked = strip_button(ui::icons::text(glyph), tooltip, on, ui::palette::green, ImVec2(32, 28), 16);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// A sampler track's controls after the tabs: on the editor tab the Sample/MIDI choice, and on
// either tab the button that asks the central panel to load a file into the track.
void sampler_controls(const app::DeviceChainContext& app) {
    ImGui::Dummy(ImVec2(12, 0));
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine();
    const bool editor = app.panels.bottom_view == BottomView::ClipEditor;
    if (editor) {
        const auto choice = [&](const char* label, view_state::EditorMode mode) {
            const std::string id = std::string(label) + "##editor_mode";
            if (ImGui::Selectable(id.c_str(), app.panels.editor_mode == mode, 0, ImGui::CalcTextSize(label))) app.panels.editor_mode = mode;
            ui::log_last_item(std::string("editor ") + label);
            ImGui::SameLine();
        };
        choice("Sample", view_state::EditorMode::Sample);
        choice("MIDI", view_state::EditorMode::Midi);
        ImGui::Dummy(ImVec2(8, 0));
        ImGui::SameLine();
    }
    const char* tooltip = editor ? "Load sample file" : "Load WAV, MP3, FLAC, OGG file";
    const bool clicked = ui::icon_button_folder_open(18, "##bottom_sample_load");
    ui::log_last_item(tooltip);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    // The central panel takes the request, shows the open dialog and loads the file.
    if (clicked && app.tracks.selected_row() < app.tracks.size())
        app.track_requests.pending_audio_pick = app.tracks[app.tracks.selected_row()].id;
    ImGui::SameLine();
}

}  // namespace

void tab_bar(const app::DeviceChainContext& app) {
    // The strip is drawn every frame, the device chain only while it is shown: a plug-in effect
    // that failed to load leaves its chain here even while the bottom panel is closed.
    device_chain::settle_plugin_loads(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    const float row_y = ImGui::GetCursorPosY();
    if (app.tracks.selected_row() < app.tracks.size()) {
        const bool sampler = app.tracks[app.tracks.selected_row()].data.sampler.has_value();
        tab(app, "Device & FX", BottomView::DeviceChain);
        ImGui::SameLine(0, 1);
        tab(app, sampler && app.panels.editor_mode == view_state::EditorMode::Sample ? "Sample Editor" : "Piano Roll",
            BottomView::ClipEditor);
        ImGui::SameLine();
        if (sampler && app.panels.bottom_panel_open) sampler_controls(app);
    }
    // From the right edge leftwards: browser, return buses, master.
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPos(ImVec2(right - 32, row_y));
    if (toggle(0xE256, "Toggle file browser", app.panels.show_browser)) app.panels.show_browser = !app.panels.show_browser;
    ImGui::SetCursorPos(ImVec2(right - 64, row_y));
    if (toggle(0xE6EC, "Toggle return bus panel", app.panels.show_return_panel)) app.panels.show_return_panel = !app.panels.show_return_panel;
    ImGui::SetCursorPos(ImVec2(right - 96, row_y));
    if (toggle(0xE228, "Toggle master panel", app.panels.show_master_panel)) {
        if (!app.panels.show_master_panel) {
            app.panels.show_master_panel = true;
        } else {
            app.panels.show_master_panel = false;
            if (app.master_console.expanded) {
                if (auto saved = std::exchange(app.layout_before_master_expand, std::nullopt)) {
                    app.panels.show_return_panel = saved->show_return_panel;
                    app.panels.show_browser = saved->show_browser;
                }
                app.master_console.expanded = false;
            }
        }
    }
    ImGui::PopStyleVar();
}

}  // namespace plix::device_chain::bottom_panel
