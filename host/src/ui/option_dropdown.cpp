/*
 * Draws a bevel button with the chosen entry's text and, while its popup is open, the entries in a
 * list under it. A pick goes straight into the caller's index and closes the popup. What is kept
 * between frames is a flag in ImGui's state storage: whether the list was already open when the
 * press began.
 */
#include "ui/option_dropdown.hpp"

#include "ui/buttons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::ui {

bool option_dropdown(std::string_view caption, std::uint64_t& selected, std::span<const char* const> options,
                     float width) {
    const float z = panel_zoom();
    const char* text = selected < options.size() ? options[selected] : "?";
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    const std::string label = std::string(text) + "##option_dropdown";
    const Response r = bevel_button(label.c_str(), width, z);
    ui::log_last_item(text);
    // Built from the caption's ID and a fixed string, so it stays the same when a pick changes the
    // button's label.
    const ImGuiID popup = ImGui::GetID("##option_popup");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // As the parameter drop-downs: a click on the face while the list is open closes it.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    // The press itself closes an open popup, so by the release the list would look closed and be
    // opened again; the flag taken at the press prevents that.
    if (r.clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0x18, 0x1a, 0x1e, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, std::clamp(std::trunc(4 * z), 0.0f, 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * z));
    bool picked = false;
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        ImFont* font = ImGui::GetFont();
        // Brings the text to 9 points times the zoom whatever the font's own size: at z = 2 an 18
        // point font gets scale 1.
        ImGui::SetWindowFontScale(9 * z / font->FontSize);
        for (std::size_t i = 0; i < options.size(); ++i) {
            const bool on = i == selected;
            ImGui::PushStyleColor(ImGuiCol_Text, on ? colours::accent_green : colours::light_text);
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(options[i], on)) {
                selected = i;
                picked = true;
            }
            ui::log_last_item(options[i]);
            ImGui::PopID();
            ImGui::PopStyleColor();
        }
        ImGui::SetWindowFontScale(1.0f);
        if (picked) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (!caption.empty()) caption_label_muted(caption);
    ImGui::PopID();
    return picked;
}

}  // namespace plix::ui
