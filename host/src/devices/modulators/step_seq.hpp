#pragma once
// The step-sequencer modulator's section and the pieces it is drawn from: the parameter layout,
// the edits of the whole pattern (shape, mirror, invert, random filling, shifts), the step
// drawing, the playhead and the once-per-cycle randomizer, the shape tool's rows and the division
// list. Every edit writes the modulator's list first and then sends one SetModulatorParam per
// changed value, in index order.

#include "base/uuid.hpp"
#include "devices/param_owners.hpp"
#include "ui/transport_snapshot.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::devices::modulators::step_seq {

// Parameter indices: the step values come first, then the settings.
inline constexpr std::uint32_t kMaxSteps = 256;
inline constexpr std::uint32_t kCount = 256;
inline constexpr std::uint32_t kRate = 257;
inline constexpr std::uint32_t kSync = 258;
inline constexpr std::uint32_t kDivision = 259;
inline constexpr std::uint32_t kGlide = 260;
inline constexpr std::uint32_t kDepth = 261;
inline constexpr std::size_t kParamCount = 262;

inline constexpr std::size_t kDivisionCount = 12;
// "4 bars" .. "1/32"; index 3 reads "6/4" here (the LFO calls it "1.5 bars").
const std::array<const char*, kDivisionCount>& division_labels();
// The length of one step in beats; an index past the table counts as one beat.
double division_beats(std::uint64_t index);

inline constexpr std::size_t kShapeCount = 10;
// "RampUp" .. "Log", in the shape generator's own numbering.
const std::array<const char*, kShapeCount>& shape_names();
// The name the shape box shows: "RampUp" for an index past the list.
const char* shape_name(std::uint64_t index);

// A stored value as a choice: fraction dropped, negative and NaN give 0, large values saturate.
std::uint64_t choice_index(float value);

// A list of 261 values or fewer becomes 262 long, the new entries 0, and then the count, rate,
// division and depth take their starting values (8, 2, 8, 1) even where the short list held
// them. A full list is left alone. Nothing is sent.
void complete_params(std::vector<float>& params);
// The count the section works with, 1..256, written back into the list (not sent).
std::uint32_t step_count(std::vector<float>& params);
bool sync_on(const std::vector<float>& params);

// The shape tool's settings.
struct ShapeGenSettings {
    std::uint64_t shape = 0;
    std::uint8_t levels = 6;  // the staircase's levels, 2..16
    float cycles = 1.0f;      // 0.125..8
    float phase = 0.0f;       // 0..1
    float skew = 0.0f;        // -1..1
    float depth = 1.0f;       // how far the new shape replaces the steps, 0..1
    std::uint8_t smooth = 0;  // smoothing passes, 0..4
    std::uint8_t quant = 0;   // quantize levels, 0..16
    bool bipolar = false;
    bool open = false;        // the tool's rows are shown
};

// What the section keeps per modulator between frames (not saved with the project).
struct StepSeqUiState {
    std::optional<std::uint64_t> last_cycle;  // the last auto-randomize cycle seen
    float cycle_multiplier = 1.0f;            // cycles per automatic randomization
    bool auto_randomize = false;
    std::uint8_t random_min_pct = 0;
    std::uint8_t random_max_pct = 100;
    ShapeGenSettings shape;
};
StepSeqUiState load_ui_state(const Uuid& modulator);
void store_ui_state(const Uuid& modulator, const StepSeqUiState& state);

// The pattern's changes below are each one step of the open document (without one, each step
// value is stored and sent).
// The first n step values (at most 256, at most the list's length) rewritten from the shape.
void apply_shape(devices::ModulatorParamContext& ctx, const ShapeGenSettings& settings, std::size_t n);
// The shape's preview: `n` values in 0..1.
std::vector<float> shape_preview_values(const ShapeGenSettings& settings, std::size_t n);
// Step i swaps with step n - 1 - i; all n sent.
void mirror_steps(devices::ModulatorParamContext& ctx, std::size_t n);
// Each of the first n steps changes sign (0 becomes -0); all n sent.
void invert_steps(devices::ModulatorParamContext& ctx, std::size_t n);
// Active steps rotate by one: left, step 0 takes step 1's value; right, the other way.
void shift_steps(devices::ModulatorParamContext& ctx, std::size_t n, bool left);
// Each active step moves by `delta`, limited to -1..1.
void nudge_steps(devices::ModulatorParamContext& ctx, std::size_t n, float delta);
// Steps 0..n-1 (only those below 256) drawn uniformly from the range between the two
// percentages, in either order: 2 (lo + u (hi - lo)) - 1. A click's: one step.
void step_seq_randomize(devices::ModulatorParamContext& ctx, std::size_t n, std::uint8_t lower_pct,
                        std::uint8_t upper_pct);

// The last point drawn while a drag lasts.
struct StepDrawAnchor {
    std::uint32_t step = 0;
    float value = 0.0f;
};
// Draws `value` at step `step`; with an anchor on another step, every step between the two on a
// straight line. Each written step is written as a drag writes it (the stroke's release makes it
// one step); the new anchor is returned.
StepDrawAnchor draw_steps(devices::ModulatorParamContext& ctx, std::uint32_t count,
                          const std::optional<StepDrawAnchor>& anchor, std::uint32_t step, float value);

// The step under the playhead: only with tempo sync on and the transport playing.
std::optional<std::uint32_t> playhead_step(const std::vector<float>& params, std::uint32_t count,
                                           const ui::TransportSnapshot& transport);
// The once-per-cycle randomizer, run once a frame after the rows.
void auto_randomize(StepSeqUiState& state, devices::ModulatorParamContext& ctx, std::uint32_t count,
                    const ui::TransportSnapshot& transport);
// The colour of a step's bar (unmultiplied alpha), brighter on the current step.
ImU32 bar_colour(float value, bool current);

// --- Rows -----------------------------------------------------------------------------------

// "Shape:" with its box, "Levels:" (staircase only), "Cycles:", "Phase:"; edits the settings only.
void step_seq_shape_picker_row(const Uuid& modulator, ShapeGenSettings& settings);
// "Skew:", "Depth:", "Smooth:", "Quant:" and "Bipolar"; edits the settings only.
void step_seq_shape_params_row(ShapeGenSettings& settings);
// The preview with apply, mirror, invert and close.
void step_seq_shape_apply_row(ShapeGenSettings& settings, devices::ModulatorParamContext& ctx, std::size_t count);
// The twelve divisions as selectable entries, `current` marked; a click on one (the marked one
// too) stores and sends it. True when one was clicked.
bool division_row(devices::ModulatorParamContext& ctx, std::uint64_t current);
// The division box, 80 wide, showing the stored division (limited to the last) with the twelve
// entries as its list.
void step_seq_division_menu(devices::ModulatorParamContext& ctx);

// Small frameless buttons of one icon glyph: the apply check mark at 20 points, with `hover` as
// its tooltip, and the remove cross at `size`. Each is logged under its glyph and under the
// second text too.
bool apply_icon_button(const char* hover);
bool remove_icon_button(float size, const char* name);

}  // namespace plix::devices::modulators::step_seq
