#pragma once
// The effect chains whose slots an edit moves, removes or renumbers, and whose slots a modulation
// rack refers to: one name for each, shared by the panels that queue the edits, the frame that
// carries them out on the racks, and the history that puts them back.

#include <cstdint>

namespace plix::document {

enum class EditedChain : std::uint8_t {
    TrackFx = 0,      // a track's effects
    TrackMidiFx = 1,  // a track's MIDI effects
    Master = 2,       // the master's effects
    ReturnBus = 3,    // a return bus's effects
};

// A track's chains are followed in that track's rack alone; the master's and the buses' are routed
// to from every rack.
constexpr bool of_a_track(EditedChain chain) { return chain == EditedChain::TrackFx || chain == EditedChain::TrackMidiFx; }

}  // namespace plix::document
