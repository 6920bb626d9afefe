/*
 * Draws a synthesizer's editor as a row of five framed panels and supplies the pieces they are
 * built from. polysynth_page passes each panel's title, width and body function to page_panels,
 * which opens a frame, runs the body and closes the frame. A body reads parameters by numeric id
 * with current_value, draws them, and sends edits back by id through the shared controls or
 * write_value, so no parameter value is kept here between frames. The one thing remembered is the
 * selected modulation tab, held in the ui memory under a key for each track. Begin and end calls,
 * and ImGui's pushes and pops, must stay paired on each path.
 */
#include "synth_panels/polysynth_page.hpp"

#include "synth_panels/envelope_display.hpp"
#include "synth_panels/polysynth_fx.hpp"
#include "ui/app_memory.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/filter_response_plot.hpp"
#include "devices/param_controls.hpp"
#include "devices/synth_previews.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::synth_panels {

namespace {

using devices::ParamSpec;

// Rounds to the nearest 1/32 of a unit: 5.3 × 32 = 169.6, which rounds to 170 and gives 5.3125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }


void title_label(const char* text, float size) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Half the spare width goes to the left of the title. A title wider than the panel has
    // negative spare width, which the max turns to 0, so it starts at the left edge and not
    // outside it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - extent.x) * 0.5f));
    // Read before Dummy, which reserves the title's space and moves the cursor on; AddText paints
    // only and takes no room in the layout.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, at, ui::colours::light_text, text);
}

void knob(devices::InstrumentParamContext& c, const ParamSpec& s, float size) {
    devices::param_knob_cell(c, s, size);
}

// The position in this list is the model's index, and osc_knobs compares that index with 6
// ("CSaw"). Inserting or moving an entry therefore changes which models get the Timb and Color
// knobs.
constexpr std::array<const char*, 31> models = {
    "Sine",  "Saw",    "Square", "Tri",    "SuperSaw", "Pulse", "CSaw",  "Morph",    "SawSq",    "SinFold", "Buzz",
    "3×Saw", "Harmo",  "FM",     "FeedFM", "ChaosFM",  "WTable", "WLine", "WMap",    "Swarm",    "3×Ring",  "Toy",
    "FltNoise", "TwinPk", "Particle", "Grain", "VOSIM", "Vowel", "VowelFOF", "ResLP", "ResBP"};
constexpr std::array<const char*, 3> mix_modes = {"Blend", "FM", "Ring"};
// The diode ladder is named by what it is, not by the instrument it is modelled on.
constexpr std::array<const char*, 10> filter_types = {"LP12", "LP24", "HP",     "BP",     "Notch",
                                                      "Ladder", "Diode", "Jpn LP", "Jpn HP", "Comb"};
constexpr std::array<const char*, 3> drive_types = {"Tanh", "Fold", "Asym"};
constexpr std::array<const char*, 6> lfo_shapes = {"Sine", "Tri", "Saw", "Square", "S&H", "Rnd"};
// Same order as mod_tab_ids. The three envelopes must stay ahead of the two LFOs, because
// modulation chooses the kind of page by tab < 3.
constexpr std::array<const char*, 5> mod_tab_names = {"AMP ENV", "FILTER ENV", "MOD ENV", "LFO 1", "LFO 2"};
// Indexed by mask bit, like target_chip_labels: bit 0 is the cutoff and bit 7 the noise. The two
// lists must keep the same order.
constexpr std::array<const char*, 8> chip_hovers = {"Cutoff", "Pitch", "Volume", "Resonance",
                                                    "Drive",  "Pan",   "Sub",    "Noise"};

// Handed to generators_panel as a function pointer in the layout, so its signature has to match
// OscKnobs.
void osc_knobs(devices::InstrumentParamContext& c, const OscIds& ids, std::uint8_t model, float z) {
    knob(c, {"Oct", ids.octave}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Semi", ids.semi}, 22 * z);
    knob(c, {"Fine", ids.fine}, 20 * z);
    ImGui::SameLine();
    knob(c, {"PW", ids.pw}, 20 * z);
    // Index 5 ("Pulse") gets the four knobs above; index 6 ("CSaw") and later ones get two more on
    // a third row.
    if (model >= 6) {
        knob(c, {"Timb", ids.timbre}, 20 * z);
        ImGui::SameLine();
        knob(c, {"Color", ids.color}, 20 * z);
    }
}

void generators(devices::InstrumentParamContext& c, float, float z) {
    // The two id lists fill OscIds by position: model, octave, semi, fine, pulse width, timbre,
    // colour. Oscillator 1 thus has its model at 0 and its pulse width at 57, oscillator 2 at 4
    // and 58.
    generators_panel(c,
                     {180 * z, 76 * z, {0, 1, 2, 3, 57, 116, 117}, {4, 5, 6, 7, 58, 118, 119}, osc_knobs, "sub_noise",
                      "SUB/NOISE", "Sub", true, "Blend"},
                     z);
}

void filter(devices::InstrumentParamContext& c, float width, float z) {
    // Drawn before the plot, which reads parameter 15 again for itself. The width has a floor: at
    // zoom 1 a panel 100 wide gives max(82, 92) = 92.
    devices::param_dropdown_polysynth(c, 15, filter_types, std::max(width - 18 * z, 92 * z));
    filter_response_display(c, width, std::clamp(devices::current_value(c, 16), 20.0f, 20000.0f),
                            devices::current_value(c, 17), devices::current_value(c, 18), z);
    knob(c, {"Cutoff", 16, true}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Res", 17}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Drive", 18}, 22 * z);
    ImGui::SameLine();
    knob(c, {"Env", 20}, 22 * z);
    devices::param_dropdown_polysynth(c, 96, drive_types, 50 * z);
    // SameLine comes before each knob, so all four continue the row that the drive drop-down
    // starts.
    for (const ParamSpec& s : {ParamSpec{"Key", 19}, ParamSpec{"Vel", 61},
                               ParamSpec{"FM", 108}, ParamSpec{"Acc", 109}}) {
        ImGui::SameLine();
        knob(c, s, 18 * z);
    }
}

// Adapts the effects panel to the PanelBody signature; the zoom it is given is not passed on.
void effects(devices::InstrumentParamContext& c, float width, float) { polysynth_fx_panel(c, width); }

void modulation(devices::InstrumentParamContext& c, float, float z) {
    const std::uint32_t tab = mod_tab_row("ps_solaris_mod_page", c.track_id, 8.0f);
    // The tabs reuse labels such as "Attack" and "Rate". The tab number in the id stack keeps
    // ImGui from taking a knob on one tab for its namesake on another.
    ImGui::PushID(static_cast<int>(tab));
    // The tab is within 0..4, as mod_tab limits what it reads, so it can index mod_tab_ids
    // directly. Tabs 0 to 2 are envelopes, 3 and 4 LFOs.
    if (tab < 3) envelope_tab(c, mod_tab_ids[tab], true, z);
    else lfo_tab(c, mod_tab_ids[tab], z);
    ImGui::PopID();
}

void output(devices::InstrumentParamContext& c, float, float z) {
    devices::param_slider_cell_by_id_polysynth(c, {"Pan", 56}, 18 * z, 70 * z);
    ImGui::SameLine();
    devices::param_slider_cell_by_id_polysynth(c, {"Vol", 54}, 18 * z, 70 * z);
    knob(c, {"Width", 55}, 24 * z);
    ImGui::Separator();
    knob(c, {"PB", 69}, 18 * z);
    ImGui::SameLine();
    knob(c, {"Mod", 71}, 18 * z);
}

}  // namespace

// A const at namespace scope is normally private to its source file; the extern declarations in
// the header give these two arrays the linkage that lets other pages use them.
const std::array<const char*, 31> oscillator_models = models;
const std::array<const char*, 6> lfo_shape_names = lfo_shapes;

std::uint8_t param_index(float v) {
    // Must come first: clamp lets NaN through, and converting NaN to an integer is undefined.
    // Other values lose their fraction, so 5.9 gives 5, -3 gives 0 and 300 gives 255. The result
    // can lie past the end of an option table, so check it before indexing one.
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// The caller must call ImGui::EndChild exactly once afterwards, even when the box is clipped;
// ImGui requires it whatever BeginChild returned, which is why the result is not passed on.
void plain_box_begin(const char* id, float w, float h) {
    ImGui::BeginChild(id, ImVec2(w, h), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
}

// The ids are fixed here and not taken from a GeneratorsLayout. A layout has to keep the models at
// 0 and 4 and the pulse widths at 57 and 58 for this picture to agree with its oscillator boxes.
void osc_mix_preview_for(devices::InstrumentParamContext& c, float z) {
    devices::osc_mix_preview(param_index(devices::current_value(c, 0)), param_index(devices::current_value(c, 4)),
                             param_index(devices::current_value(c, 59)), devices::current_value(c, 9),
                             devices::current_value(c, 57), devices::current_value(c, 58), 56 * z, 25 * z);
}

void filter_response_display(devices::InstrumentParamContext& c, float width, float cutoff, float resonance,
                             float drive, float z) {
    const std::uint8_t type = param_index(devices::current_value(c, 15));
    // The plot is never narrower than 220 × zoom: a panel 200 wide at zoom 1 gives max(184, 220) =
    // 220.
    const auto r = ui::filter_response_plot(type, cutoff, resonance, drive, std::max(width - 16 * z, 220 * z),
                                                 82 * z);
    // Each result is optional, and an empty one writes nothing. The limits match those filter
    // applies to the cutoff it passes in.
    if (r.cutoff) devices::write_value(c, 16, std::clamp(*r.cutoff, 20.0f, 20000.0f));
    if (r.resonance) devices::write_value(c, 17, std::clamp(*r.resonance, 0.0f, 1.0f));
}

void envelope_tab(devices::InstrumentParamContext& c, const std::array<std::uint32_t, 7>& ids, bool curves, float z) {
    // Drawn first, so a stage dragged in the picture is already written when the knobs below are
    // drawn. It reads all seven ids, so the curve ids are needed even when `curves` is false.
    envelope_display_for(c, ids);
    const auto knob = [&](const devices::ParamSpec& s) { devices::param_knob_cell(c, s, 22 * z); };
    knob({"Attack", ids[0], true});
    ImGui::SameLine();
    knob({"Decay", ids[1], true});
    ImGui::SameLine();
    knob({"Sustain", ids[2]});
    ImGui::SameLine();
    knob({"Release", ids[3], true});
    if (!curves) return;
    devices::param_curve_box_bass_synth({"Attack Curve", ids[4]}, c);
    ImGui::SameLine();
    devices::param_curve_box_bass_synth({"Decay Curve", ids[5]}, c);
    ImGui::SameLine();
    devices::param_curve_box_bass_synth({"Release Curve", ids[6]}, c);
}

// The seven ids are shape, rate, amount, BPM, sync, target mask and retrigger, which is not the
// order on screen. For the first LFO the mask is therefore id 40 (ids[5]) and the retrigger 64
// (ids[6]).
void lfo_tab(devices::InstrumentParamContext& c, const std::array<std::uint32_t, 7>& ids, float z) {
    ui::caption_label_bright("Shape");
    ImGui::SameLine();
    devices::param_dropdown_synth(c, ids[0], lfo_shape_names, 58 * z);
    ui::caption_label_bright("Target");
    ImGui::SameLine();
    target_chips(c, ids[5]);
    const auto knob = [&](const devices::ParamSpec& s) { devices::param_knob_cell(c, s, 24 * z); };
    knob({"Rate", ids[1], true});
    ImGui::SameLine();
    knob({"Sync", ids[4]});
    ImGui::SameLine();
    knob({"Amount", ids[2]});
    devices::param_toggle_synth(c, ids[3], "BPM", 40 * z);
    ImGui::SameLine();
    devices::param_toggle_synth(c, ids[6], "Retrig", 48 * z);
}

// Opens an id scope, a group, a child window and a style change, in that order; end_page_panel
// must follow once to undo them.
void begin_page_panel(const char* title, float width) {
    const float z = ui::panel_zoom();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 206 * z);
    ImGui::PushID(title);
    ImGui::BeginGroup();
    // Only the painting is skipped off screen. The group and the child are still laid out, so the
    // panels after it keep their places.
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_raised_panel(ImGui::GetWindowDrawList(), min, max, z);
    }
    // Insets the content by 2 × zoom on each side so the frame's edge stays uncovered: at zoom 1 a
    // panel 200 wide and 206 high holds a child of 196 by 202.
    ImGui::SetCursorScreenPos(ImVec2(min.x + 2 * z, min.y + 2 * z));
    ImGui::BeginChild("panel", ImVec2(width - 4 * z, 206 * z - 4 * z), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    title_label(title, 9 * z);
}

void end_page_panel() {
    // Undoes begin_page_panel in reverse. The style was pushed inside the child, so it has to be
    // popped before the child ends.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::EndGroup();
    ImGui::PopID();
}

namespace {
// The track's identity in the key gives each track its own tab, and the key text keeps pages that
// use different texts apart.
ImGuiID mod_tab_key(const char* key_text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", key_text, track.to_string()));
}
}  // namespace

std::uint32_t mod_tab(const char* key_text, const Uuid& track) {
    if (!ui::has_current_window()) return 0;
    const std::uint32_t* t = ui::memory().get_temp<std::uint32_t>(mod_tab_key(key_text, track));
    // Nothing stored yet means the first tab. The limit of 4 keeps any larger stored number from
    // indexing past the five entries of the tab tables.
    return t ? std::min<std::uint32_t>(*t, 4) : 0;
}

// Uses the same key text as modulation, so it reports the tab that page shows; change both
// together.
std::uint32_t polysynth_mod_tab(const Uuid& track) { return mod_tab("ps_solaris_mod_page", track); }

std::uint32_t mod_tab_row(const char* key_text, const Uuid& track, float text_size) {
    std::uint32_t tab = mod_tab(key_text, track);
    for (std::uint32_t i = 0; i < 5; ++i) {
        if (i) ImGui::SameLine();
        const ImVec2 ext = ui::text_size(text_size, mod_tab_names[i]);
        // The 6 extra units of width are 3 on each side of the text, matching the offset at which
        // the text is painted below.
        const ui::Response r =
            ui::interact(mod_tab_names[i], ImVec2(ext.x + 6, ImGui::GetFrameHeight()), mod_tab_names[i]);
        if (r.clicked) {
            // The local copy changes along with the stored one, so the clicked button is painted
            // as selected just below and the caller gets the new tab at once.
            tab = i;
            ui::memory().insert_temp(mod_tab_key(key_text, track), tab);
        }
        if (r.visible) {
            ImDrawList* p = ImGui::GetWindowDrawList();
            if (tab == i || r.hovered)
                p->AddRectFilled(r.min, r.max, ImGui::GetColorU32(tab == i ? ImGuiCol_Header : ImGuiCol_HeaderHovered));
            ui::paint_text(p, ImVec2(r.min.x + 3, r.center().y - ext.y * 0.5f), text_size,
                                tab == i ? ui::colours::light_text : ui::colours::muted_text,
                                mod_tab_names[i]);
        }
    }
    return tab;
}

void target_chips(devices::InstrumentParamContext& c, std::uint32_t id) {
    const float z = ui::panel_zoom();
    const std::uint8_t mask = devices::flag_mask(devices::current_value(c, id));
    ImGui::PushID(static_cast<int>(id));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    // The chips wrap within the width left beside the caption, each new line starting under the
    // first chip.
    ImGui::BeginGroup();
    // The right limit is taken once, before the first chip, because the width available shrinks as
    // the cursor moves along a line.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float chip_w = 25 * z;
    for (int bit = 0; bit < 8; ++bit) {
        // The next chip stays on the line only if the gap and its full width still fit. At zoom 1
        // with 110 units, four chips end at 4 × 25 + 3 × 2 = 106; a fifth would end at 133, so it
        // starts a new line.
        if (bit && ImGui::GetItemRectMax().x + 2 * z + chip_w <= right) ImGui::SameLine();
        const bool on = (mask >> bit) & 1u;
        const ui::Response r = ui::toggle_chip(target_chip_labels[bit], on, chip_w, 13 * z, z);
        if (r.hovered) ImGui::SetTooltip("%s", chip_hovers[bit]);
        // XOR flips this bit and leaves the other seven. With mask 5 (cutoff and volume), clicking
        // Pitch gives 7 and clicking Cutoff gives 4. A float holds each mask from 0 to 255
        // exactly.
        if (r.clicked) devices::write_value(c, id, static_cast<float>(mask ^ (1u << bit)));
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void envelope_display_for(devices::InstrumentParamContext& c, const std::array<std::uint32_t, 7>& ids) {
    const float z = ui::panel_zoom();
    // Filled by position from the ids. The three curves only shape the drawing: a drag writes back
    // the four stages at most.
    synth_panels::EnvelopeValues v{devices::current_value(c, ids[0]), devices::current_value(c, ids[1]),
                              devices::current_value(c, ids[2]), devices::current_value(c, ids[3]),
                              devices::current_value(c, ids[4]), devices::current_value(c, ids[5]),
                              devices::current_value(c, ids[6])};
    const float width = std::max(ImGui::GetContentRegionAvail().x - 8 * z, 120 * z);
    const auto result = synth_panels::envelope_display(v, width, 58 * z);
    if (result.edit.attack) devices::write_value(c, ids[0], *result.edit.attack);
    if (result.edit.decay) devices::write_value(c, ids[1], *result.edit.decay);
    if (result.edit.sustain) devices::write_value(c, ids[2], *result.edit.sustain);
    if (result.edit.release) devices::write_value(c, ids[3], *result.edit.release);
}

void page_panels(devices::InstrumentParamContext& c, float gap, std::initializer_list<PagePanel> panels) {
    const float z = ui::panel_zoom();
    bool first = true;
    for (const PagePanel& panel : panels) {
        // Places this panel beside the group that end_page_panel has just closed. The gap is
        // explicit, so the window's own item spacing does not apply.
        if (!first) ImGui::SameLine(0, round32(gap));
        first = false;
        begin_page_panel(panel.title, panel.width);
        // The body gets the panel's full width, not the child's, which is 4 × zoom narrower;
        // bodies that fit content to it subtract a margin themselves.
        panel.body(c, panel.width, z);
        end_page_panel();
    }
}

void generators_panel(devices::InstrumentParamContext& c, const GeneratorsLayout& g, float z) {
    devices::param_slider_cell_by_id_polysynth(c, {"Warmth", 105}, 20 * z, g.slider_height);
    // Iterates over the addresses of the layout's own members, so the comparison below can tell
    // the oscillators apart by position, whatever ids they hold.
    for (const OscIds* ids : {&g.osc1, &g.osc2}) {
        const char* caption = ids == &g.osc1 ? "OSC 1" : "OSC 2";
        // Read once, so the preview and the knobs agree on the model within a frame; a model
        // picked in the drop-down between them shows from the next frame.
        const std::uint8_t m = param_index(devices::current_value(c, ids->model));
        ImGui::SameLine();
        // The caption is also the child's id, so the two captions must differ.
        plain_box_begin(caption, 76 * z, g.box_height);
        ui::caption_label_bright(caption);
        devices::oscillator_preview(m, devices::current_value(c, ids->pw), devices::current_value(c, ids->timbre),
                                    devices::current_value(c, ids->color), 56 * z, 24 * z);
        devices::param_dropdown_synth(c, ids->model, oscillator_models, 64 * z);
        g.osc_knobs(c, *ids, m, z);
        ImGui::EndChild();
    }
    ImGui::SameLine();
    // Wide enough for its two knobs side by side.
    plain_box_begin(g.sub_box, std::max(62 * z, 2 * devices::knob_cell_size(22 * z, z).x + 4 * z), g.box_height);
    ui::caption_label_bright(g.sub_caption);
    devices::param_toggle_synth(c, 10, "On", 28 * z);
    ImGui::SameLine();
    devices::param_toggle_synth(c, 11, "Sqr", 29 * z);
    // Without this option the toggle is simply not drawn; parameter 12 keeps whatever value it
    // has.
    if (g.two_octaves_down) devices::param_toggle_synth(c, 12, "-2 Oct", 48 * z);
    knob(c, {g.sub_level, 13}, 22 * z);
    ImGui::SameLine(0, 4 * z);
    knob(c, {"Noise", 14}, 22 * z);
    ImGui::Dummy(ImVec2(0, round32(2 * z)));
    devices::param_toggle_synth(c, 8, "Sync", 44 * z);
    devices::param_toggle_synth(c, 104, "Rand", 44 * z);
    ImGui::EndChild();
    ImGui::SameLine();
    plain_box_begin("mix", 66 * z, g.box_height);
    ui::caption_label_bright("MIX");
    osc_mix_preview_for(c, z);
    devices::param_slider_cell_by_id_polysynth(c, {g.mix_label, 9}, 20 * z, g.slider_height);
    ui::caption_label_muted("Type");
    devices::param_dropdown_synth(c, 59, mix_modes, 58 * z);
    ImGui::EndChild();
}

void polysynth_page(devices::InstrumentParamContext& c, const ColumnWidths& cols) {
    // The list order is the order on screen, left to right. A further panel needs a function of
    // the PanelBody type and a width in ColumnWidths.
    page_panels(c, cols.gap,
                {{"GENERATORS", cols.generators, generators},
                 {"FILTER", cols.filter, filter},
                 {"FX", cols.effects, effects},
                 {"MODULATION", cols.modulation, modulation},
                 {"OUTPUT", cols.output, output}});
}

}  // namespace plix::synth_panels
