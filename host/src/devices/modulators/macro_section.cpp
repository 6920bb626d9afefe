// The macro modulator's section: the value and smoothing knobs and the output they give as a
// signed number.

#include "devices/modulators/section_rows.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::devices::modulators {

namespace {

constexpr std::array<float, 2> kDefaults = {0.5f, 5.0f};

}  // namespace

std::string macro_output_text(float value) {
    // The output the engine makes of the value: it takes the value within 0..1, NaN as 0.
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return fmt::format("{:+.2f}", 2.0f * v - 1.0f);
}

void macro_section(const SectionArgs& args) {
    auto& params = args.modulator.params;
    complete_with_defaults(params, kDefaults);
    auto ctx = section_param_context(args);
    const float z = ui::panel_zoom();
    // As the frame began: a turn shows from the next frame on.
    const std::string output = macro_output_text(params[0]);
    ImGui::PushID("macro_section");
    section_knob_cell(ctx, {"Value", 0, false, 0, 1}, 44 * z);
    ImGui::SameLine();
    // The smaller cell sits on the row's middle.
    const float drop = (devices::knob_cell_size(44 * z, z).y - devices::knob_cell_size(28 * z, z).y) / 2;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, drop)));
    section_knob_cell(ctx, {"Smooth", 1, true, 0.001f, 200}, 28 * z);
    ui::label_sized(output, 11, ui::colours::light_text);
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
