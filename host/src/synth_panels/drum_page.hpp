#pragma once
// The drum synthesizer's editor: the header with pages, kits, morph, presets and the sound
// randomiser; the Main and FX pages' tab bars over their frames; and the sequencer page with its
// toolbar, the channel rows of the step grid, the parameter lane and the macro picker.

#include "synth_panels/drum_host.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace plix::synth_panels::zirka_ui {

void editor_page(PageContext& ctx);

// The tab bar over each page, `width` wide: title, channel name, one button per label.
void section_tab_bar(const char* title, std::uint64_t channel, std::uint64_t& selected,
                     std::span<const char* const> labels, float width);

void header(PageContext& ctx);
// "50%" for 0.5.
std::string morph_percent_text(double value);

// How long the header and the toolbar wait for the engine's answers (tests shorten nothing;
// they are here so that both use the same).
inline constexpr std::chrono::milliseconds preset_answer_wait{200};
inline constexpr std::chrono::milliseconds sound_answer_wait{100};
// The message when the engine did not answer a preset request or load.
inline constexpr const char* not_confirmed = "Not confirmed by the engine";

// The sound randomiser of the header and the toolbar: asks the engine for a new sound of the
// channel and writes the answer's values into the map.
void randomize_channel_sound(PageContext& ctx);

void seq_toolbar(PageContext& ctx, bool& pattern_changed);
void macro_picker(synth_panels::ZirkaEditorState& state, std::uint64_t channel, bool& close);

// The geometry every row of a sequencer frame shares.
struct RowGeometry {
    float grid_left = 0;    // the steps start this far from a row's left edge
    float cell_height = 0;
    float cell_width = 0;
    std::uint64_t visible_steps = 0;
    std::uint64_t most_macros = 0;
};
RowGeometry row_geometry(const synth_panels::ZirkaEditorState& state, float z, float avail_w, float avail_h);

struct Transport {
    bool playing = false;
    double beats = 0.0;
};
void channel_row(PageContext& ctx, std::uint64_t row_channel, const RowGeometry& g, const Transport& t,
                 bool& pattern_changed);
void lane_panel(PageContext& ctx, const RowGeometry& g, const Transport& t, bool& pattern_changed);

// The lane cells' step-condition texts: "---", "PRE", ..., "3:4".
std::string condition_text(const zirkan::StepCondition& c);
// What a click and a secondary click on a condition cell make of it.
zirkan::StepCondition next_basic_condition(zirkan::StepCondition c);
zirkan::StepCondition next_iteration_condition(zirkan::StepCondition c);

}  // namespace plix::synth_panels::zirka_ui
