#pragma once
// The step grid of a sequenced effect: rows of audio or MIDI effects switched step by step.
// Stored in effect slots and, alone, as a ".sfxp" preset file.

#include "model/midi_fx_slots.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::model {

struct SequencedFxCellData {
    bool active = false;
    std::optional<std::vector<float>> params;  // the step's own values, when it has them

    bool operator==(const SequencedFxCellData&) const = default;
};

struct SequencedFxRowData {
    std::string row_kind;  // "midi" drives a MIDI effect; anything else is an audio row
    std::string fx_type_str;
    std::optional<MidiFxType> midi_fx_type;
    std::vector<float> base_values;
    std::vector<SequencedFxCellData> grid;
    bool bypass = false;
    std::uint64_t row_step_count = 0;
    bool mute = false;
    bool solo = false;

    bool is_midi() const { return row_kind == "midi"; }
    bool operator==(const SequencedFxRowData&) const = default;
};

struct SequencedFxGridData {
    std::uint64_t step_count = 0;
    double step_length_beats = 0.0;
    std::vector<SequencedFxRowData> rows;

    bool operator==(const SequencedFxGridData&) const = default;
};

}  // namespace plix::model
