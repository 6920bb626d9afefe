// The random effect's editor: pitch, velocity and timing ranges with their directions, the
// velocity mode, the chance of a note passing and the seed.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plix::devices::midi_fx_panels {

namespace {

constexpr OptionLook kModeLook{IM_COL32(255, 255, 255, 255), IM_COL32(0x4c, 0xd9, 0x64, 255),
                               IM_COL32(0x8c, 0x8c, 0x8c, 255), IM_COL32(0x26, 0x26, 0x26, 255)};

void velocity_mode_row(Ctx& ctx) {
    ui::caption_label_muted("Vel mode");
    const std::uint64_t v = whole_number(value_at(ctx.values, 3));
    struct Mode {
        const char* text;
        const char* tooltip;
    };
    static constexpr Mode modes[] = {{"Add", "Add random amount"}, {"Scale", "Scale by random factor"}};
    for (std::uint64_t i = 0; i < 2; ++i) {
        ImGui::SameLine();
        const bool marked = v == i;
        ui::Response b = option_button(modes[i].text, marked, ImVec2(60, 22), 11, kModeLook, modes[i].tooltip);
        b = hook(ctx, b, 3);
        if (b.clicked && !marked) write_param(ctx, 3, static_cast<float>(i));
    }
}

// A knob cell, the toolkit's spacing and a sign selector of three buttons.
float group_width(float knob_size, float z) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float signs = 3 * std::max(24.0f, ui::text_size(11, "\u2212").x + 8) + 2 * 2;
    return devices::knob_cell_size(knob_size, z).x + spacing + signs;
}

void seed_row(Ctx& ctx) {
    row_label(fmt::format("{} Seed", ui::icons::text(0xE680)));
    ImGui::SameLine();
    const auto seed = int_field("##seed", "Seed", truncated_int(value_at(ctx.values, 7)), 0, 255, 0.25f, 60,
                                "0 = random every run\n1-255 = deterministic (same result each load)");
    if (seed) write_param(ctx, 7, static_cast<float>(*seed));
}

}  // namespace

void random_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                  std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();
    const float s = 28 * z;
    const float gap = snapped_gap(z);

    knob_cell(ctx, "Pitch", 0, s);
    ImGui::SameLine();
    direction_selector(ctx, 1);
    // The velocity group goes on when the card is wide enough for it, else below.
    same_line_or_wrap(group_width(s, z), gap);
    knob_cell(ctx, "Vel \u00b1", 2, s);
    ImGui::SameLine();
    direction_selector(ctx, 8);

    velocity_mode_row(ctx);

    knob_cell(ctx, "Timing", 4, s);
    ImGui::SameLine();
    direction_selector(ctx, 6);
    ImGui::SameLine(0, gap);
    knob_cell(ctx, "Chance", 5, s);

    seed_row(ctx);
}

}  // namespace plix::devices::midi_fx_panels
