/*
 * Turns an envelope's times, level and curve amounts into screen positions, draws the picture from
 * them and translates a drag back into a new value. envelope_display runs the whole path each
 * frame and computes the geometry once, so the curve, the letters and the choice of the dragged
 * segment agree on where each segment lies. The input values are never changed: an edit leaves
 * only through the result, and the next frame shows it only if the caller has stored it. The one
 * thing kept between frames is the segment being dragged, held in temporary UI memory.
 */
#include "synth_panels/envelope_display.hpp"

#include "synths/envelope_curve.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::synth_panels {

namespace {

// The sustain has no length of its own, so its plateau gets this fraction of the summed times:
// 0.43 / 1.43, about 30 % of the inner width, whatever the times are.
constexpr float hold_share = 0.43f;

// The curve values the display draws are those the voices play, limited to -5..5.
float shape(float x, float c) { return synths::envelope_curve_shape(x, std::clamp(c, -5.0f, 5.0f)); }

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

}  // namespace

// Times share the inner width in proportion. With attack 100, decay 200, release 700 and an inner
// width of 286, the span is 1430, so the segments are 20, 40, 86 (hold) and 140 wide. The floor of
// 1 on the sum avoids a division by zero when all times are 0; total_ms keeps the unfloored sum
// for the text.
EnvelopeGeometry envelope_geometry(const EnvelopeValues& v, ImVec2 min, ImVec2 max, float z) {
    EnvelopeGeometry g;
    const float p = 3 * z;
    g.left = min.x + p;
    g.right = max.x - p;
    g.top = min.y + p;
    g.bottom = max.y - p;
    g.height = g.bottom - g.top;
    const float inner = (max.x - min.x) - 2 * p;
    g.total_ms = v.attack + v.decay + v.release;
    const float tm = std::max(g.total_ms, 1.0f);
    const float span = tm + hold_share * tm;
    g.attack_end = g.left + v.attack / span * inner;
    g.decay_end = g.attack_end + v.decay / span * inner;
    g.hold_end = g.decay_end + hold_share * tm / span * inner;
    // The limit keeps float rounding in the summed widths from pushing the last point past the
    // right edge.
    g.release_end = std::min(g.hold_end + v.release / span * inner, g.right);
    g.sustain_y = g.bottom - std::clamp(v.sustain, 0.0f, 1.0f) * g.height;
    return g;
}

// The points run left to right without a gap, which the fill in envelope_display relies on. Only
// the attack loop starts at 0; the later ones start at 1 because the point where they join is
// already in the list.
std::vector<ImVec2> envelope_points(const EnvelopeValues& v, const EnvelopeGeometry& g) {
    std::vector<ImVec2> pts;
    pts.reserve(196);
    for (int i = 0; i <= 48; ++i) {
        const float f = static_cast<float>(i) / 48.0f;
        pts.emplace_back(g.left + f * (g.attack_end - g.left), g.bottom - shape(f, v.attack_curve) * g.height);
    }
    for (int i = 1; i <= 48; ++i) {
        const float f = static_cast<float>(i) / 48.0f;
        pts.emplace_back(g.attack_end + f * (g.decay_end - g.attack_end),
                         g.top + shape(f, v.decay_curve) * (g.sustain_y - g.top));
    }
    // The plateau is flat, so its end point alone completes it.
    pts.emplace_back(g.hold_end, g.sustain_y);
    for (int i = 1; i <= 48; ++i) {
        const float f = static_cast<float>(i) / 48.0f;
        pts.emplace_back(g.hold_end + f * (g.release_end - g.hold_end),
                         g.sustain_y + shape(f, v.release_curve) * (g.bottom - g.sustain_y));
    }
    return pts;
}

std::string envelope_total_text(float total_ms) {
    if (total_ms < 1000.0f) return fmt::format("{:.0f}ms", total_ms);
    return fmt::format("{:.1f}s", total_ms / 1000.0f);
}

// A position exactly on a boundary belongs to the later segment, and a decay of zero width can't
// be picked. Positions in the side padding fall to the attack or the release.
std::uint8_t envelope_segment_at(const EnvelopeGeometry& g, float x) {
    if (x < g.attack_end) return 0;
    if (x < g.decay_end) return 1;
    if (x < g.hold_end) return 2;
    return 3;
}

// Sets only the field of the given segment; the others stay empty, meaning unchanged. A movement
// of 10 to the right gives a scale of 1.06, so 100 becomes 106. Far to the left the scale turns
// negative, and the lower limit of 0.1 catches that. The same limit lets a time of 0 grow again,
// since scaling alone would leave it at 0.
EnvelopeEdit envelope_drag(const EnvelopeValues& v, std::uint8_t segment, ImVec2 delta, float inner_height) {
    EnvelopeEdit e;
    const float scale = 1.0f + 0.006f * delta.x;
    switch (segment) {
        case 0: e.attack = std::clamp(v.attack * scale, 0.1f, 5000.0f); break;
        case 1: e.decay = std::clamp(v.decay * scale, 0.1f, 10000.0f); break;
        case 2:
            // Screen y grows downwards, so moving up raises the sustain. The inner clamp starts an
            // out-of-range value from the level that is drawn.
            e.sustain = std::clamp(std::clamp(v.sustain, 0.0f, 1.0f) - delta.y / inner_height, 0.0f, 1.0f);
            break;
        case 3: e.release = std::clamp(v.release * scale, 0.1f, 10000.0f); break;
        default: break;
    }
    return e;
}

EnvelopeDisplayResult envelope_display(const EnvelopeValues& v, float width, float height) {
    const float z = ui::panel_zoom();
    EnvelopeDisplayResult out;
    ui::Response& r = out.response;
    r = ui::interact("##envelope", ImVec2(width, height), "Envelope");
    const ImVec2 mn = r.min, mx = r.max;
    const EnvelopeGeometry g = envelope_geometry(v, mn, mx, z);
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->PushClipRect(mn, mx, true);
    p->AddRectFilled(mn, mx, ui::colours::well);
    const float w = mx.x - mn.x;
    for (float x : {mn.x + w / 3.0f, mn.x + 2.0f * w / 3.0f})
        ui::line(p, ImVec2(x, mn.y + 1), ImVec2(x, mx.y - 1), rgba(0x26, 0x28, 0x2e, 100), 0.5f * z);
    ui::line(p, ImVec2(mn.x, g.sustain_y), ImVec2(mx.x, g.sustain_y), rgba(0x37, 0x3a, 0x41, 90), 0.5f * z);
    const std::vector<ImVec2> pts = envelope_points(v, g);
    // Dashes of 3.5 with gaps of 2.5, both times the zoom. The body advances x, and the last dash
    // is cut at the right edge.
    for (float x = g.left; x < g.right;) {
        const float end = std::min(x + 3.5f * z, g.right);
        ui::line(p, ImVec2(x, g.sustain_y), ImVec2(end, g.sustain_y), rgba(0x4c, 0xd9, 0x64, 38), 0.7f * z);
        x = end + 2.5f * z;
    }
    // The area under the curve as one quad per step: every segment runs left to right.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const ImVec2 a = pts[i], b = pts[i + 1];
        p->AddQuadFilled(a, b, ImVec2(b.x, g.bottom), ImVec2(a.x, g.bottom), rgba(0x4c, 0xd9, 0x64, 12));
    }
    // The wide, faint stroke goes first so that it glows around the thin line drawn over it.
    p->AddPolyline(pts.data(), static_cast<int>(pts.size()), rgba(0x4c, 0xd9, 0x64, 26), 0, 4.5f * z);
    p->AddPolyline(pts.data(), static_cast<int>(pts.size()), rgba(0x4c, 0xd9, 0x64, 215), 0, 1.6f * z);
    const auto letter = [&](const char* text, float a, float b) {
        // Segments too narrow for a letter go without one, which keeps neighbouring letters from
        // overlapping.
        if (b - a <= 6 * z) return;
        const ImVec2 ext = ui::text_size(7.5f * z, text);
        // A little more opaque than the other captions so the small letters read on the dark well.
        ui::paint_text(p, ImVec2((a + b) * 0.5f - ext.x * 0.5f, mn.y + 4 * z), 7.5f * z, rgba(0x9b, 0xa0, 0xaa, 205), text);
    };
    letter("A", g.left, g.attack_end);
    letter("D", g.attack_end, g.decay_end);
    letter("S", g.decay_end, g.hold_end);
    letter("R", g.hold_end, g.release_end);
    const std::string total = envelope_total_text(g.total_ms);
    const ImVec2 ext = ui::text_size(7.5f * z, total);
    ui::paint_text(p, ImVec2(mx.x - 4 * z - ext.x, mn.y + 4 * z), 7.5f * z, rgba(0xeb, 0xeb, 0xf0, 195), total);
    const ImU32 dark = rgba(0, 0, 0, 130), clear = rgba(0, 0, 0, 0);
    // The corner colours go clockwise from the top left, so this strip fades downwards and the
    // next one fades to the right.
    p->AddRectFilledMultiColor(mn, ImVec2(mx.x, mn.y + 3 * z), dark, dark, clear, clear);
    p->AddRectFilledMultiColor(mn, ImVec2(g.left, mx.y), dark, clear, clear, dark);
    ui::stroke_rect(p, mn, mx, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
    p->PopClipRect();

    // The segment is fixed when the drag starts, so a drag that leaves its span keeps editing it.
    const ImGuiID key = r.id ^ 0x5e9a11d5u;
    auto& mem = ui::memory();
    if (r.dragged) {
        const std::uint8_t* stored = mem.get_temp<std::uint8_t>(key);
        std::uint8_t segment = 0;
        if (!stored) {
            // The press position decides, not the current one, because the pointer has already
            // moved by the time a drag is reported.
            segment = envelope_segment_at(g, ImGui::GetIO().MouseClickedPos[0].x);
            mem.insert_temp(key, segment);
        } else {
            segment = *stored;
        }
        out.edit = envelope_drag(v, segment, r.drag_delta, g.height);
    } else if (mem.get_temp<std::uint8_t>(key)) {
        // Forgetting the segment once the drag ends makes the next drag choose its own.
        mem.remove<std::uint8_t>(key);
    }
    // The toolkit has no crosshair cursor; the hand is the nearest it offers.
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return out;
}

}  // namespace plix::synth_panels
