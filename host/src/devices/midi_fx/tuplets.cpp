// The tuplets effect's editor: two rows of knobs.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

namespace plix::devices::midi_fx_panels {

// Opens the shared context and places five knobs, bound to parameters 0 to 4 in reading order.
// SameLine joins the first three; the fourth goes without it and so begins the second row.
void tuplets_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                   std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 32 * ui::panel_zoom();
    knob_cell(ctx, "Div", 0, s);
    ImGui::SameLine();
    knob_cell(ctx, "Sub", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Strength", 2, s);
    knob_cell(ctx, "Swing", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Gate \u00d7", 4, s);
}

}  // namespace plix::devices::midi_fx_panels
