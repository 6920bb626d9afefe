// The marker layer of the sample editor's main area: sample start and end, loop start and end,
// slices and warp markers, drawn over the waveform and moved with the pointer. A drag changes the
// record in every frame but is committed once, on release.

#include "device_chain/sample_editor_parts.hpp"

#include "ui/context.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// Names the corner of the text box that sits on the given point, so a label can grow leftwards or
// upwards from its marker.
enum class Anchor { LeftTop, RightTop, LeftBottom, RightBottom };

// Measures the string first, then moves the point by the full width for a right anchor and the
// full height for a bottom anchor. AddText itself takes the top left corner. With a width of 30, a
// RightTop label asked for at x = 200 is drawn from x = 170.
void text(ImDrawList* painter, ImVec2 at, Anchor anchor, float size, ImU32 colour, const std::string& t) {
    ImFont* f = ui::current_window().shared().fonts.font(size, ui::FontFamily::Monospace);
    const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0, t.c_str());
    if (anchor == Anchor::RightTop || anchor == Anchor::RightBottom) at.x -= extent.x;
    if (anchor == Anchor::LeftBottom || anchor == Anchor::RightBottom) at.y -= extent.y;
    painter->AddText(f, size, at, colour, t.c_str());
}

// The division counts octaves from -2, so note 0 is C-2, note 60 is C3 (60 / 12 - 2 = 3) and note
// 127 is G8. The byte is promoted to int before the subtraction, which is what lets the low
// octaves go negative.
std::string note_name(std::uint8_t n) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return fmt::format("{}{}", names[n % 12], n / 12 - 2);
}

// ImGui resets the cursor shape every frame, so each frame of a hover or a drag has to ask for it
// again.
void resize_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); }

// A snapshot of the mouse for one frame, so that every marker tests the same values. "down" holds
// for as long as the button is held, while "click" is true only in the frame of the press.
// "released" does not depend on "inside", so a drag can also end outside the view.
struct Pointer {
    bool known = false;
    float x = 0, y = 0;
    bool inside = false;
    bool down = false;
    bool released = false;
    bool secondary_click = false;
    bool double_click = false;
    bool click = false;
    std::uint64_t pos = 0;
};

// Stable, so markers with equal keys keep their order; a new marker pushed to the back lands after
// an older one on the same frame.
template <class List, class Key>
void stable_sort_by(List& list, Key key) {
    if (list.size() >= 2)
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

}  // namespace

// Looks at the pairs of neighbouring frames within 64 frames of p and returns the first frame of
// the nearest pair whose sign changes. If there is no such pair, or the sample is empty, p comes
// back unchanged. For p = 100 in a long sample it tests j from 36 to 163.
std::uint64_t zero_crossing_snap(std::span<const float> samples, std::uint64_t p) {
    const std::uint64_t n = frame_count(samples);
    if (n == 0) return p;
    const std::uint64_t lo = p > 64 ? p - 64 : 0;
    // The pair test reads j + 1, so the search stops at the last frame.
    const std::uint64_t hi = std::min(p + 64, n - 1);
    if (lo >= hi) return p;
    std::optional<std::uint64_t> best;
    for (std::uint64_t j = lo; j < hi; ++j) {
        const float a = mono(samples, j);
        const float b = mono(samples, j + 1);
        // A pair that leaves zero counts as a crossing, but a pair that only arrives at zero does
        // not, and neither does a stretch of silence where both values are zero.
        if (!((a <= 0 && 0 < b) || (a >= 0 && 0 > b))) continue;
        // The positions are unsigned, so the smaller one is always subtracted from the larger; a
        // plain j - p would wrap for frames before p.
        const std::uint64_t d = j > p ? j - p : p - j;
        // The strict comparison keeps the earlier crossing on a tie: with p = 100 and crossings at
        // 90 and 110, the result is 90.
        if (!best || d < (*best > p ? *best - p : p - *best)) best = j;
    }
    return best.value_or(p);
}

// Runs once per frame. Each block first hit-tests the pointer, then applies a running drag to the
// record, then draws from the changed values, so a line never trails the pointer. What is being
// dragged is remembered in state between frames. The order of the blocks is also their priority:
// an earlier block sets its flag first, and the later marker tests look at it. Each block gathers
// its changes in a local report flag and calls commit at most once.
void marker_layer(ImDrawList* painter, ImVec2 min, ImVec2 max, model::SamplerData& s, view_state::SampleEditorViewState& state,
                  std::span<const float> samples, float sample_rate, float bpm, const std::function<void()>& commit) {
    const ImGuiIO& io = ImGui::GetIO();
    const std::uint64_t n = frame_count(samples);
    const float left = min.x, right = max.x, top = min.y, bottom = max.y;
    Pointer p;
    p.known = ImGui::IsMousePosValid();
    p.x = io.MousePos.x;
    p.y = io.MousePos.y;
    p.inside = p.known && p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    p.down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    p.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    p.secondary_click = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    p.double_click = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    p.click = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    // Worked out even when the mouse position is not valid, so any code that stores it must first
    // check known or inside.
    p.pos = frame_of(state, left, p.x, n);
    auto x = [&](double frame) { return x_of(state, left, frame); };
    // A missing sample end means the end of the sample, so it reads as n.
    const std::uint64_t end = s.sample_end.value_or(n);
    // A loop marker often lies on a sample marker (a new loop spans the whole sample). Their
    // handles tell them apart: the loop's hang from the bottom, so a press in the lower half of
    // the view near a loop marker takes the loop marker.
    const bool loop_marker_below =
        s.playback_mode == model::PlaybackMode::Loop && p.y > (top + bottom) * 0.5f &&
        (std::fabs(p.x - x(static_cast<double>(s.loop_start))) < 8 ||
         std::fabs(p.x - x(static_cast<double>(s.loop_end.value_or(end)))) < 8);

    // Sample start and end.
    {
        bool report = false;
        const float xs = x(static_cast<double>(s.sample_start));
        const float xe = x(static_cast<double>(end));
        // The start is tested before the end. When both lie within 8 pixels of the pointer, the
        // start takes the press and the end test below then finds dragging_start set. Standing
        // back for loop_marker_below is needed because this block runs before the loop block and
        // would otherwise claim the press.
        if (p.inside && p.down && !loop_marker_below && !state.dragging_end && !state.dragging_loop_start &&
            !state.dragging_loop_end && std::fabs(p.x - xs) < 8)
            state.dragging_start = true;
        if (state.dragging_start) {
            resize_cursor();
            // Keeps the start at least one frame before the end: with the end at 1000, a pointer
            // at frame 1200 gives 999. The test for zero stops the unsigned subtraction from
            // wrapping when the end is 0.
            if (p.known) s.sample_start = std::min(p.pos, s.sample_end.value_or(n) > 0 ? s.sample_end.value_or(n) - 1 : 0);
            // Snapping waits for the release, so the marker follows the pointer smoothly during
            // the drag. In this frame "down" is already false, so clearing the flag cannot let the
            // press be picked up again.
            if (p.released) {
                s.sample_start = zero_crossing_snap(samples, s.sample_start);
                state.dragging_start = false;
                report = true;
            }
        }
        const ImU32 sc = rgba(80, 200, 255, 255);
        // Computed again because the drag may just have moved the start; xs is the position the
        // press was tested against.
        const float xs_now = x(static_cast<double>(s.sample_start));
        if (xs_now >= left && xs_now <= right) {
            // Dims the part of the waveform that lies before the start.
            if (xs_now > left) painter->AddRectFilled(ImVec2(left, top), ImVec2(xs_now, bottom), rgba(0, 0, 0, 80));
            painter->AddLine(ImVec2(xs_now, top), ImVec2(xs_now, bottom), sc, 2.0f);
            painter->AddTriangleFilled(ImVec2(xs_now, top), ImVec2(xs_now + 8, top), ImVec2(xs_now, top + 12), sc);
            text(painter, ImVec2(xs_now + 3, top + 14), Anchor::LeftTop, 10, sc, "S");
        }
        if (p.inside && p.down && !loop_marker_below && !state.dragging_start && !state.dragging_loop_start &&
            !state.dragging_loop_end && std::fabs(p.x - xe) < 8)
            state.dragging_end = true;
        if (state.dragging_end) {
            resize_cursor();
            if (p.known) {
                // The end stays at least one frame after the start: with the start at 500, a
                // pointer at frame 200 gives 501.
                const std::uint64_t e = std::max(s.sample_start + 1, p.pos);
                // An end at or past the last position is stored as no end at all. With n = 48000,
                // frame 47999 is stored as such, while 48000 clears the field.
                s.sample_end = e < n ? std::optional<std::uint64_t>(e) : std::nullopt;
            }
            if (p.released) {
                if (s.sample_end) {
                    const std::uint64_t snapped = zero_crossing_snap(samples, *s.sample_end);
                    // The nearest crossing can lie at or before the start. With the start at 1000,
                    // the end at 1010 and a crossing at 995, the snap is refused and the end stays
                    // at 1010.
                    if (snapped > s.sample_start) s.sample_end = snapped;
                }
                state.dragging_end = false;
                report = true;
            }
        }
        const ImU32 ec = rgba(255, 80, 80, 255);
        const float xe_now = x(static_cast<double>(s.sample_end.value_or(n)));
        if (xe_now >= left && xe_now <= right) {
            if (xe_now < right) painter->AddRectFilled(ImVec2(xe_now, top), ImVec2(right, bottom), rgba(0, 0, 0, 80));
            painter->AddLine(ImVec2(xe_now, top), ImVec2(xe_now, bottom), ec, 2.0f);
            painter->AddTriangleFilled(ImVec2(xe_now, top), ImVec2(xe_now - 8, top), ImVec2(xe_now, top + 12), ec);
            text(painter, ImVec2(xe_now - 3, top + 14), Anchor::RightTop, 10, ec, "E");
        }
        // Shows the cursor on a mere hover, and only while no sample or loop marker is being
        // dragged; a drag sets it in its own branch.
        if (!state.dragging_start && !state.dragging_end && !state.dragging_loop_start && !state.dragging_loop_end &&
            p.inside && (std::fabs(p.x - xs_now) < 8 || std::fabs(p.x - xe_now) < 8))
            resize_cursor();
        if (report) commit();
    }

    // Loop start and end.
    if (s.playback_mode == model::PlaybackMode::Loop) {
        bool report = false;
        // Read again rather than taken from the value at the top, since the block above may have
        // moved the sample end in this frame.
        const std::uint64_t e = s.sample_end.value_or(n);
        const float xls = x(static_cast<double>(s.loop_start));
        const float xle = x(static_cast<double>(s.loop_end.value_or(e)));
        // Needs no test for the lower half of the view: if the sample block took the press, its
        // flag is already set and the loop marker stays put.
        if (p.inside && p.down && !state.dragging_loop_end && !state.dragging_start && !state.dragging_end &&
            std::fabs(p.x - xls) < 8)
            state.dragging_loop_start = true;
        if (state.dragging_loop_start) {
            resize_cursor();
            if (p.known) {
                // The inner min keeps the lower bound from exceeding n; std::clamp is undefined
                // when its bounds are reversed.
                const std::uint64_t q = std::clamp(p.pos, std::min(s.sample_start, n), n);
                const std::uint64_t cap = s.loop_end.value_or(n);
                // Leaves at least one frame of loop, and guards the unsigned subtraction against a
                // cap of 0.
                s.loop_start = std::min(q, cap > 0 ? cap - 1 : 0);
            }
            if (p.released) {
                s.loop_start = zero_crossing_snap(samples, s.loop_start);
                state.dragging_loop_start = false;
                report = true;
            }
        }
        const ImU32 lsc = rgba(100, 220, 100, 255);
        const float xls_now = x(static_cast<double>(s.loop_start));
        if (xls_now >= left && xls_now <= right) {
            painter->AddLine(ImVec2(xls_now, top), ImVec2(xls_now, bottom), lsc, 2.0f);
            // The flag points up from the bottom edge, which is why presses in the lower half go
            // to the loop markers.
            painter->AddTriangleFilled(ImVec2(xls_now, bottom), ImVec2(xls_now + 8, bottom), ImVec2(xls_now, bottom - 12), lsc);
            text(painter, ImVec2(xls_now + 3, bottom - 24), Anchor::LeftBottom, 9, lsc, "LS");
        }
        if (p.inside && p.down && !state.dragging_loop_start && !state.dragging_start && !state.dragging_end &&
            std::fabs(p.x - xle) < 8)
            state.dragging_loop_end = true;
        if (state.dragging_loop_end) {
            resize_cursor();
            if (p.known) {
                const std::uint64_t q = std::clamp(p.pos, std::min(s.loop_start + 1, n), n);
                // A loop end at or past the sample end is stored as none and then follows the
                // sample end. With e = 30000, frame 29999 is stored, while 30000 or more clears
                // the field.
                s.loop_end = q < e ? std::optional<std::uint64_t>(q) : std::nullopt;
            }
            if (p.released) {
                if (s.loop_end) {
                    const std::uint64_t snapped = zero_crossing_snap(samples, *s.loop_end);
                    // As with the sample end, a crossing at or before the loop start is refused,
                    // so the loop cannot become empty or reversed here.
                    if (snapped > s.loop_start) s.loop_end = snapped;
                }
                state.dragging_loop_end = false;
                report = true;
            }
        }
        const ImU32 lec = rgba(60, 200, 140, 255);
        const float xle_now = x(static_cast<double>(s.loop_end.value_or(e)));
        if (xle_now >= left && xle_now <= right) {
            painter->AddLine(ImVec2(xle_now, top), ImVec2(xle_now, bottom), lec, 2.0f);
            painter->AddTriangleFilled(ImVec2(xle_now, bottom), ImVec2(xle_now - 8, bottom), ImVec2(xle_now, bottom - 12), lec);
            text(painter, ImVec2(xle_now - 3, bottom - 24), Anchor::RightBottom, 9, lec, "LE");
        }
        if (!state.dragging_loop_start && !state.dragging_loop_end && p.inside &&
            (std::fabs(p.x - xls_now) < 8 || std::fabs(p.x - xle_now) < 8))
            resize_cursor();
        if (report) commit();
    }

    // Slices.
    bool slice_hovered = false;
    if (s.playback_mode == model::PlaybackMode::Slice) {
        bool report = false;
        // The copy bounds the loop and supplies the notes for the labels, because s.slices itself
        // may be sorted again inside the loop.
        const std::vector<model::SliceMarker> before = s.slices;
        std::optional<std::size_t> doomed;
        const ImU32 colour = rgba(255, 160, 40, 255);
        for (std::size_t i = 0; i < before.size() && i < s.slices.size(); ++i) {
            const float xi = x(static_cast<double>(s.slices[i].start_frame));
            if (p.known && p.y >= top && p.y <= bottom && p.x >= xi - 6 && p.x <= xi + 6) {
                resize_cursor();
                slice_hovered = true;
                // Only noted here and erased after the loop, because erasing now would shift the
                // indices still to be visited. Where several slices lie under the pointer, the
                // last one is deleted, while a drag takes the first.
                if (p.secondary_click) doomed = i;
                else if (p.down && !state.dragged_slice) state.dragged_slice = i;
            }
            // The list is left unsorted during a drag, so the index keeps naming the same slice
            // even when it passes a neighbour. Of slices at 100, 200 and 300, the first dragged to
            // 250 stays at index 0 until release, and only then does the order become 200, 250,
            // 300.
            if (state.dragged_slice == i) {
                if (p.known) {
                    resize_cursor();
                    s.slices[i].start_frame = p.pos;
                }
                // Losing the pointer also ends the drag, and the slice stays at its last known
                // position.
                if (p.released || !p.known) {
                    state.dragged_slice.reset();
                    stable_sort_by(s.slices, [](const model::SliceMarker& m) { return m.start_frame; });
                    report = true;
                }
            }
            if (i >= s.slices.size()) break;
            const float xd = x(static_cast<double>(s.slices[i].start_frame));
            // The margin of 6 pixels is half the width of the triangle, so a flag that is partly
            // in view is still drawn.
            if (xd >= left - 6 && xd <= right + 6) {
                painter->AddLine(ImVec2(xd, top), ImVec2(xd, bottom), colour, 1.5f);
                painter->AddTriangleFilled(ImVec2(xd, top), ImVec2(xd - 6, top + 9), ImVec2(xd + 6, top + 9), colour);
                text(painter, ImVec2(xd + 3, top + 11), Anchor::LeftTop, 9, colour,
                     fmt::format("{}:{}", i + 1, note_name(before[i].midi_note)));
                // Tints every second slice, beginning with the one labelled 1, up to the next
                // slice or to the sample end for the last one. The band is cut to the view and is
                // left out when nothing remains of it.
                if (i % 2 == 0) {
                    const float next = i + 1 < s.slices.size() ? x(static_cast<double>(s.slices[i + 1].start_frame))
                                                              : x(static_cast<double>(end));
                    const float a = std::max(xd, left), b = std::min(next, right);
                    if (b > a) painter->AddRectFilled(ImVec2(a, top), ImVec2(b, bottom), rgba(255, 160, 40, 10));
                }
            }
        }
        if (doomed && *doomed < s.slices.size()) {
            s.slices.erase(s.slices.begin() + static_cast<std::ptrdiff_t>(*doomed));
            report = true;
        }
        // Tests the click and not the held button, so one press adds one slice rather than one per
        // frame. A press on an existing slice is left to the drag above.
        if (std::holds_alternative<model::SliceManual>(s.slice_mode) && !slice_hovered && !state.dragged_slice &&
            p.inside && p.click) {
            model::SliceMarker m;
            m.start_frame = p.pos;
            if (s.slices.empty()) {
                m.midi_note = s.root_note;
            } else {
                int highest = 0;
                for (const auto& o : s.slices) highest = std::max<int>(highest, o.midi_note);
                // Each new slice gets the note above the highest one in use, wherever it is
                // placed: after 60, 61 and 64 comes 65. At 127 the note stays at 127 and is then
                // shared.
                m.midi_note = static_cast<std::uint8_t>(std::min(highest + 1, 127));
            }
            s.slices.push_back(m);
            stable_sort_by(s.slices, [](const model::SliceMarker& sm) { return sm.start_frame; });
            report = true;
        }
        if (report) commit();
    }

    // Warp markers, in every mode.
    {
        bool report = false;
        // Frames per beat, at 48000 Hz and 120 bpm 24000. The lower bound of 1 keeps the division
        // in beat_of away from zero and from negative values.
        const double per_beat = std::max(static_cast<double>(sample_rate) * 60.0 / bpm, 1.0);
        // Beats count from the sample start, so at 24000 frames per beat a marker 36000 frames
        // after it is at beat 1.5. Positions before the start give beat 0 instead of wrapping.
        auto beat_of = [&](std::uint64_t pos) {
            return static_cast<double>(pos > s.sample_start ? pos - s.sample_start : 0) / per_beat;
        };
        // Read after the sample and loop blocks have run, so a press they took in this very frame
        // already keeps the warp markers still.
        const bool marker_flags =
            state.dragging_start || state.dragging_end || state.dragging_loop_start || state.dragging_loop_end;
        bool warp_hovered = false;
        std::optional<std::size_t> doomed;
        for (std::size_t i = 0; i < s.warp_markers.size(); ++i) {
            const float xi = x(static_cast<double>(s.warp_markers[i].source_sample));
            if (xi >= left - 6 && xi <= right + 6 && p.inside && std::fabs(p.x - xi) < 6 && !marker_flags &&
                !state.dragged_slice) {
                resize_cursor();
                warp_hovered = true;
                if (p.secondary_click) doomed = i;
                else if (p.down && !state.dragged_warp_marker) state.dragged_warp_marker = i;
            }
            // The position and its beat are rewritten together on every frame of the drag. As with
            // the slices, sorting waits for the release so that the index stays valid.
            if (state.dragged_warp_marker == i) {
                if (p.known) {
                    resize_cursor();
                    s.warp_markers[i].source_sample = p.pos;
                    s.warp_markers[i].timeline_beat = beat_of(p.pos);
                }
                if (p.released) {
                    state.dragged_warp_marker.reset();
                    stable_sort_by(s.warp_markers, [](const model::WarpMarker& w) { return w.source_sample; });
                    report = true;
                }
            }
            const float xd = x(static_cast<double>(s.warp_markers[i].source_sample));
            if (xd >= left && xd <= right) {
                // ImGui's AddLine has no dashes, so the line is built from strokes of 4 pixels
                // every 8; the last one is cut at the bottom edge.
                for (float y = top; y < bottom; y += 8)
                    painter->AddLine(ImVec2(xd, y), ImVec2(xd, std::min(y + 4, bottom)), rgba(204, 160, 40, 204), 1.5f);
                painter->AddCircleFilled(ImVec2(xd, bottom - 8), 4, rgba(255, 200, 50, 255));
            }
        }
        if (doomed && *doomed < s.warp_markers.size()) {
            s.warp_markers.erase(s.warp_markers.begin() + static_cast<std::ptrdiff_t>(*doomed));
            report = true;
        }
        // warp_hovered keeps a double click on an existing marker from adding a second one there.
        if (!warp_hovered && !state.dragged_warp_marker && !state.dragged_slice && !marker_flags && p.inside &&
            p.double_click) {
            s.warp_markers.push_back(model::WarpMarker{p.pos, beat_of(p.pos)});
            stable_sort_by(s.warp_markers, [](const model::WarpMarker& w) { return w.source_sample; });
            report = true;
        }
        if (report) commit();
    }
}

}  // namespace plix::device_chain::sample_editor
