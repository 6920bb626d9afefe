#pragma once
// Chord progressions: the built-in preset table and the builder that turns chord steps into
// block chords in a key, each quality adapted to the scale, voiced in root position or with
// minimum movement between neighbours.

#include "theory/chords.hpp"
#include "theory/scales.hpp"

#include "base/random.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plix::theory {

struct PresetChord {
    std::uint8_t degree = 0;  // semitones above the key root
    ChordQuality quality = ChordQuality::Major;
};

struct ProgressionPreset {
    std::vector<PresetChord> chords;
    std::string_view title;
    std::string_view description;
    std::string_view examples;
    std::string_view genre;
};

// The 51 presets; their order is how the editor, the chop menu and the assistants address them.
const std::vector<ProgressionPreset>& progression_presets();

struct ProgressionParams {
    std::uint32_t bars = 4;       // presets: the whole progression's length
    double beats_per_bar = 4;     // numerator x 4 / denominator
    std::uint8_t key_root = 0;    // pitch class
    Scale scale = Scale::Major;
    std::uint8_t chord_type = 0;  // a ChordQuality that overrides the family; 0 none
    std::uint8_t octave = 1;      // 0 low, 1 mid, 2 high
    bool voice_leading = false;
};

struct ProgressionStep {
    std::uint8_t degree = 0;
    ChordQuality quality = ChordQuality::Major;
    double bars = 1;
};

// One note of a generated chord.
struct ChordNote {
    double start = 0;
    double duration = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 88;
    bool operator==(const ChordNote&) const = default;
};

// The quality a step takes in the scale (its own with Chromatic), before any override.
ChordQuality scale_adapted_quality(std::uint8_t degree, ChordQuality own, Scale scale);
// The quality after the override `chord_type` (0: none).
ChordQuality override_quality(ChordQuality adapted, std::uint8_t chord_type);

// Block chords, one after another from beat 0, each 92 % of its step's length; no key twice in
// one chord.
std::vector<ChordNote> build_progression_notes(std::span<const ProgressionStep> steps, const ProgressionParams& params);

// The preset's chords in `order` (every entry a chord index of the preset; an order that names
// another index is not used and the preset's own order is), each bars / chord count bars long.
// No notes for an index outside the table.
std::vector<ChordNote> build_preset_progression_notes(std::size_t preset, const ProgressionParams& params,
                                                      const std::optional<std::vector<std::size_t>>& order = std::nullopt);

// A variation of the preset's chords: a rotation, the reversal or a shuffle, chosen evenly, drawn
// again until its chords differ from those of `from` (the order written before; the preset's own
// order when it does not fit). A one-chord preset gives {0}, an index outside the table nothing.
std::vector<std::size_t> random_chord_order(std::size_t preset, const std::optional<std::vector<std::size_t>>& from, WyRand& rng);

// Whether `order` can index the preset's chords.
bool order_fits(std::size_t preset, const std::vector<std::size_t>& order);

}  // namespace plix::theory
