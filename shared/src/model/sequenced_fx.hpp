#pragma once
// The step grid of a sequenced effect: rows of audio or MIDI effects switched step by step.
// Stored in effect slots and, alone, as a ".sfxp" preset file.

#include "base/result.hpp"
#include "model/midi_fx_slots.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plix::json {
template <class T> struct Tag;
template <class T> class Record;
}  // namespace plix::json

namespace plix::model {

struct SequencedFxCellData {
    bool active = false;
    std::optional<std::vector<float>> params;  // the step's own values, when it has them

    bool operator==(const SequencedFxCellData&) const = default;
};

// Also the row the panel, the commands and the engine work on: a live row of its own that kept
// only each cell's activity would drop the steps' values when a loaded grid is saved again.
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

const json::Record<SequencedFxCellData>& json_record(json::Tag<SequencedFxCellData>);
const json::Record<SequencedFxRowData>& json_record(json::Tag<SequencedFxRowData>);
const json::Record<SequencedFxGridData>& json_record(json::Tag<SequencedFxGridData>);

// --- Sequenced-effect presets (".sfxp": one grid as indented JSON) ----------------------------

// The file a preset chosen as `chosen` is saved to: the extension becomes "sfxp".
std::filesystem::path sfxp_preset_path(const std::filesystem::path& chosen);

// Writes the grid to sfxp_preset_path(chosen) through a temporary file in the same folder, so a
// failed save leaves an existing preset intact. Returns the path written.
Result<std::filesystem::path> save_sfxp_preset(const std::filesystem::path& chosen, const SequencedFxGridData& grid);

// Reads a preset file. A file that cannot be read or parsed fails with the reason, after a
// "[SequencedFx]" log line; the caller keeps its grid.
Result<SequencedFxGridData> load_sfxp_preset(const std::filesystem::path& file);

}  // namespace plix::model
