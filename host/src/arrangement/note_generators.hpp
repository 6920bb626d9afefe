#pragma once
// Pattern clips rendered into plain notes over a length, for the timeline's new clips and the
// other places that turn a launcher pattern into an arrangement clip. Pure: the pattern is read,
// never changed, and nothing is sent.

#include "model/euclidean.hpp"
#include "model/note.hpp"

#include <vector>

namespace plix::note_generators {

// The eight channels of the Euclidean sequencer over [0, length_beats), sorted by start (notes
// that start together keep channel order). Step and pulse counts beyond the sequencer's 64 steps
// are read as 64, so that a damaged project cannot make the loop run away.
std::vector<model::Note> euclidean_to_notes(const model::EuclideanSequencerData& data, double length_beats);

}  // namespace plix::note_generators
