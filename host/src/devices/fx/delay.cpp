/*
 * Draws the delay effect's panel: four buttons that choose the delay type, a picture of the echoes
 * as bars, and the knobs that type uses. The state is one flat list of floats with fixed indices,
 * and index 5 holds the type on which the layout turns. delay_panel pads that list, handles the
 * buttons, then reads the type again and builds the cards for it. delay_echo_bars turns the list
 * into bars without touching ImGui, and delay_echo_display places and paints them.
 */
#include "devices/fx/panels.hpp"

#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

// One row per delay type: min_width is a floor for the button, fill is its colour while selected,
// and background fills the echo display.
struct DelayType {
    const char* button;
    float min_width;
    ImU32 fill;
    const char* hover;
    ImU32 background;
};
// The order carries meaning: a row's position is both the number delay_type returns and the number
// a click stores at index 5.
constexpr DelayType kTypes[4] = {
    {"Standard", 68, IM_COL32(0x3c, 0x64, 0xb4, 255), "Clean digital delay", IM_COL32(0x0a, 0x0b, 0x0e, 255)},
    {"BBD Analog", 68, IM_COL32(0xa0, 0x64, 0x1e, 255), "Bucket Brigade Device \u2014 HF darkening, soft saturation, noise",
     IM_COL32(0x10, 0x0d, 0x0a, 255)},
    {"Multi-Tap", 68, IM_COL32(0x1e, 0x6e, 0x37, 255), "Four independent taps on one delay line (tape echo style)",
     IM_COL32(0x0a, 0x10, 0x0c, 255)},
    {"LCR", 52, IM_COL32(0x6e, 0x3c, 0xb4, 255), "Left-Center-Right \u2014 feedback on center tap only",
     IM_COL32(0x0e, 0x0a, 0x12, 255)},
};

constexpr ImU32 kLight = IM_COL32(0xeb, 0xeb, 0xf0, 255);
// The idle type buttons' labels: light enough to read on the buttons' dark fill.
constexpr ImU32 kMuted = IM_COL32(0x88, 0x8d, 0x97, 255);

// Replaces the alpha byte of a packed colour and keeps the other three. The alpha is on the 0 to
// 255 scale and is clamped before the cast, because converting a negative float to an unsigned
// type is undefined.
ImU32 with_alpha(ImU32 c, float alpha) {
    const auto a = static_cast<ImU32>(std::clamp(alpha, 0.0f, 255.0f));
    return (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

// Reads a missing entry as 0, so the bars and the title can be worked out from a list that has not
// been padded.
float at(const std::vector<float>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0f; }

void knob(FxParamContext& ctx, const char* label, std::uint32_t index, bool log, float size) {
    devices::param_knob_cell_fx(ctx, {label, index, log}, size);
}

}  // namespace

// The comparisons are strict, so a value exactly on a half goes down: 1.5 gives 1 and 1.6 gives 2.
// Everything above 2.5 gives 3, which keeps the result fit for indexing kTypes.
std::uint64_t delay_type(const std::vector<float>& v) {
    // Rounded at the halves, as the effect reads a saved value; not a number counts as 0.
    if (v.size() < 6) return 0;
    const float t = v[5];
    if (t > 2.5f) return 3;
    if (t > 1.5f) return 2;
    if (t > 0.5f) return 1;
    return 0;
}

// Positions are relative to the display's left edge and heights run from its centre line, so the
// caller adds the screen origin. The band is the height above and below that line together.
std::vector<EchoBar> delay_echo_bars(const std::vector<float>& v, float width, float band) {
    std::vector<EchoBar> bars;
    const std::uint64_t type = delay_type(v);
    if (type <= 1) {
        const float fb = std::clamp(at(v, 1), 0.0f, 0.95f);
        const bool ping = at(v, 3) > 0.5f;
        // With practically no feedback there are two bars: the first one and a repeat whose height
        // is next to nothing.
        int n = 2;
        if (fb > 0.001f) {
            // Counts the first bar and then each repeat whose level is above 0.001, up to 12 bars.
            // Feedback of 0.5 stops once the level falls to 0.5^10, about 0.00098, with n at 10,
            // so the last bar drawn stands for 0.5^9, about 0.002.
            n = 1;
            float level = fb;
            for (int i = 0; i < 11; ++i) {
                ++n;
                level *= fb;
                if (level <= 0.001f) break;
            }
        }
        const float w = width - 8;
        // Each bar takes an equal share of the width, held between 4 and 16, and the gap takes
        // what is left, but at least 1. With a width of 146 and two bars, w is 138, a bar is 16
        // and the gap 53, so the bars start at 4 and 73.
        const float b = std::clamp(w / static_cast<float>(n), 4.0f, 16.0f);
        const float g = std::max((w - b * static_cast<float>(n)) / static_cast<float>(n), 1.0f);
        for (int k = 0; k < n; ++k) {
            EchoBar bar;
            bar.x = 4 + static_cast<float>(k) * (b + g);
            bar.width = b;
            // Bar 0 is the reference for the repeats: its height and grey do not depend on the
            // feedback. At 0.45 of the band it stays within the half above the centre line.
            if (k == 0) {
                bar.height = 0.45f * band;
                bar.colour = IM_COL32(0xc8, 0xc8, 0xc8, 255);
            } else {
                // Repeat k has gone through the feedback k times, hence the power: at 0.5 the
                // third repeat has 0.125 of the first bar's height.
                const float level = std::pow(fb, static_cast<float>(k));
                bar.height = 0.45f * band * level;
                ImU32 c = type == 0 ? IM_COL32(0x64, 0xb5, 0xf6, 255) : IM_COL32(0xd2, 0x8c, 0x32, 255);
                if (ping) {
                    // With ping-pong on, odd repeats rise above the centre line in one colour and
                    // even ones hang below it in another.
                    const bool odd = k % 2 == 1;
                    c = odd ? (type == 0 ? IM_COL32(0x4e, 0xcd, 0xc4, 255) : IM_COL32(0xdc, 0xa0, 0x3c, 255))
                            : (type == 0 ? IM_COL32(0xff, 0x6b, 0x6b, 255) : IM_COL32(0xc8, 0x64, 0x28, 255));
                    bar.down = !odd;
                }
                // The opacity never falls below 0.4, so quiet repeats remain visible. A level of
                // 0.5 gives 0.7 of 255, which with_alpha cuts to 178.
                bar.colour = with_alpha(c, (0.6f * level + 0.4f) * 255);
            }
            bars.push_back(bar);
        }
    } else if (type == 2) {
        // The first tap uses index 0, the plain delay time, while the other three have 7 to 9. The
        // levels lie in a row from 10 to 13.
        const std::size_t times[4] = {0, 7, 8, 9};
        const ImU32 colours[4] = {IM_COL32(0x4c, 0xd9, 0x64, 255), IM_COL32(0x37, 0xbe, 0x4e, 255),
                                  IM_COL32(0x26, 0xa0, 0x3a, 255), IM_COL32(0x18, 0x80, 0x28, 255)};
        // The longest tap sets the scale and so lands at the right end; the 1.0 prevents a
        // division by zero when all times are 0. In a width of 126, taps of 250 and 1000 land at
        // 34.5 and 114.
        const float scale = std::max({std::max(at(v, 0), 0.0f), at(v, 7), at(v, 8), at(v, 9), 1.0f});
        for (std::size_t i = 0; i < 4; ++i) {
            const float level = at(v, 10 + i);
            EchoBar bar;
            bar.x = 8 + at(v, times[i]) / scale * (width - 20);
            bar.width = 4;
            // At least 2 tall, so that a tap turned down to zero still shows its place in time.
            bar.height = std::max(2.0f, 0.9f * band * level);
            bar.colour = with_alpha(colours[i], (0.55f * level + 0.45f) * 255);
            bar.label = fmt::format("T{}", i + 1);
            bars.push_back(bar);
        }
    } else {
        const float scale = std::max({at(v, 14), std::max(at(v, 0), 0.0f), at(v, 15), 1.0f});
        const struct {
            std::size_t time;
            const char* label;
            bool centre;
        } taps[3] = {{0, "L", false}, {14, "C", true}, {15, "R", false}};
        for (const auto& t : taps) {
            EchoBar bar;
            bar.x = 8 + at(v, t.time) / scale * (width - 20);
            bar.width = 5;
            // The centre bar alone follows a level, the one at index 19; the side bars keep a
            // fixed height.
            bar.height = std::max(2.0f, 0.9f * band * (t.centre ? at(v, 19) : 1.0f));
            bar.colour = t.centre ? IM_COL32(0xb4, 0x64, 0xff, 210) : IM_COL32(0x5a, 0x96, 0xff, 210);
            bar.label = t.label;
            bars.push_back(bar);
        }
    }
    return bars;
}

// Ping-pong has a title of its own in type 0 only. A type 1 delay with index 3 on is still titled
// BBD, although its bars alternate too.
std::pair<std::string, ImU32> delay_title(const std::vector<float>& v) {
    switch (delay_type(v)) {
        case 1: return {"BBD", IM_COL32(0xdc, 0xa0, 0x3c, 255)};
        case 2: return {"Multi-Tap", IM_COL32(0x4c, 0xd9, 0x64, 255)};
        case 3: return {"LCR", IM_COL32(0xb4, 0x64, 0xff, 255)};
        default:
            if (at(v, 3) > 0.5f) return {"Ping Pong", IM_COL32(0x4e, 0xcd, 0xc4, 255)};
            return {"Stereo", IM_COL32(0x64, 0xb5, 0xf6, 255)};
    }
}

void delay_echo_display(const std::vector<float>& v, float width, float height) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Takes the space before the visibility test, so a display scrolled out of view keeps its
    // place in the layout.
    ImGui::Dummy(ImVec2(width, height));
    const ImVec2 p1(p0.x + width, p0.y + height);
    if (!ImGui::IsRectVisible(p0, p1)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::uint64_t type = delay_type(v);
    dl->AddRectFilled(p0, p1, kTypes[type].background, 3);
    dl->AddRect(p0, p1, IM_COL32(0x37, 0x3a, 0x41, 255), 3, 0, 1);
    const float band_top = p0.y + 16, band_bottom = p1.y - 4;
    const float band = band_bottom - band_top;
    const float centre = 0.5f * (band_top + band_bottom);
    dl->AddLine(ImVec2(p0.x, centre), ImVec2(p1.x, centre), IM_COL32(0x28, 0x2c, 0x34, 255), 0.5f);
    const auto bars = delay_echo_bars(v, width, band);
    for (const auto& b : bars) {
        const float x = p0.x + b.x;
        if (b.down)
            dl->AddRectFilled(ImVec2(x, centre), ImVec2(x + b.width, centre + b.height), b.colour, 2);
        else
            dl->AddRectFilled(ImVec2(x, centre - b.height), ImVec2(x + b.width, centre), b.colour, 2);
        if (!b.label.empty()) {
            // Bars of types 0 and 1 have no labels, so here a type other than 2 means LCR.
            const float size = type == 2 ? 8.0f : 9.0f;
            const ImU32 c = type == 2 ? IM_COL32(0x64, 0x8c, 0x6e, 255) : IM_COL32(0xa0, 0x82, 0xdc, 255);
            const float mid = type == 2 ? x + 0.5f * b.width : x + 2.5f;
            ui::paint_text(dl, ImVec2(mid - 0.5f * ui::text_size(size, b.label).x, centre + 3), size, c, b.label);
        }
    }
    ui::current_window().widgets.record(0, fmt::format("echo_bars:{}", bars.size()), p0, p1, false, false);
    const auto [title, colour] = delay_title(v);
    ui::paint_text(dl, ImVec2(p0.x + 4, p0.y + 3), 10, colour, title);
    // A fixed choice of one time, not the longest: the fourth tap for multi-tap and the right tap
    // for LCR.
    const float shown = type <= 1 ? at(v, 0) : type == 2 ? at(v, 9) : at(v, 15);
    const std::string ms = fmt::format("{:.0f}ms", shown);
    ui::paint_text(dl, ImVec2(p1.x - 4 - ui::text_size(9, ms).x, p0.y + 3), 9, IM_COL32(255, 255, 255, 255), ms);
}

void delay_echo_time_row(FxParamContext& ctx, float z) {
    knob(ctx, "Time", 0, true, 26 * z);
    ImGui::SameLine();
    knob(ctx, "Fdbk", 1, false, 26 * z);
    ImGui::SameLine();
    knob(ctx, "LP", 4, true, 26 * z);
}

void delay_echo_mix_row(FxParamContext& ctx, float z, std::uint64_t type) {
    knob(ctx, "Mix", 2, false, 26 * z);
    if (type == 1) {
        ImGui::SameLine();
        knob(ctx, "Noise", 6, false, 26 * z);
    }
}

void delay_lcr_time_row(FxParamContext& ctx, float z) {
    knob(ctx, "Left", 0, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Center", 14, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Right", 15, true, 22 * z);
}

void delay_lcr_tone_row(FxParamContext& ctx, float z) {
    knob(ctx, "Fdbk", 1, false, 22 * z);
    ImGui::SameLine();
    knob(ctx, "LP", 4, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "HP", 16, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Mix", 2, false, 22 * z);
}

void delay_lcr_level_row(FxParamContext& ctx, float z) {
    knob(ctx, "Ctr Lvl", 19, false, 22 * z);
    ImGui::SameLine(0, snap32(4 * z));
    devices::param_toggle_fx(ctx, 17, "LP Off", 42 * z);
    ImGui::SameLine();
    devices::param_toggle_fx(ctx, 18, "HP Off", 42 * z);
}

void delay_taps_row(FxParamContext& ctx, float z) {
    // Must agree with the indices in delay_echo_bars, or a knob would move another tap's bar.
    const std::uint32_t times[4] = {0, 7, 8, 9};
    for (std::uint32_t n = 0; n < 4; ++n) {
        if (n) ImGui::SameLine();
        // The labels "Time" and "Lvl" repeat in all four columns, so each column gets an ID scope
        // of its own.
        ImGui::PushID(static_cast<int>(n));
        // The group makes the caption and both knobs one item, which lets SameLine set the next
        // tap beside the whole column.
        ImGui::BeginGroup();
        ui::caption_label_bright(fmt::format("T{}", n + 1));
        knob(ctx, "Time", times[n], true, 22 * z);
        knob(ctx, "Lvl", 10 + n, false, 22 * z);
        ImGui::EndGroup();
        ImGui::PopID();
    }
}

void delay_taps_tone_row(FxParamContext& ctx, float z) {
    knob(ctx, "Fdbk", 1, false, 22 * z);
    ImGui::SameLine();
    knob(ctx, "LP", 4, true, 22 * z);
    ImGui::SameLine();
    knob(ctx, "Mix", 2, false, 22 * z);
}

void delay_panel(FxPanelArgs& a) {
    // Twenty values reach index 19, the highest this panel uses. This has to come first, since
    // v[4] is read below without a size check.
    pad_from_new_effect(a.slot.values, "Delay", 20);
    auto& v = a.slot.values;
    const float z = ui::panel_zoom();
    ImGui::PushID("delay_panel");
    const std::uint64_t current = delay_type(v);
    FxParamContext ctx = param_context(a);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    for (std::uint64_t t = 0; t < 4; ++t) {
        if (t) ImGui::SameLine();
        const bool on = t == current;
        ImGui::PushStyleColor(ImGuiCol_Button, on ? kTypes[t].fill : IM_COL32(0x1c, 0x1e, 0x24, 255));
        ImGui::PushStyleColor(ImGuiCol_Text, on ? kLight : kMuted);
        const float w = std::max(kTypes[t].min_width, ui::text_size(11, kTypes[t].button).x + 12);
        const bool clicked = ui::button(kTypes[t].button, ImVec2(w, 20));
        ImGui::PopStyleColor(2);
        // IsItemHovered asks about the last item, so this must follow the button before another
        // widget is drawn.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kTypes[t].hover);
        // A click on the type already selected changes nothing.
        if (clicked && !on) {
            devices::ChosenValues chosen;
            // The bucket-brigade line is dark by nature: a bright cutoff would hide that.
            if (t == 1 && v[4] > 6000) chosen.emplace_back(4, 4000.0f);
            chosen.emplace_back(5, static_cast<float>(t));
            devices::choose_values(ctx, chosen);
        }
    }
    ImGui::PopStyleVar(2);
    ImGui::Dummy(ImVec2(0, snap32(4 * z)));
    // Read again because a click may just have changed the list; `current` would still lay out the
    // cards of the previous type.
    const std::uint64_t type = delay_type(v);
    ImGui::BeginGroup();
    if (type <= 1) {
        const Card echo = begin_card("ECHO", ImVec2(156 * z, 190 * z), z);
        delay_echo_display(v, 146 * z, 166 * z);
        end_card(echo);
        ImGui::SameLine();
        const Card controls = begin_card("CONTROLS", ImVec2(140 * z, 190 * z), z);
        delay_echo_time_row(ctx, z);
        delay_echo_mix_row(ctx, z, type);
        ImGui::Dummy(ImVec2(0, snap32(4 * z)));
        devices::param_toggle_fx(ctx, 3, "Ping Pong", 62 * z);
        end_card(controls);
    } else if (type == 2) {
        const Card taps = begin_card("TAPS", ImVec2(136 * z, 190 * z), z);
        delay_echo_display(v, 126 * z, 166 * z);
        end_card(taps);
        ImGui::SameLine();
        const Card matrix = begin_card("TAP MATRIX", ImVec2(160 * z, 190 * z), z);
        delay_taps_row(ctx, z);
        delay_taps_tone_row(ctx, z);
        end_card(matrix);
    } else {
        const Card lcr = begin_card("L\u00b7C\u00b7R", ImVec2(136 * z, 190 * z), z);
        delay_echo_display(v, 126 * z, 166 * z);
        end_card(lcr);
        ImGui::SameLine();
        const Card controls = begin_card("CONTROLS", ImVec2(160 * z, 190 * z), z);
        delay_lcr_time_row(ctx, z);
        delay_lcr_tone_row(ctx, z);
        delay_lcr_level_row(ctx, z);
        end_card(controls);
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::fx
