/*
 * Draws small green waveform pictures into the current ImGui window. Each preview function
 * reserves its rectangle through begin_preview, turns its parameters into a list of screen points,
 * strokes them twice and pops the clip rectangle. The point builders osc_preview_points and
 * osc_mix_points draw nothing; they take edges, centre and amplitude as plain numbers. No
 * oscillator state survives a call, so equal arguments give the same curve on each frame.
 */
#include "devices/synth_previews.hpp"

#include "synths/braids_osc/braids_osc.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painting.hpp"
#include "ui/panel_extras.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace plix::devices {

namespace {

constexpr ImU32 kGreen = IM_COL32(0x4C, 0xD9, 0x64, 255);

ImU32 green(std::uint8_t a) { return IM_COL32(0x4C, 0xD9, 0x64, a); }

struct Area {
    ImVec2 mn, mx;
    ImDrawList* dl;
};
// Takes up layout space at the cursor and paints the background. It leaves a clip rectangle pushed
// on the returned draw list, so each caller has to end with PopClipRect.
Area begin_preview(float width, float height) {
    // Read before Dummy, which moves the cursor past the reserved area.
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + width, mn.y + height);
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(mn, mx, true);
    ui::paint_display_well(dl, mn, mx, ui::panel_zoom());
    return {mn, mx, dl};
}

// A basic model's value at phase t (0..1) with the pulse width already held to 0.05..0.95.
float basic_wave(std::uint8_t model, float p, float t) {
    // The numbers outside 1 to 5 fall to the sine, so a macro model passed in by osc_mix_points
    // still yields a curve.
    switch (model) {
        case 1:
        case 4: return 2 * (t - std::floor(t)) - 1;
        case 2:
        case 5: return t < p ? 1.0f : -1.0f;
        // Here p is the place of the peak: with p = 0.25 the line climbs from -1 to 1 over the
        // first quarter and falls back over the rest. Holding p off 0 and 1 keeps both divisions
        // finite.
        case 3: return t < p ? 2 * (t / p) - 1 : 2 * ((1 - t) / (1 - p)) - 1;
        default: return std::sin(2.0f * std::numbers::pi_v<float> * t);
    }
}

// Keeps the fractional part, so 1.2 becomes 0.2; the pulse and triangle formulas do not wrap their
// phase themselves.
float wrap(float t) { return t - std::floor(t); }

}  // namespace

std::vector<ImVec2> osc_preview_points(std::uint8_t model, float left, float right, float pw, float timbre,
                                       float colour, float amp, float cy, float z) {
    std::vector<ImVec2> pts;
    if (model <= 5) {
        const float p = std::clamp(pw, 0.05f, 0.95f);
        pts.reserve(57);
        for (int i = 0; i < 56; ++i) {
            const float t = static_cast<float>(i) / 56.0f;
            pts.emplace_back(left + 3 + t * (right - left - 6), cy - basic_wave(model, p, t) * amp);
        }
        // The last point is given by hand because the saw formula wraps to -1 at t = 1; model 1
        // ends at 1 so that its ramp reaches the top. With the 56 computed points this makes the
        // 57 reserved.
        const float end = model == 0 ? 0.0f : model == 1 ? 1.0f : -1.0f;
        pts.emplace_back(right - 3, cy - end * amp);
        return pts;
    }
    synths::braids_osc::MacroOscState state;
    // At 500 Hz and 48000 samples a second one cycle is 96 samples, so this discards four cycles
    // to let the fresh state settle before the next 96 are kept.
    for (int i = 0; i < 384; ++i) (void)synths::braids_osc::render(model, state, 500.0f, 48000.0f, timbre, colour);
    float s[96];
    // Starts just above zero so that a silent model does not divide by zero below. Dividing by the
    // peak makes the loudest sample reach the full amplitude, whatever the model's level.
    float peak = 1e-6f;
    for (float& x : s) {
        x = synths::braids_osc::render(model, state, 500.0f, 48000.0f, timbre, colour);
        peak = std::max(peak, std::fabs(x));
    }
    pts.reserve(96);
    for (int i = 0; i < 96; ++i)
        pts.emplace_back(left + 3 * z + (static_cast<float>(i) / 95.0f) * (right - left - 6 * z),
                         cy - std::clamp(s[i] / peak, -1.0f, 1.0f) * amp);
    return pts;
}

void oscillator_preview(std::uint8_t model, float pw, float timbre, float colour, float width, float height) {
    const float z = ui::panel_zoom();
    auto a = begin_preview(width, height);
    ui::log_last_item("oscillator_preview");
    const float cy = (a.mn.y + a.mx.y) / 2, h = a.mx.y - a.mn.y;
    const auto pts = osc_preview_points(model, a.mn.x, a.mx.x, pw, timbre, colour, 0.32f * h, cy, z);
    // A wide faint stroke under a thin opaque one gives the line its glow, so this order matters.
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), green(45), 0, 3 * z);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kGreen, 0, 1.2f * z);
    a.dl->PopClipRect();
}

void lfo_shape_preview(std::uint8_t shape_a, std::uint8_t shape_b, std::uint8_t mode, float amount, float pw_a,
                       float pw_b, float width, float height) {
    const float z = ui::panel_zoom();
    auto a = begin_preview(width, height);
    ui::log_last_item("lfo_shape_preview");
    const float cy = (a.mn.y + a.mx.y) / 2, h = a.mx.y - a.mn.y;
    ui::LfoPreviewInput in;
    in.n = 64;
    in.shape_a = shape_a;
    in.width_a = pw_a;
    in.shape_b = shape_b;
    in.width_b = pw_b;
    in.mode = mode;
    in.amount = amount;
    in.left = a.mn.x;
    in.right = a.mx.x;
    in.pad = z;
    in.mid_y = cy;
    in.half_height = 0.32f * h;
    std::array<ImVec2, 65> pts;
    // Runs to 64 inclusive: 64 steps need 65 points to close the cycle.
    for (std::uint64_t i = 0; i <= 64; ++i) pts[i] = ui::lfo_preview_point(i, in);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), green(45), 0, 3 * z);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kGreen, 0, 1.2f * z);
    a.dl->PopClipRect();
}

std::array<ImVec2, 65> osc_mix_points(std::uint8_t model_1, std::uint8_t model_2, std::uint8_t mode, float amount,
                                      float pw_1, float pw_2, float left, float right, float cy, float amp, float z) {
    const float p1 = std::clamp(pw_1, 0.05f, 0.95f), p2 = std::clamp(pw_2, 0.05f, 0.95f);
    std::array<ImVec2, 65> pts;
    float phase_1 = 0.0f;  // oscillator 1's phase, advanced by its bent frequency in FM
    for (int i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64.0f;
        // Oscillator 2 covers one and a half cycles across the picture, so at t = 0.8 its phase is
        // 1.2, wrapped to 0.2.
        const float b = basic_wave(model_2, p2, wrap(1.5f * t));
        const float a = basic_wave(model_1, p1, mode == 1 ? wrap(phase_1) : t);
        float v;
        if (mode == 1) v = a;
        else if (mode == 2) v = a * b;
        else v = a * (1.0f - amount) + b * amount;
        pts[static_cast<std::size_t>(i)] =
            ImVec2(left + 3 * z + t * (right - left - 6 * z), cy - std::clamp(v, -1.0f, 1.0f) * amp);
        // The voices hold the bent frequency to at least 1 % of the unbent one.
        phase_1 += std::max(1.0f + 2.0f * amount * b, 0.01f) / 64.0f;
    }
    return pts;
}

void osc_mix_preview(std::uint8_t model_1, std::uint8_t model_2, std::uint8_t mode, float amount, float pw_1,
                     float pw_2, float width, float height) {
    const float z = ui::panel_zoom();
    auto a = begin_preview(width, height);
    ui::log_last_item("osc_mix_preview");
    const float cy = (a.mn.y + a.mx.y) / 2, h = a.mx.y - a.mn.y;
    const auto pts = osc_mix_points(model_1, model_2, mode, amount, pw_1, pw_2, a.mn.x, a.mx.x, cy, 0.32f * h, z);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), green(45), 0, 3 * z);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kGreen, 0, 1.2f * z);
    a.dl->PopClipRect();
}

// Maps 0..1 to -1..+1 with the sign always printed, so 0.5 reads "T+0.00". Output longer than the
// buffer is cut and still terminated when size is above zero.
void format_timbre(float timbre, char* out, std::size_t size) { std::snprintf(out, size, "T%+.2f", 2 * timbre - 1); }

void oscillator_preview_labeled(std::uint8_t model, std::string_view label, float pw, float timbre, float colour,
                                float width, float height) {
    const float z = ui::panel_zoom();
    auto a = begin_preview(width, height);
    const float cy = (a.mn.y + a.mx.y) / 2, h = a.mx.y - a.mn.y;
    const auto pts = osc_preview_points(model, a.mn.x, a.mx.x, pw, timbre, colour, 0.38f * h, cy, z);
    // The area between the wave and the centre line, in strips: the painter fills only convex
    // shapes, and a wave is not one.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        a.dl->AddQuadFilled(ImVec2(pts[i].x, cy), pts[i], pts[i + 1], ImVec2(pts[i + 1].x, cy), green(18));
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), green(40), 0, 3.5f * z);
    a.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kGreen, 0, 1.3f * z);
    ImFont* font = ui::current_window().shared().fonts.font(7.5f * z, ui::FontFamily::Monospace);
    // A string_view need not end in a null, which AddText relies on when given no end pointer.
    const std::string text(label);
    a.dl->AddText(font, 7.5f * z, ImVec2(a.mn.x + 4 * z, a.mn.y + 3 * z), ui::rgb(0x9B, 0xA0, 0xAA), text.c_str());
    char t[16];
    format_timbre(timbre, t, sizeof t);
    // The measured width sets the readout's right edge 4 * z inside the frame, however many
    // characters it has.
    const ImVec2 ts = font->CalcTextSizeA(7.5f * z, FLT_MAX, 0, t);
    a.dl->AddText(font, 7.5f * z, ImVec2(a.mx.x - 4 * z - ts.x, a.mn.y + 3 * z), ui::rgb(0xEB, 0xEB, 0xF0), t);
    a.dl->PopClipRect();
}

}  // namespace plix::devices
