#include "model/sequenced_grid_crossing.hpp"

namespace plix::model {

namespace {

SequencedFxRowData row_as_kind(const SequencedFxRowData& from) {
    SequencedFxRowData row = from;
    const bool midi = from.is_midi();
    row.row_kind = midi ? "midi" : "audio";
    if (!midi) row.midi_fx_type.reset();
    // The steps' own values stay with their cells: the engine plays them, and a load followed by
    // a save would otherwise lose them.
    return row;
}

SequencedFxGridData grid_as_kinds(const SequencedFxGridData& from) {
    SequencedFxGridData grid;
    grid.step_count = from.step_count;
    grid.step_length_beats = from.step_length_beats;
    grid.rows.reserve(from.rows.size());
    for (const auto& row : from.rows) grid.rows.push_back(row_as_kind(row));
    return grid;
}

}  // namespace

SequencedFxGridData clone_sequenced_fx_rows(const SequencedFxGridData& stored) { return grid_as_kinds(stored); }

SequencedFxGridData clone_fx_slots(const SequencedFxGridData& working) { return grid_as_kinds(working); }

void cross_sequenced_grids(std::vector<FxSlotData>& chain, SequencedFxGridData (*cross)(const SequencedFxGridData&)) {
    for (auto& slot : chain)
        if (slot.sequenced_grid) slot.sequenced_grid = cross(*slot.sequenced_grid);
}

}  // namespace plix::model
