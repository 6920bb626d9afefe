#pragma once
// Time arithmetic of clips shared by the engine and the editors: the bar and beat grid, and the
// arrangement edits prepared off the audio thread so that the audio thread only swaps lists.
// (`Clip::length_beats`, `ArrangementClip::split_at` and `TrackArrangement::clear_range` are
// declared with their records.)

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/arrangement.hpp"
#include "model/clip.hpp"
#include "model/step_sequencer.hpp"
#include "model/timing.hpp"

namespace plix::model {

struct GridTick {
    double beat = 0.0;
    std::uint32_t bar = 0;  // from 0
    bool bar_start = false;
    std::uint32_t beat_in_bar = 0;  // from 0

    bool operator==(const GridTick&) const = default;
};

// Beat and bar positions in [start, end), ascending, following the time-signature map (or the
// default signature when the map is empty).
std::vector<GridTick> grid_ticks_in_range(std::span<const TimeSigPoint> map, std::uint8_t numerator,
                                          std::uint8_t denominator, double start, double end);

// The same ticks without allocating: writes the first out.size() of them and returns how many
// there are in total.
std::size_t grid_ticks_into(std::span<const TimeSigPoint> map, std::uint8_t numerator,
                            std::uint8_t denominator, double start, double end,
                            std::span<GridTick> out) noexcept;

// Prepares the auto-randomize states of the clip's step sequencer and of every drum pad's
// sequencer (`StepSequencerData::ensure_state_entries`). Allocates: the command that carries new
// sequencer data calls it before the data reaches the audio thread, so rendering finds its states.
void ensure_clip_state_entries(Clip& clip);

// A track's clip list after an arrangement edit, built off the audio thread from a copy equal to
// the engine's. The audio thread applies it with `swap_in`, which only exchanges the lists; the
// old list then sits in `clips` for the garbage-collection thread.
struct PreparedClipList {
    std::vector<ArrangementClip> clips;
    bool changed = false;

    void swap_in(std::vector<ArrangementClip>& target) noexcept {
        if (changed) target.swap(clips);
    }
};

// Split of clip `index` at `position`: the left part in place, the right part appended.
PreparedClipList prepare_split(const std::vector<ArrangementClip>& clips, std::size_t index,
                               std::uint64_t position, float sample_rate, float bpm);

// Clear of [start, end) with the result flag of `TrackArrangement::clear_range` in `changed`.
PreparedClipList prepare_clear_range(const std::vector<ArrangementClip>& clips, std::uint64_t start,
                                     std::uint64_t end, float sample_rate, float bpm);

}  // namespace plix::model
