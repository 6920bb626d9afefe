#pragma once
// Plays one step-sequencer pattern over one buffer: every lane on its own loop, with the groove,
// humanize, conditions, probabilities, randomised steps, chords, rolls, ratchets, bends and
// parameter lanes. Used for step clips, the pads of drum-machine clips and drum-lane clips.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

namespace plix::model {
struct StepSequencerData;
}

namespace plix::sequencing {

// Kind of a parameter event of a step pattern, carried in bits 32-39 of ParamChange::word
// (the low 32 bits hold the frame offset).
inline constexpr uint64_t param_kind_scaled = 0;
inline constexpr uint64_t param_kind_raw = 1;

inline uint64_t param_word(uint32_t offset, uint64_t kind) { return (kind << 32) | offset; }

// Chord intervals of chord number `chord` (empty for none), and the four actions of a roll.
std::span<const uint8_t> chord_intervals(uint8_t chord) noexcept;
std::span<const uint8_t, 4> roll_actions(uint8_t roll) noexcept;

// `salt` tells apart patterns that share a track (drum pads, drum-lane slots) for the jitter.
void render_step_clip(const model::StepSequencerData& seq, const ClipWindow& window, const GeneratorContext& ctx,
                      const TrackEvents& out, uint64_t salt = 0);

}  // namespace plix::sequencing
