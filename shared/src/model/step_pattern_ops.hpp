#pragma once
// Lane randomizers of the step pattern. All randomness comes from a wyrand state that starts
// from a seed, so new values are a pure function of the seed and the pattern. None of these
// allocate or resize a lane: a lane shorter than its loop_end is left as it is.

#include <cstdint>

#include "base/random.hpp"

#include "model/step_sequencer.hpp"

namespace plix::model {

// Pattern randomness: wyrand, whose whole state is one word.
using PatternRng = WyRand;

// Values of the u8 lane's loop inside range_min_pct..range_max_pct of 0..top.
void randomize_u8_lane(SequencerLane<std::uint8_t>& lane, std::uint8_t top, std::uint8_t range_min_pct,
                       std::uint8_t range_max_pct, std::uint8_t step_interval, std::uint8_t step_offset,
                       PatternRng& rng) noexcept;

// Values of the i8 lane's loop inside the percentages of bottom..top.
void randomize_i8_lane(SequencerLane<std::int8_t>& lane, std::int8_t bottom, std::int8_t top,
                       std::uint8_t range_min_pct, std::uint8_t range_max_pct, std::uint8_t step_interval,
                       std::uint8_t step_offset, PatternRng& rng) noexcept;

// Values of the float lane's loop between the percentages of 0..top (no rounding; a max below
// the min spans the other way round).
void randomize_f32_lane(SequencerLane<float>& lane, std::uint8_t range_min_pct, std::uint8_t range_max_pct,
                        std::uint8_t step_interval, std::uint8_t step_offset, PatternRng& rng, float top) noexcept;

// Seed of a lane's randomization: depends only on the generation and the lane number, so that
// two copies of a pattern that see the same cycles agree.
std::uint64_t auto_randomize_seed(std::uint64_t generation, std::uint64_t lane) noexcept;

}  // namespace plix::model
