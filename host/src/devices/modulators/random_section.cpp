// The random modulator's section: the free rate or the tempo division, smoothing and depth, the
// sync switch with the name of the smoothing mode, and a fixed drawing of what the smoothing does.

#include "devices/modulators/section_rows.hpp"

#include "devices/midi_fx/kind_controls.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

namespace plix::devices::modulators {

namespace {

// Rate, sync, division, smoothing and depth, by index. The zeros at 1 and 3 are real defaults:
// free-running and stepped.
constexpr std::array<float, 5> kDefaults = {1.0f, 0.0f, 8.0f, 0.0f, 1.0f};

void division_box(devices::ModulatorParamContext& ctx) {
    // The index is capped to the list, so the label lookup below holds for a negative, NaN or huge
    // stored value too.
    const std::size_t current = division_index(ctx.values[2]);
    (void)devices::midi_fx_panels::combo_box("random_division", division_labels[current], 80,
                             [&] { return random_division_menu(current, ctx); });
}

void preview(std::span<const float> params) {
    // At most 220 wide and never negative: 300 of free room gives 220, 150 gives 150.
    const float width = std::max(0.0f, std::min(ImGui::GetContentRegionAvail().x, 220.0f));
    ImGui::Dummy(ImVec2(width, 30));
    ui::log_last_item("random_preview");
    // The space is already taken by now, so a scrolled-out preview keeps the section's height and
    // saves only the painting.
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ui::colours::well, 2.0f);
    const float height = max.y - min.y;
    for (const auto& s : random_preview_segments(params[3], params[4], min.x, max.x - min.x, min.y + height / 2, height))
        ui::line(dl, s.a, s.b, ui::colours::accent_green, 1.5f);
}

}  // namespace

void random_section(const SectionArgs& args) {
    auto& params = args.modulator.params;
    // Has to come before the context and every read below, which index the list up to 4 without a
    // check.
    complete_replacing_zeros(params, kDefaults);
    auto ctx = section_param_context(args);
    const float z = ui::panel_zoom();
    ImGui::PushID("random_section");
    // The copy holds for the frame: the switch drawn further down swaps the Rate knob and the
    // division box from the next frame on.
    const bool synced = params[1] > 0.5f;
    if (synced) division_box(ctx);
    random_knob_row(synced, ctx, z);
    devices::param_toggle_modulator(ctx, 1, "Sync", 44 * z);
    ImGui::SameLine();
    ui::caption_label_muted(random_mode_name(params[3]));
    ImGui::Dummy(ImVec2(0, 2));
    preview(params);
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
