/*
 * Draws a level bar on a decibel scale, with colour and height both derived from the same dB
 * value. Linear levels are converted first, and zero or negative ones count as silence at -144 dB.
 */
#include "ui/meters.hpp"

#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <cmath>

namespace plix::ui {

namespace {

std::uint8_t chan(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

// Neighbouring bands up to 0 dB meet in the same colour, so the bar shifts smoothly: -6 gives
// (255, 220, 40) from either side. Only crossing 0 jumps, to pure red.
ImU32 meter_colour(float db) {
    if (db > 0) return IM_COL32(255, 0, 0, 255);
    if (db > -3) {
        const float t = (db + 3) / 3;
        return IM_COL32(255, chan(140 - 95 * t), chan(30 * t), 255);
    }
    if (db > -6) {
        const float t = (db + 6) / 3;
        return IM_COL32(255, chan(220 - 80 * t), chan(40 - 40 * t), 255);
    }
    if (db > -12) {
        const float t = (db + 12) / 6;
        return IM_COL32(chan(50 + 205 * t), chan(205 + 15 * t), chan(50 - 10 * t), 255);
    }
    return IM_COL32(0x32, 0xCD, 0x32, 255);
}

void level_meter(float height, float width, float level, float peak) {
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + width, mn.y + height);
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(mn, mx, ui::rgb(0x0E, 0x0F, 0x12), 2.0f);
    const float db = level > 0 ? 20.0f * std::log10(level) : -144.0f;
    // A level of 0.5 is about -6 dB and fills 0.9 of the height.
    const float b = std::clamp((db + 60) / 60, 0.0f, 1.0f) * height;
    if (b > 0.5f) dl->AddRectFilled(ImVec2(mn.x, mx.y - b), mx, meter_colour(db), 2.0f);
    // The silent value is the -144 dB floor on the same scale, which the clamp below brings to 0.
    const float P = peak > 0 ? (20.0f * std::log10(peak) + 60) / 60 : -84.0f / 60.0f;
    const float p = std::clamp(P, 0.0f, 1.0f);
    if (p > 0.01f) dl->AddLine(ImVec2(mn.x, mx.y - p * height), ImVec2(mx.x, mx.y - p * height), ui::rgb(0xFF, 0xFF, 0xC8), 2.0f);
    for (float f : {0.9f, 0.8f, 0.6f})
        dl->AddLine(ImVec2(mn.x, mx.y - f * height), ImVec2(mn.x + 3, mx.y - f * height), ui::rgb(0x37, 0x3A, 0x41), 1.0f);
}

}  // namespace plix::ui
