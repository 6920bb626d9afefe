#pragma once
// Chords as stacks of tones with an inversion and an octave, and minimum-movement voice leading:
// of every inversion of a chord one octave below, at and above the one asked for, the voicing
// whose tones move least from the chord before it.

#include "theory/chords.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::theory {

// A tone by pitch class and octave; MIDI key 12 x (octave + 1) + pitch class.
struct ChordTone {
    std::uint8_t pitch_class = 0;
    std::int8_t octave = 0;
    int semitone() const noexcept { return 12 * (octave + 1) + pitch_class; }
    bool operator==(const ChordTone&) const = default;
};

// The key of a tone, at most 127.
std::uint8_t tone_key(ChordTone t) noexcept;
// The tone of a key: octave key / 12 - 1, at most 9 (0 below key 12).
ChordTone key_tone(std::uint8_t key) noexcept;

// The intervals of the qualities that have a stacked chord form (Major to Dom9); none for None,
// Add9, MinAdd9, Maj6, Min6 and Power.
std::optional<std::span<const std::uint8_t>> stacked_intervals(ChordQuality quality) noexcept;

// The chord on `root_pc` in inversion `inversion` (tone `inversion` first) with its first tone in
// `octave`; each following tone sits above the one before.
std::vector<ChordTone> chord_tones(std::uint8_t root_pc, std::span<const std::uint8_t> intervals, int inversion, int octave);

// The minimum-movement voicing of the chord after `previous` near `octave`. With no previous
// chord: root position one octave below `octave`.
std::vector<ChordTone> voice_lead_chord(std::span<const ChordTone> previous, std::uint8_t root_pc,
                                        std::span<const std::uint8_t> intervals, int octave);

// The keys of a chord for the chord tools: voice-led from `previous_keys` (keys below 12 ignored)
// for the stacked qualities, fixed intervals above root_pc + 12 x octave for the others.
std::vector<std::uint8_t> voiced_chord_keys(std::uint8_t root_pc, ChordQuality quality, int octave,
                                            std::span<const std::uint8_t> previous_keys);

}  // namespace plix::theory
