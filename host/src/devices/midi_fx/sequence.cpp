// The integer-sequence generator's editor: the sequence, step length, gate, root and range, velocity and seed.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


namespace {
// Lays out the algorithm box, the rate row and two rows of three knobs, each knob bound to its
// parameter by a literal index. Controls joined by SameLine share a row; a knob without it starts
// the next.
constexpr const char* kAlgorithms[] = {"Collatz", "Fibonacci", "Cantor", "Van der Corput", "Golden Ratio", "Primes",
                                       "Powers of 2"};
}  // namespace

void sequence_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                    std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    // Track and slot keep the IDs of several cards apart, and the "_algo" suffix separates the
    // algorithm box from the rate row, which takes the bare ID.
    const std::string id = fmt::format("seq_{}_{}", track, slot_index);
    choice_box(ctx, "Algo", id + "_algo", 2, kAlgorithms, 140, true);
    generator_rate_row(ctx, id, 72);
    knob_cell(ctx, "Gate", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Root", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Range", 4, s);
    knob_cell(ctx, "Vel", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel \u00b1", 6, s);
    ImGui::SameLine();
    knob_cell(ctx, "Seed", 7, s);
}

}  // namespace plix::devices::midi_fx_panels
