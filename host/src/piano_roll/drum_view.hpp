#pragma once
// The drum machine of a clip: pads as rows of step cells with a strip of pad controls, the header
// bar above them, and the model operations of the slice drum machine (equal slicing, one pad row
// per slice) and of pad samples. Edits happen in place and raise a changed flag; the clip editor
// panel sends them and records them for undo.

#include "base/uuid.hpp"
#include "model/clip.hpp"
#include "model/drum_rack.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::piano_roll::drum_view {

// What loading a file for a pad gave: the audio pool's id, or why it failed.
struct PadLoad {
    bool ok = false;
    std::uint32_t source_id = 0;
    std::string reason;
};
using PadLoader = std::function<PadLoad(const std::string& path)>;

// The per-clip display state of the view, kept in the UI memory for the run.
struct DrumViewState {
    std::uint64_t plock_lane = 1;
    float step_width = 24.0f;
    float row_height = 26.0f;
    std::uint8_t paint_mode = 2;  // the state a stroke flips away from: 0 or 1; 2 before any stroke
    bool show_plocks = false;
    // Why the last load of a pad failed, by pad index, shown on its strip until it loads.
    std::vector<std::pair<std::uint64_t, std::string>> load_failures;
};
DrumViewState read_drum_view_state(const Uuid& track, std::uint64_t clip);
void write_drum_view_state(const DrumViewState& state, const Uuid& track, std::uint64_t clip);

// The sampler's slices become `count` equal slices of the loaded sample (at most one per frame);
// nothing happens without a sample, a whole frame or a count.
void slice_equally(model::Clip& clip, const project::SampleCache& sample, std::uint16_t count);
// One pad per slice, in slice order, on the slice's note; true when the pads changed.
bool sync_slice_rows(model::Clip& clip);
// Loads the file for pad `index`: on success it is the pad's sample, and a pad named "Pad …" or
// unnamed takes the file's name; on failure the pad keeps what it had and `failure` gets the
// loader's reason. False (nothing done) for an index outside the list.
bool set_pad_sample(std::vector<model::DrumPad>& pads, std::size_t index, const std::string& path, const PadLoader& load,
                    std::string* failure = nullptr);
// A pad's length: the smallest of its velocity loop end, velocity steps and mute flags, at least 1.
std::size_t pad_length(const model::StepSequencerData& seq);
// Every pad's pattern gets `n` steps, every lane's loop 0..n.
void resize_pad_patterns(std::vector<model::DrumPad>& pads, std::size_t n);
// The pad that "+ Pad" appends: one above the highest note (36 for the first), all steps silent.
model::DrumPad new_pad(const std::vector<model::DrumPad>& pads);
// The strip's name of a sample: the file name without ".wav", 9 characters or 8 and "…".
std::string sample_display_name(const std::string& path);

// The header bar: title, "+ Pad" (not in slice mode), resolution, length and the p-lock toggle.
void drum_header(bool slice_mode, float z, model::DrumRackData& rack, bool& changed, bool& show_plocks);

// What the rows ask of the panel after the grid is drawn.
struct RowRequests {
    std::optional<std::size_t> remove, load, clear;
    std::optional<std::pair<std::size_t, std::string>> dropped;
};

// The step-number row and one row per pad (strip and step cells).
void grid_rows(std::size_t columns, DrumViewState& view, float z, model::DrumRackData& rack, bool slice_mode, bool& changed,
               RowRequests& requests, std::optional<double> playhead_beats);

// The step cells of one row: painting on and off with the stroke's mode; true when a step changed.
bool step_cells(const char* id, model::StepSequencerData& seq, std::array<std::uint8_t, 3> colour, std::size_t columns,
                float cell_w, float cell_h, float z, std::uint8_t& paint_mode, std::optional<double> playhead_beats);

}  // namespace plix::piano_roll::drum_view
