#include "synth_panels/bass_synth_page.hpp"

#include "synth_panels/polysynth_page.hpp"
#include "ui/painting.hpp"
#include "ui/filter_response_plot.hpp"
#include "ui/param_controls.hpp"
#include "ui/synth_previews.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::synths {

namespace {

using widgets::ParamSpec;

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }


void knob(widgets::InstrumentParamContext& c, const ParamSpec& s, float size) {
    widgets::param_knob_cell(c, s, size);
}

constexpr std::array<const char*, 3> mix_modes = {"Blend", "FM", "Ring"};
constexpr std::array<const char*, 10> filter_types = {"LP12", "LP24", "HP",      "BP",      "Notch",
                                                      "Ladder", "303", "MS20 LP", "MS20 HP", "Comb"};
constexpr std::array<const char*, 3> drive_types = {"Tanh", "Fold", "Asym"};
constexpr std::array<const char*, 3> chorus_modes = {"Chorus I", "Chorus II", "Chorus III"};
constexpr std::array<const char*, 10> distortion_types = {"Soft", "Hard", "Fold", "ArcTan", "Tape",
                                                          "Tube", "Fuzz", "Rect", "Half",   "Diode"};

struct OscIds {
    std::uint32_t model, octave, fine, pw, timbre, color;
};


void oscillator_box(widgets::InstrumentParamContext& c, const char* caption, const OscIds& ids, float z) {
    const std::uint8_t m = param_index(widgets::current_value(c, ids.model));
    plain_box_begin(caption, 76 * z, 176 * z);
    widgets::caption_label_bright(caption);
    widgets::oscillator_preview(m, widgets::current_value(c, ids.pw), widgets::current_value(c, ids.timbre),
                                widgets::current_value(c, ids.color), 56 * z, 24 * z);
    widgets::param_dropdown_bass_synth(c, ids.model, oscillator_models, 64 * z);
    knob(c, {"Coarse", ids.octave}, 23 * z);
    ImGui::SameLine();
    knob(c, {"Fine", ids.fine}, 23 * z);
    // The first six models have a pulse width and no timbre; the knob follows the model.
    if (m < 6) knob(c, {"Shape", ids.pw}, 20 * z);
    else knob(c, {"Timbre", ids.timbre}, 20 * z);
    ImGui::SameLine();
    knob(c, {"Color", ids.color}, 20 * z);
    ImGui::EndChild();
}



void generators(widgets::InstrumentParamContext& c, float z) {
    widgets::param_slider_cell_by_id_bass_synth(c, {"Warmth", 105}, 20 * z, 78 * z);
    ImGui::SameLine();
    oscillator_box(c, "OSC 1", {0, 1, 3, 57, 110, 111}, z);
    ImGui::SameLine();
    oscillator_box(c, "OSC 2", {4, 5, 7, 58, 112, 113}, z);
    ImGui::SameLine();
    // Wide enough for its two knobs side by side.
    plain_box_begin("sub", std::max(62 * z, 2 * widgets::knob_cell_size(22 * z, z).x + 4 * z), 176 * z);
    widgets::caption_label_bright("SUB");
    widgets::param_toggle_bass_synth(c, 10, "On", 28 * z);
    ImGui::SameLine();
    widgets::param_toggle_bass_synth(c, 11, "Sqr", 29 * z);
    knob(c, {"Level", 13}, 22 * z);
    ImGui::SameLine(0, 4 * z);
    knob(c, {"Noise", 14}, 22 * z);
    ImGui::Dummy(ImVec2(0, round32(2 * z)));
    widgets::param_toggle_bass_synth(c, 8, "Sync", 44 * z);
    widgets::param_toggle_bass_synth(c, 104, "Rand", 44 * z);
    ImGui::EndChild();
    ImGui::SameLine();
    plain_box_begin("mix", 66 * z, 176 * z);
    widgets::caption_label_bright("MIX");
    osc_mix_preview_for(c, z);
    widgets::param_slider_cell_by_id_bass_synth(c, {"Mix", 9}, 20 * z, 78 * z);
    widgets::caption_label_muted("Type");
    widgets::param_dropdown_bass_synth(c, 59, mix_modes, 58 * z);
    ImGui::EndChild();
}

void filter(widgets::InstrumentParamContext& c, float width, float z) {
    const float cutoff = widgets::current_value(c, 16), resonance = widgets::current_value(c, 17),
                drive = widgets::current_value(c, 18);
    widgets::param_dropdown_bass_synth(c, 15, filter_types, std::max(width - 18 * z, 90 * z));
    filter_response_display(c, width, cutoff, resonance, drive, z);
    knob(c, {"Cutoff", 16, true}, 23 * z);
    for (const ParamSpec& s : {ParamSpec{"Resonance", 17}, ParamSpec{"Drive", 18},
                               ParamSpec{"Keytrack", 19}}) {
        ImGui::SameLine();
        knob(c, s, 23 * z);
    }
    widgets::param_dropdown_bass_synth(c, 96, drive_types, 48 * z);
    for (const ParamSpec& s : {ParamSpec{"Env", 20}, ParamSpec{"Post", 60},
                               ParamSpec{"FM", 108}}) {
        ImGui::SameLine();
        knob(c, s, 18 * z);
    }
}

void effects(widgets::InstrumentParamContext& c, float width, float z) {
    const float w = std::max(width - 18 * z, 70 * z);
    widgets::caption_label_bright("Chorus");
    widgets::param_dropdown_bass_synth(c, 106, chorus_modes, w);
    knob(c, {"Rate", 66}, 21 * z);
    ImGui::SameLine();
    knob(c, {"Depth", 67}, 21 * z);
    ImGui::SameLine();
    knob(c, {"Mix", 68}, 21 * z);
    ImGui::Separator();
    widgets::caption_label_bright("Distortion");
    widgets::param_dropdown_bass_synth(c, 53, distortion_types, w);
    knob(c, {"Drive", 52}, 24 * z);
}



void modulation(widgets::InstrumentParamContext& c, float z) {
    const std::uint32_t tab = mod_tab_row("bs_solaris_mod_page", c.track, 8 * z);
    static constexpr std::array<std::array<std::uint32_t, 7>, 5> ids = {{
        {21, 22, 23, 24, 25, 26, 27},
        {28, 29, 30, 31, 32, 33, 34},
        {97, 98, 99, 100, 101, 102, 103},
        {35, 36, 37, 38, 39, 40, 64},
        {41, 42, 43, 44, 45, 46, 65},
    }};
    ImGui::PushID(static_cast<int>(tab));
    if (tab < 2) {
        envelope_tab(c, ids[tab], true, z);
    } else if (tab == 2) {
        envelope_tab(c, ids[tab], false, z);
        widgets::caption_label_bright("Target");
        target_chips(c, 72);
        knob(c, {"Depth", 73}, 20 * z);
    } else {
        lfo_tab(c, ids[tab], z);
    }
    ImGui::PopID();
}

void output(widgets::InstrumentParamContext& c, float z) {
    knob(c, {"Pan", 56}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Width", 55}, 22 * z);
    knob(c, {"PB", 69}, 20 * z);
    ImGui::SameLine();
    knob(c, {"Mod", 71}, 20 * z);
    ImGui::Separator();
    widgets::param_toggle_bass_synth(c, 74, "Bass Mono", 60 * z);
    knob(c, {"XOver", 75, true}, 20 * z);
}

}  // namespace

void bass_synth_page(widgets::InstrumentParamContext& c, const ColumnWidths& cols) {
    const float z = widgets::panel_zoom();
    const float gap = round32(cols.gap);
    begin_page_panel("GENERATORS", cols.generators);
    generators(c, z);
    end_page_panel();
    ImGui::SameLine(0, gap);
    begin_page_panel("FILTER", cols.filter);
    filter(c, cols.filter, z);
    end_page_panel();
    ImGui::SameLine(0, gap);
    begin_page_panel("EFFECTS", cols.effects);
    effects(c, cols.effects, z);
    end_page_panel();
    ImGui::SameLine(0, gap);
    begin_page_panel("MODULATION", cols.modulation);
    modulation(c, z);
    end_page_panel();
    ImGui::SameLine(0, gap);
    begin_page_panel("OUTPUT", std::max(cols.output, 64 * z));
    output(c, z);
    end_page_panel();
}

}  // namespace plix::synths
