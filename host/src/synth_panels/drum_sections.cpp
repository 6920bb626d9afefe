/*
 * Draws the oscillator, noise, filter, LFO and click, dynamics and velocity sections of one drum
 * channel, rebuilt from the current parameter values on each call. A section splits its area into
 * child windows, the columns inside fill them with controls and pictures, and the context passed
 * down names the owner and channel they work on. Parameters are addressed by small per-channel
 * indices, which value_of and set_value turn into full parameter ids. A picture and the knobs near
 * it read the same indices, so they show one value in two forms. Apart from the parameters, the
 * code here keeps one thing between frames, the height of the dynamics knob rows.
 */
#include "synth_panels/drum_sections.hpp"

#include "synth_panels/synth_preset.hpp"
#include "ui/buttons.hpp"
#include "ui/filter_response_plot.hpp"
#include "devices/drum_cells.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/synth_previews.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace plix::synth_panels::zirka_ui {
namespace {

using devices::VoiceKnobSpec;

// The position in this list is the stored wave value, and osc_choice and the model list both index
// it directly. Reordering it would relabel existing sounds and break the match with the cases of
// classic_wave_value.
constexpr const char* classic_waves[] = {"Sine", "Tri", "Square", "Saw", "Noise"};
// By shape value; 0..5 are never shown, a shape below 6 selecting a classic wave.
constexpr const char* osc_models[] = {"Sine",   "Saw",      "Square", "Tri",      "SuperSaw", "Pulse",    "CSaw",
                                      "Morph",  "SawSq",    "SinFold", "Buzz",    "3\u00d7Saw", "Harmo",  "FM",
                                      "FeedFM", "ChaosFM",  "WTable", "WLine",    "WMap",     "Swarm",    "3\u00d7Ring",
                                      "Toy",    "FltNoise", "TwinPk", "Particle", "Grain",    "VOSIM",    "Vowel",
                                      "VowelFOF", "ResLP",  "ResBP"};
// Position 3, Cluster, is the value osc_section tests for to switch oscillator 1 to its cluster
// layout, so the order has to stay in step with that test.
constexpr const char* layer_modes[] = {"Wave", "FM", "Ring", "Cluster"};
// The first set's classic drum-machine ratios go by a neutral name.
constexpr const char* cluster_sets[] = {"Classic", "Cymbal", "Gamelan"};

// In each row entry the number after the label is the per-channel parameter index, and the last
// two are the knob's lowest and highest value. The same indices are passed as bare numbers
// elsewhere: 5 and 34, PWM and Timbre here, also feed the oscillator 1 preview. A renumbering
// therefore has to be made in both places.
constexpr VoiceKnobSpec osc1_pitch_row[] = {{"Pitch", 0, true, 20, 2000},
                                            {"Decay", 1, false, 1, 2000},
                                            {"Attack", 4, false, 0, 2000},
                                            {"Timbre", 34, false, 0, 1},
                                            {"Color", 35, false, 0, 1}};
constexpr VoiceKnobSpec osc1_pwm_row[] = {{"PWM", 5, false, 0.1f, 0.9f},
                                          {"Sync", 6, false, 1, 16},
                                          {"Sub", 7, false, 0, 1},
                                          {"FM Amt", 8, false, 0, 1},
                                          {"FM Rat", 9, false, 0, 8}};
constexpr VoiceKnobSpec osc1_pitch_mod_row[] = {
    {"P.Amt", 10, false, 0, 100}, {"P.Rate", 11, false, 0, 100}, {"PCurve", 14, false, 0, 1}, {"Hold", 15, false, 0, 200}};
constexpr VoiceKnobSpec osc1_cluster_row[] = {{"Count", 18, false, 1, 6}, {"Spread", 19, false, 0, 1}};
constexpr VoiceKnobSpec osc2_first_row[] = {{"Pitch", 20, true, 20, 2000},
                                            {"Decay", 21, false, 1, 2000},
                                            {"Attack", 24, false, 0, 2000},
                                            {"Timbre", 37, false, 0, 1},
                                            {"Color", 38, false, 0, 1}};
constexpr VoiceKnobSpec osc2_second_row[] = {{"Level", 22, false, 0, 1},
                                             {"PWM", 25, false, 0.1f, 0.9f},
                                             {"Sync", 26, false, 1, 16},
                                             {"FM Amt", 28, false, 0, 1},
                                             {"FM Rat", 29, false, 0, 8}};
constexpr VoiceKnobSpec osc2_third_row[] = {{"P.Amt", 27, false, 0, 100}, {"P.Rate", 31, false, 0, 100}};

// The index is combined with the channel on each call, so the same index tables serve whichever
// channel the context names.
float value_of(const ZirkaPanelCtx& ctx, std::int32_t index) {
    return devices::current_value(ctx.owner, devices::zirkan_param_id(index, ctx.channel));
}

void set_value(ZirkaPanelCtx& ctx, std::int32_t index, float v) {
    devices::write_value(ctx.owner, devices::zirkan_param_id(index, ctx.channel), v);
}

// Turns a float parameter into a whole choice from 0 to hi. The negated comparison sends NaN to 0
// together with zero and negative values, and the cap comes before the cast because converting an
// out-of-range float to an integer is undefined. With hi 255, 2.7 gives 2; with hi 4, 9.0 gives 4.
std::uint32_t whole_in(float v, float hi) {
    if (!(v > 0.0f)) return 0;
    return static_cast<std::uint32_t>(std::trunc(std::min(v, hi)));
}

// A knob row in its thin frame, with the row's one knob size.
void framed_row(ZirkaPanelCtx& ctx, std::span<const VoiceKnobSpec> row, float knob_size) {
    constexpr float margin = 2.0f;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const float right = mn.x + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(mn.x + margin, mn.y + margin));
    // The cells share out the width inside the frame: narrow the work area by the right margin.
    const float saved_right = window->WorkRect.Max.x;
    const float saved_content = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = right - margin;
    window->ContentRegionRect.Max.x = right - margin;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    devices::equal_width_cells(ctx.owner, ctx.channel, row, knob_size);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // The window's own right edges are put back as soon as the cells are laid out; otherwise each
    // further row would be narrowed by another margin and later items would inherit the smaller
    // width.
    window->WorkRect.Max.x = saved_right;
    window->ContentRegionRect.Max.x = saved_content;
    // After EndGroup the last item is the whole group, so this is the bottom of the tallest cell.
    // It has to be read before another item is submitted.
    const float bottom = ImGui::GetItemRectMax().y + margin;
    ImGui::GetWindowDrawList()->AddRect(mn, ImVec2(right, bottom), IM_COL32(25, 26, 29, 115),
                                        ImGui::GetStyle().FrameRounding, 0, 1.0f);
    // The outline is only painted and takes no room in the layout. Going back to the corner and
    // submitting an item of the frame's full size makes the next row start below the lower margin
    // rather than on it.
    ImGui::SetCursorScreenPos(mn);
    ImGui::Dummy(ImVec2(right - mn.x, bottom - mn.y));
}

// ImGui reads a child size of 0 as all the remaining space and a negative size as a distance from
// the far edge. The floor of 1 keeps a squeezed section tiny instead of letting it spread over its
// neighbours. The caller must call EndChild whether or not the child is visible.
void child_begin(const char* id, ImVec2 size) {
    ImGui::BeginChild(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
}

void osc1_column(ZirkaPanelCtx& ctx, bool cluster, ImU32 accent) {
    ui::caption_label_bright("OSC 1");
    osc_model_selector(ctx, 3, 33, 106);
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 12, layer_modes, 106);
    devices::param_toggle_cell_zirkan(ctx.owner, ctx.channel, 17, "Sub BP", 106);
    if (cluster) {
        ui::caption_label_muted("Cluster");
        devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 32, cluster_sets, 106);
    }
    // The preview takes whatever height the controls above have left, so the extra cluster
    // dropdown makes it shorter. With 10 pixels or less it is dropped altogether.
    const float left = ImGui::GetContentRegionAvail().y;
    if (left > 10) osc_wave_preview(ctx, 3, 33, 5, 34, 106, left, accent);
}

void osc2_column(ZirkaPanelCtx& ctx, ImU32 accent) {
    ui::caption_label_bright("OSC 2");
    devices::param_toggle_cell_zirkan(ctx.owner, ctx.channel, 30, "Enable", 106);
    osc_model_selector(ctx, 23, 36, 106);
    const float left = ImGui::GetContentRegionAvail().y;
    if (left > 10) osc_wave_preview(ctx, 23, 36, 25, 37, 106, left, accent);
}

// Both layouts use knob sizes that add up to 80, as 30 + 24 + 26 with the cluster row and 36 + 24
// + 20 with the pitch modulation row, so that switching the layer mode hardly changes the height
// of the block. The row that is not shown keeps its parameter values, since nothing here writes
// them.
void osc1_knob_rows(ZirkaPanelCtx& ctx, bool cluster) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
    framed_row(ctx, osc1_pitch_row, cluster ? 30 : 36);
    framed_row(ctx, osc1_pwm_row, 24);
    if (cluster) framed_row(ctx, osc1_cluster_row, 26);
    else framed_row(ctx, osc1_pitch_mod_row, 20);
    ImGui::PopStyleVar();
}

void osc2_knob_rows(ZirkaPanelCtx& ctx) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
    framed_row(ctx, osc2_first_row, 36);
    framed_row(ctx, osc2_second_row, 24);
    framed_row(ctx, osc2_third_row, 26);
    ImGui::PopStyleVar();
}

// One oscillator block: the controls column 106 wide beside the knob rows.
template <class Column, class Rows>
void osc_block(const char* id, float w, float h, Column column, Rows rows) {
    child_begin(id, ImVec2(w, h));
    // The height is measured once inside the outer child and given to both inner ones, so the
    // controls and the knobs end at the same edge.
    const float inner_h = ImGui::GetContentRegionAvail().y;
    child_begin("##controls", ImVec2(106, inner_h));
    column();
    ImGui::EndChild();
    ImGui::SameLine();
    child_begin("##knobs", ImVec2(ImGui::GetContentRegionAvail().x, inner_h));
    rows();
    ImGui::EndChild();
    ImGui::EndChild();
}

// One mix knob under its caption, as large as the height allows but no wider than the column.
void mix_column(ZirkaPanelCtx& ctx, const char* caption, const char* label, std::int32_t index, float h) {
    ui::caption_label_muted(caption);
    const float w = ImGui::GetContentRegionAvail().x;
    // Solves the knob cell's width, 1.35 times the knob plus 4, for the knob, after taking the
    // zoom out of the column width. At zoom 1, a column 52 wide and a height of 100 allow 72 by
    // height and (52 - 4) / 1.35 = 35.6 by width, so the knob is 35.6. It does not go below 20.
    const float size = std::max(std::min(h - 28.0f, (w / ui::panel_zoom() - 4.0f) / 1.35f), 20.0f);
    const float cell = devices::knob_cell_size(size, ui::panel_zoom()).x;
    // Centres the cell in the column. When the smallest knob's cell is wider than the column, the
    // offset stays 0 rather than pushing the knob out past the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - cell) * 0.5f));
    devices::param_knob_cell(ctx.owner, {label, devices::zirkan_param_id(index, ctx.channel), false, 0, 1}, size);
}

// Scales the four bytes of a packed colour alike, alpha included, so the result is both darker and
// more transparent. At 0.65, the channels 255, 155, 60 and 255 become 166, 101, 39 and 166. The
// factor must lie between 0 and 1, because a channel above 255 would spill into the bits of the
// next one.
ImU32 scaled_colour(ImU32 c, float f) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ch = static_cast<float>((c >> shift) & 0xFF) * f;
        out |= static_cast<std::uint32_t>(std::lround(ch)) << shift;
    }
    return out;
}

constexpr const char* noise_types[] = {"White", "Pink", "Metal", "Sample"};

// A column in the knob rows' thin frame, with tight rows inside.
template <class Body>
void framed_column(const char* id, float w, float h, Body body) {
    // The body is called at once and receives the width left between two margins of 2. The outline
    // is drawn before EndChild so that it goes into this child's draw list, and it follows the
    // child's real size rather than the height of the content.
    child_begin(id, ImVec2(w, h));
    const ImVec2 mn = ImGui::GetWindowPos();
    const ImVec2 mx(mn.x + ImGui::GetWindowWidth(), mn.y + ImGui::GetWindowHeight());
    ImGui::SetCursorScreenPos(ImVec2(mn.x + 2, mn.y + 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(w - 4);
    body(w - 4);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::GetWindowDrawList()->AddRect(mn, mx, IM_COL32(25, 26, 29, 115), ImGui::GetStyle().FrameRounding, 0, 1.0f);
    ImGui::EndChild();
}

void cells_in(ZirkaPanelCtx& ctx, float w, std::span<const VoiceKnobSpec> row, float size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved_right = window->WorkRect.Max.x;
    const float saved_content = window->ContentRegionRect.Max.x;
    // The cells are shared out up to the window's right edge, so that edge is moved to w from the
    // cursor while the row is laid out and restored below.
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x = ImGui::GetCursorScreenPos().x + w;
    // A knob cell is 1.35 times its knob plus 4 wide: in a narrow column the knobs shrink so that
    // the last one is not cut off by the column's edge.
    const float cell = devices::equal_cell_width(w, row.size()) / ui::panel_zoom();
    // The wanted size is an upper limit. A cell 30 wide without zoom fits a knob of (30 - 4) /
    // 1.35 = 19.3, so a row asking for 22 gets 19.3, while a cell 40 wide would fit 26.7 and the
    // 22 stands. Below 10 the knob no longer shrinks.
    devices::equal_width_cells(ctx.owner, ctx.channel, row, std::max(std::min(size, (cell - 4) / 1.35f), 10.0f));
    window->WorkRect.Max.x = saved_right;
    window->ContentRegionRect.Max.x = saved_content;
}

void envelope_picture(float attack, float decay, float w, float h) {
    const float z = ui::panel_zoom();
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    // The space is claimed before the visibility test, so the layout under the picture is the same
    // whether or not it is painted. The early return also comes before the clip rectangle is
    // pushed, which keeps push and pop paired.
    ImGui::Dummy(ImVec2(std::max(w, 1.0f), h));
    ui::log_last_item("noise_envelope");
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 mx(mn.x + w, mn.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(mn, mx, true);
    dl->AddRectFilled(mn, mx, IM_COL32(0x0A, 0x0B, 0x0E, 255), 2.0f);
    for (int k = 1; k <= 3; ++k) {
        const float x = mn.x + k * w / 4;
        dl->AddLine(ImVec2(x, mn.y + 1), ImVec2(x, mx.y - 1), IM_COL32(38, 40, 46, 100), 0.5f * z);
    }
    const float p = w - 6;
    // Negative times count as 0 for the drawing, so the points cannot run backwards.
    const float a = std::max(attack, 0.0f), d = std::max(decay, 0.0f);
    const ImVec2 s0(mn.x + 3, mx.y - 3);
    // The time axis covers 4000 ms, the sum of the largest attack and decay on the knobs. With w
    // at 106 the axis is 100 pixels long: an attack of 500 puts the peak at 12.5 and a decay of
    // 1500 ends the slope at 50. Longer times stop at the right end.
    const ImVec2 s1(std::min(mn.x + 3 + a / 4000 * p, mn.x + 3 + p), mn.y + 3);
    const ImVec2 s2(std::min(mn.x + 3 + (a + d) / 4000 * p, mn.x + 3 + p), mx.y - 3);
    const ImVec2 tri[] = {s0, s1, s2};
    dl->AddConvexPolyFilled(tri, 3, IM_COL32(76, 217, 100, 14));
    // The wide, faint stroke goes under the narrow, bright one to give the line a glow; in the
    // opposite order it would wash over the line.
    dl->AddPolyline(tri, 3, IM_COL32(76, 217, 100, 28), 0, 4.5f * z);
    dl->AddPolyline(tri, 3, IM_COL32(76, 217, 100, 220), 0, 1.6f * z);
    // The flat line after the decay is drawn only when more than 2 pixels of axis are left for it.
    if (mn.x + 3 + p - 2 > s2.x) dl->AddLine(s2, ImVec2(mn.x + 3 + p, mx.y - 3), IM_COL32(76, 217, 100, 55), 0.8f * z);
    ImFont* font = ImGui::GetFont();
    const float ts = 7.5f * z;
    const auto text_at = [&](ImVec2 at, float anchor_x, ImU32 colour, const char* text) {
        const ImVec2 size = font->CalcTextSizeA(ts, FLT_MAX, 0, text);
        dl->AddText(font, ts, ImVec2(at.x - size.x * anchor_x, at.y), colour, text);
    };
    const float ly = mn.y + 4 * z;
    // A letter appears only when its slope is wide enough to carry it, so that A and D do not pile
    // up at short times.
    if (s1.x - s0.x > 8 * z) text_at(ImVec2((s0.x + s1.x) / 2, ly), 0.5f, IM_COL32(140, 145, 155, 180), "A");
    if (s2.x - s1.x > 8 * z) text_at(ImVec2((s1.x + s2.x) / 2, ly), 0.5f, IM_COL32(140, 145, 155, 180), "D");
    const std::string total = envelope_time_text(attack + decay);
    text_at(ImVec2(mx.x - 4 * z, ly), 1.0f, IM_COL32(180, 185, 195, 200), total.c_str());
    dl->AddRect(mn, mx, IM_COL32(0x37, 0x3A, 0x41, 255), 0, 0, 1.0f * z);
    dl->PopClipRect();
}

void noise_layer_row(ZirkaPanelCtx& ctx, std::int32_t layer) {
    const NoiseLayerIndices n = noise_layer_indices(layer);
    const float W = ImGui::GetContentRegionAvail().x;
    const float H = ImGui::GetContentRegionAvail().y;
    const float x = std::max(W - 89.0f, 150.0f);
    // The three columns share x as 4 : 5 : 4, the filter getting the most for its five knobs. An x
    // of 260 gives 80, 100 and 80. The last column takes the remainder, so the parts add up to x.
    const float c1 = x * 4 / 13, c2 = x * 5 / 13, c3 = x - c1 - c2;
    // The envelope and filter pictures get the height that is left after a fixed allowance for the
    // caption and knobs, and at least 20. A row 200 high gives 122.9 and 128.3. The wire column
    // has no picture, so the next line halves its spare height, 27.3 here, to centre its two knob
    // rows.
    const float ka = std::max(H - 77.1f, 20.0f), kb = std::max(H - 71.7f, 20.0f);
    const float kc = std::max((H - 145.4f) / 2, 0.0f);
    child_begin("##layer", ImVec2(62, H));
    ui::caption_label_bright(layer == 0 ? "NOISE 1" : "NOISE 2");
    // A negative enable index marks a layer that has no switch; asking for a toggle with it would
    // address a parameter that does not exist.
    if (n.enable >= 0) devices::param_toggle_cell_zirkan(ctx.owner, ctx.channel, n.enable, "Enable", 62);
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, n.type, noise_types, 62);
    ImGui::EndChild();
    const auto separator = [] {
        ImGui::SameLine(0, 6);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6);
    };
    separator();
    framed_column("##env", c1, H, [&](float w) {
        ui::caption_label_muted("ENV");
        envelope_picture(value_of(ctx, n.attack), value_of(ctx, n.decay), w, ka);
        // These rows are built on each call because the parameter indices depend on the layer. The
        // spans made from them are used only during the call to cells_in, while the arrays are
        // alive.
        const VoiceKnobSpec row[] = {{"Level", n.level, false, 0, 1},
                                     {"Attack", n.attack, false, 0, 2000},
                                     {"Decay", n.decay, false, 1, 2000},
                                     {"Color", n.colour, false, 0, 100}};
        cells_in(ctx, w, row, 26);
    });
    separator();
    framed_column("##flt", c2, H, [&](float w) {
        ui::caption_label_muted("FLT");
        const float cutoff = std::clamp(value_of(ctx, n.cutoff), 20.0f, 20000.0f);
        // The plot works with a resonance from 0 to 1 and the parameter with a Q from 0.1 to 10,
        // so the value is converted on the way in and back again on the way out. The response 0 is
        // the one filter_mode_response gives for LP, and the drive is fixed at 0.
        const auto r = ui::filter_response_plot(0, cutoff, noise_display_resonance(value_of(ctx, n.q)), 0.0f, w, kb);
        // Cutoff and resonance come back separately and either may be absent. Writing only what is
        // present keeps an idle plot from overwriting the parameters on every frame.
        if (r.cutoff) set_value(ctx, n.cutoff, std::clamp(*r.cutoff, 20.0f, 20000.0f));
        if (r.resonance) set_value(ctx, n.q, noise_q_from_resonance(*r.resonance));
        const VoiceKnobSpec row[] = {{"Filt", n.cutoff, true, 20, 20000},
                                     {"Q", n.q, false, 0.1f, 10},
                                     {"MtlTn", n.metal_tune, true, 20, 10000},
                                     {"MtlFB", n.metal_feedback, false, 0, 100},
                                     {"MtlDp", n.metal_damping, false, 0, 100}};
        cells_in(ctx, w, row, 22);
    });
    separator();
    framed_column("##wire", c3, H, [&](float w) {
        ui::caption_label_muted("WIRE");
        // The spacer that centres the two rows is rounded to 1/32 of a pixel, so 27.3 becomes
        // 27.3125.
        ImGui::Dummy(ImVec2(0, std::round(kc * 32) / 32));
        const VoiceKnobSpec first[] = {{"WrTn", n.wire_tune, true, 50, 2000}, {"WrTns", n.wire_tension, false, 0, 100}};
        const VoiceKnobSpec second[] = {{"WrDmp", n.wire_damping, false, 0, 100}, {"WrMix", n.wire_mix, false, 0, 1}};
        cells_in(ctx, w, first, 32);
        cells_in(ctx, w, second, 32);
    });
}

constexpr const char* click_types[] = {"Off", "Impulse", "NsBurst", "FmBurst", "Digital"};
constexpr VoiceKnobSpec click_row[] = {{"Level", 304, false, 0, 1}, {"Tune", 306, true, 500, 16000}, {"Dur", 307, false, 0.1f, 20}};
constexpr VoiceKnobSpec velocity_row[] = {{"Vel Osc", 301, false, 0, 1}, {"Vel Noi", 302, false, 0, 1}, {"Vel Mod", 303, false, 0, 1}};
constexpr VoiceKnobSpec transient_row[] = {{"Tr Atk", 110, false, -100, 100}, {"Tr Sus", 111, false, -100, 100}};
constexpr VoiceKnobSpec compressor_row[] = {{"Cmp Th", 112, false, 0, 100}, {"Cmp Rt", 113, false, 1, 20}};

// The pictures' shared look: a dark rounded background, clipped drawing, the outline last.
template <class Paint>
void picture(const char* log, float w, float h, Paint paint) {
    // Reserves the space first and calls paint only when the picture is visible. A painter must
    // therefore only draw: a layout item or a parameter write inside it would be skipped once the
    // picture is scrolled away. It runs before this function returns, so capturing locals by
    // reference is fine.
    const float z = ui::panel_zoom();
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, h));
    ui::log_last_item(log);
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 mx(mn.x + w, mn.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(mn, mx, true);
    dl->AddRectFilled(mn, mx, IM_COL32(0x0A, 0x0B, 0x0E, 255), 2.0f);
    paint(dl, mn, mx, z);
    dl->AddRect(mn, mx, IM_COL32(0x37, 0x3A, 0x41, 255), 0, 0, 1.0f * z);
    dl->PopClipRect();
}

// Text at 7.5 z, placed by the fractions of its size given in `anchor` (0 left/top .. 1 right/bottom).
void picture_text(ImDrawList* dl, ImVec2 at, ImVec2 anchor, ImU32 colour, const std::string& text) {
    ImFont* font = ImGui::GetFont();
    const float ts = 7.5f * ui::panel_zoom();
    const ImVec2 size = font->CalcTextSizeA(ts, FLT_MAX, 0, text.c_str());
    dl->AddText(font, ts, ImVec2(at.x - size.x * anchor.x, at.y - size.y * anchor.y), colour, text.c_str());
}

// The value is not limited, so a level above 1 shows as more than 100% even where the picture
// beside it stops at full scale.
std::string percent_text(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(v) * 100.0);
    return buf;
}

void click_column(ZirkaPanelCtx& ctx) {
    const float aw = ImGui::GetContentRegionAvail().x;
    ui::caption_label_bright("CLICK / TRANSIENT");
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 305, click_types, std::max(aw - 4, 40.0f));
    const float level = value_of(ctx, 304), dur = value_of(ctx, 307);
    picture("click_picture", std::max(aw - 2, 40.0f), 66, [&](ImDrawList* dl, ImVec2 mn, ImVec2 mx, float z) {
        const float w = mx.x - mn.x, h = mx.y - mn.y;
        const ImU32 grid = IM_COL32(38, 40, 46, 110);
        for (int k = 1; k <= 3; ++k) dl->AddLine(ImVec2(mn.x + k * w / 4, mn.y + 1), ImVec2(mn.x + k * w / 4, mx.y - 1), grid, 0.5f * z);
        for (int k = 1; k <= 2; ++k) dl->AddLine(ImVec2(mn.x + 1, mn.y + k * h / 3), ImVec2(mx.x - 1, mn.y + k * h / 3), grid, 0.5f * z);
        const float x0 = mn.x + 4 * z, kw = w - 8 * z, b = mx.y - 5 * z, hp = h - 10 * z;
        const float p = b - std::clamp(level, 0.0f, 1.0f) * hp;
        // The axis covers 20 ms, the largest duration on the knob, so a duration of 5 ends the
        // burst a quarter of the way along and longer ones stop at the right edge.
        const float e = std::min(x0 + std::max(dur, 0.0f) / 20 * kw, x0 + kw);
        std::array<ImVec2, 65> curve{};
        // 65 points make the 64 segments of the falling curve. The factor e^(-5.5t) brings it down
        // to about 0.4% of the level at t = 1, so it visibly lands on the base line. A level of
        // 0.8 has fallen to about 0.05 halfway through.
        for (int i = 0; i <= 64; ++i) {
            const float t = i / 64.0f;
            curve[i] = ImVec2(x0 + t * (e - x0), b - std::clamp(level * std::exp(-5.5f * t), 0.0f, 1.0f) * hp);
        }
        // The area under the falling burst, as the strip of quads between the curve and the base.
        for (int i = 0; i < 64; ++i) {
            // The area under a falling exponential is not convex, and AddConvexPolyFilled needs
            // convex shapes, which each narrow slice is.
            const ImVec2 quad[] = {curve[i], curve[i + 1], ImVec2(curve[i + 1].x, b), ImVec2(curve[i].x, b)};
            dl->AddConvexPolyFilled(quad, 4, IM_COL32(23, 14, 7, 23));
        }
        // The glow is the line's colour with the four channels at a fifth, 255, 160 and 80
        // becoming 51, 32 and 16 at alpha 51, and it is drawn first so that the sharp lines lie on
        // top.
        dl->AddLine(ImVec2(x0, b), ImVec2(x0, p), IM_COL32(51, 32, 16, 51), 5 * z);
        dl->AddPolyline(curve.data(), 65, IM_COL32(36, 22, 11, 36), 0, 5 * z);
        dl->AddLine(ImVec2(x0, b), ImVec2(x0, p), IM_COL32(255, 160, 80, 255), 1.6f * z);
        dl->AddPolyline(curve.data(), 65, IM_COL32(224, 141, 70, 224), 0, 1.5f * z);
        if (x0 + kw - 2 * z > e) dl->AddLine(ImVec2(e, b), ImVec2(x0 + kw, b), IM_COL32(71, 45, 22, 71), 0.8f * z);
        const ImU32 text = IM_COL32(180, 185, 195, 200);
        picture_text(dl, ImVec2(mn.x + 3 * z, mn.y + 3 * z), ImVec2(0, 0), text, percent_text(level));
        picture_text(dl, ImVec2(mx.x - 3 * z, mn.y + 3 * z), ImVec2(1, 0), text, click_duration_text(dur));
    });
    cells_in(ctx, aw, click_row, 38);
}

void velocity_column(ZirkaPanelCtx& ctx) {
    const float aw = ImGui::GetContentRegionAvail().x;
    ui::caption_label_bright("VELOCITY");
    const float wv = std::max(aw - 2, 40.0f);
    picture("velocity_picture", wv, 58, [&](ImDrawList* dl, ImVec2 mn, ImVec2 mx, float z) {
        const struct {
            const char* label;
            std::int32_t index;
            ImU32 colour;
        } bars[] = {{"OSC", 301, IM_COL32(255, 155, 60, 255)}, {"NOI", 302, IM_COL32(70, 210, 100, 255)},
                    {"MOD", 303, IM_COL32(140, 115, 255, 255)}};
        // Three bars, two gaps of 3 z and margins of 5 z above and below fill the picture's height
        // of 58. At zoom 1 a bar is 14 high, the bars start at 5, 22 and 39, and the last one ends
        // at 53. The 58 has to match the height passed to picture above.
        const float r = std::max((58 - 16 * z) / 3, 6.0f);
        // Of the 48 z kept free, 22 z on the left hold the label and 26 z on the right the
        // percentage.
        const float bw = wv - 48 * z;
        const float radius = std::round(1.5f * z);
        const ImU32 text = IM_COL32(145, 150, 162, 200);
        for (int k = 0; k < 3; ++k) {
            const float y = mn.y + 5 * z + k * (r + 3 * z);
            picture_text(dl, ImVec2(mn.x + 4 * z, y + r / 2), ImVec2(0, 0.5f), text, bars[k].label);
            const float tx = mn.x + 22 * z;
            dl->AddRectFilled(ImVec2(tx, y), ImVec2(tx + std::max(bw, 1.0f), y + r), IM_COL32(25, 27, 33, 200), radius);
            const float v = value_of(ctx, bars[k].index);
            // The bar is limited to the track while the text shows the value as it is. Fills of
            // half a pixel or less are left out, which also covers a track too narrow to have a
            // positive width.
            const float f = std::clamp(v, 0.0f, 1.0f) * bw;
            if (f > 0.5f) {
                dl->AddRectFilled(ImVec2(tx, y), ImVec2(tx + f, y + r), scaled_colour(bars[k].colour, 0.65f), radius);
                dl->AddLine(ImVec2(tx, y), ImVec2(tx + f, y), bars[k].colour, 1 * z);
            }
            picture_text(dl, ImVec2(mx.x - 4 * z, y + r / 2), ImVec2(1, 0.5f), text, percent_text(v));
        }
    });
    cells_in(ctx, aw, velocity_row, 36);
}

void dynamics_column(ZirkaPanelCtx& ctx) {
    const float aw = ImGui::GetContentRegionAvail().x;
    ui::caption_label_bright("DYNAMICS");
    // The curve takes what the two knob rows under it leave of the column (as tall as they were
    // last frame), so that both rows stay inside the frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The key is a hash within the current id stack, so the stored height belongs to this child
    // window and survives from frame to frame.
    const ImGuiID rows_key = ImGui::GetID("dynamics_rows_height");
    const float rows = storage->GetFloat(rows_key, 0.0f);
    const float room = ImGui::GetContentRegionAvail().y - rows - ImGui::GetStyle().ItemSpacing.y;
    // On the first frame nothing has been measured yet and the full 58 is used; from the next one
    // on the picture fits the space. With 150 left, rows of 100 and a spacing of 4 it becomes 46
    // high. Below 24 it stops shrinking, and the rows may then run past the column.
    const float picture_height = rows > 0 ? std::clamp(room, 24.0f, 58.0f) : 58.0f;
    picture("dynamics_picture", std::max(aw - 2, 40.0f), picture_height, [&](ImDrawList* dl, ImVec2 mn, ImVec2 mx, float z) {
        const float pl = mn.x + 5 * z, pr = mx.x - 5 * z, tp = mn.y + 5 * z, bp = mx.y - 5 * z;
        const float pw = pr - pl, ph = bp - tp;
        const ImU32 grid = IM_COL32(38, 40, 46, 110);
        for (int k = 1; k <= 3; ++k) {
            dl->AddLine(ImVec2(pl + k * pw / 4, tp), ImVec2(pl + k * pw / 4, bp), grid, 0.5f * z);
            dl->AddLine(ImVec2(pl, bp - k * ph / 4), ImVec2(pr, bp - k * ph / 4), grid, 0.5f * z);
        }
        // The diagonal marks where output equals input. It is cut into pieces about 6 z long and
        // every second one is drawn: 120 pixels at zoom 1 give 20 pieces and 10 dashes. At least
        // one piece keeps the divisions below away from zero.
        const int n = std::max(static_cast<int>(pw / (6 * z)), 1);
        for (int j = 0; j < n; j += 2) {
            const float a = static_cast<float>(j) / n, b = std::min(static_cast<float>(j + 1) / n, 1.0f);
            dl->AddLine(ImVec2(pl + a * pw, bp - a * ph), ImVec2(pl + b * pw, bp - b * ph), IM_COL32(75, 80, 92, 120), 0.7f * z);
        }
        const float th = value_of(ctx, 112), ratio = std::clamp(value_of(ctx, 113), 1.0f, 20.0f);
        std::array<ImVec2, 65> curve{};
        for (int i = 0; i <= 64; ++i) {
            const float u = i / 64.0f;
            // Screen y grows downwards, so a louder output is subtracted from the bottom edge. The
            // threshold line below uses the same 0 to 100 scale and so crosses the curve at its
            // bend.
            curve[i] = ImVec2(pl + u * pw, bp - std::clamp(compressor_curve(u, th, ratio), 0.0f, 1.0f) * ph);
        }
        dl->AddPolyline(curve.data(), 65, IM_COL32(15, 43, 52, 56), 0, 3.5f * z);
        dl->AddPolyline(curve.data(), 65, IM_COL32(63, 176, 212, 230), 0, 1.5f * z);
        const float t = std::clamp(th / 100, 0.0f, 1.0f);
        dl->AddLine(ImVec2(pl + t * pw, bp), ImVec2(pl + t * pw, tp), IM_COL32(255, 190, 50, 100), 0.8f * z);
        // The two bars at the left edge share the height, attack in the upper half and sustain in
        // the lower, with a gap of 4 z between them as long as the picture is tall enough.
        const float m = std::max(ph / 2 - 2 * z, 2.0f);
        // Maps -100..100 to 0..1, so a neutral setting of 0 shows as a half-filled bar and only
        // -100 as an empty one.
        const float a = std::clamp((value_of(ctx, 110) + 100) / 200, 0.0f, 1.0f);
        const float s = std::clamp((value_of(ctx, 111) + 100) / 200, 0.0f, 1.0f);
        const float bx = mn.x + 2 * z;
        dl->AddRectFilled(ImVec2(bx, tp + (1 - a) * m), ImVec2(bx + 3 * z, tp + m), IM_COL32(255, 140, 60, 200));
        dl->AddRectFilled(ImVec2(bx, bp - s * m), ImVec2(bx + 3 * z, bp), IM_COL32(100, 220, 130, 200));
        const std::string text = compressor_ratio_text(value_of(ctx, 113));
        if (!text.empty()) picture_text(dl, ImVec2(mx.x - 3 * z, mn.y + 3 * z), ImVec2(1, 0), IM_COL32(175, 180, 192, 190), text);
    });
    const float rows_top = ImGui::GetCursorPosY();
    cells_in(ctx, aw, transient_row, 36);
    cells_in(ctx, aw, compressor_row, 36);
    // The cursor already stands one item spacing below the last row. That spacing is taken off
    // here because the calculation of the room subtracts one itself; counting it twice would make
    // the picture too short.
    storage->SetFloat(rows_key, ImGui::GetCursorPosY() - rows_top - ImGui::GetStyle().ItemSpacing.y);
}

constexpr const char* filter_modes[] = {"LP", "HP", "BP", "Notch"};
// Models named after other makers' instruments go by the circuit they imitate.
constexpr const char* filter_models[] = {"SVF", "Diode", "Ladder", "Ladder II", "Sallen-Key", "Multimode", "Comb"};
constexpr VoiceKnobSpec filter_row[] = {{"Cutoff", 101, true, 20, 20000}, {"Reso", 102, false, 0, 1}, {"Drive", 103, false, 0, 1}};
constexpr const char* lfo_shapes[] = {"Sine", "Tri", "Saw", "Square", "Rnd"};
constexpr const char* lfo_polarities[] = {"Bi", "Un+", "Un-"};
constexpr const char* mod_targets[] = {
    "None", "Level", "Pan", "Mix", "Osc Layer Mix", "Noise Layer Mix", "Comp Thresh", "Comp Ratio", "Trans Attack",
    "Trans Sustain", "Pitch", "Osc PWM", "Osc Sync", "Sub Level", "FM Amount", "FM Ratio", "Osc Attack", "Osc Decay",
    "Noise Filter", "Noise Filter Q", "Noise Attack", "Noise Decay", "Metal Tune", "Metal Feedback", "Metal Damp",
    "Sample Pitch", "Sample Start", "Sample Length", "Filter", "Filter Res", "Filter Drive", "Filter Model", "Distort",
    "BitCrush", "Freq Shift", "Freq Shift Mix", "EQ Low", "EQ Mid", "EQ Mid Freq", "EQ High", "Ring Mod Freq",
    "Ring Mod Mix", "Widener", "Wavefold", "Delay Time", "Delay FB", "Delay Send", "Reverb Send", "Reverb Size",
    "Reverb Decay", "Reverb Damp", "Reverb Pinch", "Reverb Squeeze", "Reverb Send (Old)", "Phaser Rate", "Phaser Depth",
    "Phaser FB", "Phaser Mix", "Chorus Rate", "Chorus Depth", "Chorus Mix", "Pitch Mod Amt", "Pitch Mod Rate",
    "Decay (Compat)", "Osc2 Pitch", "Osc2 PWM", "Osc2 Sync", "Osc2 FM Amt", "Osc2 FM Ratio", "Osc2 Attack",
    "Osc2 Decay", "Noise2 Filter", "Noise2 Filter Q", "Noise2 Attack", "Noise2 Decay", "Noise2 Metal Tune",
    "Noise2 Metal FB", "Noise2 Metal Damp", "Noise2 Sample Pitch", "Noise2 Sample Start", "Noise2 Sample Length",
    "Click Level", "Noise Color", "Noise2 Color", "Wire Tune", "Wire Tension", "Wire Damping", "Wire Mix",
    "Pitch Curve", "FM Decay", "Cluster Spread", "Feedback Amt", "Sub Bypass", "Osc Timbre", "Osc Color",
    "Osc2 Timbre", "Osc2 Color"};
// Guards the count, not the order. A forgotten comma joins two neighbouring labels into one and
// shifts all that follow, which this catches; two swapped entries would pass.
static_assert(std::size(mod_targets) == 97);

void one_knob(ZirkaPanelCtx& ctx, const char* label, std::int32_t index, float min, float max, float size) {
    devices::param_knob_cell_zirkan_voice(ctx.owner, ctx.channel, {label, index, false, min, max}, size);
}

struct LfoIndices {
    const char* caption;
    std::int32_t shape, rate, retrigger, polarity;
    std::int32_t slots[8];  // target 1, amount 1, ... target 4, amount 4
};

// Places the next item of a row starting at `row_y` and `row_h` high so that an item `h` high
// sits on the row's vertical centre.
void centre_in_row(float row_y, float row_h, float h) {
    // Sets an absolute y, so it is called again after each SameLine, which returns to the line of
    // the item before. An item 15 high in a row of 60 is moved down by 22.5; one taller than the
    // row starts at its top.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_y + std::max(0.0f, (row_h - h) * 0.5f)));
}

void lfo_panel(ZirkaPanelCtx& ctx, const LfoIndices& l) {
    const float z = ui::panel_zoom();
    const float button_h = 15 * z;  // a bevel button's height
    ui::caption_label_muted(l.caption);
    {
        const float y = ImGui::GetCursorScreenPos().y;
        // The row is as tall as its tallest item, normally the knob cell, and the lower controls
        // are centred against that.
        const float h = std::max(devices::knob_cell_size(36, z).y, ImGui::GetFrameHeight());
        centre_in_row(y, h, button_h);
        devices::param_dropdown_zirkan(ctx.owner, ctx.channel, l.shape, lfo_shapes, 68);
        ImGui::SameLine();
        centre_in_row(y, h, devices::knob_cell_size(36, z).y);
        one_knob(ctx, "Rate", l.rate, 0.01f, 20, 36);
        ImGui::SameLine();
        centre_in_row(y, h, button_h);
        devices::param_toggle_cell_zirkan(ctx.owner, ctx.channel, l.retrigger, "Rtg", 36);
        ImGui::SameLine();
        centre_in_row(y, h, button_h);
        devices::param_dropdown_zirkan(ctx.owner, ctx.channel, l.polarity, lfo_polarities, 50);
        // The items above were placed at different heights, so the cursor is taken back to the top
        // of the row and one item of the full row height is submitted. The next row then starts
        // below the knob, wherever the last control ended.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
        ImGui::SetCursorPosX(0);
        ImGui::Dummy(ImVec2(0, h));
    }
    for (int n = 0; n < 4; ++n) {
        // The four slots use the same labels and differ only in their position, so the number
        // keeps the ImGui ids of their controls apart.
        ImGui::PushID(n);
        const float y = ImGui::GetCursorScreenPos().y;
        const float h = std::max(devices::knob_cell_size(20, z).y, ImGui::GetFrameHeight());
        centre_in_row(y, h, 9 * z);
        synth_panels::sized_label(std::to_string(n + 1), 9 * z, ui::colours::light_text);
        ImGui::SameLine();
        centre_in_row(y, h, button_h);
        devices::param_dropdown_zirkan(ctx.owner, ctx.channel, l.slots[2 * n], mod_targets, 175);
        ImGui::SameLine();
        centre_in_row(y, h, devices::knob_cell_size(20, z).y);
        one_knob(ctx, "Amt", l.slots[2 * n + 1], -100, 100, 20);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
        ImGui::SetCursorPosX(0);
        ImGui::Dummy(ImVec2(0, h));
        ImGui::PopID();
    }
}

}  // namespace

// Translates the stored mode into the plot's own numbering, where LP, HP, BP and Notch are 0, 2, 3
// and 4; the two differ, so the mode cannot be passed straight on. Negative values, NaN and modes
// above 3 are drawn as LP.
std::uint8_t filter_mode_response(float mode) {
    switch (whole_in(mode, 255.0f)) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return 0;
    }
}

void filter_section(ZirkaPanelCtx& ctx, float display_width, float height) {
    child_begin("##filter_display", ImVec2(display_width, height));
    {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const auto r = ui::filter_response_plot(filter_mode_response(value_of(ctx, 106)), value_of(ctx, 101),
                                                     value_of(ctx, 102), value_of(ctx, 103), std::max(avail.x - 4, 40.0f),
                                                     std::max(avail.y - 2, 40.0f));
        // Values from the plot are held to the same ranges as the Cutoff and Reso knobs in
        // filter_row. If those ranges change, these limits have to change with them.
        if (r.cutoff) set_value(ctx, 101, std::clamp(*r.cutoff, 20.0f, 20000.0f));
        if (r.resonance) set_value(ctx, 102, std::clamp(*r.resonance, 0.0f, 1.0f));
    }
    ImGui::EndChild();
    ImGui::SameLine();
    child_begin("##filter_controls", ImVec2(ImGui::GetContentRegionAvail().x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
    framed_row(ctx, filter_row, 48);
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 106, filter_modes, 80);
    ImGui::SameLine();
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 107, filter_models, 90);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void lfo_section(ZirkaPanelCtx& ctx, float panel_width, float height) {
    // The indices are written out because they follow no fixed step: the first three slots run on
    // from the polarity, but the fourth lies at 220 and 221 for LFO 1 and at 222 and 223 for LFO
    // 2, as 210 already starts the second LFO.
    static constexpr LfoIndices lfos[] = {{"LFO 1", 200, 201, 202, 203, {204, 205, 206, 207, 208, 209, 220, 221}},
                                          {"LFO 2", 210, 211, 212, 213, {214, 215, 216, 217, 218, 219, 222, 223}}};
    for (int i = 0; i < 2; ++i) {
        if (i > 0) {
            ImGui::SameLine(0, 6);
            ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
            ImGui::SameLine(0, 6);
        }
        // Both panels are children named ##lfo, and the pushed number gives each its own window
        // and scroll position.
        ImGui::PushID(i);
        // Four slot rows under the control row are taller than the section: the panel scrolls.
        ImGui::BeginChild("##lfo", ImVec2(std::max(panel_width, 1.0f), std::max(height, 1.0f)), false,
                          ImGuiWindowFlags_NoBackground);
        lfo_panel(ctx, lfos[i]);
        ImGui::EndChild();
        ImGui::PopID();
    }
}

// One decimal below 10 ms and none from there on: 4.3 gives "4.3ms" and 12.4 gives "12ms". The
// choice is made before rounding, so 9.96 reads "10.0ms".
std::string click_duration_text(float ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ms < 10 ? "%.1fms" : "%.0fms", static_cast<double>(ms));
    return buf;
}

// Returns an empty text for ratios up to 1.2, where there is next to no compression, and the
// caller then draws no label. NaN ends up there too, because the comparison is negated. Other
// ratios are rounded to whole numbers, 4 giving "4:1", and stop at 20.
std::string compressor_ratio_text(float ratio) {
    const float r = std::clamp(ratio, 1.0f, 20.0f);
    if (!(r > 1.2f)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f:1", static_cast<double>(r));
    return buf;
}

// Maps an input level u to the output level, both from 0 to 1, with the threshold given from 0 to
// 100. Up to the threshold the level is unchanged, and above it the excess is divided by the
// ratio. A threshold of 50 and a ratio of 4 turn 0.9 into 0.5 + 0.4 / 4 = 0.6. Limiting the ratio
// to at least 1 rules out a division by zero.
float compressor_curve(float u, float threshold, float ratio) {
    const float t = std::clamp(threshold / 100, 0.0f, 1.0f);
    const float r = std::clamp(ratio, 1.0f, 20.0f);
    return u <= t ? u : t + (u - t) / r;
}

// The three widths are plain floats in the order in which the columns stand on screen: click,
// dynamics, velocity. The compiler cannot notice two of them swapped.
void click_dyn_section(ZirkaPanelCtx& ctx, float click_width, float dynamics_width, float velocity_width, float height) {
    const auto separator = [] {
        ImGui::SameLine(0, 6);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6);
    };
    child_begin("##click", ImVec2(click_width, height));
    click_column(ctx);
    ImGui::EndChild();
    separator();
    child_begin("##dynamics", ImVec2(dynamics_width, height));
    dynamics_column(ctx);
    ImGui::EndChild();
    separator();
    child_begin("##velocity", ImVec2(velocity_width, height));
    velocity_column(ctx);
    ImGui::EndChild();
}

// Layer 0 has a continuous run of indices, but those of layer 1 are scattered, so an offset cannot
// replace the two lists. The values are positional and must follow the member order of
// NoiseLayerIndices. The -1 tells noise_layer_row that the first layer has no enable switch. Any
// layer other than 0 gets the second set.
NoiseLayerIndices noise_layer_indices(std::int32_t layer) {
    if (layer == 0) return {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, -1};
    return {82, 81, 72, 73, 70, 71, 74, 75, 76, 83, 84, 85, 86, 87, 80};
}

float noise_display_resonance(float q) { return std::clamp(q / 10.0f, 0.0f, 1.0f); }
// Undoes noise_display_resonance: a Q of 5 is shown as 0.5 and comes back as 5. The lower end is
// not symmetrical, since a resonance of 0 gives the knob's minimum of 0.1 rather than 0.
float noise_q_from_resonance(float r) { return std::clamp(r * 10.0f, 0.1f, 10.0f); }

// Whole milliseconds below one second and seconds with one decimal from there on: 850 gives
// "850ms" and 1500 gives "1.5s".
std::string envelope_time_text(float total_ms) {
    char buf[32];
    if (total_ms < 1000) std::snprintf(buf, sizeof buf, "%.0fms", static_cast<double>(total_ms));
    else std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(total_ms) / 1000.0);
    return buf;
}

void noise_section(ZirkaPanelCtx& ctx, float layer_width, float height) {
    const float w = std::max(layer_width, 100.0f);
    for (std::int32_t layer = 0; layer < 2; ++layer) {
        ImGui::PushID(layer);
        child_begin("##noise_layer", ImVec2(w, height));
        noise_layer_row(ctx, layer);
        ImGui::EndChild();
        ImGui::PopID();
        // The separator follows the second layer as well, because the mix column still comes after
        // it on the same line.
        ImGui::SameLine(0, 6);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6);
    }
    child_begin("##noise_mix", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 52.0f), height));
    mix_column(ctx, "NOI MIX", "Noi Mix", 41, height);
    ImGui::EndChild();
}

// Resolves the two stored values into what the selector shows. A shape below 6 means a classic
// wave, and the wave value picks which; a higher shape wins and the wave value is ignored. The
// labels point into static tables, so the result can be kept without owning them.
OscChoice osc_choice(float wave_value, float shape_value) {
    OscChoice c;
    c.shape = whole_in(shape_value, 255.0f);
    const std::uint32_t wave = std::min<std::uint32_t>(whole_in(wave_value, 4.0f), 4);
    if (c.shape < 6) {
        c.label = classic_waves[wave];
        c.list_position = static_cast<std::int32_t>(wave);
    } else if (c.shape <= 30) {
        c.label = osc_models[c.shape];
        // The popup lists the five classic waves at 0 to 4 and goes on with shape 6 at position 5,
        // so a model stands one place before its shape number and shape 30 comes last at 29.
        c.list_position = static_cast<std::int32_t>(c.shape) - 1;
        c.model = true;
    } else {
        // Shapes above 30 have no name in osc_models and no place in the list. The position keeps
        // its default, and the check on the shape prevents a read past the end of the table.
        c.label = "?";
        c.model = true;
    }
    return c;
}

// One cycle of a classic wave for t from 0 to 1, within -1..1. The end point has fixed values of
// its own, so the last point of a plot does not depend on rounding near 1. Wave 0 and values above
// 4 give a sine.
float classic_wave_value(std::uint32_t wave, float t, float pwm) {
    const bool end = t >= 1.0f;
    switch (wave) {
    case 1:
        if (end) return -1.0f;
        // Rises from -1 at t = 0 to 1 at 0.5 and falls back again, crossing 0 at 0.25 and 0.75.
        return t < 0.5f ? 4 * t - 1 : 3 - 4 * t;
    case 2:
        if (end) return -1.0f;
        // The pulse is high for the first pwm part of the cycle. The limits of 0.1 and 0.9 keep
        // both levels visible in the picture.
        return t < std::clamp(pwm, 0.1f, 0.9f) ? 1.0f : -1.0f;
    case 3:
        return end ? 1.0f : 2 * t - 1;
    case 4: {
        if (end) return 0.671875f;
        // The noise is a fixed function of t with no random state, so the preview stays still from
        // frame to frame. The fraction of the large product lies between 0 and 1 and is stretched
        // to -1..1.
        const float h = std::sin(17.3f * t + 3.7f) * 43758.547f;
        return 2 * std::fabs(h - std::trunc(h)) - 1;
    }
    default:
        return end ? 0.0f : std::sin(2 * std::numbers::pi_v<float> * t);
    }
}

void osc_section(ZirkaPanelCtx& ctx, float block_width, float height, ImU32 accent) {
    const float w = std::max(block_width, 100.0f);
    // Decided once and handed to both halves of the block, so the cluster dropdown and the cluster
    // knob row appear in the same frame.
    const bool cluster = whole_in(value_of(ctx, 12), 255.0f) == 3;
    osc_block("##osc1", w, height, [&] { osc1_column(ctx, cluster, accent); },
              [&] { osc1_knob_rows(ctx, cluster); });
    ImGui::SameLine(0, 6);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    osc_block("##osc2", w, height, [&] { osc2_column(ctx, accent); }, [&] { osc2_knob_rows(ctx); });
    ImGui::SameLine(0, 6);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    child_begin("##osc_mix", ImVec2(std::max(ImGui::GetContentRegionAvail().x, kOscMixLeast), height));
    mix_column(ctx, "OSC MIX", "Osc Mix", 40, height);
    ImGui::EndChild();
}

void osc_model_selector(ZirkaPanelCtx& ctx, std::int32_t wave_index, std::int32_t shape_index, float width) {
    const float z = ui::panel_zoom();
    const OscChoice choice = osc_choice(value_of(ctx, wave_index), value_of(ctx, shape_index));
    // The shape index differs between the two oscillators, so their buttons and popups get
    // separate ids although the names are the same.
    ImGui::PushID(shape_index);
    const std::string label = std::string(choice.label) + "##model";
    const ui::Response r = ui::bevel_button(label.c_str(), width, z);
    ui::log_last_item("osc_model_" + std::to_string(shape_index));
    // The id is computed once under the pushed shape index and used both to open and to begin the
    // popup; computed under another id scope it would not match and the list would not show.
    const ImGuiID popup = ImGui::GetID("##model_list");
    if (r.clicked) ImGui::OpenPopupEx(popup);
    // Puts the list directly under the button. The position is set on frames with a closed popup
    // as well, and BeginPopupEx discards it then, so it does not reach the next window.
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::BeginChild("##models", ImVec2(std::max(width, 90 * z), 240), false);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * z));
        // The scale brings the rows to a text height of 9 z whatever the font's own size is. It
        // belongs to this child window and is set back to 1 before the child ends.
        ImGui::SetWindowFontScale(9 * z / ImGui::GetFont()->FontSize);
        std::int32_t picked = -1;
        // Thirty rows: five classic waves and then the shapes 6 to 30, which is why row i shows
        // osc_models[i + 1] from row 5 on. The choice is only noted here and applied after the
        // loop, when the child has been closed.
        for (std::int32_t i = 0; i < 30; ++i) {
            if (i == 5) ImGui::Separator();
            const char* name = i < 5 ? classic_waves[i] : osc_models[i + 1];
            ImGui::PushID(i);
            if (ImGui::Selectable(name, i == choice.list_position)) picked = i;
            ui::log_last_item(i == choice.list_position ? std::string("selected_model_") + name : std::string(name));
            ImGui::PopID();
        }
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopStyleVar();
        ImGui::EndChild();
        if (picked >= 0) {
            if (picked < 5) {
                set_value(ctx, wave_index, static_cast<float>(picked));
                // A shape of 6 or more overrides the wave, so picking a classic wave must also
                // reset the shape; otherwise the old model would stay selected. Picking a model
                // leaves the wave value alone. Row 7, for instance, stores shape 8.
                set_value(ctx, shape_index, 0.0f);
            } else {
                set_value(ctx, shape_index, static_cast<float>(picked + 1));
            }
            // Selectable closes a popup by itself only when it sits directly in the popup's
            // window. These rows sit in a child, so the list has to be closed here.
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void osc_wave_preview(ZirkaPanelCtx& ctx, std::int32_t wave_index, std::int32_t shape_index, std::int32_t pwm_index,
                      std::int32_t timbre_index, float width, float height, ImU32 accent) {
    const std::uint32_t s = whole_in(value_of(ctx, shape_index), 255.0f);
    const float pwm = value_of(ctx, pwm_index);
    // The same limit as in osc_choice: shapes above 5 are models, whose picture is drawn elsewhere
    // from the shape, PWM and timbre. Only the classic waves go on to the drawing below.
    if (s > 5) {
        // Shapes past the list are the macro oscillator's own; they go by a neutral caption.
        const std::string_view caption = s > 30 ? std::string_view("Macro osc") : std::string_view(osc_models[s]);
        devices::oscillator_preview_labeled(static_cast<std::uint8_t>(s), caption, pwm, value_of(ctx, timbre_index),
                                            0.33f, width, height);
        return;
    }
    const std::uint32_t wave = whole_in(value_of(ctx, wave_index), 255.0f);
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ui::log_last_item("osc_preview_" + std::to_string(shape_index));
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 mx(mn.x + width, mn.y + height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(mn, mx, true);
    dl->AddRectFilled(mn, mx, IM_COL32(0, 0, 0, 80), 2.0f);
    // 81 points put t at exactly 1 for the last one, where classic_wave_value returns its fixed
    // end value.
    std::array<ImVec2, 81> points{};
    const float centre = (mn.y + mx.y) * 0.5f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float t = static_cast<float>(i) / 80.0f;
        // The wave is inset by 2 pixels on either side and swings 0.38 of the height up and down,
        // so at a height of 100 it uses 76 pixels around the middle. It is subtracted because
        // screen y grows downwards.
        points[i] = ImVec2(mn.x + 2 + t * (width - 4), centre - classic_wave_value(wave, t, pwm) * 0.38f * height);
    }
    dl->AddPolyline(points.data(), static_cast<int>(points.size()), scaled_colour(accent, 0.85f), 0, 1.5f);
    dl->PopClipRect();
}

}  // namespace plix::synth_panels::zirka_ui
