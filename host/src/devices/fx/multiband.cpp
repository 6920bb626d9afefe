/*
 * Draws the multiband dynamics editor and turns pointer drags on its graphs into parameter writes.
 * Everything works on one flat value list: six shared settings first, then eleven values per band
 * from multiband_band_base. multiband_panel pads that list, then lays out a left column with the
 * shared controls and crossover graph, followed by three band columns. The graphs are redrawn from
 * the list in every frame, and a drag goes through write_value, so no state is kept here between
 * frames. Band curves and their drag handles share one gain calculation, which ends in
 * multiband_band_transfer_db.
 */
#include "devices/fx/panels.hpp"

#include "ui/color.hpp"

#include "ui/icons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

// Indexed by band, low to high, like kBandNames; the same colour marks a band in the crossover
// graph, its transfer curve and its column title.
constexpr ImU32 kBandColours[3] = {IM_COL32(255, 140, 66, 255), IM_COL32(78, 205, 196, 255),
                                   IM_COL32(178, 130, 255, 255)};
constexpr const char* kBandNames[3] = {"LOW", "MID", "HIGH"};
constexpr const char* kCrossoverNames[2] = {"LOW/MID", "MID/HIGH"};

// Replaces the alpha and keeps the colour bits. Pass 0 to 255, as higher bits are lost in the
// shift.
ImU32 with_alpha(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// The effect's soft law: no change below the knee, `slope` per dB above it.
float soft_law(float over, float slope, float half, float knee) {
    // With a knee of 0, half is 0 too, so these two tests cover every ordinary input and the
    // quadratic below is not reached.
    if (over <= -half) return 0.0f;
    if (over >= half) return slope * over;
    const float t = over + half;
    // The parabola meets both straight parts: at over = half, t equals the knee and the result is
    // slope * knee / 2, the same as slope * half.
    return slope * t * t / (2.0f * std::max(knee, 0.001f));
}

// Adds the downward and upward gain changes, without makeup. Offsets from the band base are 4 and
// 5 for the upward threshold and ratio, 6 and 7 for the downward ones.
float band_gain_db(const std::vector<float>& v, std::size_t band, float in) {
    const std::size_t b = multiband_band_base(band);
    const float k = v[4], h = k / 2;
    // A ratio of 4 gives a slope of -0.75, so an input 10 dB over the threshold, beyond the knee,
    // is cut by 7.5 dB. The floor of 0.01 prevents a division by zero.
    const float down = soft_law(in - v[b + 6], 1.0f / std::max(v[b + 7], 0.01f) - 1.0f, h, k);
    // The operands are swapped, so this law acts below its threshold. A ratio of 2 gives slope 1:
    // 10 dB under the threshold, beyond the knee, adds 10 dB, and a ratio of 1 adds nothing.
    const float up = soft_law(v[b + 4] - in, v[b + 5] - 1.0f, h, k);
    return down + up;
}

// The unit is chosen before rounding: 999.6 prints as "1000", while 1000 prints as "1.0k".
std::string crossover_text(float f) { return f >= 1000 ? fmt::format("{:.1f}k", f / 1000) : fmt::format("{:.0f}", f); }

void centred_text(ImDrawList* dl, ImVec2 c, float size, ImU32 colour, const std::string& t) {
    const ImVec2 ts = ui::text_size(size, t);
    ui::paint_text(dl, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), size, colour, t);
}

// Draws the band split over a logarithmic frequency axis with both crossover handles. The curves
// show the filters' shape only, not the dynamics.
void band_display(FxPanelArgs& a, float available) {
    auto& v = a.slot.values;
    const float w = std::clamp(available - 4, 200.0f, 900.0f);
    const ui::Response r = ui::interact("mb_display", ImVec2(w, 118), "mb_display");
    FxParamContext ctx = param_context(a);
    devices::follow_graph_drag(ctx, r.id, r.dragged, {0, 1});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(r.min, r.max, IM_COL32(55, 58, 65, 255), 3, 0, 1);
    const float left = r.min.x + 2, top = r.min.y + 2, width = w - 4, height = 114, bottom = top + height;
    // Three decades fill the width: 20 Hz lies at the left edge, 200 Hz a third of the way across
    // and 20 kHz at the right. The drag code below inverts this formula, so change both together.
    auto x = [&](float f) { return left + std::log10(f / 20) / 3 * width; };
    // 0 dB is at the top and -60 dB at the bottom.
    auto y = [&](float db) { return top + (0 - db) / 60 * height; };
    // The scale's names are in the readable grey: a darker one would not stand out from the ground.
    for (float f : {50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f}) {
        dl->AddLine(ImVec2(x(f), top), ImVec2(x(f), bottom), IM_COL32(30, 34, 42, 255), 0.3f);
        const std::string t = f >= 1000 ? fmt::format("{:.0f}k", f / 1000) : fmt::format("{:.0f}", f);
        const ImVec2 ts = ui::text_size(8, t);
        ui::paint_text(dl, ImVec2(x(f) - ts.x / 2, bottom - 2 - ts.y), 8, ui::palette::dim, t);
    }
    // The 0 dB line is drawn stronger and gets no label, since it lies on the top edge.
    for (float d : {-48.0f, -36.0f, -24.0f, -12.0f, 0.0f}) {
        dl->AddLine(ImVec2(left, y(d)), ImVec2(left + width, y(d)), IM_COL32(50, 55, 65, d == 0 ? 60 : 25), 0.3f);
        if (d < 0) {
            const std::string t = fmt::format("{:.0f}", d);
            ui::paint_text(dl, ImVec2(left + 2, y(d) - 1 - ui::text_size(7.5f, t).y), 7.5f,
                                ui::palette::dim, t);
        }
    }
    const float lo = v[0], hi = v[1];
    for (std::size_t b = 0; b < 3; ++b) {
        std::array<ImVec2, 200> pts{};
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // Dividing by 199 makes the 200 points run from 20 Hz to 20 kHz inclusive, evenly
            // spaced on the logarithmic axis.
            const float f = 20 * std::pow(1000.0f, static_cast<float>(i) / 199);
            // These are power ratios of second-order slopes. At f = lo, l4 is 1, so the low and
            // mid curves cross near -3 dB if the other crossover is far away. The mid band adds
            // the losses of both sides.
            const float l4 = std::pow(f / lo, 4.0f), h4 = std::pow(f / hi, 4.0f);
            float db = b == 0 ? 10 * std::log10(1 / (1 + l4))
                       : b == 2 ? 10 * std::log10(h4 / (1 + h4))
                                : 10 * std::log10(l4 / (l4 + 1)) + 10 * std::log10(1 / (h4 + 1));
            // Written as a negation so that a NaN, which fails every comparison, also lands on the
            // floor instead of reaching the draw list.
            if (!(db >= -60)) db = -60;
            pts[i] = ImVec2(x(f), top + (0 - std::min(db, 0.0f)) / 60 * height);
        }
        const ImU32 fill = with_alpha(kBandColours[b], 25);
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            dl->AddQuadFilled(ImVec2(pts[i].x, bottom), pts[i], pts[i + 1], ImVec2(pts[i + 1].x, bottom), fill);
        // From this base, offset 0 is the power switch, 1 solo and 2 mute. They are floats, read
        // as on above 0.5. A band that is off keeps its curve, only fainter.
        const std::size_t base = multiband_band_base(b);
        dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), with_alpha(kBandColours[b], v[base] > 0.5f ? 200 : 80),
                        0, 1.5f);
        // The geometric mean is the visual middle on a logarithmic axis: crossovers at 200 and
        // 2000 Hz put "MID" near 632 Hz. The clamp keeps the label within the axis.
        const float centre = std::clamp(b == 0 ? std::sqrt(lo * 20) : b == 1 ? std::sqrt(lo * hi) : std::sqrt(hi * 20000),
                                        20.0f, 20000.0f);
        const ImVec2 c(x(centre), top + 0.1f * height);
        const ImVec2 ts = ui::text_size(10, kBandNames[b]);
        dl->AddRectFilled(ImVec2(c.x - ts.x / 2 - 5, c.y - ts.y / 2 - 2), ImVec2(c.x + ts.x / 2 + 5, c.y + ts.y / 2 + 2),
                          IM_COL32(10, 12, 16, 200), 3);
        centred_text(dl, c, 10, kBandColours[b], kBandNames[b]);
        // Mute wins when both switches are on, so one letter at most is shown.
        if (v[base + 2] > 0.5f) centred_text(dl, ImVec2(c.x, c.y + 12), 9, IM_COL32(255, 80, 80, 255), "M");
        else if (v[base + 1] > 0.5f) centred_text(dl, ImVec2(c.x, c.y + 12), 9, IM_COL32(255, 220, 50, 255), "S");
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (std::size_t k = 0; k < 2; ++k) {
        const float hx = x(v[k]);
        for (float yy = top; yy < bottom; yy += 7)
            dl->AddLine(ImVec2(hx, yy), ImVec2(hx, std::min(yy + 4, bottom)), IM_COL32(120, 125, 140, 255), 1.2f);
        // During a drag the grab test uses the pointer position before drag_delta, because hx does
        // not include that movement yet. Testing the current position would drop the handle on a
        // quick move.
        const ImVec2 ref = r.dragged ? ImVec2(mouse.x - r.drag_delta.x, mouse.y - r.drag_delta.y) : mouse;
        // Grabbing works only in the top 30 pixels, within 12 pixels of the line; the rest of the
        // dashed line is just a marker.
        const bool hovered = (r.hovered || r.dragged) && std::fabs(ref.x - hx) < 12 && ref.y < top + 30;
        const ImVec2 hc(hx, top + 10);
        if (hovered) dl->AddCircleFilled(hc, 12, IM_COL32(200, 210, 230, 30), 24);
        const float s = hovered ? 7.0f : 5.0f;
        dl->AddQuadFilled(ImVec2(hx, hc.y - s), ImVec2(hx + s, hc.y), ImVec2(hx, hc.y + s), ImVec2(hx - s, hc.y),
                          IM_COL32(200, 210, 230, 255));
        dl->AddQuad(ImVec2(hx, hc.y - s), ImVec2(hx + s, hc.y), ImVec2(hx, hc.y + s), ImVec2(hx - s, hc.y),
                    IM_COL32(255, 255, 255, 255), 1);
        ui::current_window().widgets.record(0, fmt::format("xover_{}", k), ImVec2(hx - 5, hc.y - 5),
                                            ImVec2(hx + 5, hc.y + 5), hovered, false);
        const std::string label = crossover_text(v[k]);
        const ImVec2 ts = ui::text_size(9, label);
        ui::paint_text(dl, ImVec2(hx - ts.x / 2, top + 22), 9, IM_COL32(180, 185, 200, 255), label);
        if (hovered && r.dragged) {
            // Inverse of x(), applied to the handle's position plus the movement rather than to
            // the pointer, so grabbing a handle off its centre does not make it jump.
            const float f = 20 * std::pow(10.0f, 3 * (hx + r.drag_delta.x - left) / width);
            // Crossover k is also parameter k, as values 0 and 1 hold the two frequencies. The
            // limits depend on the other crossover's current value.
            devices::write_value(ctx, static_cast<std::uint32_t>(k), multiband_crossover_drag(v, k, f));
        }
        if (hovered) ImGui::SetTooltip("%s: %s\nDrag left/right to adjust", kCrossoverNames[k], label.c_str());
    }
}

// Builds the left column: spectrum, crossover graph and the settings shared by all bands. The
// spectrum box appears only when taps are available, and its curves only while monitoring is on.
void overview(FxPanelArgs& a, FxParamContext& ctx, float z) {
    ImGui::BeginGroup();
    const bool monitored = spectrum_monitor_toggle(a.tx, a.target, a.slot_index, a.taps);
    if (a.taps) {
        const float w = std::max(236 * z, 120.0f);
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // Draw list calls take no room in the layout, so this reserves the box that is painted
        // next.
        ImGui::Dummy(ImVec2(w, 120));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 m(o.x + w, o.y + 120);
        dl->AddRectFilled(o, m, IM_COL32(10, 12, 16, 255), 4);
        dl->AddRect(o, m, IM_COL32(36, 40, 50, 255), 4, 0, 1);
        if (monitored) {
            // The scale below spans 108 dB from -96 to +12, so ninths are 12 dB apart and these
            // lines mark -72, -48, -24 and 0 dB.
            for (int k : {2, 4, 6, 8})
                dl->AddLine(ImVec2(o.x, m.y - k / 9.0f * 120), ImVec2(m.x, m.y - k / 9.0f * 120), IM_COL32(30, 34, 42, 255), 0.5f);
            const auto key = spectrum_slot_key(a.target, a.slot_index);
            auto curve = [&](const mixbus::Spectrum& s, ImU32 c, float lw) {
                std::array<ImVec2, mixbus::kBands> pts{};
                // Dividing by 95 puts the last of 96 bands on the right edge; this constant has to
                // follow the band count.
                for (std::size_t i = 0; i < pts.size(); ++i)
                    pts[i] = ImVec2(o.x + w * static_cast<float>(i) / 95,
                                    m.y - std::clamp((s[i] + 96) / 108, 0.0f, 1.0f) * 120);
                dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), c, 0, lw);
            };
            curve(a.taps->read(key), IM_COL32(90, 190, 255, 255), 1.3f);
            curve(a.taps->read_alt(key), IM_COL32(110, 230, 150, 255), 1.6f);
        } else {
            centred_text(dl, ImVec2((o.x + m.x) / 2, (o.y + m.y) / 2), 11, IM_COL32(110, 118, 132, 255),
                         "Click 'Monitor spectrum'");
        }
    }
    band_display(a, 236 * z);
    const float s = 20 * z;
    // The number in each cell is an index into the value list. The cells follow the reading order,
    // not the storage order.
    devices::param_knob_cell_multiband(ctx, {"Lo/Mid", 0, true}, s);
    ImGui::SameLine();
    devices::param_knob_cell_multiband(ctx, {"Mid/Hi", 1, true}, s);
    ImGui::SameLine();
    devices::param_knob_cell_multiband(ctx, {"Out", 5}, s);
    ImGui::SameLine();
    devices::param_knob_cell_multiband(ctx, {"Mix", 2}, s);
    ImGui::SameLine();
    devices::param_knob_cell_multiband(ctx, {"Knee", 4}, s);
    devices::param_toggle_multiband(ctx, 3, "RMS", 38 * z);
    // No sidechain picker: the bands detect their own signal, a chosen source would change nothing.
    ImGui::EndGroup();
}

// Draws a band's static input/output curve with one handle: sideways sets the downward threshold,
// up and down sets the makeup.
void band_transfer(FxPanelArgs& a, std::size_t band) {
    auto& v = a.slot.values;
    const std::size_t b = multiband_band_base(band);
    const ui::Response r = ui::interact("mb_transfer", ImVec2(110, 56), "mb_transfer");
    FxParamContext ctx = param_context(a);
    const auto threshold = static_cast<std::uint32_t>(b + 6), makeup = static_cast<std::uint32_t>(b + 10);
    devices::follow_graph_drag(ctx, r.id, r.dragged, {threshold, makeup});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(r.min, r.max, IM_COL32(55, 58, 65, 255), 3, 0, 0.5f);
    // The curve is inset by the handle's radius, so that the handle at 0 dB stays inside the box
    // rather than over its edge and the card above it.
    const float inset = 4, left = r.min.x + inset, top = r.min.y + inset, width = 110 - 2 * inset,
                height = 56 - 2 * inset, bottom = top + height;
    auto x = [&](float in) { return left + (in + 60) / 60 * width; };
    for (float f : {0.2f, 0.4f, 0.6f, 0.8f}) {
        dl->AddLine(ImVec2(left + f * width, top), ImVec2(left + f * width, bottom), IM_COL32(25, 28, 34, 255), 0.3f);
        dl->AddLine(ImVec2(left, top + f * height), ImVec2(left + width, top + f * height), IM_COL32(25, 28, 34, 255), 0.3f);
    }
    dl->AddLine(ImVec2(left, bottom), ImVec2(left + width, top), IM_COL32(45, 50, 60, 255), 0.8f);
    const ImU32 colour = kBandColours[band];
    std::array<ImVec2, 80> pts{};
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const float in = -60 + 60 * static_cast<float>(j) / 79;
        // Holding the output to -72 .. 12 lets the curve run up to 12 dB past the -60 .. 0 scale,
        // so it crosses an edge at its own slope instead of flattening there.
        const float out = std::max(multiband_band_transfer_db(v, band, in), -72.0f);
        pts[j] = ImVec2(x(in), top + (0 - std::min(out, 12.0f)) / 60 * height);
    }
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
        // A segment wholly below the box has no area to fill. If just one end is below, the min
        // calls bring it up to the bottom edge so the quad does not fold over.
        if (pts[j].y > bottom && pts[j + 1].y > bottom) continue;
        dl->AddQuadFilled(ImVec2(pts[j].x, bottom), ImVec2(pts[j + 1].x, bottom),
                          ImVec2(pts[j + 1].x, std::min(pts[j + 1].y, bottom)), ImVec2(pts[j].x, std::min(pts[j].y, bottom)),
                          with_alpha(colour, 20));
    }
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) dl->AddLine(pts[j], pts[j + 1], colour, 1.8f);
    auto dashed = [&](float xx, ImU32 c) {
        for (float yy = top; yy < bottom; yy += 5) dl->AddLine(ImVec2(xx, yy), ImVec2(xx, std::min(yy + 3, bottom)), c, 0.8f);
    };
    const float t = v[b + 6];
    dashed(x(t), IM_COL32(255, 100, 100, 120));
    // At a ratio of 1 the upward law changes nothing, so its threshold is marked only once the
    // ratio is noticeably higher.
    if (v[b + 5] > 1.01f) dashed(x(v[b + 4]), IM_COL32(100, 180, 255, 120));
    // The handle sits on the curve at the threshold, knee included: ratio 4 with an 8 dB knee
    // already cuts 0.75 dB there. Unlike the curve, it is held inside the box so it stays
    // reachable.
    const float level = std::min(std::max(multiband_band_transfer_db(v, band, t), -60.0f), 0.0f);
    const ImVec2 h(x(t), top + (0 - level) / 60 * height);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 ref = r.dragged ? ImVec2(mouse.x - r.drag_delta.x, mouse.y - r.drag_delta.y) : mouse;
    const bool hovered = (r.hovered || r.dragged) && std::hypot(ref.x - h.x, ref.y - h.y) < 10;
    if (hovered) dl->AddCircleFilled(h, 10, with_alpha(colour, 40), 24);
    dl->AddCircleFilled(h, hovered ? 6.0f : 4.0f, colour, 16);
    dl->AddCircle(h, hovered ? 6.0f : 4.0f, IM_COL32(255, 255, 255, 255), 16, 1);
    ui::current_window().widgets.record(0, fmt::format("mb_handle_{}", band), ImVec2(h.x - 3, h.y - 3),
                                        ImVec2(h.x + 3, h.y + 3), hovered, false);
    if (hovered)
        ImGui::SetTooltip("Above Thresh: %.1f dB\nMakeup: %.1f dB\nDrag to adjust", static_cast<double>(t),
                          static_cast<double>(v[b + 10]));
    if (hovered && r.dragged) {
        // Inverse of x(): the 102 pixel width covers 60 dB, so moving 17 pixels right raises the
        // threshold by 10 dB.
        const float nt = std::clamp((h.x + r.drag_delta.x - left) / width * 60 - 60, -60.0f, 0.0f);
        devices::write_value(ctx, threshold, nt);
        // The handle's height is an output level, and makeup is that level minus the new
        // threshold: -20 dB at a threshold of -30 gives +10. A purely sideways drag therefore
        // changes makeup as well, keeping the output level in place. h was computed before the
        // writes, so their order does not affect it.
        devices::write_value(ctx, makeup, std::clamp((h.y + r.drag_delta.y - top) / height * -60 - nt, -24.0f, 24.0f));
    }
}

void band_column(FxPanelArgs& a, FxParamContext& ctx, std::size_t band, float z) {
    const std::size_t b = multiband_band_base(band);
    const auto u = static_cast<std::uint32_t>(b);
    // The three columns reuse the same labels and ids, such as "S" and "mb_transfer"; the band
    // number keeps them apart.
    ImGui::PushID(static_cast<int>(band));
    ImGui::BeginGroup();
    band_transfer(a, band);
    // Refers to the last item submitted, so it must directly follow band_transfer, before the
    // label replaces it.
    const float column_left = ImGui::GetItemRectMin().x;
    ui::label_sized(kBandNames[band], 10 * z, kBandColours[band]);
    ImGui::SameLine();
    // The switches stand at the column's right end: from the right "M", "S", then the power switch.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float switches = (22 + 20 + 20) * z + 2 * gap;
    // The max keeps the switches from sliding over the band name when the title is wide. At zoom 1
    // with a spacing of 8 they take 78 pixels and start 40 from the column's left.
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, column_left + 118 * z - switches), at.y));
    // The text font has no power sign.
    devices::param_toggle_multiband(ctx, u, ui::icons::label(ui::icons::power, "On").c_str(), 22 * z);
    ImGui::SameLine();
    devices::param_toggle_multiband(ctx, u + 1, "S", 20 * z);
    ImGui::SameLine();
    devices::param_toggle_multiband(ctx, u + 2, "M", 20 * z);
    const float s = 18 * z;
    auto pair = [&](devices::ParamSpec l, devices::ParamSpec r) {
        devices::param_knob_cell_multiband(ctx, l, s);
        ImGui::SameLine();
        devices::param_knob_cell_multiband(ctx, r, s);
    };
    // The downward pair comes first on screen although it is stored after the upward pair.
    pair({"\u25bcThr", u + 6}, {"\u25bcRat", u + 7});
    pair({"\u25b2Thr", u + 4}, {"\u25b2Rat", u + 5});
    pair({"Atk", u + 8, true}, {"Rel", u + 9, true});
    pair({"In", u + 3}, {"Mkup", u + 10});
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace

float multiband_band_transfer_db(const std::vector<float>& v, std::size_t band, float in) {
    // Makeup is added before the conversion because played_gain_db is not linear; converting the
    // two gains separately would give a different sum. Solo, mute, input gain, mix and output gain
    // are not part of this level.
    return in + played_gain_db(band_gain_db(v, band, in) + v[multiband_band_base(band) + 10]);
}

float multiband_crossover_drag(const std::vector<float>& v, std::size_t which, float f) {
    // Clamped one bound after the other, so that a range the other crossover has closed ends at
    // the bound nearest to it instead of failing.
    if (which == 0) return std::min(std::max(f, 30.0f), v[1] - 50);
    // The lower bound is applied last, so the 50 Hz gap to the low crossover wins over the 18000
    // limit: with the low one at 1000, dragging to 500 gives 1050.
    return std::max(std::min(f, 18000.0f), v[0] + 50);
}

void multiband_panel(FxPanelArgs& a) {
    // Must run before any drawing: the code below indexes the list without size checks, up to
    // value 38, the high band's makeup.
    pad_from_new_effect(a.slot.values, "MultibandDynamics", kMultibandValues);
    const float z = ui::panel_zoom();
    FxParamContext ctx = param_context(a);
    ImGui::PushID("multiband_panel");
    ImGui::BeginGroup();
    overview(a, ctx, z);
    for (std::size_t b = 0; b < 3; ++b) {
        // Called before each column, which also places the first one beside the left column's
        // group.
        ImGui::SameLine();
        band_column(a, ctx, b, z);
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::fx
