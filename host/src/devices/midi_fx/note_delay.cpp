// The note echo's editor: the delay time box and five knobs.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {

// Parameter indices follow the kind's catalogue row: Time 0 starts at 0.25 beats, Rpts 1 at 3,
// Decay 2 at 0.7, Pitch 3 at 0, Gate 4 at 0.8 and Floor 5 at 0.1.
void note_delay_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                      std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();

    row_label(fmt::format("{} Time", ui::icons::text(0xEA9A)));
    ImGui::SameLine();
    const DivisionBox box{fmt::format("nd_time_{}_{}", track, slot_index), note_echo_divisions(), 0.01f, 84, true};
    // The box returns a value only when there is one to store, so other frames write and send
    // nothing here. Both zeros name the same parameter and must stay equal.
    if (auto v = division_box(ctx, box, 0)) write_param(ctx, 0, *v);

    const float s = 30 * z;
    knob_cell(ctx, "Rpts", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Decay", 2, s);
    ImGui::SameLine();
    knob_cell(ctx, "Pitch", 3, s);
    knob_cell(ctx, "Gate", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "Floor", 5, s);
}

}  // namespace plix::devices::midi_fx_panels
