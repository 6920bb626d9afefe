// The L-system generator's editor: step length, the grammar preset, depth and step, base note, range and velocity.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


namespace {
constexpr const char* kPresets[] = {"Algae", "Koch", "Cantor", "Sierpinski"};
}  // namespace

void lsystem_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                   std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    const std::string id = fmt::format("lsy_{}_{}", track, slot_index);
    generator_rate_row(ctx, id, 72);
    // The grammar is chosen, never learned or modulated.
    choice_box(ctx, "Preset", id + "_preset", 2, kPresets, 120, false);
    knob_cell(ctx, "Depth", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Step", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "Gate", 1, s);
    knob_cell(ctx, "Base", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "Range", 7, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel", 6, s);
}

}  // namespace plix::devices::midi_fx_panels
