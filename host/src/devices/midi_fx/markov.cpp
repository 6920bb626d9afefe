// The Markov generator's editor: step length, the transition preset, gate and range, velocity and seed.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


namespace {
constexpr const char* kPresets[] = {"Major Triadic", "Phrygian Walk", "Pentatonic", "Chromatic Random"};
}  // namespace

// The number in each call is a position in the slot's value list, the same order as the kind's row
// in midi_fx_kinds(): Gate 1 starts at 0.5, Low 3 at 48, High 4 at 84, Vel 5 at 100. Moving one
// there means moving it here.
void markov_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                  std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    // Track and slot are part of the id, so two Markov panels drawn in one frame don't share
    // widget state.
    const std::string id = fmt::format("mkv_{}_{}", track, slot_index);
    generator_rate_row(ctx, id, 72);
    choice_box(ctx, "Preset", id + "_preset", 2, kPresets, 140, true);
    knob_cell(ctx, "Gate", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Low", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "High", 4, s);
    // No SameLine before this cell, so a second row of three starts here.
    knob_cell(ctx, "Vel", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel \u00b1", 6, s);
    ImGui::SameLine();
    knob_cell(ctx, "Seed", 7, s);
}

}  // namespace plix::devices::midi_fx_panels
