#pragma once
// The controls of device parameters, one per kind of value owner: knob cells and slider cells
// with caption, tooltip, learn hook and modulation overlay; option drop-downs; on/off toggles;
// curve boxes; the bass synth's bit chips; the MIDI effects' direction selector. Each reads the
// value through its owner, and on a change writes the owner first and sends one engine command.

#include "devices/param_interactions.hpp"
#include "devices/param_owners.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plix::devices {

// Knob cells: a box of max(4z + s, 22z) by 12z + s with s = 1.35 size.
// What a knob or slider shows while hovered or dragged: "{label}: {value}" with three
// decimals, then the unit when the parameter has one, since a bare number does not say whether it
// is hertz or milliseconds. A percentage reads as one ("Mix: 66 %", never "Mix: 0.660 %"): a
// parameter whose range lies within -1 to 1 holds it as a fraction, any other in percent.
std::string param_readout(std::string_view label, float value, std::string_view unit, float range_min = 0.0f,
                          float range_max = 1.0f);

// The knob cell of an owner (modulator, instrument, MIDI effect) that stores a new value as it is
// and sends the owner's one command for it; an effect's is param_knob_cell_fx.
template <class Owner>
    requires(!std::is_same_v<Owner, FxParamContext>)
void param_knob_cell(Owner& owner, const ParamSpec& spec, float size);
// The knob cell of an effect panel: the value stored when the list holds it, and sent.
void param_knob_cell_fx(FxParamContext& owner, const ParamSpec& param, float size);
// An effect panel's knob cells side by side in one row, in the order given.
void param_knob_row_fx(FxParamContext& owner, std::initializer_list<ParamSpec> params, float size);
// The cells whose change does more: the equaliser sends its whole list, the multiband effect keeps
// its crossovers apart, the Alchemy synth resends its recipe, the velocity effect goes through the
// constrained setter.
void param_knob_cell_eq(FxParamContext& owner, const ParamSpec& spec, float size);
void param_knob_cell_multiband(FxParamContext& owner, const ParamSpec& spec, float size);
void param_knob_cell_alchemy(InstrumentParamContext& owner, const ParamSpec& spec, float size);
void param_knob_cell_midi_fx(MidiFxParamContext& owner, const ParamSpec& spec, float size);

// Notes the range a parameter control is drawn with in the window's widget log, beside the
// control's own record.
void note_param_range(std::uint32_t id, const char* label, float min, float max);

// The range a control of the owner turns over: the device table's entry for the id, else the
// control record's own.
struct ParamRange {
    float min = 0.0f;
    float max = 1.0f;
};
ParamRange param_range(const FxParamContext& owner, const ParamSpec& spec);
ParamRange param_range(const InstrumentParamContext& owner, const ParamSpec& spec);

// The cell box of a knob of nominal size `size` at zoom z.
ImVec2 knob_cell_size(float size, float z);
// The cell box of a slider of width x height at zoom z.
ImVec2 slider_cell_size(float width, float height, float z);

// Slider cells addressed by parameter id: a box of max(16z + width, 34z) by 15z + height.
void param_slider_cell_by_id_bass_synth(InstrumentParamContext& owner, const ParamSpec& spec, float width, float height);
void param_slider_cell_by_id_polysynth(InstrumentParamContext& owner, const ParamSpec& spec, float width, float height);
void param_slider_cell_by_id_alchemy(InstrumentParamContext& owner, const ParamSpec& spec, float width, float height);
void param_slider_cell_by_id_zirkan(InstrumentParamContext& owner, const ParamSpec& spec, float height);

// The bass synth's eight modulation-destination chips of one bitmask parameter.
void param_flag_chips_bass_synth(InstrumentParamContext& owner, std::uint32_t id);
// The mask a stored value stands for: limited to 0..255 and truncated (NaN gives 0).
std::uint8_t flag_mask(float value);

// Option drop-downs: a bevel button with the current option's name ("?" for an empty list) that
// opens the list below it; a choice stores and sends the option's index.
void param_dropdown_fx(FxParamContext& owner, std::uint32_t id, std::span<const char* const> options, float width);
void param_dropdown_synth(InstrumentParamContext& owner, std::uint32_t id, std::span<const char* const> options,
                          float width);
void param_dropdown_bass_synth(InstrumentParamContext& owner, std::uint32_t id, std::span<const char* const> options,
                               float width);
void param_dropdown_polysynth(InstrumentParamContext& owner, std::uint32_t id, std::span<const char* const> options,
                              float width);
void param_dropdown_midi_fx(MidiFxParamContext& owner, std::uint32_t id, std::span<const char* const> options,
                            float width);
void param_dropdown_alchemy(InstrumentParamContext& owner, std::uint32_t id, std::span<const char* const> options,
                            float width);
// The option a stored value selects: truncated, saturating, at most the last option.
std::uint64_t option_index(float value, std::size_t option_count);

// Toggles: on above 0.5; a click stores and sends 0 or 1.
void param_toggle_modulator(ModulatorParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_multiband(FxParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_fx(FxParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_synth(InstrumentParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_bass_synth(InstrumentParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_polysynth(InstrumentParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_alchemy(InstrumentParamContext& owner, std::uint32_t id, const char* label, float width);
void param_toggle_midi_fx(MidiFxParamContext& owner, std::uint32_t id, const char* label, float width);

// Curve boxes: 36z x 23z; a vertical drag bends the curve by 0.18 per point, a click resets it.
void param_curve_box_bass_synth(const ParamSpec& spec, InstrumentParamContext& owner);
void param_curve_box_polysynth(const ParamSpec& spec, InstrumentParamContext& owner);
// The curve's point k of 21 in a plot area (left, bottom, width, height).
ImVec2 curve_point(float value, int k, float left, float bottom, float width, float height);

// The learn targets of the owners' parameters; none where the owner has no learnable target (a
// return-bus or master modulator, a sequenced-effect row).
std::optional<midi_learn::LearnTarget> learn_target(const ModulatorParamContext& owner, std::uint32_t id);
std::optional<midi_learn::LearnTarget> learn_target(const FxParamContext& owner, std::uint32_t id);

}  // namespace plix::devices

namespace plix::devices::midi_fx_panels {

// A MIDI-effect control's interactions: none without a track, the learn-only popup for the
// effect's discrete parameters, the full set otherwise.
ui::Response param_interactions(ui::Response response, const devices::MidiFxParamContext& owner,
                                     std::uint32_t index, float min, float max);
// Both directions, positive only, negative only; a new choice is stored and sent.
void direction_selector(devices::MidiFxParamContext& owner, std::uint32_t index);
// The three-way button row: the clicked choice when it differs from `current`.
std::optional<std::size_t> choice_button_row(devices::MidiFxParamContext& owner, std::uint32_t index,
                                             std::size_t current,
                                             std::initializer_list<std::pair<const char*, const char*>> choices);

}  // namespace plix::devices::midi_fx_panels

namespace plix::devices::solaris {

// Where the knob overlay draws one routing: its ring, its range arc (none when empty or when the
// depth is too small to show) and its live dot, glow and tick. Angles in degrees, 0 up, clockwise.
struct KnobModMark {
    std::size_t ring = 0;  // the routing's place in the list, skipped routings counted
    float radius = 0.0f;   // R + 3.5 + 3 ring
    bool shown = false;    // |depth| >= 0.005
    bool arc = false;      // the range arc has a length
    float from_deg = 0.0f, to_deg = 0.0f;
    float dot_deg = 0.0f;  // the modulated position
    float live = 0.0f;     // |live value|
};
std::vector<KnobModMark> knob_mod_marks(const std::vector<devices::ModRouteView>& routes, float radius, float t);

// One routing's bar beside a vertical slider, in fractions of the slider's travel.
struct SliderModMark {
    std::size_t index = 0;
    bool shown = false;
    float lower = 0.0f, upper = 0.0f, position = 0.0f;
    float live = 0.0f;
};
std::vector<SliderModMark> slider_mod_marks(const std::vector<devices::ModRouteView>& routes, float t);

// The normalised place of a value on a range (logarithmic only with a positive minimum).
float mod_normalized(float value, float min, float max, bool log);

// The modulation arcs around a knob, one ring per routing, with live dots, ticks and glows.
void knob_mod_overlay(const ui::Response& knob, float min, float max, bool log,
                      const std::vector<devices::ModRouteView>& routes, float value);
// The knob drawing itself, for knob-like widgets that know their centre, radius and position.
void paint_mod_arcs(ImDrawList* painter, const std::vector<devices::ModRouteView>& routes, ImVec2 centre,
                    float radius, float t);
// Thin range bars with live markers to the right of a vertical slider.
void slider_mod_overlay(const ui::Response& slider, float min, float max, bool log,
                        const std::vector<devices::ModRouteView>& routes, float value);
// An outline around a control in the colour of its most active routing.
void mod_indicator(ImVec2 min, ImVec2 max, const std::vector<devices::ModRouteView>& routes);

}  // namespace plix::devices::solaris
