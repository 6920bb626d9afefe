// The envelope modulator's section: the five time and level knobs, the bipolar and velocity
// switches, and a small drawing of the envelope's shape.

#include "devices/modulators/section_rows.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

namespace plix::devices::modulators {

namespace {

constexpr std::array<float, 7> kDefaults = {10.0f, 100.0f, 0.7f, 200.0f, 1.0f, 0.0f, 0.0f};

constexpr ImU32 kBaseline = IM_COL32(0x28, 0x28, 0x28, 255);
constexpr ImU32 kFill = IM_COL32(0x4c, 0xd9, 0x64, 30);

// The area between one edge of the outline and the baseline. An edge that crosses the baseline
// (a bipolar envelope whose sustain lies below it) is filled as two triangles meeting there, so
// that no part of the area is covered twice.
void fill_under(ImDrawList* dl, ImVec2 a, ImVec2 b, float yb) {
    const float da = a.y - yb, db = b.y - yb;
    if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
        const float xc = a.x + (b.x - a.x) * da / (da - db);
        dl->AddTriangleFilled(ImVec2(a.x, yb), a, ImVec2(xc, yb), kFill);
        dl->AddTriangleFilled(ImVec2(xc, yb), b, ImVec2(b.x, yb), kFill);
        return;
    }
    dl->PathLineTo(ImVec2(a.x, yb));
    dl->PathLineTo(a);
    dl->PathLineTo(b);
    dl->PathLineTo(ImVec2(b.x, yb));
    dl->PathFillConvex(kFill);
}

void envelope_picture(std::span<const float> params) {
    const float width = std::max(0.0f, std::min(ImGui::GetContentRegionAvail().x, 220.0f));
    ImGui::Dummy(ImVec2(width, 40));
    ui::log_last_item("adsr_envelope");
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ui::colours::well, 2.0f);
    const ImVec2 origin(min.x + 4, min.y + 4);
    const ImVec2 size(std::max(0.0f, max.x - min.x - 8), std::max(0.0f, max.y - min.y - 8));
    const EnvelopeShape e = envelope_shape(params, origin, size);
    ui::line(dl, e.start, ImVec2(e.release_end.x, e.baseline), kBaseline, 1.0f);
    const ImVec2 points[] = {e.start, e.peak, e.decay_end, e.sustain_end, e.release_end};
    for (std::size_t i = 0; i + 1 < std::size(points); ++i)
        ui::line(dl, points[i], points[i + 1], ui::colours::accent_green, 1.5f);
    for (std::size_t i = 0; i + 1 < std::size(points); ++i) fill_under(dl, points[i], points[i + 1], e.baseline);
}

}  // namespace

void adsr_section(const SectionArgs& args) {
    auto& params = args.modulator.params;
    complete_replacing_zeros(params, kDefaults);
    auto ctx = section_param_context(args);
    const float z = ui::panel_zoom();
    ImGui::PushID("adsr_section");
    adsr_knob_row(ctx, z);
    devices::param_toggle_modulator(ctx, 5, "Bipolar", 56 * z);
    ImGui::SameLine();
    devices::param_toggle_modulator(ctx, 6, "Vel Sens", 56 * z);
    ImGui::Dummy(ImVec2(0, 4));
    envelope_picture(params);
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
