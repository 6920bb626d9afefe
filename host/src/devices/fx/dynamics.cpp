/*
 * Draws the panels of the compressor, the gate and the limiter. The first two pair a transfer
 * graph with knobs over the same value list: the graph samples the effect's own steady-state
 * function, so the curve follows the list, and dragging a handle writes two values back. The
 * limiter has a picture of its ceiling without handles. Each panel pads its list before drawing,
 * because the graphs and the meter index it without size checks. The transfer functions also work
 * from bare settings, apart from a panel.
 */
#include "devices/fx/panels.hpp"

#include "builtin_fx/compressor.hpp"
#include "builtin_fx/fast_gain.hpp"
#include "builtin_fx/gate.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/response.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

// Takes the alpha as an integer that the caller must keep within 0 to 255, since it is shifted
// into place without a clamp.
ImU32 with_alpha(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// By default the knob continues the current row; the knob that opens a new row passes false for
// same_line.
void knob(FxParamContext& c, const char* label, std::uint32_t id, bool log, float size, bool same_line = true) {
    if (same_line) ImGui::SameLine();
    devices::param_knob_cell_fx(c, {label, id, log}, size);
}

// The scale numbers around a transfer graph: they stand on the card's shaded fill, which is
// lighter than a panel's, so they are a step above the panels' dim grey.
constexpr ImU32 kScale = IM_COL32(0x8A, 0x90, 0x9C, 255);

// The point given is the middle of the text's right edge, which suits numbers standing left of a
// graph at the height of their grid line.
void right_label(ImDrawList* dl, ImVec2 at, float size, ImU32 colour, const std::string& text) {
    const ImVec2 ts = ui::text_size(size, text);
    ui::paint_text(dl, ImVec2(at.x - ts.x, at.y - ts.y / 2), size, colour, text);
}
void top_centred_label(ImDrawList* dl, ImVec2 at, float size, ImU32 colour, const std::string& text) {
    const ImVec2 ts = ui::text_size(size, text);
    ui::paint_text(dl, ImVec2(at.x - ts.x / 2, at.y), size, colour, text);
}

// `dash` is the length drawn and `every` the distance between starts, so 4 and 11 leave gaps of 7.
// The last dash is cut at the bottom. `every` must be above 0 or the loop would not end.
void dashed_vertical(ImDrawList* dl, float x, float top, float bottom, float dash, float every, ImU32 c, float w) {
    for (float y = top; y < bottom; y += every) dl->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + dash, bottom)), c, w);
}

// --- Compressor ----------------------------------------------------------------------------------

constexpr ImU32 kCurve = IM_COL32(78, 205, 196, 255);
// The curve's colour at low opacity, used for the area under it and the glow around the handle.
constexpr ImU32 kArea = IM_COL32(78, 205, 196, 40);

// Draws the curve from -60 to 0 dB on both axes and lets its handle set threshold and makeup
// together. It reads v[0] and v[5] directly, so the list must be padded first.
void compressor_transfer(FxParamContext& ctx, float available) {
    auto& v = ctx.values;
    // The 24 taken off is the 20 for the scale numbers on the left and 4 on the right. With 266
    // available the graph is 242 wide; it never goes below 200.
    const float W = std::max(std::min(available, 276.0f) - 24, 200.0f);
    const ui::Response r = ui::interact("comp_graph", ImVec2(W + 24, 172), "comp_graph");
    // The two indices are the values a drag of this graph writes: threshold and makeup.
    devices::follow_graph_drag(ctx, r.id, r.dragged, {0, 5});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = r.min.x + 20, top = r.min.y + 4, right = left + W, bottom = top + 148;
    // These map decibels to the screen, with 0 dB at the right and at the top. An output of -12 dB
    // lies a fifth of the height down, 29.6 below the top.
    auto x = [&](float d) { return left + (d + 60) / 60 * W; };
    auto y = [&](float d) { return top - d / 60 * 148; };
    dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(55, 58, 65, 255), 3, 0, 0.5f);
    for (float d : {-60.0f, -48.0f, -36.0f, -24.0f, -12.0f, 0.0f}) {
        const ImU32 g = d == 0 ? IM_COL32(60, 63, 70, 70) : IM_COL32(60, 63, 70, 30);
        const float w = d == 0 ? 0.8f : 0.4f;
        dl->AddLine(ImVec2(x(d), top), ImVec2(x(d), bottom), g, w);
        dl->AddLine(ImVec2(left, y(d)), ImVec2(right, y(d)), g, w);
        if (d < 0) {
            right_label(dl, ImVec2(left - 3, y(d)), 8, kScale, fmt::format("{:.0f}", d));
            top_centred_label(dl, ImVec2(x(d), bottom + 2), 8, kScale, fmt::format("{:.0f}", d));
        }
    }
    // The diagonal is where output equals input, as a reference for the curve.
    dl->AddLine(ImVec2(left, bottom), ImVec2(right, top), IM_COL32(80, 90, 100, 100), 1);
    const float T = v[0], M = v[5];
    std::array<ImVec2, 100> pts{};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The 100 points include both ends: point 0 is -60 dB and point 99 is 0 dB.
        const float in = static_cast<float>(i) / 99 * 60 - 60;
        pts[i] = ImVec2(x(in), y(compressor_transfer_db(v, in)));
    }
    for (std::size_t i = 1; i < pts.size(); ++i) {
        // Screen y grows downwards, so a larger y than `bottom` means an output under -60 dB. A
        // piece with both ends there has no area to fill.
        if (pts[i - 1].y > bottom && pts[i].y > bottom) continue;
        // The fill is clamped to the graph on both sides, so that a curve raised by makeup does
        // not shade the space above it.
        dl->AddQuadFilled(ImVec2(pts[i - 1].x, bottom), ImVec2(pts[i].x, bottom),
                          ImVec2(pts[i].x, std::clamp(pts[i].y, top, bottom)),
                          ImVec2(pts[i - 1].x, std::clamp(pts[i - 1].y, top, bottom)), kArea);
    }
    // Pieces with an end up to 10 below the graph are still drawn, so the line runs out through
    // the lower edge and does not stop short of it.
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (pts[i - 1].y <= bottom + 10 || pts[i].y <= bottom + 10) dl->AddLine(pts[i - 1], pts[i], kCurve, 2);
    // The handle sits on the curve at the threshold; dragging it up or down moves the makeup.
    const float at_threshold = compressor_transfer_db(v, T);
    const ImVec2 h(x(T), y(at_threshold));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool near = r.hovered && std::hypot(mouse.x - h.x, mouse.y - h.y) <= 12;
    // Subtracting this frame's movement gives the pointer's earlier position, to be compared with
    // a handle that has not moved yet. Testing the present position would drop the handle on a
    // quick movement of more than 12.
    const bool dragging = r.dragged && std::hypot(mouse.x - r.drag_delta.x - h.x, mouse.y - r.drag_delta.y - h.y) <= 12;
    ui::current_window().widgets.record(0, "comp_handle", ImVec2(h.x - 5, h.y - 5), ImVec2(h.x + 5, h.y + 5), near, false);
    if (near || dragging) {
        dl->AddCircleFilled(h, 11, kArea, 24);
        dl->AddCircleFilled(h, 7, kCurve, 16);
        dl->AddCircle(h, 7, IM_COL32(255, 255, 255, 255), 16, 1);
        ImGui::SetTooltip("Threshold: %.1f dB\nMakeup: %.1f dB", static_cast<double>(T), static_cast<double>(M));
        if (dragging) {
            // Turns the handle's new x back into decibels, the inverse of `x` above: halfway
            // across the graph is -30 dB.
            const float nt = std::clamp((h.x + r.drag_delta.x - left) / W * 60 - 60, -60.0f, 0.0f);
            // Works on a copy with makeup 0 and the new threshold, to learn what the compressor
            // puts out there unaided. The list itself stays as it is until both results are known.
            auto unmade = v;
            unmade[0] = nt;
            unmade[5] = 0;
            // Makeup is the output the pointer asks for less the output without makeup. If the
            // pointer stands at -12 dB and the unaided curve gives -18 dB there, makeup becomes 6
            // dB. The threshold has to be settled first, because the unaided output depends on it.
            const float nm = std::clamp(-((h.y + r.drag_delta.y) - top) / 148 * 60 - compressor_transfer_db(unmade, nt),
                                        0.0f, 24.0f);
            devices::write_value(ctx, 0, nt);
            devices::write_value(ctx, 5, nm);
        }
    } else {
        dl->AddCircleFilled(h, 5, kCurve, 16);
        dl->AddCircle(h, 5, IM_COL32(255, 255, 255, 255), 16, 1);
    }
}

}  // namespace

// Goes through the effects' own fast conversion and back by an exact logarithm, so the result
// shows the gain actually applied. A gain of 0 gives -760, since its logarithm would be minus
// infinity.
float played_gain_db(float db) {
    const float g = builtin_fx::fast_db_to_gain(db);
    return g > 0 ? 20.0f * std::log10(g) : -760.0f;
}

// The limits keep the plotted points finite and still let the curve pass below the graph's -60 dB
// edge.
float compressor_transfer_db(const std::vector<float>& values, float in) {
    return std::clamp(builtin_fx::CompressorEffect::steady_output_db(values, in), -84.0f, 24.0f);
}

// Builds a full list from bare settings: threshold at 0, ratio at 1, knee at 4 and makeup at 5,
// the same places the panel's knobs use. The 5 and 100 fill the attack and release places.
float compressor_transfer_db(float in, float T, float R, float K, float M) {
    // Full mix, no automatic makeup; the rest of the list does not shape the curve.
    return compressor_transfer_db({T, R, 5, 100, K, M, 1, 0, 1, 0, 0}, in);
}

void compressor_panel(FxPanelArgs& a) {
    // Eleven values reach index 10, the "Auto Rel" toggle, and cover the entries the graph reads
    // directly.
    pad_from_new_effect(a.slot.values, "Compressor", 11);
    const float z = ui::panel_zoom();
    FxParamContext ctx = param_context(a);
    ImGui::PushID("compressor_panel");
    ImGui::BeginGroup();
    Card c = begin_card("TRANSFER", ImVec2(270 * z, 196 * z), z);
    // The card's inner width is passed on, less 2z on either side for the inset that begin_card
    // applies.
    compressor_transfer(ctx, c.max.x - c.min.x - 4 * z);
    end_card(c);
    ImGui::SameLine();
    c = begin_card("DYNAMICS", ImVec2(164 * z, 196 * z), z);
    // Opens the first row of knobs; "Knee" opens the second in the same way.
    knob(ctx, "Thresh", 0, false, 24 * z, false);
    knob(ctx, "Ratio", 1, false, 24 * z);
    knob(ctx, "Attack", 2, false, 24 * z);
    knob(ctx, "Rel", 3, false, 24 * z);
    knob(ctx, "Knee", 4, false, 24 * z, false);
    knob(ctx, "Makeup", 5, false, 24 * z);
    knob(ctx, "Mix", 6, false, 24 * z);
    ImGui::Dummy(ImVec2(0, snap32(4 * z)));
    devices::param_toggle_fx(ctx, 9, "RMS", 40 * z);
    ImGui::SameLine();
    devices::param_toggle_fx(ctx, 10, "Auto Rel", 54 * z);
    end_card(c);
    ImGui::EndGroup();
    // Drawn after the group ends, so the row runs below both cards.
    sidechain_row(a);
    ImGui::PopID();
}

// --- Gate ----------------------------------------------------------------------------------------

float gate_transfer_db(const std::vector<float>& values, float in) {
    return builtin_fx::GateEffect::steady_output_db(values, in);
}

// The new gate's values are copied, so changing them here leaves the shared list untouched.
float gate_transfer_db(float in, float T, float R, float ratio, float K) {
    // A full-mix gate with these settings and a new gate's others.
    std::vector<float> v = new_effect_values("Noise Gate");
    // Makes index 15, the mix, valid whatever the length of the copied list; entries that were
    // missing become 0.
    v.resize(16, 0.0f);
    v[0] = T, v[5] = R, v[6] = ratio, v[7] = K, v[15] = 1;
    return gate_transfer_db(v, in);
}

namespace {

// Draws the gate's curve from -80 to 0 dB with two handles: one moves the threshold sideways, the
// other the range up and down. The drawing and the hit tests use the values as they stood at the
// start, and new values are written near the end.
void gate_transfer_graph(FxParamContext& ctx, float available) {
    const std::vector<float>& v = ctx.values;
    const float gw = std::max(std::min(available, 360.0f) - 24, 180.0f);
    const ui::Response r = ui::interact("gate_graph", ImVec2(gw + 24, 182), "gate_graph");
    // Runs before the visibility test, so a drag is still followed when the graph is out of view.
    // The indices are the threshold and the range.
    devices::follow_graph_drag(ctx, r.id, r.dragged, {0, 5});
    if (!r.visible) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = r.min.x + 20, top = r.min.y + 4, w = gw, h = 158, right = left + w, bottom = top + h;
    auto x = [&](float L) { return left + (L + 80) / 80 * w; };
    auto y = [&](float L) { return top + (0 - L) / 80 * h; };
    dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(55, 58, 65, 255), 3, 0, 0.5f);
    for (float g : {-72.0f, -60.0f, -48.0f, -36.0f, -24.0f, -12.0f, 0.0f}) {
        const ImU32 c = g == 0 ? IM_COL32(60, 63, 70, 60) : IM_COL32(60, 63, 70, 22);
        const float lw = g == 0 ? 0.8f : 0.4f;
        dl->AddLine(ImVec2(x(g), top), ImVec2(x(g), bottom), c, lw);
        dl->AddLine(ImVec2(left, y(g)), ImVec2(right, y(g)), c, lw);
        if (g < 0) {
            right_label(dl, ImVec2(left - 3, y(g)), 8, kScale, fmt::format("{:.0f}", g));
            top_centred_label(dl, ImVec2(x(g), bottom + 2), 8, kScale, fmt::format("{:.0f}", g));
        }
    }
    dl->AddLine(ImVec2(left, bottom), ImVec2(right, top), IM_COL32(80, 90, 100, 90), 0.8f);
    const float T = v[0], hyst = v[1], R = v[5];
    // The band between the closing and the opening level. With a threshold of -40 and a hysteresis
    // of 6 the gate closes at -46, so the band runs from 0.425 to 0.5 of the width. Up to 0.1 dB
    // it is left out.
    if (hyst > 0.1f) {
        const float xo = std::clamp(x(T), left, right), xc = std::clamp(x(T - hyst), left, right);
        if (xo > xc) dl->AddRectFilled(ImVec2(xc, top), ImVec2(xo, bottom), IM_COL32(255, 160, 50, 18));
    }
    std::array<ImVec2, 120> pts{};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const float L = static_cast<float>(i) / 119 * 80 - 80;
        // The output is clamped to the graph, so parts under -80 dB run along its lower edge. The
        // fill below skips them with `>=` for that reason.
        pts[i] = ImVec2(x(L), y(std::clamp(gate_transfer_db(v, L), -80.0f, 0.0f)));
    }
    for (std::size_t i = 1; i < pts.size(); ++i) {
        if (pts[i - 1].y >= bottom && pts[i].y >= bottom) continue;
        dl->AddQuadFilled(pts[i - 1], pts[i], ImVec2(pts[i].x, bottom), ImVec2(pts[i - 1].x, bottom),
                          IM_COL32(255, 180, 40, 14));
    }
    for (std::size_t i = 1; i < pts.size(); ++i) dl->AddLine(pts[i - 1], pts[i], IM_COL32(255, 180, 40, 255), 1.8f);
    const float yr = y(std::min(std::max(R, -80.0f), 0.0f));
    // A range at either end of the scale would fall on the frame, so neither its line nor its
    // handle is drawn there.
    const bool floor_drawn = top < yr && yr < bottom;
    if (floor_drawn) {
        dl->AddLine(ImVec2(left, yr), ImVec2(right, yr), IM_COL32(180, 100, 255, 130), 1);
        const ImVec2 ts = ui::text_size(8, "range");
        // The small captions are more opaque than their lines so that they read on the dark graph.
        ui::paint_text(dl, ImVec2(right - 2 - ts.x, yr - 1 - ts.y), 8, IM_COL32(180, 100, 255, 235), "range");
    }
    const float xt = std::clamp(x(T), left, right);
    dashed_vertical(dl, xt, top, bottom, 4, 11, IM_COL32(255, 220, 80, 180), 0.9f);
    ui::paint_text(dl, ImVec2(xt + 2, top + 2), 8, IM_COL32(255, 220, 80, 180), "open");
    if (hyst > 0.1f) {
        const float xc = std::clamp(x(T - hyst), left, right);
        dashed_vertical(dl, xc, top, bottom, 3, 10, IM_COL32(255, 100, 50, 140), 0.7f);
        ui::paint_text(dl, ImVec2(xc + 2, top + 10), 8, IM_COL32(255, 100, 50, 220), "close");
    }
    // The threshold handle sits on the diagonal, at an output equal to the threshold, and not on
    // the curve.
    const ImVec2 th(xt, std::clamp(y(T), top, bottom));
    // The range handle sits on the range line, 15% in from the left. Its place is worked out even
    // when it is not drawn, so a range of -80 can still be picked up at the lower edge.
    const ImVec2 rh(left + 0.15f * w, std::clamp(yr, top, bottom));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The pointer before this frame's movement decides which handle a drag holds.
    const ImVec2 ref = r.dragged ? ImVec2(mouse.x - r.drag_delta.x, mouse.y - r.drag_delta.y) : mouse;
    auto dist = [](ImVec2 p, ImVec2 q) { return std::hypot(p.x - q.x, p.y - q.y); };
    // Both handles are tested within 14 of the reference point. When both are in reach, the
    // threshold is handled first and wins the drag.
    const bool th_hover = (r.hovered || r.dragged) && dist(ref, th) <= 14;
    const bool rh_hover = (r.hovered || r.dragged) && dist(ref, rh) <= 14;
    ui::current_window().widgets.record(0, "gate_threshold", ImVec2(th.x - 4, th.y - 4), ImVec2(th.x + 4, th.y + 4),
                                        th_hover, false);
    ui::current_window().widgets.record(0, "gate_range", ImVec2(rh.x - 4, rh.y - 4), ImVec2(rh.x + 4, rh.y + 4),
                                        rh_hover, false);
    if (th_hover) {
        dl->AddCircleFilled(th, 10, IM_COL32(255, 180, 40, 30), 24);
        dl->AddCircleFilled(th, 6, IM_COL32(255, 180, 40, 255), 16);
        dl->AddCircle(th, 6, IM_COL32(255, 255, 255, 255), 16, 1);
    } else {
        dl->AddCircleFilled(th, 4.5f, IM_COL32(255, 180, 40, 255), 16);
        dl->AddCircle(th, 4.5f, IM_COL32(255, 255, 255, 255), 16, 1);
    }
    if (floor_drawn) {
        if (rh_hover) dl->AddCircleFilled(rh, 10, IM_COL32(180, 100, 255, 30), 24);
        const float rad = rh_hover ? 5.5f : 4.0f;
        dl->AddCircleFilled(rh, rad, IM_COL32(180, 100, 255, 130), 16);
        dl->AddCircle(rh, rad, IM_COL32(255, 255, 255, 255), 16, 1);
    }
    if (r.dragged) {
        // Either handle's move writes both values, the threshold first; the document tells the
        // engine the one that moved.
        float threshold = v[0], range = v[5];
        bool moved = false;
        if (th_hover && dist(ref, th) <= 24) {
            // Movement is added to the handle's position, not the pointer's, so grabbing it off
            // centre causes no jump.
            const float nx = std::clamp(xt + r.drag_delta.x, left, right);
            threshold = std::clamp((nx - left) / w * 80 - 80, -80.0f, 0.0f);
            moved = true;
        } else if (rh_hover && dist(ref, rh) <= 24) {
            const float ny = std::clamp(rh.y + r.drag_delta.y, top, bottom);
            // The inverse of `y`: a position halfway down, 79 of 158, gives -40 dB.
            range = std::clamp((ny - top) / h * -80, -80.0f, 0.0f);
            moved = true;
        }
        if (moved) {
            devices::write_value(ctx, 0, threshold);
            devices::write_value(ctx, 5, range);
        }
    }
    if (th_hover)
        ImGui::SetTooltip("Open: %.1f dB\nClose: %.1f dB", static_cast<double>(T), static_cast<double>(T - hyst));
    else if (rh_hover && floor_drawn)
        ImGui::SetTooltip("Range floor: %.1f dB", static_cast<double>(R));
}

}  // namespace

void gate_panel(FxPanelArgs& a) {
    // Sixteen values reach index 15, the mix, which is the last entry used here.
    pad_from_new_effect(a.slot.values, "Noise Gate", 16);
    const float z = ui::panel_zoom();
    FxParamContext ctx = param_context(a);
    ImGui::PushID("gate_panel");
    ImGui::BeginGroup();
    Card c = begin_card("TRANSFER", ImVec2(250 * z, 220 * z), z);
    gate_transfer_graph(ctx, c.max.x - c.min.x - 4 * z);
    end_card(c);
    ImGui::SameLine();
    c = begin_card("GATE", ImVec2(190 * z, 220 * z), z);
    const float s = 22 * z;
    knob(ctx, "Thresh", 0, false, s, false);
    knob(ctx, "Hyst", 1, false, s);
    knob(ctx, "Attack", 2, true, s);
    knob(ctx, "Hold", 3, false, s);
    knob(ctx, "Rel", 4, true, s, false);
    knob(ctx, "Range", 5, false, s);
    knob(ctx, "Ratio", 6, true, s);
    knob(ctx, "Knee", 7, false, s);
    // A toggle without SameLine starts a new row, and the knobs after it continue on that row by
    // default. The HP toggle below works the same way.
    devices::param_toggle_fx(ctx, 8, "RMS", 36 * z);
    knob(ctx, "Link", 9, false, s);
    knob(ctx, "LkAhd", 14, false, s);
    knob(ctx, "Mix", 15, false, s);
    devices::param_toggle_fx(ctx, 12, "HP", 30 * z);
    knob(ctx, "HP Hz", 10, true, s);
    ImGui::SameLine();
    devices::param_toggle_fx(ctx, 13, "LP", 30 * z);
    knob(ctx, "LP Hz", 11, true, s);
    end_card(c);
    ImGui::EndGroup();
    // The graph and the knobs fill the card's height: the source picker stands beside them.
    sidechain_beside(a);
    ImGui::PopID();
}

// --- Limiter -------------------------------------------------------------------------------------

bool limiter_segment_lit(std::size_t i, float ceiling) { return ceiling < -static_cast<float>(i); }

void limiter_panel(FxPanelArgs& a) {
    // The limiter's own values: ceiling, release, knee.
    pad_from_new_effect(a.slot.values, "Limiter", 3);
    auto& v = a.slot.values;
    const float z = ui::panel_zoom();
    FxParamContext ctx = param_context(a);
    ImGui::PushID("limiter_panel");
    ImGui::BeginGroup();
    Card c = begin_card("CEILING", ImVec2(96 * z, 196 * z), z);
    {
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // Reserves the meter's space in the layout; what follows is painted over it and takes no
        // input, so the ceiling is changed by its knob.
        ImGui::Dummy(ImVec2(84 * z, 174 * z));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 mx(o.x + 84 * z, o.y + 174 * z);
        dl->AddRectFilled(o, mx, IM_COL32(10, 11, 14, 255), ui::corner_radius(3 * z));
        dl->AddRect(o, mx, IM_COL32(55, 58, 65, 255), ui::corner_radius(3 * z), 0, z);
        // The 20 on the left leaves room for the scale numbers, and 4 are kept free above and
        // below the column.
        const float cl = o.x + 20, cr = mx.x - 8, ct = o.y + 4, ch = (mx.y - o.y) - 8;
        // Maps 0 dB to the top of the column and -48 dB to its foot, so -12 dB lies a quarter of
        // the way down.
        auto level = [&](float db) { return ct + db / -48 * ch; };
        const float ceiling = v[0], knee = v[2];
        for (std::size_t i = 0; i < 48; ++i) {
            // The colours change at -6, -12 and -24 dB; being lit or not alters the opacity alone.
            const ImU32 base = i < 6 ? IM_COL32(255, 82, 82, 255) : i < 12 ? IM_COL32(255, 183, 77, 255)
                               : i < 24 ? IM_COL32(102, 187, 106, 255) : IM_COL32(56, 100, 58, 255);
            dl->AddRectFilled(ImVec2(cl, ct + ch * static_cast<float>(i) / 48),
                              ImVec2(cr, ct + ch * static_cast<float>(i + 1) / 48),
                              with_alpha(base, limiter_segment_lit(i, ceiling) ? 180 : 40));
        }
        dl->AddLine(ImVec2(cl - 4, level(ceiling)), ImVec2(cr + 4, level(ceiling)), IM_COL32(255, 82, 82, 255), 2);
        // The knee is shown as a band reaching down from the ceiling: a ceiling of -3 with a knee
        // of 6 covers -3 to -9 dB.
        if (knee > 0.1f)
            dl->AddRectFilled(ImVec2(cl, level(ceiling)), ImVec2(cr, level(ceiling - knee)), IM_COL32(255, 183, 77, 30));
        for (int d : {0, -6, -12, -24, -48}) {
            const std::string t = fmt::format("{}", d);
            const ImVec2 ts = ui::text_size(8 * z, t);
            ui::paint_text(dl, ImVec2(o.x + 2, level(static_cast<float>(d)) - ts.y / 2), 8 * z,
                                IM_COL32(120, 125, 135, 255), t);
        }
        const std::string readout = fmt::format("{:.1f}dB", ceiling);
        const ImVec2 ts = ui::text_size(9 * z, readout);
        // Centred on the column, not on the whole meter, whose left side holds the scale.
        const ImVec2 at((cl + cr) / 2 - ts.x / 2, o.y + 3 * z);
        // The readout sits on the loudest segments, which are lit red themselves: a plate of the
        // meter's own dark keeps the warning red readable on them.
        dl->AddRectFilled(ImVec2(at.x - 2 * z, at.y), ImVec2(at.x + ts.x + 2 * z, at.y + ts.y), ui::dark_visuals().extreme_bg,
                          ui::corner_radius(2 * z));
        ui::paint_text(dl, at, 9 * z, IM_COL32(255, 82, 82, 255), readout);
    }
    end_card(c);
    ImGui::SameLine();
    c = begin_card("DYNAMICS", ImVec2(104 * z, 196 * z), z);
    // "Ceil" and "Rel" each open a row, and "Knee" stands beside "Rel".
    knob(ctx, "Ceil", 0, false, 26 * z, false);
    knob(ctx, "Rel", 1, true, 26 * z, false);
    knob(ctx, "Knee", 2, false, 26 * z);
    end_card(c);
    ImGui::EndGroup();
    // No sidechain picker: the limiter keys on its own input, a chosen source would change nothing.
    ImGui::PopID();
}

}  // namespace plix::devices::fx
