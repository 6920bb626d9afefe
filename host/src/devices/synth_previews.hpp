#pragma once
// Read-only pictures of what an oscillator section will sound like: one cycle of its waveform,
// plain or with a filled area, caption and timbre readout, the two oscillators as the mix combines
// them, and an LFO's cycle. The instrument editors and the device panels both draw them.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::devices {

// One cycle of the model's waveform between `left` and `right` around `centre_y`: closed formulas
// for the six basic models, a short run of the engine's own macro oscillator for the others.
std::vector<ImVec2> osc_preview_points(std::uint8_t model, float left, float right, float pw, float timbre,
                                       float colour, float amp, float centre_y, float z);

void oscillator_preview(std::uint8_t model, float pw, float timbre, float colour, float width, float height);
// One cycle of an LFO of shape A combined with a shape B at 1.5 times its rate by `mode` (0
// blend, 1 FM, 2 ring) and `amount`; the shapes as the bass synth numbers them.
void lfo_shape_preview(std::uint8_t shape_a, std::uint8_t shape_b, std::uint8_t mode, float amount, float pw_a,
                       float pw_b, float width, float height);
// One cycle of oscillator 1 and oscillator 2 (running 1.5 times as fast, the default fifth between
// them) as the voices combine them: mode 0 blends by `amount`, 1 bends oscillator 1's frequency
// by 1 + 2 amount x osc 2, 2 multiplies the two (the amount plays no part). The basic models draw
// their own shapes; a macro model (6 and up) is drawn as a sine, its own preview showing its shape.
std::array<ImVec2, 65> osc_mix_points(std::uint8_t model_1, std::uint8_t model_2, std::uint8_t mode, float amount,
                                      float pw_1, float pw_2, float left, float right, float centre_y, float amp,
                                      float z);
void osc_mix_preview(std::uint8_t model_1, std::uint8_t model_2, std::uint8_t mode, float amount, float pw_1,
                     float pw_2, float width, float height);
void oscillator_preview_labeled(std::uint8_t model, std::string_view label, float pw, float timbre, float colour,
                                float width, float height);
// "T+0.50" for timbre 0.75.
void format_timbre(float timbre, char* out, std::size_t size);

}  // namespace plix::devices
