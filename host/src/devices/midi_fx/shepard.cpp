// The Shepard generator's editor: direction, scale and step length, gate, step and velocity, the note range.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {


namespace {
constexpr const char* kDirections[] = {"Up", "Down", "Ping-Pong"};
constexpr const char* kScales[] = {"Major", "Minor", "Pentatonic", "Whole Tone", "Chromatic"};
}  // namespace

void shepard_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                   std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float s = 30 * ui::panel_zoom();
    const std::string id = fmt::format("shep_{}_{}", track, slot_index);
    choice_box(ctx, "Dir", id + "_dir", 2, kDirections, 110, true);
    choice_box(ctx, "Scale", id + "_scale", 4, kScales, 110, true);
    // "Rate" and its box beside the scale when the card holds them, else below.
    same_line_or_wrap(ui::text_size(11, "Rate").x + ImGui::GetStyle().ItemSpacing.x + 60, 4);
    generator_rate_row(ctx, id, 60);
    knob_cell(ctx, "Gate", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Step", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel", 7, s);
    knob_cell(ctx, "Low", 5, s);
    ImGui::SameLine();
    knob_cell(ctx, "High", 6, s);
}

}  // namespace plix::devices::midi_fx_panels
