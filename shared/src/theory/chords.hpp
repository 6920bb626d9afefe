#pragma once
// Chord spelling and the reading of chord progressions that an assistant returns.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/scales.hpp"

namespace plix::theory {

enum class ChordQuality : std::uint8_t {
    None,
    Major,
    Minor,
    Diminished,
    Augmented,
    Sus2,
    Sus4,
    Maj7,
    Min7,
    Dom7,
    Dim7,
    MinMaj7,
    Aug7,
    HalfDim7,
    Major9,
    Minor9,
    Dom9,
    Add9,
    MinAdd9,
    Maj6,
    Min6,
    Power,
};

inline constexpr std::size_t kChordQualityCount = 22;

inline constexpr std::array<std::string_view, kChordQualityCount> kChordQualityNames = {
    "None",    "Major",   "Minor",  "Diminished", "Augmented", "Sus2",    "Sus4",  "Maj7",
    "Min7",    "Dom7",    "Dim7",   "MinMaj7",    "Aug7",      "HalfDim7", "Major9", "Minor9",
    "Dom9",    "Add9",    "MinAdd9", "Maj6",      "Min6",      "Power",
};

// Semitones above the root in the order the chord's notes are produced.
std::span<const std::uint8_t> chord_intervals(ChordQuality quality) noexcept;

// Exact, case-sensitive match of a variant name.
std::optional<ChordQuality> chord_quality_from_name(std::string_view name) noexcept;

// Spells `quality` on `root`; notes above 127 are dropped, and with a scale other than
// Chromatic every note is snapped onto the scale. A note snapped onto a tone the chord already
// holds is dropped, so no key comes twice; the order is otherwise unchanged.
std::vector<std::uint8_t> build_chord_notes(std::uint8_t root, ChordQuality quality, Scale scale,
                                            std::uint8_t scale_root);

// One chord step of an assistant's chord-progression reply, as the reply carries it.
struct AiGeneratedChordStep {
    std::uint8_t degree_semitone = 0;
    std::string quality;
    float bars = 0.0f;

    bool operator==(const AiGeneratedChordStep&) const = default;
};

// The usable form of a reply step: degree within the octave, a real quality, a positive length.
struct ChordStep {
    std::uint8_t degree = 0;
    ChordQuality quality = ChordQuality::None;
    float bars = 0.0f;

    bool operator==(const ChordStep&) const = default;
};

// Keeps, in order, the steps whose quality names a chord other than "None" and whose length is
// finite and positive; the others are dropped silently.
std::vector<ChordStep> usable_chord_steps(std::span<const AiGeneratedChordStep> steps);

}  // namespace plix::theory
