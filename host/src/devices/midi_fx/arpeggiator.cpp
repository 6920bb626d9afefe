// The arpeggiator's editor: step length and mode boxes, five knobs, latch and restart.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/painting.hpp"
#include "devices/param_controls.hpp"

#include <fmt/format.h>

#include <cmath>

namespace plix::devices::midi_fx_panels {

// open_panel comes first because it fills a short value list with the kind's starting values;
// without it a parameter missing from the list would be read as 0. Each control then works on a
// fixed index of that list.
void arpeggiator_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                       std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();

    // Rate and mode.
    row_label("Rate");
    ImGui::SameLine();
    const auto rates = arp_rate_divisions();
    const float rate = value_at(ctx.values, 0);
    // The box shows the nearest division, but an entry is marked on a near-exact match. A stored
    // 0.3 shows 1/8T (0.333) and marks nothing. Track and slot in the id keep the popups of two
    // arpeggiators apart.
    ui::Response r = combo_box(fmt::format("arp_rate_{}_{}", track, slot_index),
                                    rates[nearest_division(rates, rate)].text, 76, [&] {
                                        bool chosen = false;
                                        for (const auto& d : rates)
                                            if (popup_entry(d.text, std::fabs(d.value - rate) < 0.001f)) {
                                                write_param(ctx, 0, d.value);
                                                chosen = true;
                                            }
                                        return chosen;
                                    });
    (void)hook(ctx, r, 0);
    ImGui::SameLine(0, 8);
    row_label("Mode");
    ImGui::SameLine();
    // The stored float is truncated and capped to a valid position, so 1.9 gives mode 1 and a
    // value past the end gives the last mode, which keeps the array lookup in range.
    const std::uint64_t mode = option_at(value_at(ctx.values, 2), kArpModes.size() - 1);
    (void)combo_box(fmt::format("arp_mode_{}_{}", track, slot_index), kArpModes[mode], 92, [&] {
        bool chosen = false;
        for (std::size_t i = 0; i < kArpModes.size(); ++i)
            if (popup_entry(kArpModes[i], i == mode)) {
                write_param(ctx, 2, static_cast<float>(i));
                chosen = true;
            }
        return chosen;
    });

    // Knobs.
    const float s = 30 * z;
    knob_cell(ctx, "Oct", 1, s);
    ImGui::SameLine();
    knob_cell(ctx, "Gate", 3, s);
    ImGui::SameLine();
    knob_cell(ctx, "Vel", 4, s);
    ImGui::SameLine();
    knob_cell(ctx, "Human", 7, s);
    ImGui::SameLine();
    // The range comes from kind_range, which stops this index at 0.66.
    knob_cell(ctx, "Swing", 5, s);

    // Toggles.
    devices::param_toggle_midi_fx(ctx, 6, "Latch", 64 * z);
    ImGui::SameLine();
    devices::param_toggle_midi_fx(ctx, 8, "Restart", 64 * z);
}

}  // namespace plix::devices::midi_fx_panels
