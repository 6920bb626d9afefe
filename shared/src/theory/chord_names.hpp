#pragma once
// Naming what the user played: the chord a set of keys forms, its degree in a key, note names as
// an assistant writes them, and the pitch pools the melody tools draw from. Names are spelled with
// sharps only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "theory/chords.hpp"
#include "theory/scales.hpp"

namespace plix::theory {

inline constexpr std::uint8_t kNoChordQuality = 255;  // a recognized chord with no ChordQuality

struct DetectedChord {
    std::string name;
    std::uint8_t quality = 0;  // a ChordQuality value, or kNoChordQuality
    std::uint8_t root = 0;     // pitch class
    std::uint8_t inversion = 0;
    bool operator==(const DetectedChord&) const = default;
};

// "C", "C#", ... "B" by pitch class (taken modulo 12).
std::string_view pitch_class_name(int pitch_class) noexcept;

// Keys in any order, duplicates allowed. None for fewer than two pitch classes or a stack that is
// not a chord.
std::optional<DetectedChord> detect_chord_name(std::span<const std::uint8_t> keys);

// "vii°", "V7", "ii7"...; none when the chord is not diatonic to the key in that family.
std::optional<std::string> roman_numeral(std::uint8_t chord_root, ChordQuality quality, std::uint8_t key_root,
                                         bool minor_key);

// "C4" = 60, "Db4", "E flat 4", "c#-1" = 1. The error texts quote the name as it arrived.
Result<std::uint8_t> parse_note_name(std::string_view text);

// Every key from `low` to `high` (inclusive, ascending) that belongs to the scale on `root`.
std::vector<std::uint8_t> scale_notes_in_range(std::uint8_t root, Scale scale, std::uint8_t low, std::uint8_t high);

// The intervals of the scale's basic triad (or what stands in for it).
std::vector<std::uint8_t> scale_triad_template(Scale scale);

// Whether a pitch class relative to the scale's root is in the scale.
bool in_scale(int key, std::uint8_t scale_root, Scale scale) noexcept;

}  // namespace plix::theory
