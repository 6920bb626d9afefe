/*
 * Computes the LFO preview curve point by point, formats seeds, and draws the line shown while
 * something is being generated. The curve code keeps no state: each point follows from its index
 * and the input alone. The spinner takes its angle from ImGui's clock and asks for the next
 * repaint itself.
 */
#include "ui/panel_extras.hpp"

#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace plix::ui {

namespace {
// Keeps the sign of t: -0.25 stays -0.25, so callers that can go negative must add 1.
float frac(float t) { return std::fmod(t, 1.0f); }
constexpr float two_pi = 6.28318530717958647692f;
}  // namespace

float lfo_wave(std::uint8_t shape, float width, float p) {
    switch (shape) {
        case 1: return 2 * p - 1;
        case 2:
        case 5: return p < std::clamp(width, 0.05f, 0.95f) ? 1.0f : -1.0f;
        case 3: return 1 - 2 * std::abs(2 * p - 1);
        // The mean of three saws with slightly different speeds and starting phases; at p = 0 it
        // is (-1 - 0.34 + 0.32) / 3 = -0.34.
        case 4: return ((2 * p - 1) + (2 * frac(1.017f * p + 0.33f) - 1) + (2 * frac(0.983f * p + 0.66f) - 1)) / 3;
        default: return std::sin(two_pi * p);
    }
}

ImVec2 lfo_preview_point(std::uint64_t i, const LfoPreviewInput& in) {
    // n must not be 0. Running i from 0 to n gives n + 1 points, with t from 0 to 1.
    const float t = static_cast<float>(i) / static_cast<float>(in.n);
    const float a = lfo_wave(in.shape_a, in.width_a, t);
    const float b = lfo_wave(in.shape_b, in.width_b, frac(1.5f * t));
    float c;
    if (in.mode == 1) {
        // Wave b shifts the phase at which a is read: t = 0.1, amount 1 and b = -1 give -0.18,
        // wrapped to 0.82 below.
        float phase = frac(t + in.amount * b * 0.28f);
        if (phase < 0) phase += 1.0f;
        c = lfo_wave(in.shape_a, in.width_a, phase);
    } else if (in.mode == 2) {
        c = (1 - in.amount) * a + in.amount * (a * b);
    } else {
        c = in.amount * b + (1 - in.amount) * a;
    }
    const float x = in.left + 3 * in.pad + t * (in.right - in.left - 6 * in.pad);
    // Screen y grows downwards, so positive values are subtracted to rise above mid_y.
    return ImVec2(x, in.mid_y - std::clamp(c, -1.0f, 1.0f) * in.half_height);
}

std::string seed_value_formatter(double value) {
    if (value == 0.0) return "auto";
    if (std::isnan(value)) return "NaN";
    char text[64];
    // Rounds to a whole number, so 0.4 shows as "0" and not "auto"; very long numbers are cut at
    // 63 characters.
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

const Palette& default_palette() {
    static const Palette p = {
        IM_COL32(0x10, 0x11, 0x14, 255), IM_COL32(0x18, 0x1a, 0x1e, 255), IM_COL32(0x26, 0x28, 0x2e, 255),
        IM_COL32(0x14, 0x16, 0x1a, 255), IM_COL32(0x30, 0x32, 0x38, 255), IM_COL32(0x4c, 0xd9, 0x64, 255),
        IM_COL32(0x5a, 0x96, 0xff, 255), IM_COL32(0xff, 0x3b, 0x30, 255), IM_COL32(0x4c, 0xd9, 0x64, 255),
        IM_COL32(0xeb, 0xeb, 0xf0, 255), IM_COL32(0x9b, 0xa0, 0xaa, 255), IM_COL32(0x50, 0x55, 0x5f, 255),
    };
    return p;
}

void spinner() {
    // The toolkit has no spinner of its own: a turning arc at the text's height, in the text colour.
    const float h = ImGui::GetTextLineHeight();
    // Taken before Dummy() moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    ui::log_last_item("spinner");
    const ImVec2 c(at.x + h * 0.5f, at.y + h * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, h * 0.4f, start, start + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.0f, h / 8));
    // Without this the arc would stand still until something else caused a repaint.
    if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
}

void generating_label(const Palette& palette) {
    spinner();
    ImGui::SameLine();
    ui::label("Generating\u2026", palette[6]);
}

}  // namespace plix::ui
