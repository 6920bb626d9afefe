/*
 * Packs each scale's intervals into a twelve-bit mask at compile time and serves the masks by row
 * number.
 */
#include "midi_fx/scales.hpp"

#include <initializer_list>

namespace plix::midi_fx {

namespace {

// Intervals of 12 or more are dropped, not folded into the octave. For instance {0, 4, 7} sets
// bits 1, 16 and 128, giving 145.
constexpr std::uint16_t mask(std::initializer_list<int> intervals) {
    std::uint16_t m = 0;
    for (int i : intervals)
        if (i < 12) m = static_cast<std::uint16_t>(m | (1u << i));
    return m;
}

// Callers select by position, so the row order is part of the interface. The last row also answers
// out-of-range requests in scale_mask, with every pitch class set.
constexpr std::array<std::uint16_t, kQuantizeScaleCount> kMasks{
    mask({0, 2, 4, 5, 7, 9, 11}),  mask({0, 2, 3, 5, 7, 8, 10}), mask({0, 2, 3, 5, 7, 8, 11}),
    mask({0, 2, 3, 5, 7, 9, 11}),  mask({0, 2, 3, 5, 7, 9, 10}), mask({0, 1, 3, 5, 7, 8, 10}),
    mask({0, 2, 4, 6, 7, 9, 11}),  mask({0, 2, 4, 5, 7, 9, 10}), mask({0, 1, 3, 5, 6, 8, 10}),
    mask({0, 1, 3, 4, 6, 8, 10}),  mask({0, 2, 4, 7, 9}),        mask({0, 3, 5, 7, 10}),
    mask({0, 3, 5, 6, 7, 10}),     mask({0, 2, 3, 4, 7, 9}),     mask({0, 2, 4, 6, 8, 10}),
    mask({0, 1, 3, 4, 6, 7, 9, 10}), mask({0, 2, 3, 5, 6, 8, 9, 11}), mask({0, 3, 4, 7, 8, 11}),
    mask({0, 2, 3, 6, 7, 8, 11}),  mask({0, 1, 4, 5, 6, 8, 11}), mask({0, 2, 3, 7, 8}),
    mask({0, 1, 5, 7, 10}),        mask({0, 2, 3, 7, 9}),        mask({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
};

}  // namespace

std::uint16_t scale_mask(std::size_t row) { return kMasks[row < kQuantizeScaleCount ? row : kQuantizeScaleCount - 1]; }

}  // namespace plix::midi_fx
