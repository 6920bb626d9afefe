#pragma once
// Lane randomizers of the step pattern. All randomness comes from a wyrand state that starts
// from a seed, so new values are a pure function of the seed and the pattern. None of these
// allocate or resize a lane: a lane shorter than its loop_end is left as it is.

#include <cstdint>

#include "model/step_sequencer.hpp"

namespace plix::model {

// The 64-bit wyrand generator whose whole state is one word.
struct PatternRng {
    std::uint64_t state = 0;

    std::uint64_t next_u64() noexcept {
        state += 0x2d358dccaa6c78a5ull;
        const unsigned __int128 product =
            static_cast<unsigned __int128>(state) * static_cast<unsigned __int128>(state ^ 0x8bb84b93962eacc9ull);
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
    std::uint32_t next_u32() noexcept { return static_cast<std::uint32_t>(next_u64()); }
    // Unbiased integer below n (1 to 2^32), by multiply and reject.
    std::uint32_t below(std::uint64_t n) noexcept {
        std::uint64_t m = static_cast<std::uint64_t>(next_u32()) * n;
        if (static_cast<std::uint32_t>(m) < n) {
            const std::uint64_t threshold = ((1ull << 32) - n) % n;
            while (static_cast<std::uint32_t>(m) < threshold) m = static_cast<std::uint64_t>(next_u32()) * n;
        }
        return static_cast<std::uint32_t>(m >> 32);
    }
    // Float in [0, 1) from the top 23 bits of a 32-bit output.
    float next_f32() noexcept {
        const std::uint32_t bits = (next_u32() >> 9) | 0x3f800000u;
        float f;
        __builtin_memcpy(&f, &bits, sizeof f);
        return f - 1.0f;
    }
};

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
