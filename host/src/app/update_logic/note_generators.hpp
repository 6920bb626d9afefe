#pragma once
// Pattern clips rendered into plain notes over a length, for the timeline's new clips and the
// other places that turn a launcher pattern into an arrangement clip. Pure: the pattern is read,
// never changed, and nothing is sent. Each step is decided by the rule the session's playback
// follows (model/euclidean_playback.hpp) with a launch's seed, so the notes are the ones that
// launch plays. A step's probability is drawn rather than kept on its note, as its coin toss
// and its Pre and NotPre conditions are: those have no note field to go to, and a Pre step must
// follow what the step before it did in the same realisation.

#include "model/euclidean.hpp"
#include "model/note.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::app::note_generators {

// The seed of a launch at beat 0 on `track` with the session's own seed: what playing the clip
// from the start gives.
struct EuclideanSeed {
    std::uint64_t seed;
    std::size_t track = 0;
    static EuclideanSeed launched_at_start(std::size_t track = 0);
};

// The eight channels of the Euclidean sequencer over [0, length_beats), sorted by start (notes
// that start together keep channel order). Step and pulse counts beyond the sequencer's 64 steps
// are read as 64, so that a damaged project cannot make the loop run away. Choke groups shorten
// the notes of the other channels of a group still sounding when one of them starts.
std::vector<model::Note> euclidean_to_notes(const model::EuclideanSequencerData& data, double length_beats,
                                            const EuclideanSeed& seed = EuclideanSeed::launched_at_start());

}  // namespace plix::app::note_generators
