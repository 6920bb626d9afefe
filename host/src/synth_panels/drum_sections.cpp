#include "synth_panels/drum_sections.hpp"

#include "ui/buttons.hpp"
#include "ui/drum_cells.hpp"
#include "ui/painting.hpp"
#include "ui/param_controls.hpp"
#include "ui/synth_previews.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace plix::zirka_ui {
namespace {

using widgets::VoiceKnobSpec;

constexpr const char* classic_waves[] = {"Sine", "Tri", "Square", "Saw", "Noise"};
// By shape value; 0..5 are never shown, a shape below 6 selecting a classic wave.
constexpr const char* osc_models[] = {"Sine",   "Saw",      "Square", "Tri",      "SuperSaw", "Pulse",    "CSaw",
                                      "Morph",  "SawSq",    "SinFold", "Buzz",    "3\u00d7Saw", "Harmo",  "FM",
                                      "FeedFM", "ChaosFM",  "WTable", "WLine",    "WMap",     "Swarm",    "3\u00d7Ring",
                                      "Toy",    "FltNoise", "TwinPk", "Particle", "Grain",    "VOSIM",    "Vowel",
                                      "VowelFOF", "ResLP",  "ResBP"};
constexpr const char* layer_modes[] = {"Wave", "FM", "Ring", "Cluster"};
// The first set's classic drum-machine ratios go by a neutral name.
constexpr const char* cluster_sets[] = {"Classic", "Cymbal", "Gamelan"};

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

float value_of(const ZirkaPanelCtx& ctx, std::int32_t index) {
    return widgets::current_value(ctx.owner, widgets::zirkan_param_id(index, ctx.channel));
}

void set_value(ZirkaPanelCtx& ctx, std::int32_t index, float v) {
    widgets::write_value(ctx.owner, widgets::zirkan_param_id(index, ctx.channel), v);
}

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
    widgets::equal_width_cells(ctx.owner, ctx.channel, row, knob_size);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    window->WorkRect.Max.x = saved_right;
    window->ContentRegionRect.Max.x = saved_content;
    const float bottom = ImGui::GetItemRectMax().y + margin;
    ImGui::GetWindowDrawList()->AddRect(mn, ImVec2(right, bottom), IM_COL32(25, 26, 29, 115),
                                        ImGui::GetStyle().FrameRounding, 0, 1.0f);
    ImGui::SetCursorScreenPos(mn);
    ImGui::Dummy(ImVec2(right - mn.x, bottom - mn.y));
}

void child_begin(const char* id, ImVec2 size) {
    ImGui::BeginChild(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
}

void osc1_column(ZirkaPanelCtx& ctx, bool cluster, ImU32 accent) {
    widgets::caption_label_bright("OSC 1");
    osc_model_selector(ctx, 3, 33, 106);
    widgets::param_dropdown_zirkan(ctx.owner, ctx.channel, 12, layer_modes, 106);
    widgets::param_toggle_cell_zirkan(ctx.owner, ctx.channel, 17, "Sub BP", 106);
    if (cluster) {
        widgets::caption_label_muted("Cluster");
        widgets::param_dropdown_zirkan(ctx.owner, ctx.channel, 32, cluster_sets, 106);
    }
    const float left = ImGui::GetContentRegionAvail().y;
    if (left > 10) osc_wave_preview(ctx, 3, 33, 5, 34, 106, left, accent);
}

void osc2_column(ZirkaPanelCtx& ctx, ImU32 accent) {
    widgets::caption_label_bright("OSC 2");
    widgets::param_toggle_cell_zirkan(ctx.owner, ctx.channel, 30, "Enable", 106);
    osc_model_selector(ctx, 23, 36, 106);
    const float left = ImGui::GetContentRegionAvail().y;
    if (left > 10) osc_wave_preview(ctx, 23, 36, 25, 37, 106, left, accent);
}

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

void osc_mix_column(ZirkaPanelCtx& ctx, float h) {
    widgets::caption_label_muted("OSC MIX");
    const float size = std::max(h - 28.0f, 20.0f);
    const float w = ImGui::GetContentRegionAvail().x;
    const float cell = widgets::knob_cell_size(size, widgets::panel_zoom()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - cell) * 0.5f));
    widgets::param_knob_cell_synth(ctx.owner, {"Osc Mix", widgets::zirkan_param_id(40, ctx.channel), false, 0, 1},
                                   size);
}

ImU32 scaled_colour(ImU32 c, float f) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ch = static_cast<float>((c >> shift) & 0xFF) * f;
        out |= static_cast<std::uint32_t>(std::lround(ch)) << shift;
    }
    return out;
}

}  // namespace

OscChoice osc_choice(float wave_value, float shape_value) {
    OscChoice c;
    c.shape = whole_in(shape_value, 255.0f);
    const std::uint32_t wave = std::min<std::uint32_t>(whole_in(wave_value, 4.0f), 4);
    if (c.shape < 6) {
        c.label = classic_waves[wave];
        c.list_position = static_cast<std::int32_t>(wave);
    } else if (c.shape <= 30) {
        c.label = osc_models[c.shape];
        c.list_position = static_cast<std::int32_t>(c.shape) - 1;
        c.model = true;
    } else {
        c.label = "?";
        c.model = true;
    }
    return c;
}

float classic_wave_value(std::uint32_t wave, float t, float pwm) {
    const bool end = t >= 1.0f;
    switch (wave) {
    case 1:
        if (end) return -1.0f;
        return t < 0.5f ? 4 * t - 1 : 3 - 4 * t;
    case 2:
        if (end) return -1.0f;
        return t < std::clamp(pwm, 0.1f, 0.9f) ? 1.0f : -1.0f;
    case 3:
        return end ? 1.0f : 2 * t - 1;
    case 4: {
        if (end) return 0.671875f;
        const float h = std::sin(17.3f * t + 3.7f) * 43758.547f;
        return 2 * std::fabs(h - std::trunc(h)) - 1;
    }
    default:
        return end ? 0.0f : std::sin(2 * std::numbers::pi_v<float> * t);
    }
}

void osc_section(ZirkaPanelCtx& ctx, float block_width, float height, ImU32 accent) {
    const float w = std::max(block_width, 100.0f);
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
    child_begin("##osc_mix", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 52.0f), height));
    osc_mix_column(ctx, height);
    ImGui::EndChild();
}

void osc_model_selector(ZirkaPanelCtx& ctx, std::int32_t wave_index, std::int32_t shape_index, float width) {
    const float z = widgets::panel_zoom();
    const OscChoice choice = osc_choice(value_of(ctx, wave_index), value_of(ctx, shape_index));
    ImGui::PushID(shape_index);
    const std::string label = std::string(choice.label) + "##model";
    const widgets::Response r = widgets::bevel_button(label.c_str(), width, z);
    ui::log_last_item("osc_model_" + std::to_string(shape_index));
    const ImGuiID popup = ImGui::GetID("##model_list");
    if (r.clicked) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::BeginChild("##models", ImVec2(std::max(width, 90 * z), 240), false);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * z));
        ImGui::SetWindowFontScale(9 * z / ImGui::GetFont()->FontSize);
        std::int32_t picked = -1;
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
                set_value(ctx, shape_index, 0.0f);
            } else {
                set_value(ctx, shape_index, static_cast<float>(picked + 1));
            }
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
    if (s > 5) {
        // Shapes past the list are the macro oscillator's own; they go by a neutral caption.
        const std::string_view caption = s > 30 ? std::string_view("Macro osc") : std::string_view(osc_models[s]);
        widgets::oscillator_preview_labeled(static_cast<std::uint8_t>(s), caption, pwm, value_of(ctx, timbre_index),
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
    std::array<ImVec2, 81> points{};
    const float centre = (mn.y + mx.y) * 0.5f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float t = static_cast<float>(i) / 80.0f;
        points[i] = ImVec2(mn.x + 2 + t * (width - 4), centre - classic_wave_value(wave, t, pwm) * 0.38f * height);
    }
    dl->AddPolyline(points.data(), static_cast<int>(points.size()), scaled_colour(accent, 0.85f), 0, 1.5f);
    dl->PopClipRect();
}

}  // namespace plix::zirka_ui
