#pragma once
// The Bass Synth's editor body: its five panels at the frame's column widths.

#include "synth_panels/subtractive_frame.hpp"
#include "devices/param_owners.hpp"

namespace plix::synth_panels {

void bass_synth_page(devices::InstrumentParamContext& ctx, const ColumnWidths& cols);

}  // namespace plix::synth_panels
