// The track area's background and grid, the ruler with its bar and beat scale, the position
// read-out, the loop region with its handles, playhead moves from the ruler, and the marker strip
// with every marker edit. None of these edits is a step of the history, but the loop and the
// markers are the song's: the document writes them, tells the engine and marks the song changed.

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_view.hpp"
#include "arrangement/marker_palette.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/song.hpp"
#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "ui/color.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::arrangement {

namespace {

using MarkerDrag = view_state::ArrangementViewState::MarkerDrag;

const ImU32 kBarColour = ui::rgb(0x2e, 0x30, 0x37);
const ImU32 kBeatColour = ui::rgb(0x26, 0x28, 0x2e);
const ImU32 kBright = ui::rgb(0xeb, 0xeb, 0xf0);
const ImU32 kMuted = ui::rgb(0x9b, 0xa0, 0xaa);
const ImU32 kLine = ui::rgb(0x37, 0x3a, 0x41);
const ImU32 kRulerFill = ui::rgb(0x18, 0x1a, 0x1e);

// A colour at p % opacity: all four premultiplied channels times p / 100, halves up.
ImU32 at_opacity(paint::Rgb c, int percent) {
    // At 30 % the loop's blue 0x64, 0xb4, 0xff gives (100 * 30 + 50) / 100 = 30, then 54 and 77,
    // with alpha 77. Alpha starts from 255, so no colour channel ends up above it, as
    // premultiplied colour requires.
    auto ch = [&](int v) { return static_cast<std::uint8_t>((v * percent + 50) / 100); };
    return paint::pm(ch(c[0]), ch(c[1]), ch(c[2]), ch(255));
}

// The span points into `tick_scratch`, so it holds only until the next call; both users finish
// with theirs before another is made. A count above the buffer's size is taken as the size needed,
// and the ticks are fetched again into the grown buffer.
std::span<const model::GridTick> ticks(view_state::ArrangementViewState& s, double start, double end) {
    if (s.tick_scratch.size() < 512) s.tick_scratch.resize(512);
    std::size_t n = model::grid_ticks_into(s.time_sig_map_copy.points, s.ts_numerator, s.ts_denominator, start, end,
                                           s.tick_scratch);
    if (n > s.tick_scratch.size()) {
        s.tick_scratch.resize(n);
        n = model::grid_ticks_into(s.time_sig_map_copy.points, s.ts_numerator, s.ts_denominator, start, end,
                                   s.tick_scratch);
    }
    return std::span<const model::GridTick>(s.tick_scratch.data(), std::min(n, s.tick_scratch.size()));
}

// Doubles from 1, so 3 gives 4 and anything up to 1 gives 1. The stop at 2^30 keeps the shift from
// overflowing when a bar is zero pixels wide and the wanted value is infinite.
std::uint32_t power_of_two_at_least(double v) {
    std::uint32_t n = 1;
    while (n < v && n < (1u << 30)) n <<= 1;
    return n;
}

void grid_lines(view_state::ArrangementViewState& s, ImDrawList* painter) {
    const float z = s.pixels_per_beat;
    const float L = s.lanes_min.x, R = s.lanes_max.x;
    const float W = R - L;
    // Pixel width of one bar in the view's single signature: 6/8 at 20 pixels a beat is 4 / 8 * 6
    // * 20 = 60. It only sets how dense the bar lines are; where they fall comes from `ticks`,
    // which is given the signature map.
    const double bar = 4.0 / std::max<std::uint8_t>(s.ts_denominator, 1) * s.ts_numerator * z;
    const double first = std::max(std::floor(s.scroll_x / z), 0.0f);
    // `first` is rounded down and may lose nearly a beat, so the two extra beats cover that and
    // the partial beat at the right edge.
    const double last = first + W / z + 2;
    // T is the smallest gap between lines. In lanes 1200 pixels wide it is 10: at 50 pixels a beat
    // quarters fit (12.5), at 30 only halves (15), at 16 only beats, and at 8 in 4/4 bars alone.
    const float T = std::max(W / 120.0f, 4.0f);
    const double sub = 0.25 * z >= T ? 0.25 : 0.5 * z >= T ? 0.5 : 0.0;
    const bool beat_lines = z >= T;
    // Bars 3 pixels wide against a gap of 10 need ceil(3.33) = 4, so every fourth bar is drawn.
    // With powers of two, zooming out drops lines without moving those that stay.
    const std::uint32_t n = bar >= T ? 1 : power_of_two_at_least(std::ceil(T / bar));
    painter->PushClipRect(s.lanes_min, s.lanes_max, true);
    if (sub > 0) {
        const ImU32 c = at_opacity({0x26, 0x28, 0x2e}, 50);
        for (auto k = static_cast<std::int64_t>(std::floor(first / sub)); k < static_cast<std::int64_t>(std::ceil(last / sub)); ++k) {
            const double b = static_cast<double>(k) * sub;
            // Whole beats are left to the tick loop below, which knows which of them start a bar.
            if (std::fabs(b - std::round(b)) < 0.000001) continue;
            const float x = beat_to_x(s, b);
            if (x < L) continue;
            if (x > R) break;
            painter->AddLine(ImVec2(x, s.lanes_min.y), ImVec2(x, s.lanes_max.y), c);
        }
    }
    for (const auto& t : ticks(s, first, last)) {
        const float x = beat_to_x(s, t.beat);
        if (x < L) continue;
        if (x > R) break;
        if (t.bar_start) {
            if (t.bar % n != 0) continue;
            painter->AddLine(ImVec2(x, s.lanes_min.y), ImVec2(x, s.lanes_max.y), kBarColour);
        } else if (beat_lines) {
            painter->AddLine(ImVec2(x, s.lanes_min.y), ImVec2(x, s.lanes_max.y), kBeatColour);
        }
    }
    painter->PopClipRect();
}

void ruler_scale(view_state::ArrangementViewState& s, ImDrawList* painter) {
    const float z = s.pixels_per_beat;
    const float L = s.lanes_min.x, x1 = s.region_max.x;
    const float RT = s.ruler_min.y, RB = s.ruler_max.y;
    const double bar = 4.0 / std::max<std::uint8_t>(s.ts_denominator, 1) * s.ts_numerator * z;
    const double first = std::max(std::floor(s.scroll_x / z), 0.0f);
    const double last = first + (x1 - L) / z + 2;
    // Kept bars stand at least 40 pixels apart: at 15 pixels a bar, ceil(2.67) = 3 becomes 4.
    // `bar` counts from zero, so bars 0, 4 and 8 are kept and read 1, 5 and 9.
    const std::uint32_t m = bar >= 40 ? 1 : power_of_two_at_least(std::ceil(40.0 / bar));
    for (const auto& t : ticks(s, first, last)) {
        const float x = beat_to_x(s, t.beat);
        if (x < L) continue;
        if (x > x1) break;
        if (t.bar_start) {
            if (m >= 2 && t.bar % m != 0) continue;
            painter->AddLine(ImVec2(x, RB), ImVec2(x, RB - 14), kBright);
            paint::text(painter, ImVec2(x + 4, RT + 0.35f * 28), paint::Anchor::LeftCenter, 11, kBright,
                        fmt::format("{}", t.bar + 1));
        } else if (z >= 40) {
            painter->AddLine(ImVec2(x, RB), ImVec2(x, RB - 6), kMuted);
            if (z > 40)
                paint::text(painter, ImVec2(x + 3, RT + 0.55f * 28), paint::Anchor::LeftCenter, 9, kMuted,
                            fmt::format(".{}", t.beat_in_bar + 1));
        }
    }
}

// Can be negative left of beat zero, so callers clamp it before they snap; only the loop's grab
// offset takes it as it is.
double pointer_beat(const view_state::ArrangementViewState& s, const paint::Pointer& p) { return x_to_beat(s, p.pos.x); }

// Returns true while a loop drag is in progress.
bool loop_region(view_state::ArrangementViewState& s, ImDrawList* painter, const paint::Pointer& p, const document::EditInlet* edits) {
    // Without a loop of positive length there is nothing to hold: a drag under way ends here with
    // no edit sent, and the false result leaves the ruler to the playhead.
    if (!s.loop_enabled || !(s.loop_end > s.loop_start)) {
        s.loop_drag = view_state::LoopDrag::None;
        return false;
    }
    const float L = s.lanes_min.x, x1 = s.region_max.x, RT = s.ruler_min.y, RB = s.ruler_max.y;
    const float xs = beat_to_x(s, s.loop_start), xe = beat_to_x(s, s.loop_end);
    if (std::max(xs, L) < std::min(xe, x1))
        // The band lightens what lies below towards blue; the painter blends by alpha, so the
        // nearest it can do is the blue at the band's alpha.
        painter->AddRectFilled(ImVec2(std::max(xs, L), RT), ImVec2(std::min(xe, x1), RT + 12), ui::rgba(100, 180, 255, 100), 2);
    const ImU32 flag = ui::rgb(0x64, 0xb4, 0xff);
    const ImU32 flag_line = at_opacity({0x64, 0xb4, 0xff}, 30);
    if (L <= xs && xs <= x1) {
        painter->AddTriangleFilled(ImVec2(xs, RT), ImVec2(xs + 8, RT), ImVec2(xs, RT + 8), flag);
        painter->AddLine(ImVec2(xs, RT), ImVec2(xs, RB), flag_line);
    }
    if (L <= xe && xe <= x1) {
        painter->AddTriangleFilled(ImVec2(xe, RT), ImVec2(xe - 8, RT), ImVec2(xe, RT + 8), flag);
        painter->AddLine(ImVec2(xe, RT), ImVec2(xe, RB), flag_line);
    }
    // The edge zones reach 5 pixels either side and are tested before the body, the start first.
    // For a loop drawn from 100 to 108 they are 95 to 105 and 103 to 113: the overlap takes the
    // start, and the body, held to at least one pixel, lies under the end zone.
    const ImVec2 start_min(std::max(xs - 5, L), RT), start_max(xs + 5, RT + 12);
    const ImVec2 end_min(xe - 5, RT), end_max(std::min(xe + 5, x1), RT + 12);
    const ImVec2 body_min(xs + 5, RT), body_max(std::max(xe - 5, xs + 6), RT + 12);
    paint::log_region("loop_start", start_min, start_max);
    paint::log_region("loop_end", end_min, end_max);
    paint::log_region("loop_body", body_min, body_max);
    if (s.loop_drag == view_state::LoopDrag::Move) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grabbing);
    else if (s.loop_drag != view_state::LoopDrag::None) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (p.in(start_min, start_max) || p.in(end_min, end_max)) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (p.in(body_min, body_max)) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);

    if (p.clicked && s.loop_drag == view_state::LoopDrag::None && p.known) {
        if (p.in(start_min, start_max)) s.loop_drag = view_state::LoopDrag::StartEdge;
        else if (p.in(end_min, end_max)) s.loop_drag = view_state::LoopDrag::EndEdge;
        else if (p.in(body_min, body_max)) {
            s.loop_drag = view_state::LoopDrag::Move;
            // Keeps the loop from jumping to the pointer. Grabbed at 9.3, a loop from 8 to 12 has
            // offset 1.3; with the pointer at 11.3 it starts at 10 and ends at 14, if 10 is on the
            // grid.
            s.loop_grab_offset = pointer_beat(s, p) - s.loop_start;
        }
        // Must come before the block below, which can already move the loop in this frame: the
        // release hands these values over as the state before the edit.
        s.loop_at_press = {s.loop_start, s.loop_end, s.loop_enabled};
    }
    if (s.loop_drag != view_state::LoopDrag::None && p.down && p.known) {
        const double b = snap_beats(s, std::max(pointer_beat(s, p), 0.0));
        switch (s.loop_drag) {
            // An edge stops a quarter beat short of the other, even off the grid: with the end at
            // 8 and the pointer at 9, the start stays at 7.75. The length stays above zero, or the
            // check at the top would end the drag.
            case view_state::LoopDrag::StartEdge: s.loop_start = std::min(b, s.loop_end - 0.25); break;
            case view_state::LoopDrag::EndEdge: s.loop_end = std::max(b, s.loop_start + 0.25); break;
            case view_state::LoopDrag::Move: {
                const double start = snap_beats(s, std::max(pointer_beat(s, p) - s.loop_grab_offset, 0.0));
                // Read before either end is written; once `loop_start` has changed, the difference
                // is no longer the length.
                const double length = s.loop_end - s.loop_start;
                s.loop_start = start;
                s.loop_end = start + length;
                break;
            }
            case view_state::LoopDrag::None: break;
        }
    }
    if (p.released && s.loop_drag != view_state::LoopDrag::None) {
        s.loop_drag = view_state::LoopDrag::None;
        // The drag is one edit, at its release; the engine hears only that.
        if (edits)
            (void)edits->apply_unstepped(document::action::RecordChange{
                {}, {.loop_region = s.loop_at_press}, {.loop_region = model::LoopRegion{s.loop_start, s.loop_end, s.loop_enabled}}});
    }
    return s.loop_drag != view_state::LoopDrag::None;
}

// A click inside the ruler starts the scrub, which then goes on wherever the pointer moves until
// the button is up, sending a position even in frames where the pointer rests. The caller skips
// this while a loop drag runs, so one press does not do both.
void playhead_from_ruler(view_state::ArrangementViewState& s, const paint::Pointer& p, commands::CommandSender& tx) {
    const ImVec2 min(s.lanes_min.x, s.ruler_min.y), max(s.region_max.x, s.ruler_max.y);
    paint::log_region("ruler", min, max);
    if (p.clicked && p.in(min, max)) s.ruler_scrubbing = true;
    if (!p.down && !p.clicked) s.ruler_scrubbing = false;
    if (!s.ruler_scrubbing || !p.known) return;
    // While the loop is on, the top 12 pixels belong to its band. The test has no upper limit on
    // screen, so scrubbing also pauses with the pointer above the ruler and resumes when it comes
    // back down.
    if (s.loop_enabled && p.pos.y < s.ruler_min.y + 12) return;
    const double b = snap_beats(s, std::max(pointer_beat(s, p), 0.0));
    const double seconds = beats_to_seconds(b, s.tempo_map_copy, s.frame_bpm);
    // At a steady 120 bpm beat 4 is 2 seconds, and at a rate of 48000 that is sample 96000. A rate
    // of zero or less gives 0.
    const double rate = s.frame_sample_rate > 0 ? std::floor(static_cast<double>(s.frame_sample_rate)) : 0.0;
    send(tx, commands::cmd::SetPlayheadPosition{saturate_samples(rate * seconds)});
}

// What one frame asks of the markers, held back until the loop and the menu are done, because
// changing the list earlier would shift the indices they use. `time` and `end` count only with
// `time_index` set and are written together: an empty `end` makes a point marker.
struct MarkerChanges {
    std::optional<std::size_t> remove;
    std::optional<std::size_t> time_index;
    double time = 0;
    std::optional<double> end;
    std::optional<std::size_t> colour_index;
    paint::Rgb colour{};
    std::optional<std::size_t> name_index;
    std::string name;
    bool sort = false;
};

void marker_menu(view_state::ArrangementViewState& s, const std::vector<model::ArrangementMarker>& markers, MarkerChanges& ch) {
    if (!s.marker_menu) return;
    // `markers_strip` opens this popup by name at the same ID level; doing either inside a PushID
    // would name a different popup. A false return means it has closed, and EndPopup must then not
    // be called.
    if (!ImGui::BeginPopup("marker_ctx")) {
        s.marker_menu.reset();
        return;
    }
    const std::size_t i = *s.marker_menu;
    if (i < markers.size()) {
        const auto& m = markers[i];
        if (ImGui::MenuItem("Delete Marker")) ch.remove = i;
        paint::log_last_item_as("Delete Marker");
        const char* convert = m.end_beats ? "Convert to Point Marker" : "Convert to Section";
        if (ImGui::MenuItem(convert)) {
            ch.time_index = i;
            // Passed on unchanged, because the time is written together with the end. A point
            // marker at 8 becomes a section from 8 to 24.
            ch.time = m.time_beats;
            ch.end = m.end_beats ? std::nullopt : std::optional<double>(m.time_beats + 16);
        }
        paint::log_last_item_as(convert);
        ImGui::Separator();
        ImGui::TextUnformatted("Color:");
        if (auto chosen = color_palette_popup(i)) {
            ch.colour_index = i;
            ch.colour = *chosen;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// True when a marker came, went or changed. A drag shows the marker where the pointer takes it
// and hands it over at the release: the engine sorts its list at each marker it hears, so the
// marker is told once, from the place it held while dragged.
bool markers_strip(view_state::ArrangementViewState& s, ImDrawList* painter, const paint::Pointer& p,
                   const std::vector<model::ArrangementMarker>& markers, const document::EditInlet* edits) {
    const float x0 = s.region_min.x, x1 = s.region_max.x, L = s.lanes_min.x;
    const float ST = s.region_min.y + 60, SB = s.region_min.y + 78, SC = s.region_min.y + 69;
    painter->AddRectFilled(ImVec2(x0, ST), ImVec2(x1, SB), ui::rgb(0x12, 0x12, 0x12));
    painter->AddLine(ImVec2(x0, SB), ImVec2(x1, SB), kLine);
    paint::text(painter, ImVec2((x0 + L) * 0.5f, SC), paint::Anchor::Center, 9, kMuted, "Markers");
    paint::log_region("marker_strip", ImVec2(L, ST), ImVec2(x1, SB));

    MarkerChanges ch;
    bool on_handle = false;
    // Worked out first, since the next line would otherwise drop the drag in its release frame,
    // before its place is handed over. A drag whose button is up with no release seen is given up
    // without an edit.
    const bool drag_ended = p.released && s.marker_drag != MarkerDrag::None;
    if (!p.down && !drag_ended) s.marker_drag = MarkerDrag::None;
    if (s.marker_drag == MarkerDrag::None) s.marker_drag_place.reset();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto& m = markers[i];
        // The dragged marker is drawn and hit-tested at its held place, while `markers` keeps the
        // old one for the comparison at the end.
        const bool placed = s.marker_drag != MarkerDrag::None && s.marker_drag_index == i && s.marker_drag_place;
        const double time = placed ? s.marker_drag_place->time : m.time_beats;
        const std::optional<double> end = placed ? s.marker_drag_place->end : m.end_beats;
        const float x = beat_to_x(s, time);
        if (x < L || x > x1) continue;
        const paint::Rgb c = m.color;
        if (end) {
            const float xe = beat_to_x(s, *end);
            if (xe > L) {
                painter->AddRectFilled(ImVec2(x, ST), ImVec2(std::min(xe, x1), SB), at_opacity(c, 15));
                painter->AddRect(ImVec2(x, ST), ImVec2(std::min(xe, x1), SB), at_opacity(c, 30));
                const ImVec2 hmin(xe - 5, ST), hmax(xe + 5, SB);
                paint::log_region(fmt::format("marker_edge:{}", i), hmin, hmax);
                if (p.in(hmin, hmax)) {
                    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                    on_handle = true;
                    // The edge is tested before the flag, and both need no drag to be running.
                    // Where zones overlap, a press goes to the edge within one marker and to the
                    // lower index between markers.
                    if (p.clicked && s.marker_drag == MarkerDrag::None) {
                        s.marker_drag = MarkerDrag::End, s.marker_drag_index = i;
                        s.marker_drag_place.reset();
                    }
                }
                if (s.marker_drag == MarkerDrag::End && s.marker_drag_index == i && p.known)
                    s.marker_drag_place = view_state::ArrangementViewState::MarkerPlace{
                        time, snap_beats(s, std::max(pointer_beat(s, p), time + 0.1))};
            }
        }
        painter->AddTriangleFilled(ImVec2(x, ST), ImVec2(x - 3.5f, ST + 7), ImVec2(x + 3.5f, ST + 7), ui::rgb(c[0], c[1], c[2]));
        painter->AddLine(ImVec2(x, ST + 7), ImVec2(x, SB), at_opacity(c, 50));
        if (s.renaming_marker == i) {
            ImGui::SetCursorScreenPos(ImVec2(x + 4, SC - 7));
            ImGui::PushID(static_cast<int>(i));
            if (paint::text_field("##marker_name", s.marker_name_buffer, 60, s.marker_rename_focus)) {
                ch.name_index = i;
                ch.name = s.marker_name_buffer;
                s.renaming_marker.reset();
            }
            ImGui::PopID();
        } else {
            paint::text(painter, ImVec2(x + 4, SC - 7), paint::Anchor::LeftCenter, 9, ui::rgb(c[0], c[1], c[2]), m.name);
        }
        const ImVec2 hmin(x - 4.5f, ST), hmax(x + 11.5f, SB);
        paint::log_region(fmt::format("marker:{}", i), hmin, hmax);
        const bool hovered = p.in(hmin, hmax);
        if (hovered) {
            on_handle = true;
            frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);
            if (p.double_clicked) {
                s.renaming_marker = i;
                s.marker_name_buffer = m.name;
                s.marker_rename_focus = true;
            } else if (p.clicked && s.marker_drag == MarkerDrag::None) {
                s.marker_drag = MarkerDrag::Flag;
                s.marker_drag_index = i;
                s.marker_drag_place.reset();
            }
            if (p.secondary_clicked) {
                s.marker_menu = i;
                ImGui::OpenPopup("marker_ctx");
            }
        }
        if (s.marker_drag == MarkerDrag::Flag && s.marker_drag_index == i) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grabbing);
        // The movement test lets a plain click leave no held place, so its release changes
        // nothing; without it, a marker at 4.3 could jump to the grid when merely clicked.
        if (s.marker_drag == MarkerDrag::Flag && s.marker_drag_index == i && p.known && p.delta.x != 0) {
            // `end` and `time` come from the same place, so a section from 8 to 12 taken to 10
            // ends at 12 - 8 + 10 = 14.
            const double t = snap_beats(s, std::max(pointer_beat(s, p), 0.0));
            // A section keeps its length.
            s.marker_drag_place = view_state::ArrangementViewState::MarkerPlace{
                t, end ? std::optional<double>(*end - time + t) : std::nullopt};
        }
    }
    // Also for a marker dragged out of sight, which the strip no longer draws.
    if (drag_ended && s.marker_drag_place) {
        ch.time_index = s.marker_drag_index;
        ch.time = s.marker_drag_place->time;
        ch.end = s.marker_drag_place->end;
        // Only a moved flag changes a start time; dragging an edge leaves the order as it was.
        ch.sort = s.marker_drag == MarkerDrag::Flag;
    }
    if (drag_ended) {
        s.marker_drag = MarkerDrag::None;
        s.marker_drag_place.reset();
    }
    // Edits go into this copy, and comparing it with `markers` at the end decides whether anything
    // is sent.
    auto after = markers;
    if (!on_handle && p.double_clicked && p.in(ImVec2(L, ST), ImVec2(x1, SB))) {
        model::ArrangementMarker m;
        m.time_beats = snap_beats(s, std::max(pointer_beat(s, p), 0.0));
        m.name = fmt::format("M{}", markers.size() + 1);
        m.color = {255, 180, 50};
        // The binary search needs the list sorted by start time; a new marker goes after those at
        // the same beat.
        const auto at = std::upper_bound(after.begin(), after.end(), m.time_beats,
                                         [](double t, const model::ArrangementMarker& e) { return t < e.time_beats; });
        after.insert(at, std::move(m));
    }
    marker_menu(s, markers, ch);

    if (ch.remove && *ch.remove < markers.size()) {
        // What else this frame asked of the indices after it no longer names the same markers.
        after = markers;
        after.erase(after.begin() + static_cast<std::ptrdiff_t>(*ch.remove));
    } else if (after.size() == markers.size()) {
        // Reached only when nothing was inserted or removed, so the indices still fit. The writes
        // by index come before the sort, which may give markers new indices.
        if (ch.time_index && *ch.time_index < after.size()) {
            after[*ch.time_index].time_beats = ch.time;
            after[*ch.time_index].end_beats = ch.end;
        }
        if (ch.colour_index && *ch.colour_index < after.size()) after[*ch.colour_index].color = ch.colour;
        if (ch.name_index && *ch.name_index < after.size()) after[*ch.name_index].name = ch.name;
        if (ch.sort && after.size() >= 2)
            std::stable_sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.time_beats < b.time_beats; });
    }
    if (after == markers || !edits) return false;
    return edits->apply_unstepped(document::action::RecordChange{{}, {.markers = markers}, {.markers = std::move(after)}});
}

}  // namespace

// The painting order is the layering: background, grid, ruler, loop, marker strip. The loop gets
// the pointer before the playhead does. Only marker changes come back in the result; a loop edit
// is not reported.
bool draw_ruler_and_markers(view_state::ArrangementViewState& s, ImDrawList* painter,
                            const std::vector<model::ArrangementMarker>& markers, commands::CommandSender& tx,
                            const document::EditInlet* edits) {
    const paint::Pointer p = paint::read_pointer();
    painter->AddRectFilled(s.view_min, s.view_max, ui::rgb(0x10, 0x11, 0x14));
    grid_lines(s, painter);
    const float x0 = s.region_min.x, x1 = s.region_max.x, L = s.lanes_min.x;
    const float RT = s.ruler_min.y, RB = s.ruler_max.y;
    painter->AddRectFilled(ImVec2(x0, RT), ImVec2(x1, RB), kRulerFill);
    painter->AddLine(ImVec2(x0, RB), ImVec2(x1, RB), kLine);
    painter->AddRectFilled(ImVec2(x0, RT), ImVec2(L, RB), kRulerFill);
    const std::string readout = position_readout(s.playhead_beats, s.time_sig_map_copy, s.ts_numerator, s.ts_denominator);
    paint::text(painter, ImVec2((x0 + L) * 0.5f, (RT + RB) * 0.5f), paint::Anchor::Center, 12, kBright, readout, true);
    paint::log_region(readout, ImVec2(x0, RT), ImVec2(L, RB));
    // Keeps bar numbers and loop flags out of the read-out on the left.
    painter->PushClipRect(ImVec2(L, RT), ImVec2(x1, RB), true);
    ruler_scale(s, painter);
    const bool looping = loop_region(s, painter, p, edits);
    painter->PopClipRect();
    if (!looping) playhead_from_ruler(s, p, tx);
    return markers_strip(s, painter, p, markers, edits);
}

}  // namespace plix::arrangement
