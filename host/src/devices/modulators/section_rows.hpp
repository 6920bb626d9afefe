#pragma once
// What the kind sections are drawn from beside the shared knob cells and toggles: the completion
// of a short parameter list, the reading of a stored choice, the envelope, random and script
// control rows, and the geometry of the envelope and random pictures (pure, so that tests can
// hold it).

#include "devices/modulators/sections.hpp"
#include "devices/param_owners.hpp"

#include "script/format.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::devices::modulators {

// The tempo divisions a synced modulator offers, index 0 to 11.
inline constexpr std::array<const char*, 12> division_labels = {
    "4 bars", "3 bars", "2 bars", "6/4", "1 bar", "3/4", "1/2", "3/8", "1/4", "1/8", "1/16", "1/32",
};

// The parameter context the shared modulator controls take for the section's modulator.
devices::ModulatorParamContext section_param_context(const SectionArgs& args);

// Appends the default of every index the list lacks; stored values stay. Nothing is sent.
void complete_with_defaults(std::vector<float>& params, std::span<const float> defaults);
// The envelope's and random source's completion: a list shorter than the defaults is filled with
// zeros, and then every entry that is exactly 0 takes its index's default (a stored 0 too). A
// list that is long enough is left as it is. Nothing is sent.
void complete_replacing_zeros(std::vector<float>& params, std::span<const float> defaults);

// A stored choice as a whole number: fraction dropped, negative and NaN give 0, huge values
// saturate.
std::uint64_t whole_choice(float value);
// The division a stored value selects, capped at the last one.
std::size_t division_index(float value);

// A shared modulator knob cell kept whole as one item, so that a row of cells of different sizes
// is as tall as its tallest.
void section_knob_cell(devices::ModulatorParamContext& ctx, const devices::ParamSpec& spec, float size);

// The envelope knobs "A", "D", "S", "R", "Depth" at size 28z in the current row.
void adsr_knob_row(devices::ModulatorParamContext& ctx, float z);
// The random knobs at size 30z: "Rate" (only while not synced), "Smooth", "Depth".
void random_knob_row(bool synced, devices::ModulatorParamContext& ctx, float z);
// The random source's twelve divisions as selectable entries, the current one selected; a pick
// (the selected one too) stores its index at parameter 2 and sends it. True when one was picked.
bool random_division_menu(std::size_t current, devices::ModulatorParamContext& ctx);
// One framed cell per declared parameter whose index lies inside the list, in declaration order,
// wrapping onto further lines at the region's edge: the name, a drag field over the declared
// range at (maximum - minimum) / 100 per point, and the value with two decimals and the unit.
void script_param_cells(std::span<const script::ParamDecl> decls, devices::ModulatorParamContext& ctx);
// The value text of a script parameter's cell: "{:.2f} {unit}", or "{:.2f}" without a unit.
std::string script_value_text(float value, std::string_view unit);

// The envelope picture's corners inside its inner area (top-left `origin`, `size`), from a
// completed list of seven values. Times below 1 are drawn as 1 and the sustain within 0..1; NaN
// draws as the engine takes it (a time of 1, a sustain of 0). Always finite for a finite area.
struct EnvelopeShape {
    ImVec2 start;        // (xi, yb)
    ImVec2 peak;         // end of the attack
    ImVec2 decay_end;    // start of the plateau
    ImVec2 sustain_end;  // end of the plateau
    ImVec2 release_end;  // back on the baseline
    float baseline = 0;  // mid-height when bipolar, else the bottom
};
EnvelopeShape envelope_shape(std::span<const float> params, ImVec2 origin, ImVec2 size);

// The random preview's sixteen fixed values and the one before the first.
inline constexpr std::array<float, 16> random_preview_values = {
    0.9212f, -0.9255f, -0.5575f, -0.2230f, 0.6893f, -0.5627f, 0.9699f, 0.6607f,
    -0.3894f, -0.1976f, -0.4489f, -0.9592f, -0.4610f, 0.0182f, -0.9498f, -0.3863f,
};
inline constexpr float random_preview_start = -0.1666f;
// The random section's smoothing-mode name: "S&H", "Mixed" or "Smooth".
const char* random_mode_name(float smoothing);
// The line segments of the random preview in a box (left x0, width, vertical centre ym, height):
// stairs below a smoothing of 0.05, else eased glides. Smoothing and depth are read as the engine
// clamps them (0..1, NaN as 0).
struct PreviewSegment {
    ImVec2 a, b;
};
std::vector<PreviewSegment> random_preview_segments(float smoothing, float depth, float x0, float width, float ym,
                                             float height);

// The macro's output read-out, 2 x value - 1 with its sign and two decimals ("+0.00", "-0.40").
std::string macro_output_text(float value);

// The level meter's bar: the fraction of the box it fills (0: no bar) and its colour.
struct MeterBar {
    float fraction = 0.0f;
    ImU32 colour = 0;
};
MeterBar meter_bar(const MonitorReading& monitor);

}  // namespace plix::devices::modulators
