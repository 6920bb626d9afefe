/*
 * Draws the modal resonator's panel: a picture of its modes as glowing columns on a log frequency
 * axis, beside a card of knobs and a model dropdown. resonator_panel pads the values to eight,
 * then resonator_modes asks a temporary effect for the mode frequencies and turns them into
 * positions and heights from 0 to 1, which the panel scales to pixels. The padding has to come
 * first, since resonator_modes indexes the list unchecked. The painted texts and the column count
 * are partly recorded in the window's widget list as well.
 */
#include "devices/fx/panels.hpp"

#include "builtin_fx/resonator.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace plix::devices::fx {

namespace {

// The order is the model number: resonator_model indexes this list and the dropdown for value 6
// shows it, so its length must match the limit of 5 there.
constexpr const char* kModels[] = {"Modal", "Sympathetic", "Inharmonic", "FM Voice", "Quantized", "Reverb String"};
constexpr ImU32 kGreen = IM_COL32(0x4c, 0xd9, 0x64, 255);
// The quiet captions of the modes picture, in the panel's blue-grey.
constexpr ImU32 kCaption = IM_COL32(0x70, 0x7c, 0x96, 255);

// Swaps the alpha byte and keeps the colour; a has to lie within 0 to 255.
ImU32 alpha(ImU32 c, ImU32 a) { return (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT); }

}  // namespace

std::uint64_t resonator_model(const std::vector<float>& v) {
    // The effect's reading: rounded, held to its six models.
    const double r = std::round(v.size() > 6 ? static_cast<double>(v[6]) : 0.0);
    // NaN and anything that rounds below 1 give model 0. The limit of 255 keeps the cast in range,
    // and the outer one keeps the result a valid index into kModels: 2.5 gives 3, 9 gives 5.
    return r >= 1.0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(r, 255.0)), 5) : 0;
}

// Needs at least five values in v. The effect built here is local, so drawing the picture leaves
// the playing one alone, but it is set up anew on each call.
ResonatorModes resonator_modes(const std::vector<float>& v, float rate) {
    // The frequencies come from the effect itself, settled at these values, so that every
    // model's display shows the modes it rings at.
    builtin_fx::ModalResonator fx;
    nodes::EffectState state;
    state.fx_type = builtin_fx::FxKind{model::FxKind::ModalResonator};
    state.values = v;
    fx.load_state(state);
    fx.reset();
    const auto freqs = fx.mode_frequencies(rate);
    ResonatorModes m;
    const double note = std::clamp(v[0], 0.0f, 72.0f);
    // Equal temperament with note 69 at 440 Hz: note 57 gives 220 Hz, and the top of the range,
    // 72, about 523 Hz.
    m.f0 = 440.0 * std::exp2((note - 69.0) / 12.0);
    const float bright = std::clamp(v[2], 0.01f, 1.0f), damp = std::clamp(v[3], 0.0f, 1.0f), pos = std::clamp(v[4], 0.0f, 1.0f);
    for (std::size_t j = 0; j < kResonatorModes; ++j) {
        const auto n = static_cast<float>(j + 1);
        m.frequency[j] = freqs[j];
        const double f = freqs[j];
        // Places the fundamental at 0 and 28 times it at 1, so an octave up sits at log 2 / log
        // 28, about 0.21. A frequency outside 0.1 to 28 times f0, zero and NaN included, falls
        // back to even spacing by mode number, which also keeps log() away from zero.
        const double x = f > 0.1 * m.f0 && f < 28 * m.f0 ? std::log(f / m.f0) / std::log(28.0) : static_cast<double>(j) / 24;
        m.x[j] = std::clamp(static_cast<float>(x), 0.01f, 0.99f);
        // Heights are estimated here, not asked of the effect. Brightness below 1 lowers the
        // higher modes, the sine drops modes with a node at the position (at 0.5 the even n
        // vanish), and the damp factor climbs from 0.3 to 1, which it reaches near 0.26.
        const float h = std::pow(bright, 0.26f * static_cast<float>(j)) * std::fabs(std::sin(3.14159265f * pos * n)) /
                        std::sqrt(n) * (0.3f + 0.7f * std::min(3.8f * damp, 1.0f));
        m.height[j] = std::clamp(h, 0.0f, 1.0f);
    }
    return m;
}

void resonator_knob_row_tone(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Freq", 0}, {"Struct", 1}, {"Bright", 2}}, 24 * z);
}
void resonator_knob_row_body(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Damp", 3}, {"Pos", 4}, {"Mix", 5}}, 24 * z);
}
// Value 6 is absent from the three rows because the panel offers it as the dropdown.
void resonator_knob_row_space(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Sprd", 7}}, 24 * z);
}

void resonator_panel(FxPanelArgs& a) {
    pad_from_new_effect(a.slot.values, "Modal Resonator", 8);
    const auto& v = a.slot.values;
    const float z = ui::panel_zoom();
    ImGui::PushID("resonator_panel");
    ImGui::BeginGroup();
    const Card modes_card = begin_card("MODES", ImVec2(208 * z, 200 * z), z);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(198, 174));
    const ImVec2 p1(p0.x + 198, p0.y + 174);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, IM_COL32(0x09, 0x0b, 0x0f, 255), 7);
    dl->AddRect(p0, p1, IM_COL32(0x34, 0x3a, 0x4a, 255), 7, 0, 1);
    // These offsets belong to the 198 by 174 box above; a change to that size must be repeated
    // here.
    const float left = p0.x + 11, width = 198 - 22, top = p0.y + 42, height = 174 - 68, base = top + height;
    const ImU32 grid = IM_COL32(0xc8, 0xd2, 0xe6, 9);
    for (float f : {0.25f, 0.5f, 0.75f}) dl->AddLine(ImVec2(left, top + f * height), ImVec2(left + width, top + f * height), grid, 1);
    for (float k : {2.0f, 4.0f, 8.0f, 16.0f}) {
        // Uses the same log 28 scale as ResonatorModes::x, so the lines fall on 2, 4, 8 and 16
        // times the fundamental.
        const float x = left + std::log(k) / std::log(28.0f) * width;
        dl->AddLine(ImVec2(x, top), ImVec2(x, base), grid, 1);
    }
    const ResonatorModes m = resonator_modes(v, a.sample_rate);
    std::vector<ImVec2> outline;
    outline.reserve(kResonatorModes + 2);
    for (std::size_t j = 0; j < kResonatorModes; ++j) outline.emplace_back(left + m.x[j] * width, base - m.height[j] * height);
    // Mode order need not be left-to-right order, since fallback positions can land between
    // computed ones. Sorting comes before the two baseline corners are added; the clamp to 0.01 ..
    // 0.99 keeps the modes between them.
    std::sort(outline.begin(), outline.end(), [](ImVec2 l, ImVec2 r) { return l.x < r.x; });
    outline.insert(outline.begin(), ImVec2(left, base));
    outline.emplace_back(left + width, base);
    for (const auto& [w, al] : {std::pair{8.0f, 18u}, {4.0f, 12u}, {2.0f, 8u}})
        dl->AddPolyline(outline.data(), static_cast<int>(outline.size()), alpha(kGreen, al), 0, w);
    // Skips the first and last points, so the brighter strokes join only the mode tops and omit
    // the legs down to the baseline.
    for (const auto& [w, al] : {std::pair{4.5f, 16u}, {2.2f, 38u}, {1.0f, 110u}})
        dl->AddPolyline(outline.data() + 1, static_cast<int>(outline.size()) - 2, alpha(kGreen, al), 0, w);
    dl->AddRectFilled(ImVec2(left, base - 2), ImVec2(left + width, base + 1.5f), alpha(kGreen, 38));
    int columns = 0;
    for (std::size_t j = 0; j < kResonatorModes; ++j) {
        // Modes too low to see, under about 1.6 of the plot's 106 units, get no column and are
        // left out of the recorded count.
        if (m.height[j] < 0.015f) continue;
        ++columns;
        // Shades from kGreen at the first mode towards blue, reaching it at the 24th.
        const float t = std::min(static_cast<float>(j) / 23, 1.0f);
        const ImU32 c = IM_COL32(static_cast<int>(76 + 22 * t), static_cast<int>(217 - 28 * t), static_cast<int>(100 + 145 * t), 255);
        const float x = left + m.x[j] * width, y = base - m.height[j] * height;
        // Widest and faintest first, so the narrow bright core is painted over its own glow.
        for (const auto& [w, al] : {std::pair{12.0f, 10u}, {6.4f, 26u}, {3.2f, 60u}, {1.4f, 210u}})
            dl->AddRectFilled(ImVec2(x - 0.5f * w, y), ImVec2(x + 0.5f * w, base), alpha(c, al), w >= 12 ? 2.0f : 0.0f);
        const float r = j == 0 ? 2.8f : 1.6f;
        dl->AddCircleFilled(ImVec2(x, y), r + 2.5f, alpha(c, 30));
        dl->AddCircleFilled(ImVec2(x, y), r, IM_COL32(0xe1, 0xff, 0xeb, 190));
    }
    ui::current_window().widgets.record(0, fmt::format("mode_columns:{}", columns), p0, p1, false, false);
    ui::paint_text(dl, ImVec2(p0.x + 12, p0.y + 9), 11.5f, kGreen, kModels[resonator_model(v)]);
    // To a tenth of a hertz in the bass, to the hertz above: more digits than the ear tells apart
    // only crowd the card.
    const std::string f0 = m.f0 < 100.0 ? fmt::format("{:.1f} Hz", m.f0) : fmt::format("{:.0f} Hz", m.f0);
    const ImVec2 f0_at(p1.x - 11 - ui::text_size(10.5f, f0).x, p0.y + 9);
    ui::paint_text(dl, f0_at, 10.5f, IM_COL32(0x8a, 0x92, 0xa2, 255), f0);
    ui::current_window().widgets.record(0, f0, f0_at, ImVec2(p1.x - 11, p0.y + 9 + 10.5f), false, false);
    ui::paint_text(dl, ImVec2(p0.x + 12, p0.y + 24), 9, kCaption, "24 modes");
    // The axis under the plot: the fundamental at the left, 28 times it at the right.
    const auto axis_label = [&](ImVec2 at, float size, const char* text) {
        ui::paint_text(dl, at, size, kCaption, text);
        const ImVec2 extent = ui::text_size(size, text);
        ui::current_window().widgets.record(0, text, at, ImVec2(at.x + extent.x, at.y + extent.y), false, false);
    };
    axis_label(ImVec2(left, base + 5), 9, "f\u2080");
    const char* kAxisName = "frequency \u2192";
    axis_label(ImVec2(left + 0.5f * (width - ui::text_size(8.5f, kAxisName).x), base + 5), 8.5f, kAxisName);
    const char* kAxisEnd = "\u00d728";
    axis_label(ImVec2(left + width - ui::text_size(9, kAxisEnd).x, base + 5), 9, kAxisEnd);
    end_card(modes_card);
    ImGui::SameLine();
    FxParamContext ctx = param_context(a);
    const Card res = begin_card("RESONANCE", ImVec2(132 * z, 200 * z), z);
    resonator_knob_row_tone(ctx, z);
    resonator_knob_row_body(ctx, z);
    resonator_knob_row_space(ctx, z);
    ui::caption_label_muted("Model");
    devices::param_dropdown_fx(ctx, 6, kModels, 100 * z);
    end_card(res);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::fx
