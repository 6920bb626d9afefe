/*
 * Draws rows of knobs and drop-down lists for single voices of an instrument with Dear ImGui.
 * Voice controls turn a parameter index and a voice number into one parameter id, then hand the
 * drawing to the shared synth controls along with the owner context. The free-standing drop-down
 * has no parameter behind it and writes straight into the caller's selection. Its open state lives
 * in ImGui's popup stack and window storage, so it has to be called each frame while it is shown.
 */
#include "device_chain/drum_cells.hpp"

#include "ui/buttons.hpp"
#include "ui/painting.hpp"
#include "ui/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::widgets {

// Each voice gets a block of 1000 ids: index 7 of voice 2 becomes 2007. Ids stay distinct between
// voices only while the index is in 0 to 999.
std::uint32_t zirkan_param_id(std::int32_t index, std::int32_t voice) {
    return static_cast<std::uint32_t>(index + 1000 * voice);
}

void param_knob_cell_zirkan_voice(InstrumentParamContext& owner, std::int32_t voice, const VoiceKnobSpec& spec, float s0) {
    param_knob_cell_synth(owner, {spec.label, zirkan_param_id(spec.index, voice), spec.log, spec.min, spec.max}, s0);
}

float equal_cell_width(float available, std::size_t n) {
    // Zero cells must leave early: n - 1 is unsigned and would wrap, and the division would be by
    // zero.
    if (n == 0) return 20.0f;
    // Four cells in 212 units share what three gaps of 4 leave, (212 - 12) / 4 = 50 each. Below 20
    // the row overflows instead of shrinking further.
    return std::max((available - 4.0f * static_cast<float>(n - 1)) / static_cast<float>(n), 20.0f);
}

void equal_width_cells(InstrumentParamContext& owner, std::int32_t voice, std::span<const VoiceKnobSpec> specs, float s0) {
    const float w = equal_cell_width(ImGui::GetContentRegionAvail().x, specs.size());
    const float h = 1.35f * s0 + 14.0f;
    const float z = panel_zoom();
    const float knob_w = knob_cell_size(s0, z).x;
    // The horizontal gap must equal the 4 that equal_cell_width subtracts, or the row misses the
    // available width.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(w, 0));
        ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(0.0f, (w - knob_w) * 0.5f), at.y));
        ImGui::PushID(static_cast<int>(i));
        param_knob_cell_zirkan_voice(owner, voice, specs[i], s0);
        ImGui::PopID();
        ImGui::SetCursorScreenPos(at);
        // Drawn from the cell's corner again, this gives the group at least w by h, whatever
        // height the knob took.
        ImGui::Dummy(ImVec2(w, h));
        ImGui::EndGroup();
        ui::log_last_item(std::string("voice_cell_") + specs[i].label);
    }
    ImGui::PopStyleVar();
}

void param_dropdown_zirkan(InstrumentParamContext& owner, std::int32_t voice, std::int32_t index,
                           std::span<const char* const> options, float width) {
    param_dropdown_synth(owner, zirkan_param_id(index, voice), options, width);
}

// True only in the frame an entry is clicked, even the one already selected. An out-of-range
// selection shows "?" and highlights no entry.
bool option_dropdown(std::string_view caption, std::uint64_t& selected, std::span<const char* const> options,
                     float width) {
    const float z = panel_zoom();
    const char* text = selected < options.size() ? options[selected] : "?";
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    const std::string label = std::string(text) + "##option_dropdown";
    const Response r = bevel_button(label.c_str(), width, z);
    ui::log_last_item(text);
    const ImGuiID popup = ImGui::GetID("##option_popup");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // As the parameter drop-downs: a click on the face while the list is open closes it.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    // ImGui closes the popup on the press itself, so without the state stored at that press the
    // click would open it again.
    if (r.clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0x18, 0x1a, 0x1e, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, std::clamp(std::trunc(4 * z), 0.0f, 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * z));
    bool picked = false;
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        ImFont* font = ImGui::GetFont();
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

}  // namespace plix::widgets
