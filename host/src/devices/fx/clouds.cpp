/*
 * Draws the granular effect's page: a display of the grain cloud beside a card of knobs and a
 * freeze toggle. cloud_picture works out grains, tint and flags from the values without painting,
 * and cloud_display paints them in layers above a strip with a buffer trace. The scatter of the
 * grains and the shape of the trace come from a seed made of position and density, so unchanged
 * values give the same picture in each frame and no state is kept between frames. Both functions
 * compute the cloud's centre for themselves, and the two formulas have to agree.
 */
#include "devices/fx/panels.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace plix::devices::fx {

namespace {

// Height of the buffer strip at the display's foot. cloud_picture and cloud_display both subtract
// it, which keeps the grains above the strip.
constexpr float kStrip = 36.0f;

// NaN needs its own test, since clamp would let it through and it would spread into every
// coordinate. Infinities do get clamped to the nearer limit.
float value_at(const std::vector<float>& v, std::size_t i, float lo, float hi, float fallback) {
    if (i >= v.size() || std::isnan(v[i])) return fallback;
    return std::clamp(v[i], lo, hi);
}

// The effect's values as the picture uses them, already in range: 0 to 1, and -24 to 24 semitones
// for the pitch.
struct Cloud {
    float position, size, pitch, density, texture, spread, feedback, reverb;
    bool frozen;
};

Cloud read(const std::vector<float>& v) {
    // The indices skip 5, the wet level, because the picture does not show it; spread, feedback
    // and reverb therefore come from 6, 7 and 8. A missing or NaN freeze value reads as not
    // frozen.
    return {value_at(v, 0, 0, 1, 0.5f), value_at(v, 1, 0, 1, 0.5f), value_at(v, 2, -24, 24, 0),
            value_at(v, 3, 0, 1, 0.5f), value_at(v, 4, 0, 1, 0.5f), value_at(v, 6, 0, 1, 0.3f),
            value_at(v, 7, 0, 1, 0),    value_at(v, 8, 0, 1, 0),    v.size() > 9 && v[9] >= 0.5f};
}

// The picture's own generator: a fixed linear-congruential step.
std::uint64_t step(std::uint64_t d) { return d * 6364136223846793005ull + 1442695040888963407ull; }
// Keeps the upper 31 bits and divides by 2^31, which gives 0 up to just under 1. The low bits of
// such a generator repeat after short cycles and are dropped.
double unit(std::uint64_t d) { return static_cast<double>(d >> 33) / 2147483648.0; }

// The casts cut position to thousandths and density to five-hundredths of a tenth, so changes
// smaller than a step do not reshuffle the grains. Position 0.5 and density 0.5 give 500 + 7919 *
// 250 + 12345678 = 14325928.
std::uint64_t seed_of(const Cloud& c) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(1000 * c.position)) +
           7919ull * static_cast<std::uint64_t>(static_cast<std::int64_t>(500 * c.density)) + 12345678ull;
}

ImU32 channel_colour(float r, float g, float b, int a = 255) {
    const auto ch = [](float x) { return static_cast<int>(std::clamp(x, 0.0f, 255.0f)); };
    return IM_COL32(ch(r), ch(g), ch(b), a);
}

// Clamping first keeps an alpha outside 0 to 255 from spilling into other bits of the colour.
ImU32 with_alpha(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::clamp(a, 0, 255)) << IM_COL32_A_SHIFT); }

// The display's texts are monospace, anchored at (ax, ay) of their box (0 left/top, 1 right/bottom).
void text_at(ImDrawList* dl, ImVec2 p, float size, ImU32 colour, const std::string& t, float ax, float ay) {
    ImFont* font = ui::current_window().shared().fonts.font(size, ui::FontFamily::Monospace);
    // Measured with the font and size it is drawn in, so the anchor is exact: a text 40 points
    // wide with ax 0.5 starts 20 points left of p.
    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size());
    dl->AddText(font, size, ImVec2(p.x - ax * s.x, p.y - ay * s.y), colour, t.data(), t.data() + t.size());
}

void cloud_display(const std::vector<float>& values) {
    const ImVec2 d0 = ImGui::GetCursorScreenPos();
    const ImVec2 d1(d0.x + 254, d0.y + 200);
    ImGui::Dummy(ImVec2(254, 200));
    ui::log_last_item("cloud_display");
    // The space is already reserved above, so a display scrolled out of view keeps its place in
    // the layout and skips the painting.
    if (!ImGui::IsRectVisible(d0, d1)) return;
    const Cloud c = read(values);
    const CloudPicture pic = cloud_picture(values, d0, d1);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float W = d1.x - d0.x, ay1 = d1.y - kStrip, h = ay1 - d0.y;
    const float cx = d0.x + W * c.position;
    // Higher pitch moves the cloud up: h is 200 - 36 = 164, so +24 semitones lift the centre by
    // 0.15 * 164 = 24.6 points. cloud_picture places its grains around the same point.
    const float cy = d0.y + h * 0.5f + (c.pitch / -24.0f) * h * 0.15f;
    const ImU32 tint = pic.tint;
    const ImU32 accent = c.frozen ? ui::rgb(90, 150, 255) : ui::rgb(76, 217, 100);

    dl->AddRectFilled(d0, d1, ui::rgb(0x08, 0x0A, 0x0E), 6);
    dl->PushClipRect(d0, ImVec2(d1.x, ay1), true);
    // The boxes shade the display's corners; the strip cuts the lower two.
    for (const ImVec2 corner : {d0, ImVec2(d1.x - 50, d0.y), ImVec2(d0.x, d1.y - 50), ImVec2(d1.x - 50, d1.y - 50)})
        dl->AddRectFilled(corner, ImVec2(corner.x + 50, corner.y + 50), IM_COL32(0, 0, 0, 35));
    dl->PopClipRect();
    for (float f : {0.25f, 0.5f, 0.75f}) {
        dl->AddLine(ImVec2(d0.x, d0.y + h * f), ImVec2(d1.x, d0.y + h * f), ui::rgb(0x1E, 0x24, 0x30), 0.5f);
        dl->AddLine(ImVec2(d0.x + W * f, d0.y), ImVec2(d0.x + W * f, ay1), ui::rgb(0x1E, 0x24, 0x30), 0.5f);
    }
    if (pic.halo) {
        const float R = c.reverb;
        // Radius factor and alpha of each disc, widest first. They overlap, so the glow builds up
        // towards the centre; at reverb 0.5 the widest has a radius of 0.275 * 254 * 0.5 = 35
        // points and alpha 2.
        const std::array<std::pair<float, float>, 4> rings{{{0.275f, 4}, {0.1925f, 8}, {0.12375f, 14}, {0.06875f, 20}}};
        for (const auto& [r, a] : rings)
            dl->AddCircleFilled(ImVec2(cx, cy), r * W * R, IM_COL32(140, 80, 255, static_cast<int>(a * R)), 48);
    }
    // Half the width of the innermost band: 6 + 0.14 * 254 * 0.5 = 23.8 points at size 0.5. The
    // loop lays ten bands over each other, up to 2.08 times as wide, with alpha falling from 28 to
    // 5, which makes a soft edge.
    const float band = 6 + 0.14f * W * c.size;
    for (int i = 0; i < 10; ++i) {
        const float t = i / 10.0f;
        // Near either end of the position range the bands are cut at the display's edge.
        const float l = std::clamp(cx - band * (1 + 1.2f * t), d0.x, d1.x), r = std::clamp(cx + band * (1 + 1.2f * t), d0.x, d1.x);
        dl->AddRectFilled(ImVec2(l, d0.y), ImVec2(r, ay1), with_alpha(tint, static_cast<int>(28 * (1 - t * t))));
    }
    dl->AddLine(ImVec2(cx, d0.y + 4), ImVec2(cx, ay1 - 38), with_alpha(tint, 180), 1);
    if (pic.arcs && !pic.grains.empty()) {
        float mx = 0, my = 0, mr = 0;
        // Sums the grains for their mean centre and mean radius; the arcs follow where the grains
        // landed after clamping, not the nominal centre.
        for (const auto& g : pic.grains) mx += g.x, my += g.y, mr += g.radius;
        const float n = static_cast<float>(pic.grains.size());
        mx /= n, my /= n, mr /= n;
        // At full spread each arc reaches 0.4 pi, or 72 degrees, to either side of its middle, and
        // lies 48 points plus the mean radius out.
        const float L = 48 * c.spread + mr, theta = c.spread * std::numbers::pi_v<float> / 2 * 0.8f;
        for (const float mid : {std::numbers::pi_v<float>, 0.0f}) {
            std::array<ImVec2, 21> pts;
            for (int k = 0; k <= 20; ++k) {
                // k runs from 0 to 20 inclusive, so both ends are drawn and k = 10 falls on the
                // arc's middle.
                const float a = mid - theta + 2 * theta * k / 20.0f;
                pts[k] = ImVec2(mx + L * std::cos(a), my + 0.55f * L * std::sin(a));
            }
            dl->AddPolyline(pts.data(), 21, with_alpha(accent, static_cast<int>(60 * c.spread)), 0, 1);
        }
    }
    // Sorts a copy, as the picture is const: large grains are painted first so that they do not
    // cover small ones.
    auto order = pic.grains;
    std::sort(order.begin(), order.end(), [](const CloudGrain& a, const CloudGrain& b) { return a.radius > b.radius; });
    for (const auto& g : order) ui::paint_glow_dot(dl, tint, g.x, g.y, std::max(g.radius, 2.0f), 0.5f + 0.5f * c.density);
    if (c.feedback > 0.02f) {
        ui::paint_glow_dot(dl, ui::rgb(255, 200, 80), cx, ay1 - 8, 3, c.feedback);
        text_at(dl, ImVec2(cx + 6, ay1 - 8), 7, IM_COL32(255, 200, 80, static_cast<int>(200 * c.feedback)), "FB", 0, 0.5f);
    }
    if (c.frozen) {
        // Painted after the grains, so the blue veil and its flakes lie over the whole cloud; the
        // strip comes later and stays clear of them.
        dl->AddRectFilled(d0, ImVec2(d1.x, ay1), IM_COL32(30, 80, 160, 28));
        const ImU32 flake = IM_COL32(130, 170, 255, 55);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 7; ++col) {
                const float x = d0.x + W * (col + 0.5f) / 7, y = d0.y + h * (r + 0.5f) / 5;
                dl->AddLine(ImVec2(x - 3.5f, y), ImVec2(x + 3.5f, y), flake, 0.8f);
                dl->AddLine(ImVec2(x, y - 3.5f), ImVec2(x, y + 3.5f), flake, 0.8f);
                dl->AddLine(ImVec2(x - 2.1f, y - 2.1f), ImVec2(x + 2.1f, y + 2.1f), flake, 0.8f);
                dl->AddLine(ImVec2(x - 2.1f, y + 2.1f), ImVec2(x + 2.1f, y - 2.1f), flake, 0.8f);
            }
        text_at(dl, ImVec2(d0.x + W / 2, d0.y + h / 2), 9, IM_COL32(150, 190, 255, 140), "FREEZE", 0.5f, 0.5f);
    }
    // The record buffer as a smooth trace, with where the grains read from.
    dl->AddRectFilled(ImVec2(d0.x, ay1), d1, ui::rgb(0x06, 0x08, 0x0C));
    dl->AddLine(ImVec2(d0.x, ay1), ImVec2(d1.x, ay1), ui::rgb(0x1E, 0x24, 0x30), 1);
    std::array<float, 101> v{};
    // The trace is generated from the seed the grains start from and holds no recorded audio. It
    // changes shape when position or density moves a step.
    std::uint64_t d = seed_of(c);
    for (auto& x : v) {
        d = step(d);
        x = static_cast<float>(2 * unit(d) - 1);
    }
    // Smooths in place: v[j - 1] is already the new value, v[j + 1] still the old one. The two end
    // points stay as they are, which keeps both neighbours inside the array. The weights add up to
    // 1, so values remain within -1 to 1.
    for (int pass = 0; pass < 3; ++pass)
        for (int j = 1; j < 100; ++j) v[j] = 0.3f * v[j - 1] + 0.4f * v[j] + 0.3f * v[j + 1];
    std::array<ImVec2, 101> trace;
    // The trace swings at most 13.68 points about the middle of the 36-point strip, so it stays
    // inside.
    for (int i = 0; i <= 100; ++i) trace[i] = ImVec2(d0.x + W * i / 100.0f, (d1.y - 18) - 13.68f * v[i]);
    dl->AddPolyline(trace.data(), 101, IM_COL32(60, 185, 90, 70), 0, 1);
    dl->AddLine(ImVec2(cx, d1.y - 35), ImVec2(cx, d1.y - 1), IM_COL32(76, 217, 100, 200), 1.5f);
    // The three captions are lighter than their faint hues so that they read on the dark display.
    text_at(dl, ImVec2(d0.x + 5, d1.y - 18), 8, IM_COL32(112, 123, 145, 255), "BUFFER", 0, 0.5f);
    text_at(dl, ImVec2(d1.x - 4, d1.y - 33), 8, IM_COL32(76, 217, 100, 160), fmt::format("{:.0f}%", c.position * 100), 1, 0);
    text_at(dl, ImVec2(d0.x + 7, d0.y + 7), 8, IM_COL32(76, 217, 100, 170), "CLOUDS", 0, 0);
    text_at(dl, ImVec2(d1.x - 6, d0.y + 7), 8, IM_COL32(180, 185, 195, 175), fmt::format("\u00d7{}", pic.grains.size()), 1, 0);
    // Smaller shifts would round to "0st", so they show no caption.
    if (std::fabs(c.pitch) > 0.5f)
        text_at(dl, ImVec2(d0.x + 7, ay1 - 8), 8, IM_COL32(255, 210, 100, 180),
                fmt::format("{}{:.0f}st", c.pitch > 0 ? "\u25b2" : "\u25bc", std::fabs(c.pitch)), 0, 1);
    if (!c.frozen) text_at(dl, ImVec2(d1.x - 6, ay1 - 8), 8, IM_COL32(76, 217, 100, 160), "\u25cf REC", 1, 1);
    dl->AddRect(d0, d1, ui::rgb(0x26, 0x2C, 0x38), 6, 0, 1);
}

}  // namespace

// Depends on its arguments alone and paints nothing. The grains come in the order they are
// generated; cloud_display sorts them for painting.
CloudPicture cloud_picture(const std::vector<float>& values, ImVec2 d0, ImVec2 d1) {
    const Cloud c = read(values);
    CloudPicture pic;
    pic.frozen = c.frozen;
    // Texture moves the tint from (60, 200, 70) at 0 to (140, 217, 210) at 1; frozen overrides it
    // with blue.
    pic.tint = c.frozen ? ui::rgb(90, 150, 255)
                        : channel_colour(80 * c.texture + 60, 17 * c.texture + 200, 140 * c.texture + 70);
    pic.halo = c.reverb > 0.02f;
    pic.arcs = c.spread >= 0.03f;
    const float W = d1.x - d0.x, ay1 = d1.y - kStrip, h = ay1 - d0.y;
    const float cx = d0.x + W * c.position;
    const float cy = d0.y + h * 0.5f + (c.pitch / -24.0f) * h * 0.15f;
    // Density 0 gives 2 grains, 0.5 gives 16 and 1 gives 30, so there is at least a pair to
    // average for the arcs.
    const int n = std::min(static_cast<int>(28 * c.density) + 2, 32);
    // More grains are drawn smaller: 4 grains divide the radius by 2, and from 13 on the divisor
    // stays at 3.5.
    const float shrink = std::clamp(std::sqrt(static_cast<float>(n)), 1.0f, 3.5f);
    const std::uint64_t base = seed_of(c);
    for (int k = 0; k < n; ++k) {
        // Each grain starts from its own offset to the base, so its numbers do not depend on the
        // grains before it. Three chained steps supply its x, y and radius; unsigned overflow
        // simply wraps.
        const std::uint64_t d1s = step(base + 1000033ull * static_cast<std::uint64_t>(k));
        const std::uint64_t d2s = step(d1s), d3s = step(d2s);
        const float r1 = static_cast<float>(2 * unit(d1s) - 1), r2 = static_cast<float>(2 * unit(d2s) - 1);
        // Size 0.5 with 16 grains gives 9.5 / 3.5 = 2.7 points, varied by a factor of 0.8 to 1.2.
        const float rho = (0.8f + 0.4f * static_cast<float>(unit(d3s))) * (3.5f + 12 * c.size) / shrink;
        CloudGrain g;
        g.radius = rho;
        // Keeps the whole dot and 2 points of margin inside. The largest radius is about 13
        // points, so the area has to be at least 31 points each way or the clamp's limits would
        // cross.
        g.x = std::clamp(cx + r1 * 0.32f * W * c.spread, d0.x + rho + 2, d1.x - rho - 2);
        g.y = std::clamp(cy + r2 * 0.38f * h * c.spread, d0.y + rho + 2, ay1 - rho - 2);
        pic.grains.push_back(g);
    }
    return pic;
}

// The numbers in these three rows are positions in the effect's value list, the ones read() uses.
void clouds_knob_row_1(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Pos", 0}, {"Size", 1}, {"Pitch", 2}}, 24 * z);
}
void clouds_knob_row_2(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Sprd", 6}, {"Verb", 8}, {"Wet", 5}}, 24 * z);
}
void clouds_knob_row_3(FxParamContext& ctx, float z) {
    devices::param_knob_row_fx(ctx, {{"Dens", 3}, {"Text", 4}, {"Fdbk", 7}}, 24 * z);
}

void clouds_panel_body(FxParamContext& ctx, float z) {
    const Card visual = begin_card("CLOUD", ImVec2(264 * z, 226 * z), z);
    // Painted before the knobs run, so a knob turned in this frame shows in the picture on the
    // next.
    cloud_display(ctx.values);
    end_card(visual);
    ImGui::SameLine();
    const Card grains = begin_card("GRAINS", ImVec2(150 * z, 226 * z), z);
    clouds_knob_row_1(ctx, z);
    // The third row goes between the first and the second; the functions' numbers are not the
    // order on screen.
    clouds_knob_row_3(ctx, z);
    clouds_knob_row_2(ctx, z);
    ImGui::Dummy(ImVec2(0, snap32(4 * z)));
    devices::param_toggle_fx(ctx, 9, "\u2744 Freeze", 62 * z);
    end_card(grains);
}

void clouds_panel(FxPanelArgs& a) {
    // Ten values, because the freeze toggle uses index 9.
    pad_from_new_effect(a.slot.values, "Granular Clouds", 10);
    FxParamContext ctx = param_context(a);
    ImGui::PushID("clouds_panel");
    clouds_panel_body(ctx, ui::panel_zoom());
    ImGui::PopID();
}

}  // namespace plix::devices::fx
