/*
 * Draws the controls of one drum voice by folding a parameter index and a voice into a single
 * parameter id and passing it to the general parameter cells. A row of knobs takes its cell width
 * from equal_cell_width and gives each knob a box of that width, so the columns line up whatever
 * the knobs measure. The toggle reads its value, draws itself, attaches its interactions and
 * writes last, so a click flips the state that was on screen.
 */
#include "devices/drum_cells.hpp"

#include "ui/buttons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::devices {

// The index has to stay below 1000, or two voices share ids: index 1000 of voice 0 is index 0 of
// voice 1.
std::uint32_t zirkan_param_id(std::int32_t index, std::int32_t voice) {
    return static_cast<std::uint32_t>(index + 1000 * voice);
}

void param_knob_cell_zirkan_voice(InstrumentParamContext& owner, std::int32_t voice, const VoiceKnobSpec& spec, float s0) {
    param_knob_cell(owner, {spec.label, zirkan_param_id(spec.index, voice), spec.log, spec.min, spec.max}, s0);
}

float equal_cell_width(float available, std::size_t n) {
    // An empty row leaves here, before n - 1 wraps round and the division meets zero.
    if (n == 0) return 20.0f;
    // Four cells in 212 points get (212 - 12) / 4 = 50 each; in 60 points they would get 12, so
    // they stay at 20 and the row overflows.
    return std::max((available - 4.0f * static_cast<float>(n - 1)) / static_cast<float>(n), 20.0f);
}

void equal_width_cells(InstrumentParamContext& owner, std::int32_t voice, std::span<const VoiceKnobSpec> specs, float s0) {
    const float w = equal_cell_width(ImGui::GetContentRegionAvail().x, specs.size());
    const float h = 1.35f * s0 + 14.0f;
    const float z = ui::panel_zoom();
    const float knob_w = knob_cell_size(s0, z).x;
    // The 4 here is the gap equal_cell_width subtracts; the two must change together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(w, 0));
        // Centres the knob; one wider than its cell starts at the left edge.
        ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(0.0f, (w - knob_w) * 0.5f), at.y));
        ImGui::PushID(static_cast<int>(i));
        param_knob_cell_zirkan_voice(owner, voice, specs[i], s0);
        ImGui::PopID();
        // Back to the cell's corner, so that the second box gives the group its full height.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(w, h));
        ImGui::EndGroup();
        ui::log_last_item(std::string("voice_cell_") + specs[i].label);
    }
    ImGui::PopStyleVar();
}

void param_toggle_cell_zirkan(InstrumentParamContext& owner, std::int32_t voice, std::int32_t index, const char* label,
                              float width) {
    const std::uint32_t id = zirkan_param_id(index, voice);
    const float v = current_value(owner, id);
    // ImGui hides what follows "##"; the id keeps equal labels of different voices apart.
    const std::string text = std::string(label) + "##toggle" + std::to_string(id);
    ui::Response r = ui::bevel_toggle_button(text.c_str(), v > 0.5f, width, ui::panel_zoom());
    ui::log_last_item(label);
    r = devices::attach_param_interactions(r, midi_learn::target::PluginParam{owner.track, id}, 0.0f, 1.0f);
    if (r.clicked) write_value(owner, id, v > 0.5f ? 0.0f : 1.0f);
    devices::solaris::mod_indicator(r.min, r.max, mod_routes_for_target(ModOverlayKey::synth(id)));
}

void param_dropdown_zirkan(InstrumentParamContext& owner, std::int32_t voice, std::int32_t index,
                           std::span<const char* const> options, float width) {
    param_dropdown_synth(owner, zirkan_param_id(index, voice), options, width);
}

}  // namespace plix::devices
