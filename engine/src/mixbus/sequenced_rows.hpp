#pragma once
// The MIDI rows of a sequenced effect's lane: each row owns its MIDI effect, so a row and its
// effect always move together.

#include "mixbus/midi_stage.hpp"

#include <cstddef>

namespace plix::mixbus {

// Takes row `row` out of the lane; the rows after it move down by one. The row, with its effect,
// is moved into `removed` so the caller retires it off the audio thread. False when there is no
// such row.
bool remove_midi_row(SequencedMidiFx& lane, std::size_t row, SequencedMidiRow& removed);

}  // namespace plix::mixbus
