// The sidechain analyser's section: what it listens to, the envelope, transient and tilt knobs,
// the output mode and polarity buttons, and a live meter of the modulator's output.

#include "devices/modulators/section_rows.hpp"

#include "ui/context.hpp"
#include "ui/knobs.hpp"
#include "devices/midi_fx/kind_controls.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace plix::devices::modulators {

namespace {

constexpr std::array<float, 7> kDefaults = {0.1f, 0.3f, 0.5f, 0.4f, 0.0f, 1.0f, 0.0f};

// Quiet beside the values, yet 4.5:1 on the darkest fills it is drawn on.
constexpr ImU32 kHint = IM_COL32(0x8a, 0x90, 0x9c, 255);

struct Choice {
    const char* text;
    const char* tooltip;
};
constexpr Choice kModes[] = {
    {"Env", "Envelope \u2014 attack/release peak follower"},
    {"Trans", "Transient \u2014 pulse on sudden onsets"},
    {"Tilt", "Tilt \u2014 spectral brightness balance"},
    {"Blend", "Blend \u2014 average of all three"},
};
constexpr Choice kPolarities[] = {
    {"\u00b1", "Bipolar (\u22121 to +1)"},
    {"+", "Unipolar+ (0 to +1)"},
    {"\u2212", "Unipolar\u2212 (\u22121 to 0)"},
};

// The chosen mode's green is deep enough for its white word to read at 4.5:1.
constexpr devices::midi_fx_panels::OptionLook kModeLook{IM_COL32(255, 255, 255, 255), IM_COL32(0x2e, 0x7d, 0x3b, 255),
                                        ui::colours::muted_text, IM_COL32(0x26, 0x28, 0x2e, 255)};
constexpr devices::midi_fx_panels::OptionLook kPolarityLook{IM_COL32(255, 255, 255, 255), IM_COL32(0x5a, 0x96, 0xff, 179),
                                            ui::colours::muted_text, IM_COL32(0x26, 0x28, 0x2e, 255)};

constexpr float kKnob = 40;

// A caption centred on a row `height` high; the row's next item stays on the row's top.
void caption(const char* text, float height) {
    const ImVec2 ts = ui::text_size(9, text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(ts.x, height));
    if (ImGui::IsItemVisible())
        ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + (height - ts.y) * 0.5f), 9,
                            ui::colours::muted_text, text);
}

template <std::size_t N>
float button_height(const Choice (&choices)[N], float min_height, float text_size) {
    float h = min_height;
    for (const auto& c : choices) h = std::max(h, ui::text_size(text_size, c.text).y + 4);
    return h;
}

void knob(devices::ModulatorParamContext& ctx, std::uint32_t index, const char* label, const char* tooltip) {
    ImGui::PushID(static_cast<int>(index));
    float value = ctx.values[index];
    const devices::ParamValue shown = devices::shown_value(ctx, index);
    ui::Response r = ui::rotary_knob(label, value, false, 0.0f, 1.0f, kKnob);
    const devices::GestureEdges edges = devices::gesture_edges();
    if (r.hovered) ImGui::SetTooltip("%s", tooltip);
    if (const auto target = devices::learn_target(ctx, index))
        r = devices::attach_param_interactions(r, *target, 0.0f, 1.0f);
    if (r.changed) devices::write_value(ctx, index, value);
    // The drag is one step from the press to the release.
    devices::follow_param_gesture(edges, ctx, index, shown);
    ImGui::PopID();
    ImGui::SameLine();
    caption(label, kKnob);
}

// One button per choice, 2 points apart and centred on a row `row_height` high; a click on
// another than the current one stores and sends it. A value past the choices marks none.
template <std::size_t N>
void choice_buttons(devices::ModulatorParamContext& ctx, std::uint32_t index, const Choice (&choices)[N],
                    ImVec2 min_size, float text_size, const devices::midi_fx_panels::OptionLook& look, float row_height) {
    const std::uint64_t current = whole_choice(ctx.values[index]);
    const float height = button_height(choices, min_size.y, text_size);
    ImGui::PushID(static_cast<int>(index));
    for (std::size_t i = 0; i < N; ++i) {
        ImGui::SameLine(0, 2);
        if (i == 0) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + std::max(0.0f, row_height - height) * 0.5f));
        }
        const bool marked = current == i;
        const ui::Response b =
            devices::midi_fx_panels::option_button(choices[i].text, marked, min_size, text_size, look, choices[i].tooltip);
        if (b.clicked && !marked) devices::choose_value(ctx, index, static_cast<float>(i));
    }
    ImGui::PopID();
}

void level_meter(const MonitorReading& monitor) {
    const float width = std::max(0.0f, std::min(ImGui::GetContentRegionAvail().x, 160.0f));
    ImGui::Dummy(ImVec2(width, 22));
    ui::log_last_item("sidechain_meter");
    if (!ImGui::IsItemVisible()) return;
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ui::colours::well, 2.0f);
    const MeterBar bar = meter_bar(monitor);
    if (bar.fraction > 0) dl->AddRectFilled(min, ImVec2(min.x + bar.fraction * (max.x - min.x), max.y), bar.colour, 2.0f);
}

}  // namespace

void sidechain_section(const SectionArgs& args) {
    complete_with_defaults(args.modulator.params, kDefaults);
    auto ctx = section_param_context(args);
    ImGui::PushID("sidechain_section");
    ImGui::BeginGroup();
    ui::label_sized("\u26a0 listens to this track's own signal (1-block delay)", 8, kHint);

    knob(ctx, 0, "Attack", "Envelope attack time (0.1-500 ms)");
    ImGui::SameLine();
    knob(ctx, 1, "Release", "Envelope release time (10-2000 ms)");

    knob(ctx, 2, "Sensit", "Transient detector sensitivity");
    ImGui::SameLine();
    knob(ctx, 3, "Tilt Fq", "Tilt crossover frequency (200-5000 Hz)");

    const float mode_row = button_height(kModes, 14, 9);
    caption("Out", mode_row);
    choice_buttons(ctx, 4, kModes, ImVec2(32, 14), 9, kModeLook, mode_row);

    knob(ctx, 5, "Depth", "Output depth / amplitude");
    ImGui::SameLine();
    caption("Polar", kKnob);
    choice_buttons(ctx, 6, kPolarities, ImVec2(18, 14), 10, kPolarityLook, kKnob);

    ImGui::Dummy(ImVec2(0, 2));
    level_meter(args.monitor);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
