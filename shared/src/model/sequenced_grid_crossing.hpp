#pragma once
// The two crossings between a stored sequenced-effect grid and the grid the sequenced-effect panel
// edits. The panel keeps only what a row is (a MIDI row, by the exact kind "midi", or an audio
// row), so both give every row the kind "midi" or "audio" and keep a MIDI effect type on MIDI rows
// only; a script type keeps its path. Rows and cells are neither padded nor cut.

#include "model/fx_slots.hpp"
#include "model/sequenced_fx.hpp"

#include <vector>

namespace plix::model {

// A loaded grid (project, master-chain preset, ".sfxp" preset) made the panel's.
SequencedFxGridData clone_sequenced_fx_rows(const SequencedFxGridData& stored);

// The panel's grid made the record that is saved or written.
SequencedFxGridData clone_fx_slots(const SequencedFxGridData& working);

// Every sequenced grid of a chain passed through one of the two crossings.
void cross_sequenced_grids(std::vector<FxSlotData>& chain, SequencedFxGridData (*cross)(const SequencedFxGridData&));

}  // namespace plix::model
