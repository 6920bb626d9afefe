// The cellular automaton generator's editor: step length, rule and width, the note range, velocity and seed, and the name of a well-known rule.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


void cellular_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                    std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    generator_rate_row(ctx, fmt::format("ca_{}_{}", track, slot_index), 72);
    knob_cell(ctx, "Rule", 2, s);
    ImGui::SameLine();
    knob_cell(ctx, "Width", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Gate", 1, s);
    knob_cell(ctx, "Low", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "High", 5, s);
    knob_cell(ctx, "Vel", 6, s);
    ImGui::SameLine();
    knob_cell(ctx, "Seed", 7, s);
    if (const std::string_view name = cellular_rule_name(value_at(ctx.values, 2)); !name.empty())
        ui::caption_label_muted(fmt::format("Rule: {}", name));
}

}  // namespace plix::devices::midi_fx_panels
