/*
 * Draws the saturator's editor: a transfer curve in a card, then a shape dropdown and three knobs.
 * The value list is the shared state; saturator_shape and saturator_points read it, and the panel
 * pads it before indexing it. saturator_curve is the one place that knows the shapes' formulas, so
 * the picture changes with it.
 */
#include "devices/fx/panels.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

// The saturator keeps four values: drive (dB) 0, shape 1, mix 2, output (dB) 3.
constexpr const char* kShapeEntries[] = {"Tape", "Tube", "HardClip", "SoftClip", "Foldback"};
// Short names for the display, matched to kShapeEntries and kShapeColours by position; a shape
// added to one list belongs at the same place in the others.
constexpr const char* kShapeLabels[] = {"Tape", "Tube", "Hard", "Soft", "Fold"};
constexpr ImU32 kShapeColours[] = {IM_COL32(0xff, 0xb7, 0x4d, 255), IM_COL32(0xff, 0x8a, 0x65, 255),
                                   IM_COL32(0xff, 0x52, 0x52, 255), IM_COL32(0x81, 0xc7, 0x84, 255),
                                   IM_COL32(0x95, 0x75, 0xcd, 255)};

}  // namespace

std::uint64_t saturator_shape(const std::vector<float>& v) {
    // The effect's reading: the whole part for 1 up to 5, everything else the first shape.
    const float t = v.size() > 1 ? v[1] : 0.0f;
    // 4.9 gives 4 and 5.0 gives 0. NaN fails both comparisons and also gives 0, so the cast never
    // sees a value it cannot represent.
    return t >= 1.0f && t < 5.0f ? static_cast<std::uint64_t>(t) : 0;
}

const char* saturator_shape_label(std::uint64_t shape) { return kShapeLabels[shape < 5 ? shape : 0]; }
ImU32 saturator_shape_colour(std::uint64_t shape) { return kShapeColours[shape < 5 ? shape : 0]; }

float saturator_curve(std::uint64_t shape, float u) {
    // The effect's own curves, so that the display shows what a steady input comes out as.
    switch (shape) {
        // The two halves level off at different heights, +1 and -0.6, and meet at 0.
        case 1: return u >= 0.0f ? 1.0f - std::exp(-u) : -0.6f * (1.0f - std::exp(u));
        case 2: return std::clamp(u, -1.0f, 1.0f);
        // The cubic reaches 2/3 at u = 1, which is the constant used beyond it, so the curve has
        // no jump there.
        case 3: return std::fabs(u) <= 1.0f ? u - u * u * u / 3.0f : (u > 0.0f ? 2.0f / 3.0f : -2.0f / 3.0f);
        case 4: {
            // Folding ends: a value that is not finite draws as silence, and the passes are bounded.
            if (!std::isfinite(u)) return 0.0f;
            // A pass mirrors at +1, then at -1: 3.5 becomes -1.5, then -0.5. A large positive
            // value loses 4 in each pass, so 16 passes may leave a rest, which the clamp below
            // brings into range.
            for (int pass = 0; pass < 16 && std::fabs(u) > 1.0f; ++pass) {
                if (u > 1.0f) u = 2.0f - u;
                if (u < -1.0f) u = -2.0f - u;
            }
            return std::clamp(u, -1.0f, 1.0f);
        }
        default: return std::tanh(u);
    }
}

std::array<float, kSaturatorPoints> saturator_points(const std::vector<float>& v) {
    std::array<float, kSaturatorPoints> y{};
    const std::uint64_t shape = saturator_shape(v);
    // Decibels to a factor: 20 dB gives 10, and an empty list counts as 0 dB, a factor of 1.
    const float gain = std::pow(10.0f, std::clamp(v.empty() ? 0.0f : v[0], 0.0f, 36.0f) / 20.0f);
    for (std::size_t j = 0; j < kSaturatorPoints; ++j) {
        // Spreads the points evenly over inputs -1.5 to 1.5, both ends included.
        const float x = static_cast<float>(j) / (kSaturatorPoints - 1) * 3.0f - 1.5f;
        y[j] = std::clamp(saturator_curve(shape, gain * x), -1.5f, 1.5f);
    }
    return y;
}

void saturator_mode_row(float z, FxParamContext& ctx) {
    ImGui::Dummy(ImVec2(snap32(6 * z), 0));
    ImGui::SameLine();
    ui::caption_label_muted("Mode");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 1, kShapeEntries, 90 * z);
}

void saturator_knob_row(float z, FxParamContext& ctx) {
    static constexpr devices::ParamSpec specs[] = {{"Drive", 0}, {"Mix", 2}, {"Out", 3}};
    for (std::size_t i = 0; i < std::size(specs); ++i) {
        if (i) ImGui::SameLine();
        devices::param_knob_cell_fx(ctx, specs[i], 24 * z);
    }
}

void saturator_panel(FxPanelArgs& a) {
    // Has to come before the drawing, since v[0] is read below without a size check.
    pad_from_new_effect(a.slot.values, "Saturator", 4);
    const auto& v = a.slot.values;
    const float z = ui::panel_zoom();
    ImGui::PushID("saturator_panel");
    const Card card = begin_card("SHAPER", ImVec2(204 * z, 148 * z), z);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size(194 * z, 126 * z);
    ImGui::Dummy(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = std::clamp(std::round(3 * z), 0.0f, 255.0f);
    dl->AddRectFilled(p0, p1, IM_COL32(0x0a, 0x0b, 0x0e, 255), radius);
    dl->AddRect(p0, p1, IM_COL32(0x37, 0x3a, 0x41, 255), radius, 0, z);
    // Both axes span -1.5 to 1.5, so this diagonal is where output equals input.
    dl->AddLine(ImVec2(p0.x, p1.y), ImVec2(p1.x, p0.y), IM_COL32(0x23, 0x26, 0x2d, 255), 0.5f);
    const float cx = 0.5f * (p0.x + p1.x), cy = 0.5f * (p0.y + p1.y);
    dl->AddLine(ImVec2(p0.x, cy), ImVec2(p1.x, cy), IM_COL32(0x32, 0x36, 0x3e, 255), 0.5f);
    dl->AddLine(ImVec2(cx, p0.y), ImVec2(cx, p1.y), IM_COL32(0x32, 0x36, 0x3e, 255), 0.5f);
    const std::uint64_t shape = saturator_shape(v);
    const ImU32 colour = saturator_shape_colour(shape);
    const auto ys = saturator_points(v);
    std::array<ImVec2, kSaturatorPoints> pts{};
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const float fx = static_cast<float>(j) / (kSaturatorPoints - 1);
        // Screen y grows downwards: an output of 1.5 lands on the top edge and -1.5 on the bottom
        // one.
        pts[j] = ImVec2(p0.x + fx * size.x, p1.y - (ys[j] + 1.5f) / 3.0f * size.y);
    }
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, 0, 2);
    ui::paint_text(dl, ImVec2(p0.x + 4 * z, p0.y + 3 * z), 10 * z, colour, saturator_shape_label(shape));
    const std::string drive = fmt::format("{}dB", v[0]);
    ui::paint_text(dl, ImVec2(p1.x - 4 * z - ui::text_size(9 * z, drive).x, p0.y + 3 * z), 9 * z,
                        IM_COL32(0xeb, 0xeb, 0xf0, 255), drive);
    end_card(card);
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    // The controls come after the curve, so a value changed here shows in the curve from the next
    // frame on.
    FxParamContext ctx = param_context(a);
    saturator_mode_row(z, ctx);
    saturator_knob_row(z, ctx);
    ImGui::PopID();
}

}  // namespace plix::devices::fx
