/*
 * Draws the parameter panel of an eight-value effect: a graph of a fixed example envelope with the
 * same envelope shaped by the current values, then three rows of controls and a sidechain picker.
 * The panel function pads the value list before anything else, because the curve and the graph
 * index it directly, up to entry 7. The graph only reads the values; edits go through the context
 * that is passed to the row functions.
 */
#include "devices/fx/panels.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

// Share of the time axis, which runs from 0 to 1, given to the attack. The sustain takes the
// remaining 0.88, a literal in the code below that must change along with this.
constexpr float kSplit = 0.12f;

void knob(FxParamContext& ctx, const char* label, std::uint32_t index, bool log, float size) {
    devices::param_knob_cell_fx(ctx, {label, index, log}, size);
}

}  // namespace

// Squared rise to the peak, then exponential decay. Both halves give 1 at the split, so the curve
// has no step there; at t = 1 it has fallen to exp(-5.5), about 0.004.
float transient_reference(float t) { return t < kSplit ? (t / kSplit) * (t / kSplit) : std::exp(-5.5f * (t - kSplit) / 0.88f); }

// Entries 0 and 1 are gains in decibels for the two sides of the split, entry 7 the dry/wet mix.
// At the peak, +6 dB gives a gain of about 2.0: fully wet, the outer clamp cuts it to 1.5; at a
// mix of 0.5 it is about 1.5.
float transient_shaped(const std::vector<float>& v, float t) {
    const float e = transient_reference(t);
    const float gain = std::pow(10.0f, (t < kSplit ? v[0] : v[1]) / 20.0f);
    const float mix = v[7];
    return std::clamp((1 - mix) * e + mix * std::clamp(gain * e, 0.0f, 2.5f), 0.0f, 1.5f);
}

void transient_shape_row(FxParamContext& ctx, float z) {
    knob(ctx, "Attack", 0, false, 30 * z);
    ImGui::SameLine();
    knob(ctx, "Sustain", 1, false, 30 * z);
}

void transient_detect_row(FxParamContext& ctx, float z) {
    knob(ctx, "AtkSpd", 2, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "RelSpd", 3, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Sens", 4, false, 22 * z);
}

void transient_output_row(FxParamContext& ctx, float z) {
    knob(ctx, "Gain", 6, false, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Mix", 7, false, 22 * z);
    ImGui::SameLine(0, snap32(4 * z));
    devices::param_toggle_fx(ctx, 5, "Link", 38 * z);
}

namespace {

// `avail`: the width inside the box, which the toolkit's own available width (the window's) is not.
void response(const std::vector<float>& v, float avail) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(avail, 160));
    const ImVec2 p1(p0.x + avail, p0.y + 160);
    // The space is already reserved above, so leaving early when scrolled out of sight keeps the
    // layout unchanged.
    if (!ImGui::IsRectVisible(p0, p1)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(p0, p1, IM_COL32(55, 58, 65, 255), 3, 0, 1);
    const float L = p0.x + 8, R = p1.x - 8, T = p0.y + 8, B = p1.y - 8, W = R - L, H = B - T;
    auto x_of = [&](float t) { return L + t * W; };
    // Level 1.5 is the top of the plot: with 144 points of height, level 1 lies 96 above the
    // bottom.
    auto y_of = [&](float level) { return B - std::min(level, 1.5f) / 1.5f * H; };
    for (int i = 0; i < 30; ++i) {
        const float t0 = kSplit * static_cast<float>(i) / 30, t1 = kSplit * static_cast<float>(i + 1) / 30;
        dl->AddQuadFilled(ImVec2(x_of(t0), B), ImVec2(x_of(t0), y_of(transient_reference(t0))),
                          ImVec2(x_of(t1), y_of(transient_reference(t1))), ImVec2(x_of(t1), B), IM_COL32(255, 140, 40, 22));
    }
    // The strips start exactly at the split, so the two tints meet on the divider line.
    for (int i = 0; i < 80; ++i) {
        const float t0 = kSplit + 0.88f * static_cast<float>(i) / 80, t1 = kSplit + 0.88f * static_cast<float>(i + 1) / 80;
        dl->AddQuadFilled(ImVec2(x_of(t0), B), ImVec2(x_of(t0), y_of(transient_reference(t0))),
                          ImVec2(x_of(t1), y_of(transient_reference(t1))), ImVec2(x_of(t1), B), IM_COL32(60, 170, 255, 22));
    }
    for (float level : {0.5f, 1.0f}) dl->AddLine(ImVec2(L, y_of(level)), ImVec2(R, y_of(level)), IM_COL32(255, 255, 255, 18), 0.5f);
    dl->AddLine(ImVec2(x_of(kSplit), T), ImVec2(x_of(kSplit), B), IM_COL32(255, 200, 80, 120), 1);
    std::array<ImVec2, 121> ref{}, shaped{};
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const float t = static_cast<float>(i) / 120;
        ref[i] = ImVec2(x_of(t), y_of(transient_reference(t)));
        shaped[i] = ImVec2(x_of(t), y_of(transient_shaped(v, t)));
    }
    dl->AddPolyline(ref.data(), static_cast<int>(ref.size()), IM_COL32(180, 185, 195, 90), 0, 1);
    // With the mix near zero the shaped curve would cover the reference, so only the reference is
    // drawn.
    if (v[7] > 0.01f) dl->AddPolyline(shaped.data(), static_cast<int>(shaped.size()), IM_COL32(220, 225, 235, 255), 0, 2);
    ui::paint_text(dl, ImVec2(L + 4, T + 2), 9.5f, IM_COL32(255, 140, 40, 255), "ATTACK");
    ui::paint_text(dl, ImVec2(x_of(kSplit) + 4, T + 2), 9.5f, IM_COL32(60, 170, 255, 255), "SUSTAIN");
    // Centred on the edge, half a point beyond the inner border (the painter's rectangle strokes lie inside).
    dl->PathRect(p0, p1, 4);
    dl->PathStroke(IM_COL32(50, 52, 58, 255), ImDrawFlags_Closed, 1);
}

}  // namespace

void transient_shaper_panel(FxPanelArgs& a) {
    pad_from_new_effect(a.slot.values, "Transient Shaper", 8);
    const float z = ui::panel_zoom();
    ImGui::PushID("transient_shaper_panel");
    const Card box = begin_card("RESPONSE", ImVec2(250 * z, 214 * z), z);
    response(a.slot.values, box.max.x - box.min.x - 4 * z);
    end_card(box);
    ImGui::SameLine();
    FxParamContext ctx = param_context(a);
    const Card controls = begin_card("SHAPER", ImVec2(190 * z, 214 * z), z);
    transient_shape_row(ctx, z);
    transient_detect_row(ctx, z);
    transient_output_row(ctx, z);
    end_card(controls);
    // The two cards fill the card's height: the source picker stands beside them.
    sidechain_beside(a);
    ImGui::PopID();
}

}  // namespace plix::devices::fx
