/*
 * Draws effect panels for the selected drum channel with Dear ImGui, rebuilding them from the
 * current parameter values on each call. effect_panel picks a panel by tab number; the panel calls
 * effect_display, which reserves the picture's area and runs a picture function inside a clip
 * rectangle, and then places the controls below it. The pictures read values through value_of and
 * share the background, trace and bezel painters, while the curve formulas are plain functions of
 * numbers at the end of the file. Parameters are addressed by bare index, so the index in a knob
 * table and the one its picture reads have to stay the same.
 */
#include "synth_panels/drum_effects.hpp"

#include "ui/color.hpp"
#include "devices/drum_cells.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace plix::synth_panels::zirka_ui {
namespace {

using devices::VoiceKnobSpec;

constexpr float pi = std::numbers::pi_v<float>;

// Callers pass computed alphas, so the clamp comes before the narrowing to a byte: without it 300
// would wrap round to 44 and a bright stroke would turn faint.
ImU32 green(int alpha) { return ui::rgba(76, 217, 100, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))); }
ImU32 caption_grey(int alpha) { return ui::rgba(155, 160, 170, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))); }
ImU32 axis_grey(int alpha) { return ui::rgba(55, 58, 65, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))); }

// A stroke of no width is no stroke: the painter would still draw a hairline.
void segment(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
    if (width > 0) ui::line(dl, a, b, colour, width);
}
void polyline(ImDrawList* dl, const std::vector<ImVec2>& points, ImU32 colour, float width) {
    if (width > 0 && points.size() >= 2)
        dl->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, width);
}

// Texts placed by one of their corners.
enum class Corner { LeftTop, RightTop, LeftBottom, RightBottom, Centre };
// Measures the text first and then steps back from the anchor by its width, its height or half of
// both. LeftTop needs no step, because the text is painted from its top left corner.
void text_at(ImDrawList* dl, ImVec2 at, Corner corner, float size, ImU32 colour, const std::string& text) {
    const ImVec2 s = ui::text_size(size, text);
    ImVec2 p = at;
    if (corner == Corner::RightTop || corner == Corner::RightBottom) p.x -= s.x;
    if (corner == Corner::LeftBottom || corner == Corner::RightBottom) p.y -= s.y;
    if (corner == Corner::Centre) p = ImVec2(at.x - s.x * 0.5f, at.y - s.y * 0.5f);
    ui::paint_text(dl, p, size, colour, text);
}

// The display rectangle in the terms the pictures use.
struct Rect {
    // Screen coordinates: y grows downward, so y0 is the top edge and y1 the bottom. Curves
    // therefore subtract from y1 or cy to go up.
    float x0, y0, x1, y1;
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    float cx() const { return (x0 + x1) * 0.5f; }
    float cy() const { return (y0 + y1) * 0.5f; }
};

// The index is turned into a parameter id for the panel's channel first, so the same index reads a
// different value when another channel is selected.
float value_of(const ZirkaPanelCtx& ctx, std::int32_t index) {
    return devices::current_value(ctx.owner, devices::zirkan_param_id(index, ctx.channel));
}

// Spaces between blocks fall on 1/32 of a point.
float space(float v) { return std::round(v * 32.0f) / 32.0f; }
void vertical_space(float v) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + space(v)); }

// The display at the top of every panel: allocated for hover only, painted only when visible,
// then the space before the controls.
template <class Picture>
void effect_display(const ZirkaPanelCtx& ctx, float reserve, float gap, Picture picture) {
    // The controls below need `reserve` points times the zoom, and the display gets the rest up to
    // its cap. With 300 available, a reserve of 110 and zoom 1, the cap of 171 is below the 190
    // left over, so the display is 171 high; with 200 available only 90 are left and it shrinks to
    // that.
    const float z = ui::panel_zoom();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float d = fx_display_height(avail.y, reserve, z);
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    // The area is claimed even when it is scrolled out of view, so the controls keep their place.
    // IsItemVisible below asks about the last submitted item, so no other item may come between
    // the two.
    ImGui::Dummy(ImVec2(std::max(avail.x, 0.0f), d));
    ui::log_last_item("fx_display");
    if (ImGui::IsItemVisible()) {
        const ImVec2 mx(mn.x + avail.x, mn.y + d);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->PushClipRect(mn, mx, true);
        // The order matters: the background is opaque and has to come first, and the bezel's
        // shadows have to fall over the picture. The clip rectangle holds wide strokes and tall
        // bars inside the display, and its push and pop must stay paired.
        fx_display_background(dl, mn, mx, z);
        picture(dl, Rect{mn.x, mn.y, mx.x, mx.y}, z, ctx);
        fx_display_bezel(dl, mn, mx, z);
        dl->PopClipRect();
    }
    vertical_space(gap * z);
}

void knob_row(ZirkaPanelCtx& ctx, std::span<const VoiceKnobSpec> specs, float size) {
    devices::equal_width_cells(ctx.owner, ctx.channel, specs, size);
}

// ---- DIST ----------------------------------------------------------------------------------

constexpr const char* dist_algorithms[] = {"ArcTan", "Tape", "Tube", "Fuzz", "Rectify", "HlfRect", "Diode", "Fold"};
constexpr const char* dist_topologies[] = {"PreFlt", "PostFlt", "Dual", "Parall"};
// Indices 150, 151 and 166 are the ones dist_picture reads, with the same ranges that
// dist_transfer and crush_mark_level expect.
constexpr VoiceKnobSpec dist_knobs[] = {{"Drive", 150, false, 0, 100}, {"Crush", 151, false, 0, 100}, {"Fold", 166, false, 0, 1}};

void dist_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float drive = value_of(ctx, 150);
    const float crush = value_of(ctx, 151);
    const float fold = value_of(ctx, 166);
    const std::uint32_t algorithm = dist_algorithm(value_of(ctx, 178));
    const float hw = 0.46f * r.w(), hh = 0.44f * r.h();
    const float cx = r.cx(), cy = r.cy();
    // The unit-gain diagonal, from bottom left at t = 0 to top right at t = 1. The loop steps over
    // 18 parts by two and so leaves nine dashes with equal gaps.
    auto diagonal = [&](float t) { return ImVec2(cx - hw + 2 * t * hw, cy + hh - 2 * t * hh); };
    for (int part = 0; part < 18; part += 2)
        segment(dl, diagonal(part / 18.0f), diagonal((part + 1) / 18.0f), axis_grey(100), 0.7f * z);
    std::vector<ImVec2> curve;
    curve.reserve(65);
    // 65 samples of the input from -1 to 1 in steps of 1/32, which puts i = 32 exactly on zero.
    // The output is subtracted from cy, so positive output lies above the middle.
    for (int i = 0; i <= 64; ++i) {
        const float x = -1.0f + static_cast<float>(i) / 32.0f;
        curve.emplace_back(cx + x * hw, cy - dist_transfer(algorithm, drive, fold, x) * hh);
    }
    // A negative level means no marks. Otherwise they lie at equal distances above and below the
    // middle: Crush 50 gives 0.56 of the half-height.
    if (const float q = crush_mark_level(crush); q >= 0) {
        const ImU32 orange = ui::rgba(255, 130, 30, 110);
        segment(dl, ImVec2(r.x0 + 6, cy - q * hh), ImVec2(r.x1 - 6, cy - q * hh), orange, 0.8f * z);
        segment(dl, ImVec2(r.x0 + 6, cy + q * hh), ImVec2(r.x1 - 6, cy + q * hh), orange, 0.8f * z);
    }
    fx_display_trace(dl, std::move(curve), z);
}

void dist_selector_row(ZirkaPanelCtx& ctx, float available) {
    // Two selectors and the 4-point gap fill the row: 204 available gives 100 each. The pushed
    // item spacing must equal the 4 subtracted here, or the row would end short of the edge or run
    // past it.
    const float each = (available - 4) / 2;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    // The chosen entry's position is what dist_algorithm turns the stored value into, so the order
    // of these labels and the cases of dist_transfer have to change together.
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 178, dist_algorithms, each);
    ImGui::SameLine();
    devices::param_dropdown_zirkan(ctx.owner, ctx.channel, 308, dist_topologies, each);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// ---- FREQ SH, RING, EQ ---------------------------------------------------------------------

constexpr VoiceKnobSpec freq_shift_knobs[] = {{"Shift", 161, false, -500, 500}, {"Mix", 162, false, 0, 1}};
constexpr VoiceKnobSpec ring_knobs[] = {{"Freq", 163, true, 20, 5000}, {"Mix", 164, false, 0, 1}};
constexpr VoiceKnobSpec eq_knobs[] = {
    {"Low", 167, false, -12, 12}, {"Mid", 168, false, -12, 12}, {"Mid Hz", 169, true, 100, 10000}, {"High", 170, false, -12, 12}};

// A curve whose brightness follows an effect's Mix: `scale` and `offset` are the effect's own.
void mix_weighted(ImDrawList* dl, const std::vector<ImVec2>& points, float mix, float scale, int offset, float z) {
    // Even at Mix 0 the curve stays faintly visible through `offset`. The ring modulator's 168 and
    // 50 reach 218 at Mix 1 with a halo of 28, exactly the standard trace; the frequency shifter's
    // 185 and 30 reach 215 and 27.
    const int b = static_cast<int>(std::clamp(mix * scale, 0.0f, 255.0f));
    const int a = std::min(b + offset, 218);
    const int g = static_cast<int>(std::clamp(static_cast<float>(a) * 0.13f, 0.0f, 255.0f));
    if (g > 0) polyline(dl, points, green(g), 4 * z);
    polyline(dl, points, green(a), 1.5f * z);
}

std::vector<ImVec2> shift_band(Rect r, float fc) {
    const float lo = std::log10(20.0f);
    const float span = std::log10(5000.0f) - lo;
    std::vector<ImVec2> out;
    out.reserve(81);
    for (int i = 0; i <= 80; ++i) {
        const float f = 20.0f * std::pow(10.0f, static_cast<float>(i) / 80.0f * span);
        // The floor of 1 keeps the logarithm finite should fc be zero or negative.
        const float l = std::log10(f / std::max(fc, 1.0f));
        const float a = std::exp(-(l * l) / (0.19f * 0.19f));
        const float x = r.x0 + r.w() * std::clamp((std::log10(std::max(f, 1.0f)) - lo) / span, 0.0f, 1.0f);
        out.emplace_back(x, r.y1 - 0.72f * a * r.h());
    }
    return out;
}

void freq_shift_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float shift = value_of(ctx, 161);
    const float mix = value_of(ctx, 162);
    // The grey band at 1000 Hz is the unshifted reference. It is drawn first, so that at zero
    // shift the green band covers it.
    polyline(dl, shift_band(r, 1000.0f), caption_grey(120), 1.4f * z);
    mix_weighted(dl, shift_band(r, freq_shift_centre(shift)), mix, 185, 30, z);
    text_at(dl, ImVec2(r.x1 - 3, r.y0 + 4), Corner::RightTop, 8 * z, caption_grey(140), freq_shift_text(shift));
}

void ring_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float freq = value_of(ctx, 163);
    const float mix = value_of(ctx, 164);
    std::vector<ImVec2> points;
    points.reserve(129);
    for (int i = 0; i <= 128; ++i) {
        const float t = static_cast<float>(i) / 128.0f;
        // One sine cycle across the display multiplied by a second one with freq / 440 cycles: 880
        // Hz gives two. At the knob's top of 5000 Hz there are about 11.4 cycles, which leaves
        // some 11 of the 129 points for a cycle.
        const float y = r.cy() - std::sin(2 * pi * t) * std::sin(2 * pi * t * freq / 440.0f) * 0.4f * r.h();
        points.emplace_back(r.x0 + t * r.w(), y);
    }
    mix_weighted(dl, points, mix, 168, 50, z);
    text_at(dl, ImVec2(r.x1 - 3, r.y0 + 4), Corner::RightTop, 8 * z, caption_grey(140), fmt::format("{:.0f} Hz", freq));
}

// The points on one side of the 0 dB line as one filled shape down to the line. The shape need
// not be convex: it is one mesh of strips between neighbouring points and their feet on the line,
// without the fringes that would show as seams between separately filled strips.
void fill_to_line(ImDrawList* dl, const std::vector<ImVec2>& points, float ym, ImU32 colour) {
    if (points.size() < 2) return;
    const auto n = static_cast<int>(points.size());
    // The counts reserved must match what is written below: four points take 8 vertices and 18
    // indices.
    dl->PrimReserve(6 * (n - 1), 2 * n);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after PrimReserve, which may start a new vertex offset and reset this index when 16-bit
    // indices run out, and before PrimWriteVtx, which advances it.
    const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (const ImVec2& p : points) {
        dl->PrimWriteVtx(p, uv, colour);
        dl->PrimWriteVtx(ImVec2(p.x, ym), uv, colour);
    }
    for (int i = 0; i + 1 < n; ++i) {
        // Vertices alternate between a point and its foot, so from `a` on 0 and 1 are this point
        // and its foot, and 2 and 3 the next pair. The triangles 0-2-3 and 0-3-1 together cover
        // the strip between them.
        const auto a = static_cast<ImDrawIdx>(first + 2 * i);
        for (int k : {0, 2, 3, 0, 3, 1}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(a + k));
    }
}

void eq_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float low = value_of(ctx, 167), mid = value_of(ctx, 168), mid_hz = value_of(ctx, 169), high = value_of(ctx, 170);
    const float ym = r.y0 + 0.5f * r.h();
    segment(dl, ImVec2(r.x0, ym), ImVec2(r.x1, ym), ui::rgba(71, 75, 85, 160), 0.8f * z);
    // These two lines mark +6 dB (0.25) and -6 dB (0.75), by the same mapping as the curve below.
    for (float at : {0.75f, 0.25f})
        segment(dl, ImVec2(r.x0, r.y0 + at * r.h()), ImVec2(r.x1, r.y0 + at * r.h()), ui::rgba(46, 49, 57, 100), 0.5f * z);
    // Positions on the logarithmic axis from 20 Hz to 20 kHz, log10(f / 20) / 3: 1k gives 1.699 /
    // 3 = 0.566. They have to be worked out again if the sweep below changes its range.
    const std::pair<const char*, float> labels[] = {{"250", 0.36563668f}, {"1k", 0.56632334f}, {"4k", 0.76701f}};
    for (const auto& [text, p] : labels)
        text_at(dl, ImVec2(r.x0 + p * r.w() + 2, r.y1 - 10 * z), Corner::LeftBottom, 8 * z, caption_grey(100), text);
    std::vector<ImVec2> points, boost, cut;
    points.reserve(129);
    for (int k = 0; k <= 128; ++k) {
        const float t = static_cast<float>(k) / 128.0f;
        // The last sample is set to 20000 outright, so that rounding in pow cannot move the end of
        // the sweep.
        const float f = k == 128 ? 20000.0f : 20.0f * std::pow(10.0f, 3 * t);
        const float g = std::clamp(eq_response_db(low, mid, mid_hz, high, f), -12.0f, 12.0f);
        // +12 dB lands on the top edge, 0 dB on the middle and -12 dB on the bottom. The gain is
        // clamped first, because the three bands add up and can exceed 12 dB together.
        points.emplace_back(r.x0 + t * r.w(), r.y0 + r.h() * std::clamp(g / -24.0f + 0.5f, 0.0f, 1.0f));
    }
    // A point exactly on the line goes into both lists, so a flat response gives two fills of no
    // height and just the trace shows.
    for (const ImVec2& p : points) {
        if (p.y <= ym) boost.push_back(p);
        if (p.y >= ym) cut.push_back(p);
    }
    fill_to_line(dl, boost, ym, green(14));
    fill_to_line(dl, cut, ym, caption_grey(8));
    fx_display_trace(dl, std::move(points), z);
}

// ---- DELAY, REVERB, PHASER, CHORUS, WIDTH --------------------------------------------------

constexpr VoiceKnobSpec delay_knobs[] = {{"Send", 152, false, 0, 1}, {"Time", 153, false, 1, 2000}, {"FB", 154, false, 0, 0.95f}};
constexpr VoiceKnobSpec chorus_knobs[] = {{"Rate", 175, false, 0.1f, 10}, {"Depth", 176, false, 0, 1}, {"Mix", 177, false, 0, 1}};
constexpr VoiceKnobSpec phaser_knobs[] = {
    {"Rate", 171, false, 0.1f, 10}, {"Depth", 172, false, 0, 1}, {"FB", 173, false, 0, 0.99f}, {"Mix", 174, false, 0, 1}};
constexpr VoiceKnobSpec reverb_knobs[] = {{"Send", 155, false, 0, 1},   {"Size", 156, false, 1, 100},
                                          {"Decay", 157, false, 0.1f, 100}, {"Damp", 158, false, 0, 100},
                                          {"Pinch", 159, false, 0, 100}, {"Squeeze", 160, false, 0, 100}};
constexpr VoiceKnobSpec width_knob{"Width", 165, false, 0, 1};

void delay_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float send = value_of(ctx, 152), time = value_of(ctx, 153), fb = value_of(ctx, 154);
    // The time axis grows with Time, so echoes keep their places whatever the setting: at 500 ms
    // it spans 2750 ms and the first echo stands at 0.18 of the width. The floor of 10 ms prevents
    // a division by zero further down.
    const float span = std::max(5.5f * time, 10.0f);
    const float l = r.x0 + 5 * z;
    const float usable = r.w() - 5 * z;
    const float k = 0.82f * r.h();
    segment(dl, ImVec2(l, r.y1), ImVec2(l, r.y1 - k), green(18), 3.5f * z);
    // The undelayed hit, at full height whatever Send is. The left inset of 5 keeps its halo off
    // the display's edge.
    segment(dl, ImVec2(l, r.y1), ImVec2(l, r.y1 - k), green(255), 1.5f * z);
    float level = send;
    for (int n = 1; n <= 6; ++n) {
        level *= fb;
        const float at = static_cast<float>(n) * time;
        // The sixth echo at 6 x Time lies past a span of 5.5 x Time, so five is the usual limit;
        // six fit only below about 1.7 ms, where the 10 ms floor applies. Quiet echoes end the
        // loop early, since later ones are no louder.
        if (at > span || level < 0.015f) break;
        const int a = static_cast<int>(std::min(210 * level, 210.0f));
        const float x = l + usable * std::clamp(at / span, 0.0f, 1.0f);
        const float top = r.y1 - level * k;
        // The halo fades through its colour while its alpha stays at 18: at level 0.5, a is 105
        // and the green part drops from 217 to 89.
        const auto dim = [a](int c) { return static_cast<std::uint8_t>(static_cast<float>(c) * static_cast<float>(a) / 255.0f); };
        segment(dl, ImVec2(x, r.y1), ImVec2(x, top), ui::rgba(dim(76), dim(217), dim(100), 18), 3.5f * z);
        segment(dl, ImVec2(x, r.y1), ImVec2(x, top), green(a), 1.5f * z);
    }
    text_at(dl, ImVec2(r.x1 - 3, r.y0 + 4), Corner::RightTop, 8 * z, caption_grey(150), fmt::format("{:.0f} ms", time));
}

void reverb_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float send = value_of(ctx, 155), size = value_of(ctx, 156), decay = value_of(ctx, 157);
    const float damp = value_of(ctx, 158), freeze = value_of(ctx, 180);
    // With Freeze on there is no decay to show, so a level line at the Send height replaces the
    // bars and the remaining values are not used.
    if (freeze > 0.5f) {
        const float y = r.y1 - 0.68f * send * r.h();
        const std::vector<ImVec2> flat{ImVec2(r.x0 + 3, y), ImVec2(r.x1 - 3, y)};
        polyline(dl, flat, green(28), 4 * z);
        polyline(dl, flat, green(200), 1.5f * z);
        text_at(dl, ImVec2(r.cx(), r.cy()), Corner::Centre, 10 * z, green(110), "FREEZE");
        return;
    }
    // Damp moves the bars from bright green at 0 to a dull (120, 140, 110) at 100.
    const float q = std::clamp(damp / 100.0f, 0.0f, 1.0f);
    const auto red = static_cast<std::uint8_t>(76 + 44 * q);
    const auto grn = static_cast<std::uint8_t>(217 - 77 * q);
    const auto blue = static_cast<std::uint8_t>(100 + 10 * q);
    // Longer Decay gives a slower fall: at 10 the rate is 3 / 1.1 = 2.73 and the tail ends near
    // 0.065 of Send. The added 0.1 keeps the divisor above zero when Decay is 0.
    const float rate = 3.0f / (decay / 10.0f + 0.1f);
    const float early = std::min(0.28f * size / 100.0f + 0.1f, 0.38f);
    for (int i = 0; i < 58; ++i) {
        float t = static_cast<float>(i) / 58.0f;
        // The fractional part of i times the golden ratio scatters the bars without a random
        // generator, so the picture is the same on every frame and does not flicker.
        const float golden = static_cast<float>(i) * 1.6180339f;
        const float u = golden - std::trunc(golden);
        // Bars within the early part, whose length follows Size, are nudged sideways by at most
        // early / 58. With early no larger than 0.38 that is less than half the spacing of 1 / 58,
        // so bars do not change places.
        if (t < early) t = std::clamp(t + (2 * u - 1) * early / 58.0f, 0.0f, early);
        const float e = send * std::exp(-rate * t);
        const float v = 0.7f * u + 0.65f;
        const float length = std::max(0.0f, r.h() * e * 0.8f * v);
        if (length < 1) continue;
        const int alpha = static_cast<int>(std::clamp(std::min(155 * v * e, 200.0f), 0.0f, 255.0f));
        const float x = r.x0 + t * r.w();
        segment(dl, ImVec2(x, r.y1), ImVec2(x, r.y1 - length), ui::rgba(red, grn, blue, static_cast<std::uint8_t>(alpha)),
                1.8f * z);
    }
}

void phaser_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float depth = value_of(ctx, 172), fb = value_of(ctx, 173);
    segment(dl, ImVec2(r.x0, r.cy()), ImVec2(r.x1, r.cy()), axis_grey(130), 0.7f * z);
    // The shaded band widens with Depth and stops 2 short of the right edge. At a Depth below
    // about 0.053 it would end left of its own start, so it is left out.
    const float band_right = std::min(r.x0 + 0.75f * depth * r.w(), r.x1 - 2);
    const float band_left = r.x0 + 0.04f * r.w();
    if (band_right > band_left) dl->AddRectFilled(ImVec2(band_left, r.y0 + 2), ImVec2(band_right, r.y1 - 2), green(10));
    // Squares of 0.13, 0.15, 0.17 and 0.19 decades, ready for the exponent below; the higher dips
    // are the wider ones.
    constexpr float widths[] = {0.0169f, 0.0225f, 0.0289f, 0.0361f};
    std::array<float, 4> centres{};
    // Four centres evenly spaced on the logarithmic axis from 200 to 8000 Hz. Depth pushes them up
    // by as much as a quarter of their spacing: the first goes from about 289 Hz at Depth 0 to 364
    // Hz at 1.
    for (int k = 0; k < 4; ++k)
        centres[k] = std::max(200.0f * std::pow(40.0f, (static_cast<float>(k) + 0.4f + depth / 4) / 4), 1.0f);
    const float b = 0.38f * fb * r.h();
    std::vector<ImVec2> points;
    points.reserve(129);
    for (int i = 0; i <= 128; ++i) {
        const float f = i == 128 ? 7999.999f : 200.0f * std::pow(40.0f, static_cast<float>(i) / 128.0f);
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            const float l = std::log10(f / centres[k]);
            sum += std::exp(-(l * l) / widths[k]);
        }
        const float x = r.x0 + r.w() * std::clamp(std::log10(f / 200.0f) / 1.60206f, 0.0f, 1.0f);
        // Adding to y pushes the curve down, so the four bells become dips below the middle line.
        // FB sets how deep they are, and at 0 the trace is flat; Rate and Mix do not enter the
        // picture.
        points.emplace_back(x, r.cy() + b * sum);
    }
    fx_display_trace(dl, std::move(points), z);
}

void chorus_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float rate = value_of(ctx, 175), depth = value_of(ctx, 176), mix = value_of(ctx, 177);
    const float amplitude = 0.3f * r.h();
    const float spread = 0.14f * depth * r.h();
    const float phase = 0.07f * depth;
    // One sine cycle, moved vertically by `offset` and along the axis by `shift`. The minus sign
    // makes the wave rise first, as y grows downward.
    auto voice = [&](float offset, float shift) {
        std::vector<ImVec2> out;
        out.reserve(65);
        for (int k = 0; k <= 64; ++k) {
            const float t = static_cast<float>(k) / 64.0f;
            out.emplace_back(r.x0 + t * r.w(), r.cy() + offset + amplitude * std::sin(-2 * pi * (t + shift)));
        }
        return out;
    };
    // Mix sets the side voices' brightness, with a floor of 20 so that they stay visible at 0. At
    // Depth 0 they lie exactly under the centre voice, which is drawn last. Rate appears only as
    // text.
    const int a = std::max(static_cast<int>(std::clamp(160 * mix, 0.0f, 255.0f)), 20);
    const int g = static_cast<int>(0.13f * static_cast<float>(a));
    for (float side : {-1.0f, 1.0f}) {
        const auto points = voice(side * spread, side * phase);
        polyline(dl, points, green(g), 4 * z);
        polyline(dl, points, green(a), 1.4f * z);
    }
    fx_display_trace(dl, voice(0, 0), z);
    text_at(dl, ImVec2(r.x0 + 3, r.y0 + 4), Corner::LeftTop, 8 * z, caption_grey(140), fmt::format("{:.1f} Hz", rate));
}

void width_picture(ImDrawList* dl, Rect r, float z, const ZirkaPanelCtx& ctx) {
    const float v = value_of(ctx, 165);
    segment(dl, ImVec2(r.cx(), r.y0 + 4), ImVec2(r.cx(), r.y1 - 4), axis_grey(150), 0.7f * z);
    segment(dl, ImVec2(r.x0 + 4, r.cy()), ImVec2(r.x1 - 4, r.cy()), axis_grey(150), 0.7f * z);
    segment(dl, ImVec2(r.x0 + 4, r.y0 + 4), ImVec2(r.x1 - 4, r.y1 - 4), axis_grey(55), 0.5f * z);
    segment(dl, ImVec2(r.x1 - 4, r.y0 + 4), ImVec2(r.x0 + 4, r.y1 - 4), axis_grey(55), 0.5f * z);
    text_at(dl, ImVec2(r.cx() + 2, r.y0 + 3), Corner::LeftTop, 8 * z, caption_grey(110), "M");
    text_at(dl, ImVec2(r.x1 - 3, r.cy() - 1), Corner::RightBottom, 8 * z, caption_grey(110), "S");
    const float ry = 0.4f * r.h();
    // The ellipse keeps its height, and Width opens it sideways: 0 leaves a sliver 0.02 as wide as
    // it is high, 0.5 gives 0.445 and 1 gives 0.87.
    const float rx = std::min(0.85f * v + 0.02f, 1.0f) * ry;
    std::vector<ImVec2> points;
    points.reserve(65);
    // The last of the 65 points repeats the first, which closes the outline, since the trace is an
    // open polyline.
    for (int k = 0; k <= 64; ++k) {
        const float angle = 2 * pi * static_cast<float>(k) / 64.0f;
        points.emplace_back(r.cx() + rx * std::cos(angle), r.cy() - ry * std::sin(angle));
    }
    fx_display_trace(dl, std::move(points), z);
    const std::string text = v < 0.05f ? std::string("MONO") : fmt::format("{:.0f}%", 100 * v);
    text_at(dl, ImVec2(r.x1 - 3, r.y0 + 4), Corner::RightTop, 8 * z, caption_grey(150), text);
}

}  // namespace

float fx_display_height(float available, float reserve, float z) {
    return std::max(0.0f, std::min(available - reserve * z, std::max(0.57f * available, 48.0f)));
}

void fx_display_background(ImDrawList* dl, ImVec2 mn, ImVec2 mx, float z) {
    dl->AddRectFilled(mn, mx, ui::rgb(0x0A, 0x0B, 0x0E), ui::corner_radius(2 * z));
    const ImU32 grid = ui::rgba(38, 40, 46, 120);
    // Each pair weights the left and right edges, which puts the vertical lines at quarters of the
    // width; the horizontal ones fall on thirds of the height.
    for (const auto& [a, b] : {std::pair{0.75f, 0.25f}, std::pair{0.5f, 0.5f}, std::pair{0.25f, 0.75f}}) {
        const float x = a * mn.x + b * mx.x;
        segment(dl, ImVec2(x, mn.y + 1), ImVec2(x, mx.y - 1), grid, 0.5f * z);
    }
    for (const float y : {(2 * mn.y + mx.y) / 3, (mn.y + 2 * mx.y) / 3})
        segment(dl, ImVec2(mn.x + 1, y), ImVec2(mx.x - 1, y), grid, 0.5f * z);
}

void fx_display_trace(ImDrawList* dl, std::vector<ImVec2> points, float z) {
    if (points.size() < 2) return;
    polyline(dl, points, green(28), 4 * z);
    polyline(dl, points, green(218), 1.5f * z);
}

void fx_display_bezel(ImDrawList* dl, ImVec2 mn, ImVec2 mx, float z) {
    const ImU32 dark = IM_COL32(0, 0, 0, 150), clear = IM_COL32(0, 0, 0, 0);
    // The corner colours run clockwise from the upper left. The first strip fades downward from
    // the top edge, the second to the right from the left edge.
    dl->AddRectFilledMultiColor(mn, ImVec2(mx.x, mn.y + 3 * z), dark, dark, clear, clear);
    dl->AddRectFilledMultiColor(mn, ImVec2(mn.x + 3 * z, mx.y), dark, clear, clear, dark);
    ui::stroke_rect(dl, mn, mx, ui::colours::outline, 0.0f, z, ui::StrokePlace::Inside);
}

std::uint32_t dist_algorithm(float value) {
    // Written as a negated comparison so that NaN is caught here as well. Together with the limit
    // at 7 it keeps the cast in range, as converting a float outside the target type's range is
    // undefined.
    if (!(value > 0)) return 0;
    return value >= 7 ? 7u : static_cast<std::uint32_t>(std::trunc(value));
}

float dist_transfer(std::uint32_t algorithm, float drive, float fold, float x) {
    const float d = drive / 100.0f;
    // Drive 0..100 becomes a gain of 1..20. Dividing by the curve's own value at full input keeps
    // the output at 1 for x = 1: with Drive 0, x = 0.5 gives atan(0.5) / atan(1) = 0.59.
    const float g = 1.0f + 19.0f * d;
    switch (algorithm) {
    case 0: return g < 0.001f ? x : std::atan(g * x) / std::atan(g);
    case 1: return std::clamp(std::tanh(g * x) / std::max(std::tanh(g), 0.000001f), -1.0f, 1.0f);
    case 2: {
        const float k = 10.0f * d;
        // Lifts small inputs most while x = 1 stays at 1: at Drive 50, k is 5 and x = 0.2 gives
        // 1.2 / 2 = 0.6.
        return std::clamp(x * (1 + k) / std::max(1 + k * std::fabs(x), 0.000001f), -1.0f, 1.0f);
    }
    case 3: {
        // The clipping threshold falls from 1 at Drive 0 to 0.12 at Drive 100, and dividing by it
        // brings the clipped level back to full height.
        const float t = std::max(1.0f - 0.88f * d, 0.04f);
        return std::clamp(x, -t, t) / t;
    }
    // This case and the next two ignore Drive. Here the folded-over input is stretched back to the
    // whole range, so silence sits at -1 and both extremes at 1.
    case 4: return 2 * std::fabs(x) - 1;
    case 5: return std::clamp(2 * std::max(x, 0.0f) - 0.5f, -0.5f, 1.0f);
    case 6: return x * std::fabs(x);
    // Wavefold raises the number of sine cycles over the input range from one at 0 to four at 1.
    // Any algorithm number above 6 ends up here.
    default: return std::clamp(std::sin(pi * (1 + 3 * fold) * x), -1.0f, 1.0f);
    }
}

float crush_mark_level(float crush) {
    if (!(crush > 2)) return -1.0f;
    // Crush up to 2 draws no marks; above that they close in on the middle, down to 0.12 at 100.
    return std::max(1.0f - 0.0088f * crush, 0.05f);
}

float freq_shift_centre(float shift) { return std::clamp(1000.0f + shift, 20.0f, 4900.0f); }

std::string freq_shift_text(float shift) {
    // Shifts under 1 Hz and NaN read as zero. The plus sign is added by hand, while a negative
    // number brings its own.
    if (!(std::fabs(shift) >= 1)) return "0 Hz";
    return shift > 0 ? fmt::format("+{:.0f} Hz", shift) : fmt::format("{:.0f} Hz", shift);
}

float eq_response_db(float low, float mid, float mid_hz, float high, float f) {
    const float fm = mid_hz > 20 ? mid_hz : 20.0f;
    // Zero at the mid frequency and symmetric on a logarithmic axis. The mid band falls to half
    // its gain about 1.39 times above or below fm. The formula divides by f, which must be
    // positive; the display starts at 20 Hz.
    const float q = (f / fm - fm / f) / 0.667f;
    const float lo = f / 250.0f, hi = 4000.0f / std::max(f, 1.0f);
    // The gains of a low shelf, a bell and a high shelf are simply added in dB. The shelves reach
    // half their gain at 250 and 4000 Hz, so Low at 12 alone gives 6 dB at 250 Hz.
    return low / (1 + lo * lo) + mid / (1 + q * q) + high / (1 + hi * hi);
}

void dist_panel(ZirkaPanelCtx& ctx) {
    // The larger reserve makes room for the selector row, which the panels with just a knob row do
    // not have.
    effect_display(ctx, 110, 3, dist_picture);
    dist_selector_row(ctx, ImGui::GetContentRegionAvail().x);
    knob_row(ctx, dist_knobs, 44);
}

void freq_shift_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, freq_shift_picture);
    knob_row(ctx, freq_shift_knobs, 44);
}

void ring_mod_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, ring_picture);
    knob_row(ctx, ring_knobs, 44);
}

void delay_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, delay_picture);
    knob_row(ctx, delay_knobs, 44);
}

void reverb_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 108, 2, reverb_picture);
    knob_row(ctx, reverb_knobs, 34);
    vertical_space(3);
    devices::param_toggle_cell_zirkan(ctx.owner, ctx.channel, 180, "Freeze", ImGui::GetContentRegionAvail().x);
}

void phaser_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, phaser_picture);
    knob_row(ctx, phaser_knobs, 44);
}

void chorus_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, chorus_picture);
    knob_row(ctx, chorus_knobs, 44);
}

void eq_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 80, 3, eq_picture);
    knob_row(ctx, eq_knobs, 44);
}

void width_panel(ZirkaPanelCtx& ctx) {
    effect_display(ctx, 95, 3, width_picture);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui reads a child size of zero or less as relative to the room left, hence the floor of 1.
    // EndChild has to be called whatever BeginChild returns.
    ImGui::BeginChild("##width_knob", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The one knob is drawn large, but never taller than the room under the picture, where its
    // label would fall past the panel's foot.
    const float z = ui::panel_zoom();
    // Tries 80, 78, 76 and so on until the cell fits the height, and stops at 24 even if that is
    // still too tall.
    float size = 80;
    while (size > 24 && devices::knob_cell_size(size, z).y > ImGui::GetContentRegionAvail().y) size -= 2;
    const float cell = devices::knob_cell_size(size, z).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - cell) * 0.5f));
    devices::param_knob_cell_zirkan_voice(ctx.owner, ctx.channel, width_knob, size);
    ImGui::EndChild();
}

void effect_panel(ZirkaPanelCtx& ctx, std::uint64_t tab) {
    using Panel = void (*)(ZirkaPanelCtx&);
    // The position in this table is the tab number, so inserting a panel renumbers the tabs after
    // it. The bounds check below sends larger numbers to the width panel.
    static constexpr Panel rack[] = {dist_panel,   freq_shift_panel, ring_mod_panel, delay_panel,
                                     reverb_panel, phaser_panel,     chorus_panel,   eq_panel};
    if (tab < std::size(rack)) rack[tab](ctx);
    else width_panel(ctx);
}

}  // namespace plix::synth_panels::zirka_ui
