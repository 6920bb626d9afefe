#pragma once
// Step patterns as plain notes over a length, deterministically: a step that may play always
// does, and nothing is randomised. Freezing a session clip renders its pattern this way.

#include "model/drum_rack.hpp"
#include "model/note.hpp"
#include "model/step_sequencer.hpp"

#include <vector>

namespace plix::update_logic {

std::vector<model::Note> clip_pattern_to_notes(const model::StepSequencerData& pattern, double length_beats);
// Every pad's pattern that is neither muted nor left out by another pad's solo, pad by pad.
std::vector<model::Note> collect_pattern_notes(const std::vector<model::DrumPad>& pads, double length_beats);

}  // namespace plix::update_logic
