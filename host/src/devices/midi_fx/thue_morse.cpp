// The Thue-Morse generator's editor: step length, gate, the two notes and velocities, the window.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


// Places the rate row and then two rows of three knobs, bound to parameters 1 to 6 in reading
// order. The rate row's ID carries track and slot, so two such cards stay distinct.
void thue_morse_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                      std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    generator_rate_row(ctx, fmt::format("tm_{}_{}", track, slot_index), 72);
    knob_cell(ctx, "Gate", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Nt Low", 2, s);
    ImGui::SameLine();
    knob_cell(ctx, "Nt High", 3, s);
    // With no SameLine before it, this knob opens the second row.
    knob_cell(ctx, "Vel Low", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel High", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "Length", 6, s);
}

}  // namespace plix::devices::midi_fx_panels
