/*
 * Draws the chorus page: a card showing the left and right modulation waves, with four knobs below
 * it. chorus_panel pads the slot's values, chorus_curves turns the depth into offsets from a
 * centre line, and the panel stretches these over the plot. The rate appears as text and does not
 * change the number of cycles drawn.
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

constexpr ImU32 kLeft = IM_COL32(0x4e, 0xcd, 0xc4, 255);
constexpr ImU32 kRight = IM_COL32(0xff, 0x6b, 0x6b, 255);

// Fills a plot area of `size` with the display background and outline; returns its corners.
std::pair<ImVec2, ImVec2> plot_area(ImVec2 size, float z) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Reserves the space in the layout; what follows is painted over it through the draw list and
    // moves no cursor.
    ImGui::Dummy(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = std::clamp(std::round(3 * z), 0.0f, 255.0f);
    dl->AddRectFilled(p0, p1, IM_COL32(0x0a, 0x0b, 0x0e, 255), radius);
    dl->AddRect(p0, p1, IM_COL32(0x37, 0x3a, 0x41, 255), radius, 0, z);
    return {p0, p1};
}

}  // namespace

ChorusCurves chorus_curves(const std::vector<float>& v, float height) {
    ChorusCurves c;
    // A missing or negative depth counts as 0 and gives two flat lines.
    const float depth = std::max(v.size() > 1 ? v[1] : 0.0f, 0.0f);
    // Depth 10 in a height of 100 gives 100 * 0.5 * 0.4 = 20 points. Depths above 20 draw like 20,
    // so a wave fills at most 80% of the height.
    const float amp = height * std::min(depth, 20.0f) / 20.0f * 0.4f;
    for (std::size_t j = 0; j < kChorusPoints; ++j) {
        // Dividing by one less than the point count puts the last point exactly on 4 pi, the end
        // of the second cycle.
        const float p = static_cast<float>(j) / (kChorusPoints - 1) * 4.0f * 3.14159265f;
        // Screen y grows downwards, so the minus sign makes the wave rise first.
        c.left[j] = -std::sin(p) * amp;
        // A quarter cycle ahead of the left: at p = 0 the left is on the centre line and the right
        // at its peak.
        c.right[j] = -std::sin(p + 1.5707963f) * amp;
    }
    return c;
}

// The clamp touches the text alone: a rate of 25 reads "10.0Hz".
std::string chorus_rate_text(float rate) { return fmt::format("{:.1f}Hz", std::clamp(rate, 0.1f, 10.0f)); }

void chorus_panel(FxPanelArgs& a) {
    // Padding comes first because the rate text below reads values[0] without checking the size.
    pad_from_new_effect(a.slot.values, "Chorus", 4);
    const float z = ui::panel_zoom();
    ImGui::PushID("chorus_panel");
    const Card card = begin_card("LFO", ImVec2(204 * z, 148 * z), z);
    const auto [p0, p1] = plot_area(ImVec2(194 * z, 126 * z), z);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The larger inset at the top leaves a strip for the rate text.
    const float left = p0.x + 4 * z, right = p1.x - 4 * z, top = p0.y + 14 * z, bottom = p1.y - 4 * z;
    const float centre = 0.5f * (top + bottom);
    dl->AddLine(ImVec2(left, centre), ImVec2(right, centre), IM_COL32(0x32, 0x36, 0x3e, 255), 0.5f);
    const ChorusCurves c = chorus_curves(a.slot.values, bottom - top);
    std::array<ImVec2, kChorusPoints> l{}, r{};
    for (std::size_t j = 0; j < kChorusPoints; ++j) {
        const float x = left + static_cast<float>(j) / (kChorusPoints - 1) * (right - left);
        l[j] = ImVec2(x, centre + c.left[j]);
        r[j] = ImVec2(x, centre + c.right[j]);
    }
    // Column by column from the centre line: the area between the curve and the line.
    for (std::size_t j = 0; j + 1 < kChorusPoints; ++j)
        dl->AddQuadFilled(ImVec2(l[j].x, centre), l[j], l[j + 1], ImVec2(l[j + 1].x, centre), IM_COL32(0x4e, 0xcd, 0xc4, 15));
    // The right wave goes first, thinner and half transparent, so the left one lies on top.
    dl->AddPolyline(r.data(), static_cast<int>(r.size()), IM_COL32(0xff, 0x6b, 0x6b, 120), 0, 1);
    dl->AddPolyline(l.data(), static_cast<int>(l.size()), kLeft, 0, 2);
    const float ts = 9 * z;
    const std::string rate = chorus_rate_text(a.slot.values[0]);
    ui::paint_text(dl, ImVec2(right - ui::text_size(ts, rate).x, p0.y + 3 * z), ts,
                        IM_COL32(0xeb, 0xeb, 0xf0, 255), rate);
    const ImVec2 ls = ui::text_size(ts, "L"), rs = ui::text_size(ts, "R");
    // Each letter follows the last point of its curve: R climbs as the depth grows, while L stays
    // by the centre line.
    ui::paint_text(dl, ImVec2(right - 2 - ls.x, l.back().y - 8 * z - 0.5f * ls.y), ts, kLeft, "L");
    ui::paint_text(dl, ImVec2(right - 2 - rs.x, r.back().y + 8 * z - 0.5f * rs.y), ts, kRight, "R");
    end_card(card);
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    FxParamContext ctx = param_context(a);
    // An empty item for the first SameLine to continue from; it indents the knob row.
    ImGui::Dummy(ImVec2(snap32(10 * z), 0));
    static constexpr devices::ParamSpec specs[] = {
        {"Rate", 0, true}, {"Depth", 1}, {"Mix", 2}, {"Fdbk", 3}};
    for (const auto& s : specs) {
        ImGui::SameLine();
        devices::param_knob_cell_fx(ctx, s, 28 * z);
    }
    ImGui::PopID();
}

}  // namespace plix::devices::fx
