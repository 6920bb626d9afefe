#pragma once
// The drum-track view: a track in drum mode is a kit whose session clips are its lanes, each with
// its own sample and step pattern, drawn as the rows of one step grid.

#include "project/project_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::piano_roll::drum_track_view {

struct LaneOutputs {
    std::optional<std::size_t> load;                                 // the lane's load/swap chip
    std::optional<std::pair<std::size_t, std::string>> dropped;      // a file dropped on a header
    // Each lane whose steps a stroke changed in this frame, with its pattern as painted: the grid
    // paints on copies, and the caller hands them to the project.
    std::vector<std::pair<std::size_t, model::StepSequencerData>> painted;
};

// A lane's length, as a pad's: the smallest of its velocity loop end and step count and its mute
// flags, at least 1.
std::size_t lane_length(const model::Clip& clip);
// The lane label: "▶" or a space, then the sample's short name or "Clip {k + 1}".
std::string lane_label(const model::Clip& clip, std::size_t lane, bool selected);

// One grid row per clip of the track.
void lane_grid(const project::TrackState& track, std::size_t& selected_lane, float z, std::size_t columns, std::uint8_t& paint_mode,
               std::optional<double> playhead_beats, LaneOutputs& out);

}  // namespace plix::piano_roll::drum_track_view
