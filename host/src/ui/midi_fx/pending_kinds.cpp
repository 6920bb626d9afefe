// Stand-in panels of the kinds whose own editors are still to come: the kind's defaults, then
// one knob per entry of the effect's parameter table, wrapped to the card.

#include "midi_fx/descriptors.hpp"
#include "ui/midi_fx/panels.hpp"
#include "ui/painting.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace plix::midi_fx {

namespace {

// Builds the whole panel from the parameter table of the slot's kind, so a kind needs no layout
// code of its own here. Drawing also prepares the slot: its parameters go through the default
// padding in every frame before a knob is drawn.
void stand_in(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    pad_defaults(slot.parameters, slot.fx_type.kind);
    // Gathers what the knobs need to edit a value: the parameters, the command sender, and the
    // track and slot index that say which effect is meant.
    MidiFxParamCtx ctx{slot.parameters, tx, slot.fx_type, track, slot_index};
    const auto descs = param_descriptors(slot.fx_type.kind);
    constexpr float size = 22.0f;
    const float z = widgets::panel_zoom();
    // The extra 2 is the gap that SameLine puts between neighbours, so a cell's width here is its
    // full step along the row.
    const float cell = widgets::knob_cell_size(size, z).x + 2.0f;
    // At least one knob goes on a row, however narrow the card; a zero here would also break the
    // modulo below. A width of 200 with cells of 48 gives 4 per row.
    const auto per_row = static_cast<std::size_t>(std::max(1.0f, ImGui::GetContentRegionAvail().x / cell));
    for (std::size_t i = 0; i < descs.size(); ++i) {
        // The first knob of each row skips SameLine and so starts a new line: with 4 per row,
        // these are knobs 0, 4 and 8.
        if (i % per_row != 0) ImGui::SameLine(0, 2);
        // The string owns the name's characters while `spec` points into it, so it must outlive
        // the knob call.
        const std::string label(descs[i].name);
        // The knob addresses its value by the descriptor's own index, not by its place in the
        // table.
        const MidiFxKnob spec{label.c_str(), static_cast<std::uint32_t>(descs[i].index), false, descs[i].min,
                              descs[i].max};
        // The table position keeps widget ids apart even where two parameters share a name.
        ImGui::PushID(static_cast<int>(i));
        widgets::param_knob_cell_midi_fx_b(ctx, spec, size * z);
        ImGui::PopID();
    }
}

}  // namespace

// This panel and those below share one body. The kind is read from the slot, not implied by the
// function, so a slot of another kind would show that kind's knobs.
void arpeggiator_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void chord_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void scale_quantize_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void note_length_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void random_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void note_delay_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void marbles_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void markov_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void lsystem_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void cellular_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void thue_morse_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void recaman_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void sequence_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void shepard_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void walks_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void ornaments_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}
void tuplets_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    stand_in(slot, tx, track, slot_index);
}

}  // namespace plix::midi_fx
