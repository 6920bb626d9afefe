/*
 * Holds the interval tables of the scales and moves notes onto them. Both functions read tables
 * fixed at compile time and change no shared state. Snapping returns at once for Chromatic and for
 * notes already in the scale, and otherwise compares the scale tones in the note's own octave and
 * its neighbours.
 */
#include "theory/scales.hpp"

#include <cstdlib>

namespace plix::theory {
namespace {

struct Intervals {
    std::array<std::uint8_t, 12> notes;
    std::uint8_t count;
};

// Runs at compile time for the table below, where a list of more than 12 values fails to build
// instead of writing past the array.
constexpr Intervals make(std::initializer_list<int> list) {
    Intervals out{};
    for (int v : list) out.notes[out.count++] = static_cast<std::uint8_t>(v);
    return out;
}

// Rows are found by the numeric value of Scale, so they must keep the order of the enum. Each row
// ascends from 0, which scale_adapted_quality relies on when it reads later positions as higher
// tones.
constexpr std::array<Intervals, kScaleCount> kTables = {
    make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),  // Chromatic
    make({0, 2, 4, 5, 7, 9, 11}),                  // Major
    make({0, 2, 3, 5, 7, 8, 10}),                  // Minor
    make({0, 2, 3, 5, 7, 9, 10}),                  // Dorian
    make({0, 1, 3, 5, 7, 8, 10}),                  // Phrygian
    make({0, 2, 4, 6, 7, 9, 11}),                  // Lydian
    make({0, 2, 4, 5, 7, 9, 10}),                  // Mixolydian
    make({0, 1, 3, 5, 6, 8, 10}),                  // Locrian
    make({0, 2, 3, 5, 7, 8, 11}),                  // HarmonicMinor
    make({0, 2, 3, 5, 7, 9, 11}),                  // MelodicMinor
    make({0, 2, 4, 5, 6, 8, 10}),                  // MajorLocrian
    make({0, 1, 3, 4, 6, 8, 10}),                  // SuperLocrian
    make({0, 2, 4, 7, 9}),                         // MajorPentatonic
    make({0, 3, 5, 7, 10}),                        // MinorPentatonic
    make({0, 3, 5, 6, 7, 10}),                     // Blues
    make({0, 2, 3, 4, 7, 9}),                      // MajorBlues
    make({0, 2, 4, 6, 8, 10}),                     // WholeTone
    make({0, 2, 3, 5, 6, 8, 9, 11}),               // DiminishedWholeHalf
    make({0, 1, 3, 4, 6, 7, 9, 10}),               // DiminishedHalfWhole
    make({0, 3, 4, 7, 8, 11}),                     // Augmented
    make({0, 2, 3, 6, 7, 8, 11}),                  // HungarianMinor
    make({0, 1, 4, 6, 8, 10, 11}),                 // Enigmatic
    make({0, 1, 4, 5, 6, 8, 11}),                  // Persian
    make({0, 2, 3, 7, 8}),                         // Hirojoshi
    make({0, 1, 5, 6, 10}),                        // Iwato
    make({0, 2, 3, 7, 9}),                         // Kumoi
    make({0, 1, 5, 7, 10}),                        // InSen
    make({0, 1, 3, 7, 8}),                         // Pelog
    make({0, 2, 3, 7, 8}),                         // Hirajoshi (same table as Hirojoshi)
    make({0, 2, 4, 5, 7, 9, 10, 11}),              // BebopDominant
    make({0, 2, 4, 5, 7, 8, 9, 11}),               // BebopMajor
};

}  // namespace

std::span<const std::uint8_t> scale_intervals(Scale scale) noexcept {
    auto index = static_cast<std::size_t>(scale);
    // An index past the table falls back to Chromatic.
    if (index >= kScaleCount) index = 0;
    const Intervals& t = kTables[index];
    return {t.notes.data(), t.count};
}

std::uint8_t quantize_note_to_scale(std::uint8_t note, std::uint8_t scale_root, Scale scale) noexcept {
    if (scale == Scale::Chromatic) return note;
    const int r = scale_root % 12;
    // The added 12 keeps a note below the root from going negative: pitch class 0 over root 2
    // gives 10.
    const int rel = ((note % 12) - r + 12) % 12;
    const auto intervals = scale_intervals(scale);
    for (std::uint8_t i : intervals) {
        if (i == rel) return note;
    }
    const int g = note / 12;
    // The nearest tone can lie across an octave border: for key 60 in Major on root 2 it is 59,
    // from the octave below. In the lowest octave the first two bases coincide, which only repeats
    // candidates.
    const int bases[3] = {g <= 1 ? 0 : (g - 1) * 12, g * 12, (g + 1) * 12};
    int kept = note;
    int best = -1;
    for (int base : bases) {
        for (std::uint8_t interval : intervals) {
            const int candidate = base + ((r + interval) % 12);
            if (candidate > 127) continue;
            const int distance = std::abs(candidate - static_cast<int>(note));
            // Strictly less, so 61 in Major on root 0 goes to 60, visited before the equally
            // distant 62.
            if (best < 0 || distance < best) {
                best = distance;
                kept = candidate;
            }
        }
    }
    return static_cast<std::uint8_t>(kept);
}

}  // namespace plix::theory
