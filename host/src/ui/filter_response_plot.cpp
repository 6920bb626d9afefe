/*
 * Computes idealised filter magnitude curves and draws them in an ImGui plot whose drags propose a
 * new cutoff and resonance. The response function gives the level at one frequency; the plot
 * samples it 256 times from 20 Hz to 20 kHz, then once more at the cutoff to place the handle.
 * Nothing is kept between calls: the picture comes from the arguments, and a drag only fills the
 * returned optionals. The caller has to pass the changed values back in the next frame for the
 * picture to follow.
 */
#include "ui/filter_response_plot.hpp"

#include "ui/color.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace plix::ui {

namespace {

// The clamp comes before the cast because converting a float outside the byte's range is
// undefined.
std::uint8_t chan(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

ImU32 with_alpha(ImU32 c, std::uint8_t a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// Squared magnitude of the denominator 1 - w² + jw/q, where w is frequency over cutoff. At w = 1
// only 1/q² is left, so a low-pass built on it has gain q there.
double two_pole(double w, double q) { return (w / q) * (w / q) + (1 - w * w) * (1 - w * w); }

}  // namespace

float filter_response_db(std::uint8_t type, float frequency, float cutoff, float resonance) {
    const double f = std::min(std::max(static_cast<double>(frequency), 1.0), 21609.0);
    const double c = std::min(std::max(static_cast<double>(cutoff), 20.0), 21609.0);
    const double w = std::max(f / c, 1e-7);
    const double r = resonance;
    // Takes a squared magnitude, hence the root. The floor keeps the logarithm finite: the notch
    // is exactly 0 at its cutoff and comes out as -240 dB.
    const auto db = [](double x, double floor = 1e-24) { return 20.0 * std::log10(std::sqrt(std::max(x, floor))); };
    // Resonance 0 to 1 becomes a q of 0.5 to 20, so the default curve passes the cutoff at about
    // -6 to +26 dB.
    const double q = 0.5 + 19.5 * r;
    const double D = two_pole(w, q);
    switch (type) {
        // Two equal sections in series: doubling the decibels squares the gain.
        case 1: return static_cast<float>(2 * db(1 / D));
        case 2: return static_cast<float>(db(w * w * w * w / D));
        case 3: return static_cast<float>(db((w / q) * (w / q) / D));
        case 4: return static_cast<float>(db((1 - w * w) * (1 - w * w) / D));
        case 5: {
            // Real and imaginary parts of (1 + jw)^4, four one-pole stages, with the feedback
            // added to the real part. At w = 1 and full resonance re is -4 + 3.8 = -0.2 and im is
            // 0, a peak of about +14 dB; far below the cutoff the same feedback lowers the level.
            const double re = 1 - 6 * w * w + w * w * w * w + 3.8 * r;
            const double im = 4 * w - 4 * w * w * w;
            return static_cast<float>(db(1 / std::max(re * re + im * im, 1e-30), 1e-30));
        }
        case 6: return static_cast<float>(2 * db(1 / two_pole(w, 0.5 + 17.5 * r)));
        case 7:
        case 8: {
            const double q7 = 0.5 / std::max(1 - 0.99 * std::clamp(r, 0.0, 0.97), 0.01);
            const double d7 = two_pole(w, q7);
            return static_cast<float>(db((type == 7 ? 1.0 : w * w * w * w) / d7));
        }
        case 9: {
            const double g = std::clamp(r, 0.0, 0.97);
            const double th = 2 * std::numbers::pi * f / c;
            // Half of |1 + e^-jθ| over |1 - g e^-jθ|. At multiples of the cutoff the gain is 1 /
            // (1 - g), so g = 0.5 gives about +6 dB; halfway between them it falls to zero, which
            // the floor below catches.
            const double h = 0.5 * std::sqrt(std::max((2 + 2 * std::cos(th)) / std::max(1 + g * g - 2 * g * std::cos(th), 1e-10), 0.0));
            return static_cast<float>(20.0 * std::log10(std::max(h, 1e-12)));
        }
        default: return static_cast<float>(db(1 / D));
    }
}

const char* filter_type_label(std::uint8_t t) {
    // Filters modelled on other makers' instruments are named by what they are.
    static constexpr std::array<const char*, 10> labels = {"LP12", "LP24", "HP",     "BP",     "NOTCH",
                                                           "LADR", "DIODE", "JPN LP", "JPN HP", "COMB"};
    return t < labels.size() ? labels[t] : "LP";
}

void format_cutoff(float c, char* out, std::size_t size) {
    if (c < 1000) std::snprintf(out, size, "%.0f", c);
    else std::snprintf(out, size, "%.1fk", c / 1000.0f);
}

FilterPlotResult filter_response_plot(std::uint8_t type, float cutoff, float resonance, float tint, float width,
                                      float height) {
    FilterPlotResult result;
    const float z = panel_zoom();
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + width, mn.y + height);
    // The size must not be zero, which ImGui asserts. The fixed id means that two plots in one
    // window need different id scopes around them.
    ImGui::InvisibleButton("##filter_plot", ImVec2(width, height));
    ui::log_last_item("filter_plot");
    result.hovered = ImGui::IsItemHovered();
    result.active = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(mn, mx, true);
    const float t = std::clamp(0.4f * tint, 0.0f, 0.4f);
    const ImU32 C = IM_COL32(chan(179 * t + 76), chan(-77 * t + 217), chan(-60 * t + 100), 255);
    const float w = width, h = height;
    const auto x_of = [&](float freq) { return mn.x + w * std::clamp(std::log10(freq / 20.0f) / 3.0f, 0.0f, 1.0f); };
    // The height spans +18 to -48 dB, so each eleventh is 6 dB and 0 dB lies at 3/11. The grid
    // lines and dB labels below count in these elevenths: row 7 is 18 - 42 = -24.
    const auto y_of = [&](float d) { return mn.y + h * std::clamp((18.0f - d) / 66.0f, 0.0f, 1.0f); };
    dl->AddRectFilled(mn, mx, ui::rgb(0x0A, 0x0B, 0x0E));
    const float y0 = mn.y + 3 * h / 11;
    dl->AddLine(ImVec2(mn.x, y0), ImVec2(mx.x, y0), ui::rgba(0x46, 0x4A, 0x54, 180), 0.8f * z);
    for (float k : {7.0f, 5.0f, 1.0f})
        dl->AddLine(ImVec2(mn.x, mn.y + k * h / 11), ImVec2(mx.x, mn.y + k * h / 11), ui::rgba(0x2D, 0x30, 0x38, 130), 0.5f * z);
    ImFont* font = ImGui::GetFont();
    // The scale labels take the palette's quiet grey: a darker grey on the well could not be read.
    static constexpr std::array<std::pair<float, const char*>, 5> grid{
        {{100, "100"}, {500, "500"}, {1000, "1k"}, {5000, "5k"}, {10000, "10k"}}};
    for (const auto& [f, label] : grid) {
        const float x = x_of(f);
        dl->AddLine(ImVec2(x, mn.y), ImVec2(x, mx.y), ui::rgba(0x28, 0x2C, 0x34, 110), 0.5f * z);
        const ImVec2 ts = font->CalcTextSizeA(7.5f * z, FLT_MAX, 0, label);
        dl->AddText(font, 7.5f * z, ImVec2(x - ts.x / 2, mx.y - 2 * z - ts.y), ui::palette::dim, label);
    }
    static constexpr std::array<std::pair<float, const char*>, 4> dbs{{{7, "-24"}, {5, "-12"}, {3, "0"}, {1, "+12"}}};
    for (const auto& [k, label] : dbs) {
        const ImVec2 ts = font->CalcTextSizeA(7 * z, FLT_MAX, 0, label);
        dl->AddText(font, 7 * z, ImVec2(mn.x + 2.5f * z, mn.y + k * h / 11 - ts.y / 2), ui::palette::dim, label);
    }
    const float c = std::clamp(cutoff, 20.0f, 20000.0f);
    const float r = std::clamp(resonance, 0.0f, 1.0f);
    std::array<ImVec2, 258> pts;
    for (int i = 0; i < 256; ++i) {
        // Inverse of x_of: equal steps of i are equal steps across the plot, from 20 Hz at 0 to 20
        // kHz at 255.
        const float f = 20.0f * std::pow(10.0f, 3.0f * static_cast<float>(i) / 255.0f);
        const float d = std::clamp(filter_response_db(type, f, c, r), -48.0f, 18.0f);
        pts[static_cast<std::size_t>(i) + 1] = ImVec2(x_of(f), y_of(d));
    }
    if (type != 9) {
        // Filled in vertical strips: the curve dips and rises, so the area is not convex, and
        // the painter fills only convex shapes.
        for (std::size_t i = 1; i < 256; ++i) {
            // Samples occupy indices 1 to 256, so i + 1 stays on the curve. Each strip reaches to
            // the 0 dB line, not to the bottom.
            const ImVec2 a = pts[i], b = pts[i + 1];
            dl->AddQuadFilled(ImVec2(a.x, y0), a, b, ImVec2(b.x, y0), with_alpha(C, 14));
        }
    }
    dl->AddPolyline(pts.data() + 1, 256, with_alpha(C, 28), 0, 4.5f * z);
    dl->AddPolyline(pts.data() + 1, 256, with_alpha(C, 220), 0, 1.6f * z);
    const float xc = x_of(c);
    for (float y = mn.y; y < mx.y; y += 7 * z)
        dl->AddLine(ImVec2(xc, y), ImVec2(xc, std::min(y + 4 * z, mx.y)), with_alpha(C, 55), 0.8f * z);
    // The handle rides on the curve, so its height shows the level at the cutoff, not the
    // resonance: for the band-pass it stays at 0 dB.
    const float yc = y_of(std::clamp(filter_response_db(type, c, c, r), -48.0f, 18.0f));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float dist = std::hypot(mouse.x - xc, mouse.y - yc);
    float radius = 4 * z;
    if (result.hovered && dist <= 14 * z) {
        dl->AddCircleFilled(ImVec2(xc, yc), 9.5f * z, with_alpha(C, 38));
        radius = 5.5f * z;
    }
    dl->AddCircleFilled(ImVec2(xc, yc), radius, C);
    dl->AddCircle(ImVec2(xc, yc), radius, ui::rgba(0xEB, 0xEB, 0xF0, 180), 0, 0.8f * z);
    dl->AddRectFilledMultiColor(mn, ImVec2(mx.x, mn.y + 3 * z), IM_COL32(0, 0, 0, 140), IM_COL32(0, 0, 0, 140),
                                IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0));
    dl->AddRectFilledMultiColor(mn, ImVec2(mn.x + 3 * z, mx.y), IM_COL32(0, 0, 0, 140), IM_COL32(0, 0, 0, 0),
                                IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 140));
    dl->AddRect(ImVec2(mn.x + 0.5f * z, mn.y + 0.5f * z), ImVec2(mx.x - 0.5f * z, mx.y - 0.5f * z), ui::rgb(0x37, 0x3A, 0x41), 0, 0, z);
    dl->AddText(font, 9 * z, ImVec2(mn.x + 5 * z, mn.y + 4 * z), ui::rgba(0x9B, 0xA0, 0xAA, 210), filter_type_label(type));
    char text[32];
    format_cutoff(c, text, sizeof text);
    const ImVec2 ts = font->CalcTextSizeA(9 * z, FLT_MAX, 0, text);
    dl->AddText(font, 9 * z, ImVec2(mx.x - 5 * z - ts.x, mn.y + 4 * z), ui::rgba(0xEB, 0xEB, 0xF0, 210), text);
    dl->PopClipRect();

    // The zero threshold lets the first movement count. A drag may start anywhere in the plot; the
    // distance to the handle only changes its look.
    if (result.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        // Relative to the cutoff mark, so a press away from it causes no jump. On a plot 300 wide,
        // one pixel multiplies the cutoff by 10^(3/300), taking 1000 Hz to about 1023.
        if (d.x != 0) result.cutoff = 20.0f * std::pow(10.0f, 3.0f * std::clamp((xc + d.x - mn.x) / w, 0.0f, 1.0f));
        if (d.y != 0) {
            const float py = ImGui::IsMousePosValid() ? mouse.y : yc;
            // Absolute, unlike the cutoff: the pointer's height is the resonance, 1 at the top
            // edge and 0 at the bottom.
            result.resonance = std::clamp(1.0f - std::clamp((py - mn.y) / h, 0.0f, 1.0f), 0.0f, 1.0f);
        }
    }
    // The toolkit has no crosshair pointer; the four-way arrow tells that the plot drags both ways.
    if (result.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    return result;
}

}  // namespace plix::ui
