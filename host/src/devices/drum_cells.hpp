#pragma once
// The drum synthesizer page's controls: a voice's knob cells (alone or sharing a row's width
// equally) and option drop-downs, addressed by parameter index and voice. The plain option
// drop-down, which edits its caller's index instead of a parameter, is the shared one of ui/.

#include "ui/option_dropdown.hpp"
#include "devices/param_owners.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace plix::devices {

// A voice's parameter: index + 1000 x voice (voice 3's parameter 17 is 3017).
std::uint32_t zirkan_param_id(std::int32_t index, std::int32_t voice);

struct VoiceKnobSpec {
    const char* label = "";
    std::int32_t index = 0;
    bool log = false;
    float min = 0.0f;
    float max = 1.0f;
};

void param_knob_cell_zirkan_voice(InstrumentParamContext& owner, std::int32_t voice, const VoiceKnobSpec& spec, float s0);
// The width each of `n` cells gets in a row `available` wide: 4 points apart, at least 20.
float equal_cell_width(float available, std::size_t n);
void equal_width_cells(InstrumentParamContext& owner, std::int32_t voice, std::span<const VoiceKnobSpec> specs, float s0);

// A voice's on/off parameter as a bevel toggle `width` wide (not zoomed): above 0.5 is on, and a
// click stores the other state and sends it. It takes MIDI learn and modulation cables, and shows
// the parameter's modulation.
void param_toggle_cell_zirkan(InstrumentParamContext& owner, std::int32_t voice, std::int32_t index, const char* label,
                              float width);

void param_dropdown_zirkan(InstrumentParamContext& owner, std::int32_t voice, std::int32_t index,
                           std::span<const char* const> options, float width);

}  // namespace plix::devices
