// The velocity effect's editor: the mode (compress an input window into an output range along a
// curve, add an offset, or set a fixed value), the input window, the random amount and the
// inversion switch, with the transfer curve in the compress mode.

#include "devices/midi_fx/panels.hpp"

#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::midi_fx_panels {

namespace {

using K = model::MidiFxKind;
constexpr std::size_t kValueCount = 10;

void knob_row(MidiFxParamCtx& ctx, std::initializer_list<std::pair<std::uint32_t, const char*>> knobs, float z) {
    bool first = true;
    for (const auto& [index, label] : knobs) {
        if (!first) ImGui::SameLine(0, 2 * z);
        first = false;
        MidiFxKnob cell = knob(K::Velocity, index, label);
        // The input window keeps its minimum a step below its maximum: like the output minimum,
        // the knob ends at 126 though the effect would read 127.
        if (index == 7) cell.max = 126;
        devices::param_knob_cell_midi_fx(ctx, cell, 28 * z);
    }
}

void mode_row(MidiFxParamCtx& ctx, std::uint64_t mode, float z) {
    ui::caption_label_muted("Mode");
    ImGui::SameLine();
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(mode, 2));
    ImGui::PushID("velocity_mode");
    const std::string label = std::string(velocity_modes[shown]) + "##mode";
    ui::Response r = ui::bevel_button(label.c_str(), 104 * z, z);
    r = param_interactions(r, ctx, 0, 0.0f, 2.0f);
    const ImGuiID popup = ImGui::GetID("##mode_popup");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The press that lands on the button closes an open list first; its release must not reopen it.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    if (r.clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::SetWindowFontScale(9 * z / ImGui::GetFont()->FontSize);
        bool chosen = false;
        for (std::size_t i = 0; i < 3; ++i) {
            const bool selected = i == shown;
            ImGui::PushStyleColor(ImGuiCol_Text, selected ? ui::colours::accent_green : ui::colours::light_text);
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(velocity_modes[i], selected)) {
                set_param_constrained(ctx, 0, static_cast<float>(i));
                chosen = true;
            }
            ui::log_last_item(velocity_modes[i]);
            ImGui::PopID();
            ImGui::PopStyleColor();
        }
        ImGui::SetWindowFontScale(1.0f);
        if (chosen) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    devices::solaris::mod_indicator(r.min, r.max, devices::mod_routes_for_target(devices::ModOverlayKey::midi_fx(ctx.slot, 0)));
    ImGui::PopID();

    ImGui::SameLine(0, std::round(4 * z * 32.0f) / 32.0f);
    const bool on = ctx.values.size() >= kValueCount && ctx.values[9] > 0.5f;
    ImGui::PushID("velocity_invert");
    ui::Response inv = ui::bevel_toggle_button("Inv", on, 44 * z, z);
    inv = param_interactions(inv, ctx, 9, 0.0f, 1.0f);
    if (inv.clicked) set_param_constrained(ctx, 9, on ? 0.0f : 1.0f);
    devices::solaris::mod_indicator(inv.min, inv.max, devices::mod_routes_for_target(devices::ModOverlayKey::midi_fx(ctx.slot, 9)));
    ImGui::PopID();
}

void curve_display(float c, float z) {
    const ui::Response r = ui::interact("##velocity_curve", ImVec2(196 * z, 40 * z), "velocity_curve");
    if (!r.visible) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, IM_COL32(0x0a, 0x0b, 0x0e, 255), 2.0f);
    const float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
    ImVec2 prev;
    for (int k = 0; k <= 40; ++k) {
        const float t = static_cast<float>(k) / 40.0f;
        const ImVec2 p(r.min.x + t * w, r.max.y - velocity_curve(t, c) * h);
        if (k > 0) dl->AddLine(prev, p, ui::colours::accent_green, 1.5f);
        prev = p;
    }
    dl->AddLine(ImVec2(r.min.x, r.max.y), ImVec2(r.max.x, r.min.y), IM_COL32(0x3c, 0x3c, 0x3c, 255), 0.5f);
}

}  // namespace

std::uint64_t velocity_mode(float value) {
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

float velocity_curve(float t, float c) {
    if (std::fabs(c) < 0.0001f) return t;
    if (c > 0) return std::pow(t, 1 + 3 * c);
    return 1 - std::pow(1 - t, 1 - 3 * c);
}

void velocity_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                    std::uint64_t slot_index) {
    pad_defaults(slot.parameters, K::Velocity);
    MidiFxParamCtx ctx{slot.parameters, tx, slot.fx_type, track, slot_index};
    const float z = ui::panel_zoom();
    // Read before any control of this frame changes them: the rows and the curve stay as they were
    // drawn until the next frame.
    const float curve = slot.parameters[3];
    const std::uint64_t mode = velocity_mode(slot.parameters[0]);
    ImGui::PushID("velocity_panel");
    mode_row(ctx, mode, z);
    if (mode == 0) {
        knob_row(ctx, {{1, "Out\u2212"}, {2, "Out+"}, {3, "Curve"}}, z);
        curve_display(curve, z);
    } else if (mode == 1) {
        knob_row(ctx, {{4, "Offset"}}, z);
    } else {
        knob_row(ctx, {{5, "Value"}}, z);
    }
    knob_row(ctx, {{7, "In\u2212"}, {8, "In+"}, {6, "Human"}}, z);
    ImGui::PopID();
}

}  // namespace plix::devices::midi_fx_panels
