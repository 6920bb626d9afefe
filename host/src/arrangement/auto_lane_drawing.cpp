// How an expanded automation lane looks: its body, the segments with their curves, breakpoints,
// curve handles and loop badges, the menu buttons, the paste marker, the grip, the rubber band
// and the value read-out. Only painting: nothing here changes the project or the view state.

#include "arrangement/auto_lane.hpp"

#include "arrangement/auto_lane_shapes.hpp"
#include "arrangement/paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace plix::arrangement::auto_lane {

namespace {

ImU32 lane_colour(const model::AutomationLane& lane, std::uint8_t alpha) {
    return ui::rgba(lane.color[0], lane.color[1], lane.color[2], alpha);
}

const char* curve_glyph(model::CurveKind k) {
    switch (k) {
        case model::CurveKind::Bezier: return "\u25e0";  // the text font has no arc (U+2312)
        case model::CurveKind::Step: return "\u25ac";
        case model::CurveKind::Sine: return "\u223f";
        case model::CurveKind::Linear: break;
    }
    return nullptr;
}

bool is_selected(const view_state::ArrangementViewState& s, std::uint64_t t, std::uint64_t l, std::uint64_t id) {
    return std::find(s.selected_segments.begin(), s.selected_segments.end(), view_state::SegmentRef{t, l, id}) != s.selected_segments.end();
}

double loop_length(const model::AutomSegment& g) {
    if (!g.looping || g.points.empty()) return 0;
    const double last = g.points.back().time_beats;
    return last > 1e-9 ? last : 0;
}

// Where a beat lies from the song's start, in points: what handle thinning measures, so that the
// same handles stand for a dense run wherever the view is scrolled.
double song_x_of(const LaneGeometry& geo, double beat) { return beat * static_cast<double>(geo.pixels_per_beat); }

// Each toolkit primitive of a shape is recorded on its own: its indices count from its own first
// vertex.
template <class Primitive>
void primitive(ImDrawList* painter, ShapeStamp* record, Primitive&& draw) {
    if (record) record->mark(painter);
    draw();
    if (record) record->keep(painter);
}

// A breakpoint's diamond, filled and outlined, around (x, y).
void draw_diamond(ImDrawList* painter, float x, float y, float d, ImU32 fill, ShapeStamp* record = nullptr) {
    const ImVec2 a(x, y - d), b(x + d, y), c(x, y + d), e(x - d, y);
    primitive(painter, record, [&] { painter->AddQuadFilled(a, b, c, e, fill); });
    primitive(painter, record, [&] { painter->AddQuad(a, b, c, e, ui::rgb(20, 20, 30), 1.5f); });
}

void draw_curve_handle(ImDrawList* painter, float x, float y, float r, ImU32 fill, ShapeStamp* record = nullptr) {
    primitive(painter, record, [&] { painter->AddCircleFilled(ImVec2(x, y), r, fill); });
    primitive(painter, record, [&] { painter->AddCircle(ImVec2(x, y), r, ui::rgb(30, 30, 40), 0, 1.25f); });
}

// A shape that repeats is drawn by the toolkit at its first place and copied everywhere after.
template <class Draw>
void stamp_or_draw(ImDrawList* painter, ShapeStamp& stamp, bool& recorded, ImVec2 at, Draw&& draw) {
    if (recorded) {
        if (stamp.ready()) stamp.stamp(painter, at);
        else draw(nullptr);
        return;
    }
    recorded = true;
    stamp.begin(at);
    draw(&stamp);
}

// Dense lanes repeat the same few shapes thousands of times a frame: each look (plain or selected
// diamond, each curve-kind glyph) is drawn once and then copied; the hovered one is drawn alone.
void draw_breakpoints(ImDrawList* painter, const view_state::ArrangementViewState& s, const model::AutomationLane& lane, std::uint64_t t,
                      std::uint64_t l, const model::AutomSegment& g, const LaneGeometry& geo) {
    constexpr float kSize = 5.0f, kHoveredSize = 7.0f, kGlyphFont = 9.0f;
    const ImU32 plain_fill = lane_colour(lane, 255), selected_fill = ui::rgb(255, 220, 80);
    thread_local ShapeStamp plain, chosen;
    bool plain_recorded = false, chosen_recorded = false;
    struct Glyph {
        GlyphStamp stamp;
        float height = 0;
        bool usable = false;
    };
    std::array<Glyph, 4> glyphs;
    ImFont* glyph_font = ui::current_window().shared().fonts.font(kGlyphFont, ui::FontFamily::Proportional);
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        const char* text = curve_glyph(static_cast<model::CurveKind>(k));
        if (!text || !glyph_font) continue;
        glyphs[k].usable = glyphs[k].stamp.set(glyph_font, kGlyphFont, ui::rgb(160, 160, 180), text);
        glyphs[k].height = paint::text_size(kGlyphFont, text).y;
    }
    const std::optional<view_state::PointRef> hovered = s.hovered_point;
    const bool hover_here = hovered && hovered->track == t && hovered->lane == l && hovered->segment == g.id;
    // A diamond drawn over the one before it hides that one's centre when the two centres lie
    // closer than the half-diagonal: such a breakpoint cannot be told from its neighbour, and the
    // neighbour's handle stands for it (every breakpoint is still hit and lit on hover). Selected
    // and hovered ones always show. The run is followed from the segment's first breakpoint, so
    // that scrolling never changes which handles stand for a dense run.
    double last_x = -std::numeric_limits<double>::infinity();
    float last_y = 0;
    for (std::size_t i = 0; i < g.points.size(); ++i) {
        const auto& pt = g.points[i];
        const double song_x = song_x_of(geo, g.start_beat + pt.time_beats);
        const float y = geo.y_of(pt.value);
        const bool is_hovered = hover_here && hovered->point == i;
        if (!is_hovered && !pt.selected && std::fabs(song_x - last_x) + std::fabs(y - last_y) < kSize) continue;
        last_x = song_x;
        last_y = y;
        const float x = geo.x_of(g.start_beat + pt.time_beats);
        if (x < geo.t_left - 10 || x > geo.t_right + 10) continue;
        float d = kSize;
        if (is_hovered) {
            d = kHoveredSize;
            draw_diamond(painter, x, y, d, ui::rgb(255, 255, 255));
        } else if (pt.selected) {
            stamp_or_draw(painter, chosen, chosen_recorded, ImVec2(x, y),
                          [&](ShapeStamp* r) { draw_diamond(painter, x, y, d, selected_fill, r); });
        } else {
            stamp_or_draw(painter, plain, plain_recorded, ImVec2(x, y),
                          [&](ShapeStamp* r) { draw_diamond(painter, x, y, d, plain_fill, r); });
        }
        const auto kind = static_cast<std::size_t>(pt.curve_kind);
        if (kind < glyphs.size() && glyphs[kind].usable)
            glyphs[kind].stamp.stamp(painter, ImVec2(x + d + 2, y - d - glyphs[kind].height));
    }
}

void draw_curve_handles(ImDrawList* painter, const view_state::ArrangementViewState& s, const model::AutomationLane& lane, std::uint64_t t,
                        std::uint64_t l, const model::AutomSegment& g, const LaneGeometry& geo) {
    thread_local ShapeStamp idle;
    bool idle_recorded = false;
    const ImU32 idle_fill = lane_colour(lane, 220);
    constexpr float kRadius = 4.0f;
    CurveReader curve(g.points);
    // As with the breakpoints: a handle whose centre the next circle would cover is represented
    // by that one, counted from the segment's start; the one being dragged always shows.
    double last_x = -std::numeric_limits<double>::infinity();
    float last_y = 0;
    for (std::size_t i = 0; i + 1 < g.points.size(); ++i) {
        const auto k = g.points[i].curve_kind;
        if (k != model::CurveKind::Bezier && k != model::CurveKind::Sine) continue;
        const double m = (g.points[i].time_beats + g.points[i + 1].time_beats) * 0.5;
        const double song_x = song_x_of(geo, g.start_beat + m);
        const float y = geo.y_of(curve.at(m));
        const bool active = s.curve_drag && s.curve_drag->track == t && s.curve_drag->lane == l &&
                            s.curve_drag->segment == g.id && s.curve_drag->point == i;
        if (!active && std::hypot(song_x - last_x, static_cast<double>(y - last_y)) < kRadius) continue;
        last_x = song_x;
        last_y = y;
        const float x = geo.x_of(g.start_beat + m);
        if (x < geo.t_left - 20 || x > geo.t_right + 20) continue;
        if (active) draw_curve_handle(painter, x, y, 5.5f, ui::rgb(255, 220, 80));
        else
            stamp_or_draw(painter, idle, idle_recorded, ImVec2(x, y),
                          [&](ShapeStamp* r) { draw_curve_handle(painter, x, y, kRadius, idle_fill, r); });
    }
}

// Under the curve: the outline is concave, so it is filled column by column, two triangles from
// each sample to the next and down to the body's bottom. The columns share their edges as one
// strip, without the toolkit's fringe along every column edge: the fill is faint (alpha 35 or
// 60), and those fringes only darkened each seam by a fraction of a level while costing four
// times the vertices.
void fill_under_curve(ImDrawList* painter, const std::vector<ImVec2>& path, float bottom, ImU32 colour) {
    if (path.size() < 2) return;
    const int columns = static_cast<int>(path.size()) - 1;
    painter->PrimReserve(6 * columns, 2 * (columns + 1));
    const ImVec2 uv = painter->_Data->TexUvWhitePixel;
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    ImDrawVert* v = painter->_VtxWritePtr;
    for (const ImVec2& p : path) {
        v[0].pos = p;
        v[1].pos = ImVec2(p.x, bottom);
        v[0].uv = v[1].uv = uv;
        v[0].col = v[1].col = colour;
        v += 2;
    }
    ImDrawIdx* idx = painter->_IdxWritePtr;
    for (int i = 0; i < columns; ++i) {
        const auto top = static_cast<ImDrawIdx>(base + 2 * i), next = static_cast<ImDrawIdx>(top + 2);
        idx[0] = top, idx[1] = next, idx[2] = static_cast<ImDrawIdx>(next + 1);
        idx[3] = top, idx[4] = static_cast<ImDrawIdx>(next + 1), idx[5] = static_cast<ImDrawIdx>(top + 1);
        idx += 6;
    }
    painter->_VtxWritePtr = v;
    painter->_IdxWritePtr = idx;
    painter->_VtxCurrentIdx += static_cast<unsigned>(2 * (columns + 1));
}

void draw_segment(ImDrawList* painter, const view_state::ArrangementViewState& s, const model::AutomationLane& lane, std::uint64_t t,
                  std::uint64_t l, const model::AutomSegment& g, const LaneGeometry& geo) {
    const float x0 = std::max(geo.x_of(g.start_beat), geo.min.x);
    const float x1 = std::min(geo.x_of(g.start_beat + g.length_beats), geo.max.x);
    if (x0 >= x1) return;
    const bool selected = is_selected(s, t, l, g.id);
    const float body_bottom = geo.max.y - 8;
    painter->AddRectFilled(ImVec2(x0, geo.min.y), ImVec2(x1, body_bottom), lane_colour(lane, selected ? 22 : 10));
    const ImU32 edge = lane_colour(lane, selected ? 200 : 90);
    const float edge_w = selected ? 2.0f : 1.0f;
    painter->AddLine(ImVec2(x0, geo.min.y), ImVec2(x0, body_bottom), edge, edge_w);
    painter->AddLine(ImVec2(x1, geo.min.y), ImVec2(x1, body_bottom), edge, edge_w);

    const double loop = loop_length(g);
    if (!g.points.empty()) {
        const float sx0 = std::max({geo.x_of(g.start_beat), geo.min.x, geo.t_left});
        const float sx1 = std::min({geo.x_of(g.start_beat + g.length_beats), geo.max.x, geo.t_right});
        if (sx0 < sx1) {
            const float w = sx1 - sx0;
            const int n = static_cast<int>(std::ceil(w / 2.0f));
            const int N = n + 2;
            // One scratch list for every segment of every frame, so that drawing allocates nothing new.
            thread_local std::vector<ImVec2> path;
            path.clear();
            CurveReader curve(g.points);
            for (int i = 0; i <= N; ++i) {
                const float x = sx0 + (static_cast<float>(i) / static_cast<float>(N)) * w;
                double rel = static_cast<double>((x - geo.t_left + geo.scroll_x) / geo.pixels_per_beat) - g.start_beat;
                if (loop > 0) {
                    rel = std::fmod(rel, loop);
                    if (rel < 0) rel += loop;
                }
                path.emplace_back(x, geo.y_of(curve.at(rel)));
            }
            fill_under_curve(painter, path, body_bottom, lane_colour(lane, selected ? 60 : 35));
            painter->AddPolyline(path.data(), N + 1, lane_colour(lane, 255), 0, selected ? 2.5f : 1.5f);
        }
    }
    if (loop > 0) {
        const ImU32 c = lane_colour(lane, selected ? 80 : 45);
        for (int m = 1; m <= 256; ++m) {
            const double b = g.start_beat + m * loop;
            if (b >= g.start_beat + g.length_beats) break;
            const float x = geo.x_of(b);
            if (x >= geo.min.x && x <= geo.max.x) painter->AddLine(ImVec2(x, geo.min.y + 1), ImVec2(x, geo.max.y - 9), c, 0.75f);
        }
    }
    const bool primary = s.segment_anchor && *s.segment_anchor == view_state::SegmentRef{t, l, g.id};
    if (s.automation_tool == view_state::AutomationTool::Pointer || s.automation_tool == view_state::AutomationTool::Pencil || primary)
        draw_breakpoints(painter, s, lane, t, l, g, geo);
    if (selected && g.points.size() >= 2) draw_curve_handles(painter, s, lane, t, l, g, geo);
    const float left = std::max(x1 - 18, x0 + 2);
    const ImVec2 centre(left + 8, geo.min.y + 9);
    if (g.looping) {
        painter->AddRectFilled(ImVec2(left, geo.min.y + 2), ImVec2(left + 16, geo.min.y + 16), ui::rgba(60, 150, 255, 100), 4);
        painter->AddRect(ImVec2(left, geo.min.y + 2), ImVec2(left + 16, geo.min.y + 16), ui::rgb(100, 200, 255), 4);
    }
    paint::text(painter, centre, paint::Anchor::Center, 12,
                g.looping ? ui::rgb(180, 240, 255) : ui::rgba(140, 160, 180, 50), "\u21ba");
    paint::log_region(fmt::format("seg:{}:{}:{}", t, l, g.id), ImVec2(x0, geo.min.y), ImVec2(x1, body_bottom));
}

}  // namespace

std::vector<SegmentMenuButton> draw_lane_body(ImDrawList* painter, const view_state::ArrangementViewState& s, const Tracks& tracks,
                                              std::uint64_t t, std::uint64_t l, const LaneGeometry& g,
                                              std::optional<ImVec2> pointer) {
    std::vector<SegmentMenuButton> buttons;
    painter->AddRectFilled(g.min, g.max, ui::rgba(20, 20, 28, 220));
    painter->AddLine(ImVec2(g.min.x, g.max.y), ImVec2(g.max.x, g.max.y), ui::rgb(50, 50, 60));
    if (t >= tracks.size() || l >= tracks[t].data.automation.lanes.size()) return buttons;
    const auto& lane = tracks[t].data.automation.lanes[l];
    for (const auto& seg : lane.segments) draw_segment(painter, s, lane, t, l, seg, g);
    if (!s.segment_clipboard.empty() && s.segment_paste_position) {
        const float x = g.x_of(*s.segment_paste_position);
        if (x >= g.t_left - 4 && x <= g.t_right + 4) {
            const ImU32 green = ui::rgb(76, 217, 100);
            paint::dashed_vline(painter, x, g.min.y, g.max.y, green, 1.5f);
            paint::text(painter, ImVec2(x + 4, g.min.y + 2), paint::Anchor::LeftTop, 10, green, "\u25bc Paste");
        }
    }
    for (const auto& seg : lane.segments) {
        const float x0 = std::max(g.x_of(seg.start_beat), g.min.x);
        const float x1 = std::min(g.x_of(seg.start_beat + seg.length_beats), g.max.x);
        if (x1 - x0 < 22) continue;
        const SegmentMenuButton b{seg.id, ImVec2(x0 + 2, g.min.y + 2), ImVec2(x0 + 18, g.min.y + 18)};
        const bool hovered = pointer && pointer->x >= b.min.x && pointer->x <= b.max.x && pointer->y >= b.min.y && pointer->y <= b.max.y;
        paint::text(painter, ImVec2(x0 + 10, g.min.y + 10), paint::Anchor::Center, 13,
                    hovered ? ui::rgb(230, 235, 255) : ui::rgba(180, 185, 210, 130), "\ue208");
        paint::log_region(fmt::format("seg_menu:{}:{}:{}", t, l, seg.id), b.min, b.max, hovered);
        buttons.push_back(b);
    }
    return buttons;
}

void draw_resize_grip(ImDrawList* painter, const LaneGeometry& g, bool active) {
    const float cx = (g.min.x + g.max.x) * 0.5f, cy = g.max.y - 4;
    const ImU32 dots = active ? ui::rgb(160, 185, 255) : ui::rgb(100, 108, 130);
    const ImU32 line = active ? ui::rgb(100, 130, 200) : ui::rgb(65, 70, 85);
    for (const float dx : {-5.0f, 0.0f, 5.0f}) painter->AddCircleFilled(ImVec2(cx + dx, cy), 2.0f, dots);
    painter->AddLine(ImVec2(g.min.x, cy), ImVec2(g.max.x, cy), line, 1.0f);
}

std::string value_readout(const model::AutomationLane& lane, float value) {
    return fmt::format("{:.3f}", lane.value_min + value * (lane.value_max - lane.value_min));
}

void draw_lane_overlays(ImDrawList* painter, const view_state::ArrangementViewState& s, const Tracks& tracks, std::uint64_t t,
                        std::uint64_t l, const LaneGeometry& g, std::optional<ImVec2> pointer, float value,
                        const std::vector<SegmentMenuButton>& buttons) {
    const auto& m = s.lane_marquee;
    if (m.mode != view_state::LaneMarquee::Mode::None && m.track == t && m.lane == l) {
        const ImVec2 a(std::max(std::min(m.start.x, m.end.x), g.min.x), std::max(std::min(m.start.y, m.end.y), g.min.y));
        const ImVec2 b(std::min(std::max(m.start.x, m.end.x), g.max.x), std::min(std::max(m.start.y, m.end.y), g.max.y));
        if (b.x > a.x && b.y > a.y) {
            painter->AddRectFilled(a, b, ui::rgba(90, 150, 255, 28));
            painter->AddRect(a, b, ui::rgba(120, 180, 255, 200));
        }
    }
    if (!pointer || !g.contains(*pointer) || t >= tracks.size() || l >= tracks[t].data.automation.lanes.size()) return;
    const ImVec2 p = *pointer;
    for (const auto& b : buttons)
        if (p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y) return;
    const std::string text = value_readout(tracks[t].data.automation.lanes[l], value);
    const ImVec2 sz = paint::text_size(10, text);
    paint::text(painter, ImVec2(p.x + 8, p.y - 10 - sz.y), paint::Anchor::LeftTop, 10, ui::rgb(200, 220, 255), text, true);
    paint::log_region("lane_value:" + text, ImVec2(p.x + 8, p.y - 10 - sz.y), ImVec2(p.x + 8 + sz.x, p.y - 10));
}

}  // namespace plix::arrangement::auto_lane
