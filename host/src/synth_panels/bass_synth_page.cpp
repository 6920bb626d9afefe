/*
 * Draws the Bass Synth's page as five panels side by side, each filled by a function that takes
 * the parameter context, a width and the zoom. Controls name their parameter by id and work
 * through the context, so this code keeps no values of its own between frames. Layout follows call
 * order: SameLine continues the current row, and sizes are multiplied by the zoom before they are
 * handed on.
 */
#include "synth_panels/bass_synth_page.hpp"

#include "synth_panels/polysynth_page.hpp"
#include "ui/painting.hpp"
#include "ui/filter_response_plot.hpp"
#include "devices/param_controls.hpp"
#include "devices/synth_previews.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::synth_panels {

namespace {

using devices::ParamSpec;

void knob(devices::InstrumentParamContext& c, const ParamSpec& s, float size) {
    devices::param_knob_cell(c, s, size);
}

// Filters modelled on other makers' instruments are named by what they are, as in the polysynth.
constexpr std::array<const char*, 10> filter_types = {"LP12", "LP24", "HP",     "BP",     "Notch",
                                                      "Ladder", "Diode", "Jpn LP", "Jpn HP", "Comb"};
// The position is the value of id 96; the random patches write 0 and 2 there.
constexpr std::array<const char*, 3> drive_types = {"Tanh", "Fold", "Asym"};
// Neutral mode names: the three chorus flavours are not shown under another maker's product name.
constexpr std::array<const char*, 3> chorus_modes = {"Chorus I", "Chorus II", "Chorus III"};
// The position is the value of id 53. The random patches store the same codes, with Diode as 9, so
// reordering this list would mislabel them.
constexpr std::array<const char*, 10> distortion_types = {"Soft", "Hard", "Fold", "ArcTan", "Tape",
                                                          "Tube", "Fuzz", "Rect", "Half",   "Diode"};

// Handed to generators_panel as a callback, so one function serves both oscillators, each through
// its own set of ids.
void osc_knobs(devices::InstrumentParamContext& c, const OscIds& ids, std::uint8_t model, float z) {
    knob(c, {"Coarse", ids.octave}, 23 * z);
    ImGui::SameLine();
    knob(c, {"Fine", ids.fine}, 23 * z);
    // The first six models have a pulse width and no timbre; the knob follows the model.
    if (model < 6) knob(c, {"Shape", ids.pw}, 20 * z);
    else knob(c, {"Timbre", ids.timbre}, 20 * z);
    ImGui::SameLine();
    knob(c, {"Color", ids.color}, 20 * z);
}

// The width goes unnamed because this panel uses fixed sizes; the parameter stays so that the
// signature matches the other panels. The first id list belongs to oscillator 1, the second to
// oscillator 2.
void generators(devices::InstrumentParamContext& c, float, float z) {
    generators_panel(c,
                     {176 * z, 78 * z, {0, 1, 2, 3, 57, 110, 111}, {4, 5, 6, 7, 58, 112, 113}, osc_knobs, "sub", "SUB",
                      "Level", false, "Mix"},
                     z);
}

// The values are read before the knobs are drawn, so a knob turned in this frame changes the curve
// in the next one.
void filter(devices::InstrumentParamContext& c, float width, float z) {
    const float cutoff = devices::current_value(c, 16), resonance = devices::current_value(c, 17),
                drive = devices::current_value(c, 18);
    // Never narrower than 90 at zoom 1: a panel width of 200 gives 182, while 100 would give 82
    // and is raised to 90.
    devices::param_dropdown_bass_synth(c, 15, filter_types, std::max(width - 18 * z, 90 * z));
    filter_response_display(c, width, cutoff, resonance, drive, z);
    knob(c, {"Cutoff", 16, true}, 23 * z);
    for (const ParamSpec& s : {ParamSpec{"Resonance", 17}, ParamSpec{"Drive", 18},
                               ParamSpec{"Keytrack", 19}}) {
        // Placed ahead of each knob, so the first one joins the row that Cutoff began.
        ImGui::SameLine();
        knob(c, s, 23 * z);
    }
    devices::param_dropdown_bass_synth(c, 96, drive_types, 48 * z);
    for (const ParamSpec& s : {ParamSpec{"Env", 20}, ParamSpec{"Post", 60},
                               ParamSpec{"FM", 108}}) {
        ImGui::SameLine();
        knob(c, s, 18 * z);
    }
}

void effects(devices::InstrumentParamContext& c, float width, float z) {
    // Shared by both dropdowns, with a floor of 70 at zoom 1.
    const float w = std::max(width - 18 * z, 70 * z);
    ui::caption_label_bright("Chorus");
    devices::param_dropdown_bass_synth(c, 106, chorus_modes, w);
    knob(c, {"Rate", 66}, 21 * z);
    ImGui::SameLine();
    knob(c, {"Depth", 67}, 21 * z);
    ImGui::SameLine();
    knob(c, {"Mix", 68}, 21 * z);
    ImGui::Separator();
    ui::caption_label_bright("Distortion");
    devices::param_dropdown_bass_synth(c, 53, distortion_types, w);
    knob(c, {"Drive", 52}, 24 * z);
}

void modulation(devices::InstrumentParamContext& c, float, float z) {
    const std::uint32_t tab = mod_tab_row("bs_solaris_mod_page", c.track_id, 8 * z);
    // Puts the tab number into the ImGui ids, so that controls with equal labels on different tabs
    // do not share state. It needs the matching PopID on all paths, so none of the branches may
    // return early.
    ImGui::PushID(static_cast<int>(tab));
    if (tab < 2) {
        envelope_tab(c, mod_tab_ids[tab], true, z);
    } else if (tab == 2) {
        // The mod envelope has a target and a depth besides its stages; 72 and 73 are the ids that
        // mod_block fills in a random patch.
        envelope_tab(c, mod_tab_ids[tab], false, z);
        ui::caption_label_bright("Target");
        ImGui::SameLine();
        target_chips(c, 72);
        knob(c, {"Depth", 73}, 20 * z);
    } else {
        lfo_tab(c, mod_tab_ids[tab], z);
    }
    ImGui::PopID();
}

void output(devices::InstrumentParamContext& c, float, float z) {
    knob(c, {"Pan", 56}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Width", 55}, 22 * z);
    knob(c, {"PB", 69}, 20 * z);
    ImGui::SameLine();
    knob(c, {"Mod", 71}, 20 * z);
    ImGui::Separator();
    devices::param_toggle_bass_synth(c, 74, "Bass Mono", 60 * z);
    knob(c, {"XOver", 75, true}, 20 * z);
}

}  // namespace

void bass_synth_page(devices::InstrumentParamContext& c, const ColumnWidths& cols) {
    const float z = ui::panel_zoom();
    // Panels are listed in the order given here. OUTPUT gets at least 64 at zoom 1, since its Bass
    // Mono toggle alone is 60 wide.
    page_panels(c, cols.gap,
                {{"GENERATORS", cols.generators, generators},
                 {"FILTER", cols.filter, filter},
                 {"EFFECTS", cols.effects, effects},
                 {"MODULATION", cols.modulation, modulation},
                 {"OUTPUT", std::max(cols.output, 64 * z), output}});
}

}  // namespace plix::synth_panels
