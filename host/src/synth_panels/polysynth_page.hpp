#pragma once
// The PolySynth's editor body: GENERATORS, FILTER, FX, MODULATION and OUTPUT side by side. Every
// control edits one PolySynth parameter by id through the shared parameter controls.

#include "synth_panels/subtractive_frame.hpp"
#include "base/uuid.hpp"
#include "devices/param_owners.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace plix::synth_panels {

void polysynth_page(devices::InstrumentParamContext& ctx, const ColumnWidths& cols);

// The selected MODULATION tab of a track, 0..4, kept under a key made of `key_text` and the
// track's identity.
std::uint32_t mod_tab(const char* key_text, const Uuid& track);
std::uint32_t polysynth_mod_tab(const Uuid& track);
// The five tab buttons; a click selects its tab in the same frame. Returns the tab to show.
std::uint32_t mod_tab_row(const char* key_text, const Uuid& track, float text_size);

// Drop-down options the two pages share.
extern const std::array<const char*, 31> oscillator_models;
extern const std::array<const char*, 6> lfo_shape_names;

inline constexpr std::array<std::string_view, 8> target_chip_labels = {"Cut", "Pit", "Vol", "Res",
                                                                        "Drv", "Pan", "Sub", "Nse"};
// The eight destination chips of one mask parameter; a click toggles its bit and applies the mask.
void target_chips(devices::InstrumentParamContext& ctx, std::uint32_t id);

// The envelope display over the seven ids (attack, decay, sustain, release, three curves),
// applying each dragged value to its id, attack first.
void envelope_display_for(devices::InstrumentParamContext& ctx, const std::array<std::uint32_t, 7>& ids);

// A parameter value read as an option index: NaN is 0, the rest held within 0..255.
std::uint8_t param_index(float v);
// A child box without scroll bar, wheel scrolling or background.
void plain_box_begin(const char* id, float w, float h);
// The preview of the two oscillators' shapes and how they mix.
void osc_mix_preview_for(devices::InstrumentParamContext& ctx, float z);
// The filter's response, drawn after the type drop-down so that a new type shows in the same
// frame; a drag applies the cutoff before the resonance.
void filter_response_display(devices::InstrumentParamContext& ctx, float width, float cutoff, float resonance,
                             float drive, float z);
// A MODULATION envelope tab: its display, the four stage knobs and, with `curves`, the three curve
// boxes.
void envelope_tab(devices::InstrumentParamContext& ctx, const std::array<std::uint32_t, 7>& ids, bool curves, float z);
// A MODULATION LFO tab: shape, target chips, rate, sync, amount, tempo sync and retrigger.
void lfo_tab(devices::InstrumentParamContext& ctx, const std::array<std::uint32_t, 7>& ids, float z);

// Panel frame shared by both subtractive pages.
void begin_page_panel(const char* title, float width);
void end_page_panel();

// A page's panels side by side, `gap` apart, each in its frame at its width.
using PanelBody = void (*)(devices::InstrumentParamContext& ctx, float width, float z);
struct PagePanel {
    const char* title;
    float width;
    PanelBody body;
};
void page_panels(devices::InstrumentParamContext& ctx, float gap, std::initializer_list<PagePanel> panels);

// The MODULATION tabs' seven ids each: the amp, filter and mod envelopes, then the two LFOs.
inline constexpr std::array<std::array<std::uint32_t, 7>, 5> mod_tab_ids = {{
    {21, 22, 23, 24, 25, 26, 27},
    {28, 29, 30, 31, 32, 33, 34},
    {97, 98, 99, 100, 101, 102, 103},
    {35, 36, 37, 38, 39, 40, 64},
    {41, 42, 43, 44, 45, 46, 65},
}};

// One oscillator's parameters.
struct OscIds {
    std::uint32_t model, octave, semi, fine, pw, timbre, color;
};
// An oscillator box's knobs below its model drop-down, by the model shown.
using OscKnobs = void (*)(devices::InstrumentParamContext& ctx, const OscIds& ids, std::uint8_t model, float z);

// The GENERATORS panel as both pages lay it out: the warmth slider, the two oscillator boxes, the
// sub box and the mix box; the pages differ in the sizes, names and knobs given here.
struct GeneratorsLayout {
    float box_height;
    float slider_height;  // of the warmth and mix sliders
    OscIds osc1, osc2;
    OscKnobs osc_knobs;
    const char* sub_box;  // the sub box's id
    const char* sub_caption;
    const char* sub_level;  // the sub level knob's label
    bool two_octaves_down;  // the sub's -2 Oct toggle
    const char* mix_label;
};
void generators_panel(devices::InstrumentParamContext& ctx, const GeneratorsLayout& layout, float z);

}  // namespace plix::synth_panels
