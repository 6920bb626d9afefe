#pragma once
// The rows of the LFO's section: shape and tempo sync, division, knobs, the step quantizer and
// the polarity buttons. Each writes a change into the parameter list first and then sends one
// SetModulatorParam with the parameter's index; the list holds all eleven values by then.

#include "devices/param_owners.hpp"

#include <optional>
#include <vector>

namespace plix::devices::modulators::lfo {

// "Shape" with its drop-down and the "Sync" switch. A shape chosen is one step of the open
// document; choosing "Handmade" for an LFO without a hand-drawn table gives it the default sine in
// that same step (without a document, the shape and the sine are written and sent here).
void shape_sync_row(devices::ModulatorParamContext& ctx, std::optional<std::vector<float>>& table);
// "Div" with the drop-down of the twelve divisions.
void division_combo(devices::ModulatorParamContext& ctx);
// "Rate" (left out while synced), "Depth", "Phase" and "Fade In" at 30z.
void knob_row(devices::ModulatorParamContext& ctx, bool synced, float z);
// "Steps" with its drag field, 1..64; below 2 the quantizer is off.
void steps_field(devices::ModulatorParamContext& ctx);
// "Polarity" and its three buttons; a click on the lit one does nothing.
void polarity_buttons(devices::ModulatorParamContext& ctx);

}  // namespace plix::devices::modulators::lfo
