/*
 * Twelve gesture curves are built from literal points or sampled formulas and listed in a popup
 * below the factory ones. A click in the popup goes through apply_gesture, which overwrites the
 * slot's working copy, sends it to the engine and records the undo step, and the true result
 * travels back through preset_menu in the same frame. Nothing is kept here between frames: the
 * popup's open state lives in ImGui, and the extras are built anew in each frame that draws their
 * section.
 */
#include "synth_panels/scratch_gestures.hpp"

#include "document/undo_history.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::synth_panels::curve_editor {

namespace {

using model::CurvePoint;
using model::ScratchCurveSpec;
using synths::scratch_deck::builtin_gesture;
using synths::scratch_deck::curve_points;

// A gain of 1 at both ends of the gesture, for those that have no cuts.
std::vector<CurvePoint> open_gain() { return {{0.0f, 1.0f}, {1.0f, 1.0f}}; }

// Point i of n + 1 at u = i / n with q = f(u), all in single precision.
template <class F>
std::vector<CurvePoint> sampled(int n, F f) {
    // n must be at least 1, as 0 / 0 would give a NaN position. sampled(16, f) gives 17 points,
    // the first at u = 0 and the last at exactly u = 1.
    std::vector<CurvePoint> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(n);
        out.push_back({u, f(u)});
    }
    return out;
}

// Each value is computed from k instead of by repeated adding, so rounding errors do not build up.
// The 32 values used for "Uzi" run from 0.015625 to 0.984375, equally far from both ends.
std::vector<float> even_centres(int count, float first, float step) {
    std::vector<float> out;
    for (int k = 0; k < count; ++k) out.push_back(first + static_cast<float>(k) * step);
    return out;
}

}  // namespace

// The pushes set the menu order, and the first argument rises by one from gesture to gesture. The
// counts in preset_menu_hover are plain text and must be changed by hand when a gesture is added
// or removed.
std::vector<ScratchCurveSpec> extra_gestures() {
    const float four[] = {0.125f, 0.375f, 0.625f, 0.875f};
    const float z_cuts[] = {0.25f, 0.75f};
    const float military[] = {0.315f, 0.615f, 0.97f};
    const float double_click[] = {0.46f, 0.95f};
    const auto uzi = even_centres(32, 0.015625f, 1.0f / 32.0f);
    std::vector<ScratchCurveSpec> out;
    out.reserve(12);
    // The factor is 5π, so the sine makes two and a half swings and ends near 0, where it began.
    // At u = 0.1 it is at its first peak, 0.18.
    out.push_back(builtin_gesture(0x0d, "Tweak", "Tweak", 2.0f,
                                  sampled(16, [](float u) { return 0.18f * std::sin(15.707964f * u); }), open_gain()));
    out.push_back(builtin_gesture(0x0e, "Chop", "Chop", 1.0f, {{0, -1}, {0.15f, 0.6f}, {1, 0.6f}},
                                  curve_points(four, 0.06f, 0.015f)));
    // The position reaches -1 at u = 0.4, before the gain starts to fall at 0.45.
    out.push_back(builtin_gesture(0x0f, "Reverse Stab", "Stab", 0.5f, {{0, 1}, {0.25f, -0.7f}, {0.4f, -1}, {1, -1}},
                                  {{0, 1}, {0.45f, 1}, {0.55f, 0}, {1, 0}}));
    out.push_back(builtin_gesture(0x10, "Z-Scratch", "Z", 1.0f,
                                  {{0, -1}, {0.25f, 1}, {0.5f, -0.5f}, {0.75f, 0.8f}, {1, -1}},
                                  curve_points(z_cuts, 0.03f, 0.008f)));
    out.push_back(builtin_gesture(0x11, "Reverse Baby", "Baby", 1.0f,
                                  {{0, 1}, {0.15f, 0.1f}, {0.5f, -1}, {0.85f, 0.1f}, {1, 1}}, open_gain()));
    out.push_back(builtin_gesture(
        0x12, "Military", "Flare", 1.0f,
        {{0, -1}, {0.3f, -0.35f}, {0.33f, -0.3f}, {0.6f, 0.3f}, {0.63f, 0.35f}, {0.95f, 1}, {1, 1}},
        curve_points(military, 0.018f, 0.005f)));
    // Three ripples of 0.12 ride on a straight ramp from -1 to 1. At u = 0.25 the ramp gives -0.5
    // and the sine -1, so q is -0.62.
    out.push_back(builtin_gesture(0x13, "Hydroplane", "Glide", 2.0f, sampled(48, [](float u) {
                                      return std::clamp(2.0f * u - 1.0f + 0.12f * std::sin(18.849556f * u), -1.0f, 1.0f);
                                  }),
                                  open_gain()));
    out.push_back(builtin_gesture(0x14, "Uzi", "Chop", 2.0f, {{0, -0.85f}, {1, 0.85f}}, curve_points(uzi, 0.006f, 0.002f)));
    out.push_back(builtin_gesture(0x15, "Autobahn", "Glide", 1.0f, {{0, -1}, {1, 1}}, open_gain()));
    // The phase grows with u squared, so the swings get faster: the rate, 9u + 1, rises from 1 to
    // 10 cycles per unit of u, 5.5 cycles in all. Even at the fast end 64 steps leave about six
    // points per cycle.
    out.push_back(builtin_gesture(0x16, "Phaser", "Scribble", 1.0f, sampled(64, [](float u) {
                                      return 0.55f * std::sin(6.2831855f * (4.5f * u * u + u));
                                  }),
                                  open_gain()));
    // The gain is 0 from u = 0.32 to 0.68, inside the stretch where the position rests at 0.9.
    out.push_back(builtin_gesture(0x17, "Stop Time", "Stab", 1.0f,
                                  {{0, -1}, {0.22f, 0.85f}, {0.3f, 0.9f}, {0.7f, 0.9f}, {0.78f, 0.85f}, {1, -1}},
                                  {{0, 1}, {0.3f, 1}, {0.32f, 0}, {0.68f, 0}, {0.7f, 1}, {1, 1}}));
    out.push_back(builtin_gesture(
        0x18, "Double Click", "Stab", 0.5f,
        {{0, -1}, {0.22f, 0.9f}, {0.3f, 1}, {0.42f, 0.3f}, {0.5f, -0.8f}, {0.72f, 0.9f}, {0.8f, 1}, {1, 1}},
        curve_points(double_click, 0.03f, 0.008f)));
    return out;
}

std::string preset_menu_label() {
    const std::string words = "Preset \xE2\x96\xBE";
    return ui::icons::available() ? ui::icons::text(ui::icons::squares_four) + " " + words : words;
}

void apply_gesture(PresetMenuTarget& target, const ScratchCurveSpec& gesture) {
    // Copied before the overwrite, since the undo step needs the curve that the slot held until
    // now.
    ScratchCurveSpec before = target.curve;
    target.curve = gesture;
    // A full channel drops the command; the slot and its undo step stay as chosen.
    (void)document::send_curve(target.command_tx, target.track, target.slot, target.curve);
    document::record_curve_step(target.curve_steps, target.track_id, target.slot, std::move(before), target.curve);
}

bool preset_menu_items(PresetMenuTarget& target) {
    constexpr ImU32 section = IM_COL32(155, 160, 170, 255);
    // Returns at the first click, so the rest of the popup is not drawn in that frame. The text
    // colour is already popped by then, which keeps ImGui's style stack balanced on this early
    // exit.
    auto section_buttons = [&](const char* title, const std::vector<ScratchCurveSpec>& gestures) {
        ImGui::PushStyleColor(ImGuiCol_Text, section);
        ImGui::TextUnformatted(title);
        ImGui::PopStyleColor();
        ImGui::Separator();
        for (const auto& g : gestures) {
            // ImGui derives the button's identity from the name, and no PushID separates the two
            // sections, so names must differ across both lists.
            if (ImGui::Button(g.name.c_str())) {
                apply_gesture(target, g);
                ImGui::CloseCurrentPopup();
                return true;
            }
            ui::log_last_item(g.name);
        }
        return false;
    };
    // An invisible item that gives the auto-sized popup a width of at least 200.
    ImGui::Dummy(ImVec2(200, 0));
    if (section_buttons("Factory bank", synths::scratch_deck::factory_gestures())) return true;
    ImGui::Dummy(ImVec2(0, 4));
    return section_buttons("Extras", extra_gestures());
}

bool preset_menu(PresetMenuTarget& target) {
    // Opening and beginning the popup must use this same ID, taken at the same level of the ID
    // stack.
    const ImGuiID popup = ImGui::GetID("scratch_preset_menu");
    const std::string label = preset_menu_label();
    const bool clicked = ImGui::Button(label.c_str());
    ui::log_last_item(label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", preset_menu_hover);
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (clicked) ImGui::OpenPopupEx(popup);
    bool chosen = false;
    // Placed under the button's lower left corner when the popup appears, and not moved again
    // while it stays open.
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        chosen = preset_menu_items(target);
        ImGui::EndPopup();
    }
    return chosen;
}

}  // namespace plix::synth_panels::curve_editor
