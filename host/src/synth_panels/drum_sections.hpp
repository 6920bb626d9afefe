#pragma once
// The drum synthesizer's Main-page sections that are drawn into the section frame under the tab
// bar. They keep no state: every control reads the selected channel's value each frame, and every
// change stores the new value in the value map and sends it to the engine.

#include "devices/param_owners.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::synth_panels::zirka_ui {

// The selected channel's parameters: ids are index + 1000 x channel.
struct ZirkaPanelCtx {
    devices::InstrumentParamContext& owner;
    std::int32_t channel = 0;
};

// What an oscillator's wave and shape parameters select together.
struct OscChoice {
    std::string_view label;        // the selector's text: a classic wave, a model, or "?"
    std::int32_t list_position = -1;  // the highlighted list entry; -1 when none is
    bool model = false;            // the shape picks a model (shape above 5)
    std::uint32_t shape = 0;       // the shape value, 0..255 whole
};
OscChoice osc_choice(float wave_value, float shape_value);

// The classic preview's wave at phase t in 0..1 (0 Sine, 1 Tri, 2 Square, 3 Saw, 4 Noise; any
// other value a sine), pulse width from the PWM value.
float classic_wave_value(std::uint32_t wave, float t, float pwm);

// The OSC section: OSC 1, OSC 2 (each `block_width` wide) and the OSC MIX column.
// The least width of the oscillator mix column beside the two oscillator blocks.
inline constexpr float kOscMixLeast = 52.0f;
void osc_section(ZirkaPanelCtx& ctx, float block_width, float height, ImU32 accent);
void osc_model_selector(ZirkaPanelCtx& ctx, std::int32_t wave_index, std::int32_t shape_index, float width);
void osc_wave_preview(ZirkaPanelCtx& ctx, std::int32_t wave_index, std::int32_t shape_index, std::int32_t pwm_index,
                      std::int32_t timbre_index, float width, float height, ImU32 accent);

// One noise layer's parameter indices (layer 0 NOISE 1, 1 NOISE 2).
struct NoiseLayerIndices {
    std::int32_t level, type, attack, decay, cutoff, q, metal_tune, metal_feedback, metal_damping, colour, wire_tune,
        wire_tension, wire_damping, wire_mix;
    std::int32_t enable;  // -1: the layer is always on
};
NoiseLayerIndices noise_layer_indices(std::int32_t layer);
// The filter display's resonance for a stored Q, and the Q a dragged resonance stores.
float noise_display_resonance(float q);
float noise_q_from_resonance(float r);
// The envelope picture's total-time text: "0ms", "850ms", "1.1s".
std::string envelope_time_text(float total_ms);

// The NOISE section: NOISE 1, NOISE 2 (each `layer_width` wide) and the NOI MIX column.
void noise_section(ZirkaPanelCtx& ctx, float layer_width, float height);

// The click picture's duration text ("9.9ms", "10ms"), the dynamics picture's ratio text (empty
// at 1.2 or below; the ratio limited to 1..20) and its transfer curve at input u in 0..1.
std::string click_duration_text(float ms);
std::string compressor_ratio_text(float ratio);
float compressor_curve(float u, float threshold, float ratio);

// The CLICK / TRANSIENT, DYNAMICS and VELOCITY columns, with their widths.
void click_dyn_section(ZirkaPanelCtx& ctx, float click_width, float dynamics_width, float velocity_width, float height);

// The filter display's response type for a stored filter mode (LP, HP, BP, Notch).
std::uint8_t filter_mode_response(float mode);
// The FILTER section (display `display_width` wide, then the knobs and the two lists) and the LFO
// section (two LFO panels `panel_width` wide).
void filter_section(ZirkaPanelCtx& ctx, float display_width, float height);
void lfo_section(ZirkaPanelCtx& ctx, float panel_width, float height);

}  // namespace plix::synth_panels::zirka_ui
