#pragma once
// The chord segments of an analysis turned into a progression in its key: chords outside the key
// that the analysis is unsure of moved to the nearest scale degree, one step per half second,
// roman numerals for the chords of the key and chord names for the rest.

#include "browser/chord_analyzer.hpp"

#include <span>
#include <string>
#include <vector>

namespace plix::browser {

// Whether every tone of the chord lies in the key's scale (major, or natural minor) and its
// quality fits the triad the scale builds on its root. The degree index 0-6 when it does.
std::optional<int> diatonic_degree(int root, DetectedChordQuality q, int key_root, int key_mode);

// The numeral of a diatonic chord: the degree's numeral, "maj7" appended for a major seventh and
// "7" for minor and dominant sevenths (I, ii7, V7, Imaj7).
std::string roman_label(int degree, DetectedChordQuality q, int key_mode);

// The refined progression of `chords` in the key.
std::vector<ProgressionChord> refine_progression(std::span<const DetectedChord> chords, int key_root, int key_mode);

// The labels joined with " – ", a label equal to the one before it left out.
std::string progression_text(std::span<const ProgressionChord> progression);

}  // namespace plix::browser
