#pragma once
// The PolySynth's FX panel: a tabbed page of chorus, delay and reverb, each with a small drawing
// of what it does, and the distortion box beside it.

#include "base/uuid.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plix::synth_panels {

void polysynth_fx_panel(devices::InstrumentParamContext& ctx, float width);

// The selected effect tab of a track: 0 chorus, 1 delay (the default), 2 reverb.
std::uint32_t polysynth_fx_tab(const Uuid& track);

// The delay time as the engine plays it: Delay Time x 1000 ms.
std::string delay_time_text(float time);
// The reverb's decay time, 6 s at full decay: "3.0s", "600ms".
std::string reverb_time_text(float decay);
// The x positions of the echo bars after the dry one, on a display from x0 to x1.
std::vector<float> delay_echo_positions(float x0, float x1, float time, float feedback, float mix);

}  // namespace plix::synth_panels
