#pragma once
// The instrument values that an editor's own drawn controls move (the drum synthesizer's morph and
// channel knobs, the scratch deck's trim handles), handed to the document: while a drag moves them
// the document writes and sends each value, with no step; the release makes the whole drag one
// step, back to the values at its press. A change with no drag behind it is one step at once.

#include "devices/param_gestures.hpp"
#include "devices/param_owners.hpp"

namespace plix::synth_panels {

// One control's frame: `edges` its press and release (`edges.item` names the press it keeps),
// `dragging` whether it is held, `shown` the values of the parameters it moves as it showed them
// at the frame's start (an id with no value of its own shows its default), and `moved` the values
// it moves them to this frame (empty: it did not move them). Without the owner's document the
// values are written and sent as a plain write does, with no step.
void drag_instrument_values(devices::InstrumentParamContext& owner, const devices::GestureEdges& edges, bool dragging,
                            const devices::ChosenValues& shown, const devices::ChosenValues& moved);

// The same for the control drawn last, its edges and hold read from the toolkit.
void drag_instrument_value(devices::InstrumentParamContext& owner, std::uint32_t id, float shown,
                           std::optional<float> moved);

}  // namespace plix::synth_panels
