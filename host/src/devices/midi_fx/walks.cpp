// The random walk generator's editor: step length, gate, step size and bias, the note range, velocity and seed.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


void walks_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                 std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    generator_rate_row(ctx, fmt::format("walk_{}_{}", track, slot_index), 84);
    knob_cell(ctx, "Gate", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Step", 2, s);
    ImGui::SameLine();
    knob_cell(ctx, "Bias", 3, s);
    knob_cell(ctx, "Low", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "High", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel", 6, s);
    knob_cell(ctx, "Seed", 7, s);
}

}  // namespace plix::devices::midi_fx_panels
