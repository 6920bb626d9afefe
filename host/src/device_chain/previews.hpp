#pragma once
// Read-only pictures of what an oscillator section will sound like: one cycle of its waveform,
// plain or with a filled area, caption and timbre readout.

#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::widgets {

// One cycle of the model's waveform between `left` and `right` around `centre_y`: closed formulas
// for the six basic models, a short run of the engine's own macro oscillator for the others.
std::vector<ImVec2> osc_preview_points(std::uint8_t model, float left, float right, float pw, float timbre,
                                       float colour, float amp, float centre_y, float z);

void oscillator_preview(std::uint8_t model, float pw, float timbre, float colour, float width, float height);
void oscillator_preview_labeled(std::uint8_t model, std::string_view label, float pw, float timbre, float colour,
                                float width, float height);
// "T+0.50" for timbre 0.75.
void format_timbre(float timbre, char* out, std::size_t size);

}  // namespace plix::widgets
