#pragma once
// A tempo edit keeps the arrangement's clips where they are in beats: their sample positions
// scale by old tempo / new tempo. Every frame of an edit scales from the positions the clips had
// when the edit began, so that a drag over many frames lands where one step would and repeated
// truncation never walks a clip away.

#include "model/clip_time.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace plix::project {

struct TempoEditStart {
    float bpm = 120.0f;
    struct ClipTimes {
        model::Timestamp start, length;
        std::uint64_t fade_in = 0, fade_out = 0, loop_length = 0;
        bool operator==(const ClipTimes&) const = default;
    };
    std::vector<std::vector<ClipTimes>> tracks;  // by track, then by clip
    bool operator==(const TempoEditStart&) const = default;
};

TempoEditStart begin_tempo_edit(std::span<const TrackState> tracks, float bpm);
// Rescales by start bpm / new bpm; tracks or clips added since the start are left alone.
void rescale_for_tempo(std::span<TrackState> tracks, const TempoEditStart& start, float new_bpm);

}  // namespace plix::project
