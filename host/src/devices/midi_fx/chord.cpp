// The chord's editor: the preset box that fills the voices, the six voice offsets, four knobs
// and the strum direction.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <cmath>

namespace plix::devices::midi_fx_panels {

namespace {

// Writes and sends the preset, then its four voices and two cleared ones: seven changes.
void choose_preset(Ctx& ctx, std::size_t p) {
    const ChordPreset& preset = chord_presets()[p];
    // The position in the table is itself the stored value. Choosing Maj9 writes 15 to index 0,
    // then 4, 7, 11 and 14 to indices 1 to 4.
    write_param(ctx, 0, static_cast<float>(p));
    for (std::uint32_t v = 0; v < 4; ++v) write_param(ctx, 1 + v, preset.voices[v]);
    // A preset defines four voices while the chord has six, so the last two are zeroed. Otherwise
    // offsets left over from a custom chord would stay stored beside the preset.
    write_param(ctx, 5, 0.0f);
    write_param(ctx, 6, 0.0f);
}

// Draws the list inside the combo box's popup. The result tells combo_box to close the popup, also
// when the entry clicked was the marked one.
bool preset_entries(Ctx& ctx, std::size_t current) {
    bool chosen = false;
    auto entry = [&](std::size_t p) {
        if (!popup_entry(chord_presets()[p].text, p == current)) return;
        // Custom changes the preset number alone and keeps the voice offsets, so a preset can
        // serve as the start of a hand-made chord.
        if (p == 0) write_param(ctx, 0, 0.0f);
        else choose_preset(ctx, p);
        chosen = true;
    };
    const float small = ImGui::GetFontSize() * 0.85f;
    popup_heading("\u2500 Triads \u2500", small);
    // The bounds here and in the second group are positions in chord_presets. Together with the
    // final entry 0 they cover all twenty, so a change to that table's order or size must be
    // matched here.
    for (std::size_t p = 1; p <= 11; ++p) entry(p);
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    popup_heading("\u2500 Jazz / Extended \u2500", small);
    for (std::size_t p = 12; p <= 19; ++p) entry(p);
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    entry(0);
    return chosen;
}

// Headings and fields are placed by absolute screen position in two passes, each column 46 wide
// (38 plus a gap of 8). The pushed id keeps the field ids of different slots apart.
void voice_grid(Ctx& ctx, std::uint64_t track, std::uint64_t slot_index) {
    const std::string grid = fmt::format("chord_voices_{}_{}", track, slot_index);
    ImGui::PushID(grid.c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    const float cell = 38;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float small = ImGui::GetFontSize() * 0.85f;
    for (int i = 1; i <= 6; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i - 1) * (cell + 8), origin.y));
        popup_heading(fmt::format("V{}", i), small);
    }
    // The second row starts below the heading's text height plus a gap of 6.
    const float second = origin.y + small + 4 + 2;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i - 1) * (cell + 8), second));
        const std::string id = fmt::format("##voice{}", i);
        const std::string log = fmt::format("Voice {}", i);
        const std::string tip = fmt::format("Voice {} semitone offset (0 = off in Custom mode)", i);
        ui::Response r;
        // Voice i is stored at index i, since index 0 holds the preset. A fractional offset is
        // shown cut towards zero, so 3.9 reads 3.
        const auto moved = int_field(id.c_str(), log.c_str(), truncated_int(value_at(ctx.values, i)), -24, 24,
                                     0.3f, cell, tip.c_str(), &r);
        (void)hook(ctx, r, i);
        // The field returns a number only when it differs from the one shown, so merely drawing
        // the grid does not turn a preset into a custom chord.
        if (moved) {
            write_param(ctx, i, static_cast<float>(*moved));
            // Any hand-made voice turns the chord into a custom one.
            if (value_at(ctx.values, 0) != 0.0f) write_param(ctx, 0, 0.0f);
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace

void chord_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                 std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();

    row_label("Preset");
    ImGui::SameLine();
    // Read once before the popup, so the box text and the marked entry agree for the whole frame
    // even when a click changes the stored preset.
    const std::size_t current = chord_preset_index(value_at(ctx.values, 0));
    ui::Response r = combo_box(fmt::format("chord_preset_{}_{}", track, slot_index), chord_presets()[current].text,
                                    104, [&] { return preset_entries(ctx, current); });
    (void)hook(ctx, r, 0);

    row_label("Voices");
    voice_grid(ctx, track, slot_index);

    const float s = 28 * z;
    knob_cell(ctx, "Vel", 7, s);
    ImGui::SameLine();
    knob_cell(ctx, "Transp", 9, s);
    ImGui::SameLine();
    knob_cell(ctx, "Strum", 8, s);
    ImGui::SameLine();
    knob_cell(ctx, "Human", 11, s);

    ui::caption_label_muted("Strum dir");
    // A stored value of 2 or more matches neither arrow, and then both are drawn unmarked.
    const std::uint8_t dir = chord_strum_direction(value_at(ctx.values, 10));
    struct Way {
        char32_t glyph;
        std::uint8_t value;
        const char* tooltip;
    };
    static constexpr Way ways[] = {
        {0xE13C, 0, "Strum Up: root fires first, highest note last"},
        {0xE136, 1, "Strum Down: highest note fires first, root last"},
    };
    for (const Way& w : ways) {
        ImGui::SameLine();
        const std::string glyph = ui::icons::text(w.glyph);
        const std::string label = fmt::format("{}##strum{}", glyph, w.value);
        const bool marked = dir == w.value;
        // The font must be pushed before the size is measured as well as drawn, since CalcTextSize
        // uses the current font.
        ImGui::PushFont(ui::current_window().shared().fonts.font(14));
        const bool clicked = ImGui::Selectable(label.c_str(), marked, 0, ImGui::CalcTextSize(glyph.c_str()));
        ImGui::PopFont();
        ui::log_last_item(w.value == 0 ? "Strum Up" : "Strum Down");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", w.tooltip);
        (void)hook(ctx, last_item_response(), 10);
        // Clicking the direction already marked sends nothing.
        if (clicked && !marked) write_param(ctx, 10, static_cast<float>(w.value));
    }
}

}  // namespace plix::devices::midi_fx_panels
