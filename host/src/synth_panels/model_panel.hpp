#pragma once
// The editor of the eight modelled acoustic instruments: one frame for all of them (zoom, size,
// background, header with title, subtitle, presets and window buttons), a generic body that shows
// every reported parameter in five sections by id, and a designed body driven by a fixed table
// for the piano, the bowed strings and the reed. Values live in the override map; every change
// goes to the engine through the shared knob cells and drop-downs.

#include "synth_panels/instrument_dispatch.hpp"
#include "devices/param_owners.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::synth_panels {

struct PhysicalModelPreset {
    std::string_view name;
    char32_t icon = 0;
    std::string_view description;
    std::span<const std::pair<std::uint32_t, float>> values;  // applied in this order
};

// A designed knob; its range is the instrument's own for the id.
struct PhysicalModelKnob {
    const char* label = "";
    std::uint32_t id = 0;
    float size = 22.0f;  // times the zoom
    bool log = false;
};

struct PhysicalModelChoiceRow {
    const char* label = "";
    std::span<const char* const> options;  // option i stands for the value i
    std::uint32_t id = 0;
    float width = 64.0f;  // times the zoom
};

struct PhysicalModelSection {
    const char* title = "";
    std::span<const PhysicalModelKnob> knobs;
    std::span<const PhysicalModelChoiceRow> choices;
    float weight = 0.0f;
};

// One row of the instrument table: what the dispatcher hands each modelled instrument.
struct PhysicalModelInstrument {
    EditorKind kind = EditorKind::None;
    std::string_view uri;
    char32_t icon = 0;
    std::string_view title;  // "{}" stands for the icon
    std::string_view subtitle;
    std::string_view panel_id;                       // salts the preset selection's key
    std::span<const PhysicalModelSection> sections;  // empty: the generic body
    std::span<const PhysicalModelPreset> presets;
};

// The table row of a modelled instrument, or null for any other editor.
const PhysicalModelInstrument* physical_model_instrument(EditorKind kind);
std::span<const PhysicalModelInstrument> physical_model_instruments();

// The title with the instrument's glyph in place of "{}".
std::string physical_model_title(const PhysicalModelInstrument& instrument);

// --- The generic body's rules ---------------------------------------------------------------

struct GenericSection {
    const char* title = "";
    float weight = 0.0f;
    std::vector<const nodes::InstrumentParameter*> params;  // in the instrument's order
};
// The non-empty sections, in table order; ids compare unsigned, so every parameter lands somewhere.
std::vector<GenericSection> generic_sections(std::span<const nodes::InstrumentParameter> params);
// The knob caption: a short form for a few exact names, else the name itself.
std::string_view generic_short_label(std::string_view name);
// Logarithmic only above a positive minimum, for a range of 80:1 or more or a time-like name.
bool generic_log_flag(std::string_view name, double min, double max);

// The frame's width for a window content width at zoom z: 720z to 1260z.
float model_frame_width(float content_width, float z);
// Column widths of a row of sections with these weights in `available` points at zoom z. The
// total weight never counts below 1, so a row with a section dropped leaves the rest empty.
std::vector<float> model_column_widths(std::span<const float> weights, float available, float z);

// The preset picked last on this panel id and track (0 when none was).
std::uint64_t physical_model_preset_selection(std::string_view panel_id, const Uuid& track);

// --- Drawing --------------------------------------------------------------------------------

// The dispatcher's entry: the instrument's frame with its body, or nothing for another kind.
void physical_model_panel(InstrumentPanelArgs& args, EditorKind kind);
// The frame with the generic body and a header without presets.
void physical_model_panel(InstrumentPanelArgs& args, std::string_view title);
// The frame with a designed body and the instrument's presets.
void physical_model_table_panel(InstrumentPanelArgs& args, std::string_view title, std::string_view subtitle,
                                std::span<const PhysicalModelPreset> presets,
                                std::span<const PhysicalModelSection> sections, std::string_view panel_id);

// The header bar: title, subtitle, preset selector (when there are presets) and window buttons.
void physical_model_header(std::string_view title, std::string_view subtitle,
                           std::span<const PhysicalModelPreset> presets, devices::InstrumentParamContext& ctx,
                           std::string_view panel_id, bool& detached, float& zoom);
// The selector's open list; true when a preset was picked (and applied).
bool physical_model_preset_list(std::span<const PhysicalModelPreset> presets, devices::InstrumentParamContext& ctx,
                                std::string_view panel_id);
// Stores the selection and applies every value of preset `index`, in table order.
void apply_physical_model_preset(std::span<const PhysicalModelPreset> presets, std::size_t index,
                                 devices::InstrumentParamContext& ctx, std::string_view panel_id);
// One labelled choice: caption and a button that opens the option list.
void physical_model_choice_row(devices::InstrumentParamContext& ctx, const PhysicalModelChoiceRow& row);

}  // namespace plix::synth_panels
