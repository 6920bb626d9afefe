/*
 * Draws the phaser's panel: a response curve on a log frequency axis, the sweep range beneath it
 * and a row of knobs. phaser_panel pads the slot's values first, then samples phaser_level_db at
 * 200 frequencies; that function takes its stage count from phaser_stages and its centre frequency
 * from phaser_centre. These helpers depend on their arguments alone and keep no state. Indexes in
 * the value list are 0 rate, 1 depth, 2 feedback, 3 stages, 4 mix, 5 and 6 the ends of the sweep.
 */
#include "devices/fx/panels.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace plix::devices::fx {

namespace {

constexpr ImU32 kViolet = IM_COL32(0xa8, 0x82, 0xff, 255);

float at(const std::vector<float>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0f; }

}  // namespace

// The cap at 1000 precedes the cast because converting an oversized float to an integer is
// undefined; NaN fails the comparison and counts as 0. So 3.9 becomes 3 and then 4, and 40 becomes
// 12.
std::uint32_t phaser_stages(float value) {
    // The effect's count: truncated, odd counts one higher, within 2 .. 12.
    std::uint32_t n = value >= 1.0f ? static_cast<std::uint32_t>(std::min(value, 1000.0f)) : 0;
    if (n < 3) return 2;
    if (n > 12) return 12;
    return n % 2 ? n + 1 : n;
}

// Interpolates in log frequency, reaching only halfway at full depth: with 200 and 3200 Hz, depth
// 0 gives 200, 0.5 gives 400 and 1 gives 800, the geometric mean.
float phaser_centre(const std::vector<float>& v) {
    const float depth = std::clamp(at(v, 1), 0.0f, 1.0f);
    const float lo = std::clamp(at(v, 5), 20.0f, 2000.0f), hi = std::clamp(at(v, 6), 500.0f, 20000.0f);
    return std::exp(std::log(lo) + depth * 0.5f * (std::log(hi) - std::log(lo)));
}

float phaser_level_db(const std::vector<float>& v, float f) {
    const float g = std::clamp(at(v, 2), -0.95f, 0.95f);
    const auto n = static_cast<float>(phaser_stages(at(v, 3)));
    const double t = std::tan(M_PI * phaser_centre(v) / 48000.0);
    const double a = (t - 1) / (t + 1);
    const std::complex<double> e = std::polar(1.0, -M_PI * f / 48000.0);
    // One all-pass stage changes phase but not level, so n stages amount to n times this angle.
    // The wrap of arg() does no harm because n is whole.
    const double phase = std::arg((a + e) / (1.0 + a * e));
    // Dividing by 1 + |g| puts the peaks at 0 dB. With g = 0.5 the deepest point is 0.5 / 1.5,
    // about -9.5 dB; with g = 0 the curve is flat.
    const double m = std::abs(1.0 + static_cast<double>(g) * std::polar(1.0, n * phase)) / (1.0 + std::fabs(g));
    return std::clamp(static_cast<float>(20 * std::log10(std::max(m, 1e-6))), -24.0f, 6.0f);
}

void phaser_panel(FxPanelArgs& a) {
    pad_from_new_effect(a.slot.values, "Phaser", 7);
    const auto& v = a.slot.values;
    const float z = ui::panel_zoom();
    ImGui::PushID("phaser_panel");
    const Card card = begin_card("NOTCHES", ImVec2(304 * z, 148 * z), z);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size(294 * z, 126 * z);
    ImGui::Dummy(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = std::clamp(std::round(3 * z), 0.0f, 255.0f);
    dl->AddRectFilled(p0, p1, IM_COL32(0x0a, 0x0b, 0x0e, 255), radius);
    dl->AddRect(p0, p1, IM_COL32(0x37, 0x3a, 0x41, 255), radius, 0, z);
    const float left = p0.x + 4, right = p1.x - 4, top = p0.y + 16, bottom = p1.y - 4;
    const float w = right - left, h = bottom - top;
    auto x_of = [&](float f) { return left + std::log10(f / 20) / 3 * w; };
    // Spans +6 dB at the top to -24 dB at the bottom, the same limits phaser_level_db clamps to,
    // so the curve stays inside the plot.
    auto y_of = [&](float db) { return top - (db - 6) / 30 * h; };
    dl->AddLine(ImVec2(p0.x, y_of(0)), ImVec2(p1.x, y_of(0)), IM_COL32(0x32, 0x36, 0x3e, 255), 1);
    for (float f : {100.0f, 1000.0f, 10000.0f})
        dl->AddLine(ImVec2(x_of(f), top), ImVec2(x_of(f), bottom), IM_COL32(0x1e, 0x22, 0x28, 255), 0.5f);
    std::array<ImVec2, 200> pts{};
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const float f = 20 * std::pow(10.0f, 3.0f * static_cast<float>(j) / 199);
        pts[j] = ImVec2(x_of(f), y_of(phaser_level_db(v, f)));
    }
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
        dl->AddQuadFilled(ImVec2(pts[j].x, y_of(0)), pts[j], pts[j + 1], ImVec2(pts[j + 1].x, y_of(0)),
                          IM_COL32(0xa8, 0x82, 0xff, 20));
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kViolet, 0, 1.5f);
    // Unchecked indexing here and at v[3] relies on the padding to seven values above.
    const float lo = std::clamp(v[5], 20.0f, 2000.0f), hi = std::clamp(v[6], 500.0f, 20000.0f);
    const float sweep_y = p1.y - 8;
    dl->AddLine(ImVec2(x_of(lo), sweep_y), ImVec2(x_of(hi), sweep_y), IM_COL32(0xa8, 0x82, 0xff, 100), 3);
    dl->AddCircleFilled(ImVec2(x_of(lo), sweep_y), 3, kViolet);
    dl->AddCircleFilled(ImVec2(x_of(hi), sweep_y), 3, kViolet);
    ui::paint_text(dl, ImVec2(p0.x + 4 * z, p0.y + 3 * z), 10 * z, kViolet, fmt::format("{} stg", phaser_stages(v[3])));
    const std::string range = fmt::format("{:.0f}-{:.0f}Hz", lo, hi);
    ui::paint_text(dl, ImVec2(p1.x - 4 * z - ui::text_size(9 * z, range).x, p0.y + 3 * z), 9 * z,
                        IM_COL32(0xeb, 0xeb, 0xf0, 255), range);
    end_card(card);
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    FxParamContext ctx = param_context(a);
    static constexpr devices::ParamSpec specs[] = {{"Rate", 0, true},   {"Depth", 1},
                                                   {"Fdbk", 2}, {"Stages", 3},
                                                   {"Min", 5, true},    {"Max", 6, true},
                                                   {"Mix", 4}};
    // This spacer indents the row; the SameLine before each knob then sets the first one beside
    // it.
    ImGui::Dummy(ImVec2(snap32(6 * z), 0));
    for (const auto& s : specs) {
        ImGui::SameLine();
        devices::param_knob_cell_fx(ctx, s, 26 * z);
    }
    ImGui::PopID();
}

}  // namespace plix::devices::fx
