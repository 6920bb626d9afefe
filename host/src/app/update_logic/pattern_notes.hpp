#pragma once
// Step patterns as plain notes over a length, decided step by step by the rule the session's
// playback follows (model/step_rule.hpp): conditions, probabilities, randomised
// values, ratchets and rolls are applied with a seed, so the notes are the ones a launch with
// that seed plays. They are applied rather than kept in the notes because most of them have no
// note field to go to (a coin toss, a fill, a first pass, a randomised key or a ratchet's
// velocities), and because one rule cannot then drift from the other. The project's groove is
// left to the notes' own playback. Freezing a session clip renders its pattern this way.

#include "model/drum_rack.hpp"
#include "model/note.hpp"
#include "model/step_sequencer.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::app::update_logic {

// The seed of a launch at beat 0 on `track` with the session's own seed: what playing the clip
// from the start gives.
struct PatternSeed {
    std::uint64_t seed;
    std::size_t track = 0;
    static PatternSeed launched_at_start(std::size_t track = 0);
};

std::vector<model::Note> clip_pattern_to_notes(const model::StepSequencerData& pattern, double length_beats,
                                               const PatternSeed& seed = PatternSeed::launched_at_start(),
                                               std::uint64_t salt = 0);
// Every pad's pattern that is neither muted nor left out by another pad's solo, pad by pad.
std::vector<model::Note> collect_pattern_notes(const std::vector<model::DrumPad>& pads, double length_beats,
                                               const PatternSeed& seed = PatternSeed::launched_at_start());

}  // namespace plix::app::update_logic
