// The note-length effect's editor: four modes and the row of the chosen one, and the humanize
// knob under every mode.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

namespace plix::devices::midi_fx_panels {

namespace {

DivisionBox length_box(const std::string& id) { return {id, note_length_divisions(), 0.0001f, 62}; }

}  // namespace

void note_length_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                       std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();
    const std::uint64_t mode = option_at(value_at(ctx.values, 0), kNoteLengthModes.size() - 1);

    row_label(fmt::format("{} Mode", ui::icons::text(0xEA9A)));
    for (std::size_t i = 0; i < kNoteLengthModes.size(); ++i) {
        if (i % 2 == 1) ImGui::SameLine();
        const bool marked = i == mode;
        const ui::Response b = option_button(kNoteLengthModes[i].text, marked, ImVec2(94, 24), 12, kGreenOption,
                                                  kNoteLengthModes[i].tooltip);
        if (b.clicked && !marked) write_param(ctx, 0, static_cast<float>(i));
    }

    switch (mode) {
        case 0: {
            row_label("Length");
            ImGui::SameLine();
            if (auto v = division_box(ctx, length_box(fmt::format("nl_fixed_{}_{}", track, slot_index)), 1))
                write_param(ctx, 1, *v);
            break;
        }
        case 1: knob_cell(ctx, "Scale \u00d7", 2, 32 * z); break;
        case 2: {
            row_label("Min");
            ImGui::SameLine();
            if (auto v = division_box(ctx, length_box(fmt::format("nl_min_{}_{}", track, slot_index)), 3))
                write_param(ctx, 3, *v);
            ImGui::SameLine(0, 4);
            row_label("Max");
            ImGui::SameLine();
            if (auto v = division_box(ctx, length_box(fmt::format("nl_max_{}_{}", track, slot_index)), 4))
                write_param(ctx, 4, clamp_max_choice(*v, value_at(ctx.values, 3)));
            break;
        }
        default:
            // Wider than a card: wrapped at its edge.
            ImGui::PushTextWrapPos(0.0f);
            // A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
            ui::label_sized("Holds note until next note-on. Note-offs are ignored.", 11, IM_COL32(0x8a, 0x90, 0x9c, 255));
            ImGui::PopTextWrapPos();
            break;
    }

    knob_cell(ctx, "Human", 5, 32 * z);
}

}  // namespace plix::devices::midi_fx_panels
