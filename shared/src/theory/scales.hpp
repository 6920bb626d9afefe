#pragma once
// Scale tables and snapping of notes onto a scale. Snapping runs on the audio thread (scale lock
// of step and Euclidean patterns), so it works on the fixed tables only.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace plix::theory {

// Declaration order is the stored index and the order of the scale tables.
enum class Scale : std::uint8_t {
    Chromatic,
    Major,
    Minor,
    Dorian,
    Phrygian,
    Lydian,
    Mixolydian,
    Locrian,
    HarmonicMinor,
    MelodicMinor,
    MajorLocrian,
    SuperLocrian,
    MajorPentatonic,
    MinorPentatonic,
    Blues,
    MajorBlues,
    WholeTone,
    DiminishedWholeHalf,
    DiminishedHalfWhole,
    Augmented,
    HungarianMinor,
    Enigmatic,
    Persian,
    Hirojoshi,
    Iwato,
    Kumoi,
    InSen,
    Pelog,
    Hirajoshi,
    BebopDominant,
    BebopMajor,
};

inline constexpr std::size_t kScaleCount = 31;

inline constexpr std::array<std::string_view, kScaleCount> kScaleNames = {
    "Chromatic",       "Major",           "Minor",          "Dorian",
    "Phrygian",        "Lydian",          "Mixolydian",     "Locrian",
    "HarmonicMinor",   "MelodicMinor",    "MajorLocrian",   "SuperLocrian",
    "MajorPentatonic", "MinorPentatonic", "Blues",          "MajorBlues",
    "WholeTone",       "DiminishedWholeHalf", "DiminishedHalfWhole", "Augmented",
    "HungarianMinor",  "Enigmatic",       "Persian",        "Hirojoshi",
    "Iwato",           "Kumoi",           "InSen",          "Pelog",
    "Hirajoshi",       "BebopDominant",   "BebopMajor",
};

// Semitones above the root, in table order (the order decides ties when snapping).
std::span<const std::uint8_t> scale_intervals(Scale scale) noexcept;

// Moves a note to the nearest note of `scale` on `scale_root` (only root mod 12 counts).
// Equal distances go to the candidate visited first, in practice the lower neighbour.
// No allocation: safe on the audio thread.
std::uint8_t quantize_note_to_scale(std::uint8_t note, std::uint8_t scale_root, Scale scale) noexcept;

}  // namespace plix::theory
