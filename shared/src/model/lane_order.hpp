#pragma once
// Which step of a lane plays at a given step count, for every playback direction of a lane or an
// Euclidean channel. Pure arithmetic: the engine's sequencers and the pattern editors share it.

#include "model/step_sequencer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plix::sequencer {

// Index of the step to play at `counter` inside the loop [loop_start, loop_end). An empty loop
// (loop_start >= loop_end) always plays loop_start. Values outside the enumeration play backwards.
// The bounds have the file's unsigned 32-bit width: a window may reach 2^32 - 1 steps.
uint64_t step_timing(uint64_t counter, model::LaneDirection direction, uint32_t loop_start,
                         uint32_t loop_end) noexcept;

// The position in `lane` that plays at step count `step`. An empty loop holds its start, kept
// inside the lane: a start past the lane's end plays the last step.
template <class T>
uint64_t lane_position(const model::SequencerLane<T>& lane, uint64_t step) {
    if (lane.loop_start >= lane.loop_end && !lane.steps.empty())
        return std::min<uint64_t>(lane.loop_start, lane.steps.size() - 1);
    return step_timing(step, lane.direction, lane.loop_start, lane.loop_end);
}

// The lane's value at a position, `fallback` past its end.
template <class T>
T lane_value_at(const model::SequencerLane<T>& lane, uint64_t pos, T fallback) {
    return pos < lane.steps.size() ? static_cast<T>(lane.steps[static_cast<size_t>(pos)]) : fallback;
}

}  // namespace plix::sequencer
