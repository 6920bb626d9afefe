// The ornaments effect's editor: the shape box and five knobs.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {

// Indices match the kind's catalogue row: Shape 0 starts at the first entry, Interval 1 at 2,
// Sub-tick 2 at 0.0625, Duration 3 at 0.5, Gate 4 at 0.7, Vel × 5 at 0.85.
void ornaments_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                     std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    const std::string id = fmt::format("orn_{}_{}", track, slot_index);

    choice_box(ctx, "Shape", fmt::format("{}_shape", id), 0, kOrnamentShapes, 120, true);

    knob_cell(ctx, "Interval", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Sub-tick", 2, s, true);
    ImGui::SameLine();
    knob_cell(ctx, "Duration", 3, s);
    // Begins the second row: the missing SameLine breaks the line after three cells.
    knob_cell(ctx, "Gate", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel \u00d7", 5, s);
}

}  // namespace plix::devices::midi_fx_panels
