#pragma once
// The drum synthesizer's effect rack on the FX page: nine effect panels of the selected channel,
// each a display that pictures the effect from the current values over a row of controls. The
// displays take no input and send nothing; only the knob, selector and toggle cells change values.

#include "synth_panels/drum_sections.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plix::synth_panels::zirka_ui {

// The height of an effect display in an area `available` high: what the reserve for the controls
// below leaves, at most 0.57 of the area (at least 48), never negative.
float fx_display_height(float available, float reserve, float z);

// The display's background with its grid, the standard green trace (nothing with fewer than two
// points) and the inner shadows with the border, drawn last.
void fx_display_background(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);
void fx_display_trace(ImDrawList* painter, std::vector<ImVec2> points, float z);
void fx_display_bezel(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);

// The distortion algorithm a stored value pictures: cut toward zero, negative or NaN giving 0
// (ArcTan), anything above 6 giving 7 (Fold).
std::uint32_t dist_algorithm(float value);
// The transfer curve's output for input x in -1..1, at Drive 0..100 and Wavefold 0..1.
float dist_transfer(std::uint32_t algorithm, float drive, float wavefold, float x);
// The crush marks' level as a fraction of the half-height; negative when no marks are drawn.
float crush_mark_level(float crush);

// The frequency shifter's shifted band centre for a shift in Hz, and the display's shift text.
float freq_shift_centre(float shift);
std::string freq_shift_text(float shift);

// The equaliser display's gain in dB at frequency f.
float eq_response_db(float low, float mid, float mid_hz, float high, float f);

// The nine panels, in rack order, each drawn into the current area.
void dist_panel(ZirkaPanelCtx& ctx);
void freq_shift_panel(ZirkaPanelCtx& ctx);
void ring_mod_panel(ZirkaPanelCtx& ctx);
void delay_panel(ZirkaPanelCtx& ctx);
void reverb_panel(ZirkaPanelCtx& ctx);
void phaser_panel(ZirkaPanelCtx& ctx);
void chorus_panel(ZirkaPanelCtx& ctx);
void eq_panel(ZirkaPanelCtx& ctx);
void width_panel(ZirkaPanelCtx& ctx);

// The panel of an FX tab: 0..7 from the rack's table, 8 and above WIDTH.
void effect_panel(ZirkaPanelCtx& ctx, std::uint64_t tab);

}  // namespace plix::synth_panels::zirka_ui
