/*
 * Lays out the piano roll from top to bottom each frame and handles its shortcuts, ruler, grid,
 * clip-end handle, keyboard, zoom and playhead. piano_roll_editor reads the keys first, then draws
 * the bars, and shares out the remaining height before it builds the geometry g that the grid's
 * functions use. Scroll, zoom, tool and paste marker live in the editor state, so a change made
 * after g is built shows in the grid one frame later. Shortcuts either act on the notes at once or
 * become flags in CanvasRequests, which note_canvas receives.
 */
#include "piano_roll/piano_roll_editor.hpp"

#include "commands/areas/clip_launch.hpp"
#include "commands/areas/live_note.hpp"
#include "commands/areas/note_clip.hpp"
#include "piano_roll/cc_lanes_view.hpp"
#include "piano_roll/melody_bar.hpp"
#include "piano_roll/note_expressions.hpp"
#include "piano_roll/progression_bar.hpp"
#include "piano_roll/scale_bar.hpp"
#include "piano_roll/toolbar.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/key_claims.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::piano_roll {

namespace {

constexpr float kRuler = 18;
// Must equal the 40 pixels that GridGeometry puts between min.x and beat 0; otherwise the keys and
// the beat lines would no longer meet.
constexpr float kKeyboard = 40;
// Used in deciding how much room the expression strip may take, not as a limit on the grid, which
// can end up lower.
constexpr float kMinGrid = 80;

// The result of try_send is dropped on purpose: a command that is not accepted is not tried again,
// and the frame goes on.
template <class C>
void send(commands::CommandSender& tx, C c) {
    (void)tx.try_send(std::move(c));
}

// True for a popup at any level of the popup stack, whichever window opened it.
bool popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

// A generator bar in its own tinted frame across the editor: 6 points inside left and right, 3
// above and below. The frame is painted beneath the bar once the bar's height is known.
template <class Draw>
void framed_bar(ImU32 fill, ImU32 outline, Draw&& draw) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    // The bar has to be drawn before its height is known, yet lie above its frame. It goes to
    // channel 1, the frame to channel 0 afterwards, and Merge puts the channels back in number
    // order.
    layers.Split(dl, 2);
    layers.SetCurrentChannel(dl, 1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 3));
    // The group makes the bar's widgets count as one item, so the item rectangle read after
    // EndGroup covers all of them.
    ImGui::BeginGroup();
    draw();
    ImGui::EndGroup();
    const ImVec2 inner = ImGui::GetItemRectMax();
    // The frame spans the width available and grows further when the bar's widgets reach beyond
    // it, keeping 6 pixels of margin on the right.
    const ImVec2 bottom_right(std::max(top.x + width, inner.x + 6), inner.y + 3);
    layers.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(top, bottom_right, fill, 4);
    dl->AddRect(top, bottom_right, outline, 4, 0, 1);
    layers.Merge(dl);
    // Goes back to the top and claims the whole frame as one item, so that what follows starts
    // below the frame's padding and not just below the last widget.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(bottom_right.x - top.x, bottom_right.y - top.y));
}

void text_at(ImDrawList* dl, float size, ImVec2 p, ImU32 colour, const std::string& text) {
    dl->AddText(ImGui::GetFont(), size, p, colour, text.c_str());
}

// Beats per bar of the time signature, in quarter beats.
double beats_per_bar(std::uint8_t num, std::uint8_t den) {
    // A signature with a zero in it is taken as four beats, which also keeps the division below
    // from dividing by zero. For others, 6/8 gives 3 and 3/4 gives 3 as well.
    if (num == 0 || den == 0) return 4;
    return static_cast<double>(num) * 4.0 / static_cast<double>(den);
}

// Calls f for the whole beats from the one at or before `from` up to `to`, with the beat, the
// bar's index from 0 and whether a bar starts there. With three beats to the bar, beat 6 comes as
// bar 2, starting; beat 7 as bar 2, not starting.
template <class F>
void for_each_beat(double from, double to, double bar, F f) {
    // Nothing lies before beat 0, so a range that begins below it starts there.
    const double start = std::max(std::floor(from), 0.0);
    for (double b = start; b <= to; b += 1) {
        const double in_bar = std::fmod(b, bar);
        f(b, static_cast<long>(std::floor(b / bar)), std::fabs(in_bar) < 1e-9);
    }
}

// Draws the bar numbers and beat ticks, and lets a click or drag on them set the paste marker kept
// in the editor state.
void ruler(EditorInputs& in, const GridGeometry& g, float width) {
    auto& s = in.state;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##pr_ruler", ImVec2(std::max(width, 1.0f), kRuler));
    ui::log_last_item("pr_ruler");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + kRuler);
    dl->AddRectFilled(top, bottom, IM_COL32(28, 28, 32, 255));
    // The first beat in view: 100 pixels of scroll at 50 pixels a beat is beat 2.
    const double first = std::max(g.sx / g.ppb, 0.0f);
    const double last = first + (width - kKeyboard) / g.ppb + 2;
    for_each_beat(first, last, beats_per_bar(in.ts_numerator, in.ts_denominator), [&](double b, long bar, bool starts) {
        const float x = g.x_of(b);
        // The walk starts at or before the left edge and runs a little past the right one, so
        // beats over the keyboard corner or beyond the ruler are dropped here.
        if (x < g.left || x > bottom.x) return;
        if (starts) {
            dl->AddLine(ImVec2(x, top.y), ImVec2(x, bottom.y), IM_COL32(80, 80, 80, 255));
            text_at(dl, 10, ImVec2(x + 3, top.y + 2), IM_COL32(140, 140, 140, 255), std::to_string(bar + 1));
        } else {
            dl->AddLine(ImVec2(x, bottom.y - 5), ImVec2(x, bottom.y), IM_COL32(50, 50, 50, 255));
        }
    });
    dl->AddLine(ImVec2(top.x, bottom.y - 1), ImVec2(bottom.x, bottom.y - 1), IM_COL32(50, 50, 50, 255));

    const ImGuiIO& io = ImGui::GetIO();
    // The beat under x after snapping, never before beat 0, where a scrolled or snapped position
    // could otherwise land.
    const auto marker_at = [&](float x) {
        return std::max(view_state::snap_value(g.beat_at(x), view_state::snap_grid(s.snap) ? view_state::snap_grid(s.snap) : std::nullopt), 0.0);
    };
    // Uses the farthest distance since the press, so a drag that comes back to where it began is
    // still a drag and does not toggle the marker on release. Both sides are squares, which spares
    // a root.
    const bool dragged = io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;
    if (ImGui::IsItemActive() && dragged && io.MousePos.x >= g.left) s.paste_marker = marker_at(io.MousePos.x);
    // A click acts on release: on the marker's own beat (within 0.01) it takes the marker away,
    // elsewhere it puts it there. Releases over the keyboard corner are ignored.
    if (ImGui::IsItemDeactivated() && !dragged && io.MousePos.x >= g.left) {
        const double p = marker_at(io.MousePos.x);
        if (s.paste_marker && std::fabs(*s.paste_marker - p) < 0.01) s.paste_marker.reset();
        else s.paste_marker = p;
    }
    if (s.paste_marker) {
        const float x = g.x_of(*s.paste_marker);
        if (ImGui::IsItemHovered() && std::fabs(io.MousePos.x - x) < 8) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (x >= g.left && x <= bottom.x) {
            const ImU32 c = IM_COL32(80, 200, 255, 255);
            dl->AddLine(ImVec2(x, top.y), ImVec2(x, bottom.y), c, 2);
            dl->AddTriangleFilled(ImVec2(x - 4, bottom.y), ImVec2(x + 4, bottom.y), ImVec2(x, bottom.y - 6), c);
            text_at(dl, 9, ImVec2(x + 6, top.y + 1), c, "PASTE");
        }
    }
}

// Paints the rows with their keys first, then the time lines over them. It handles no input.
void grid_background(EditorInputs& in, const GridGeometry& g) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(g.min, g.max, true);
    dl->AddRectFilled(g.min, g.max, IM_COL32(16, 17, 20, 255));
    const auto& s = in.state;
    const auto scale = static_cast<theory::Scale>(s.scale);
    const bool chromatic = scale == theory::Scale::Chromatic;
    // Row colours follow the scale only when highlighting is on and the scale leaves some keys
    // out; a chromatic scale would tint them all.
    const bool tint = s.highlight_scale && !chromatic;
    const int n = static_cast<int>(g.keys.size());
    const float key_left = g.min.x;
    // Sizes follow the row height within readable limits: rows of 20 give labels of 11 and 10 and
    // a shade of 4, rows of 10 give 9, 8 and 3.
    const float label_white = std::clamp(0.55f * g.rh, 9.0f, 11.0f);
    const float label_black = std::min(std::max(0.55f * g.rh, 8.0f), 10.0f);
    const float shade = std::min(std::max(0.3f * g.rh, 1.0f), 4.0f);
    for (int i = 0; i < n; ++i) {
        const int k = g.keys[static_cast<std::size_t>(i)];
        // The keys come lowest first while row 0 is at the top, so the order is turned round: with
        // 128 keys, entry 0 lies in row 127.
        const float y = g.row_top(n - 1 - i);
        // Rows outside the view are skipped before any colour or label is worked out.
        if (y < g.min.y - g.rh || y > g.max.y) continue;
        // Bit k % 12 of the mask is set for the white keys: key 60 tests bit 0, which is set, and
        // key 61 tests bit 1, which is not.
        const bool white = (0xAB5 >> (k % 12)) & 1;
        // Without a list of playable keys every key counts as playable.
        const bool can_play = !in.playable_keys ||
                              std::find(in.playable_keys->begin(), in.playable_keys->end(), static_cast<std::uint16_t>(k)) !=
                                  in.playable_keys->end();
        const bool in_scale = chromatic || theory::in_scale(k, s.scale_root, scale);
        const bool root = !chromatic && k % 12 == s.scale_root % 12;
        // Zero means no rectangle, so an untinted white row shows the plain background. The tests
        // run by precedence: a key that cannot be played looks so even when it is the root or in
        // the scale.
        ImU32 fill = 0;
        if (!can_play) fill = ui::premultiplied(5, 6, 7, 77);
        else if (tint && root) fill = IM_COL32(80, 120, 200, 35);
        else if (tint && in_scale && white) fill = IM_COL32(60, 80, 120, 15);
        else if (tint && in_scale) fill = ui::premultiplied(9, 10, 12, 128);
        else if (tint) fill = ui::premultiplied(14, 16, 19, 204);
        else if (!white) fill = ui::premultiplied(11, 12, 14, 153);
        if (fill) dl->AddRectFilled(ImVec2(g.left, y), ImVec2(g.max.x, y + g.rh), fill);
        if (k % 12 == 0) dl->AddLine(ImVec2(g.left, y), ImVec2(g.max.x, y), ui::premultiplied(15, 16, 18, 102), 1.5f);
        else dl->AddLine(ImVec2(g.left, y), ImVec2(g.max.x, y), ui::premultiplied(8, 8, 9, 51), 0.5f);
        // The key.
        if (white) {
            ImU32 key = ui::rgb(245, 245, 250);
            // The root is marked on its key even with highlighting off; being out of the scale
            // shows only while the rows are tinted.
            if (can_play && root) key = ui::rgb(200, 215, 240);
            else if (!can_play) key = ui::rgb(200, 200, 205);
            else if (tint && !in_scale) key = ui::rgb(190, 190, 195);
            dl->AddRectFilled(ImVec2(key_left, y), ImVec2(g.left, y + g.rh), key, 2, ImDrawFlags_RoundCornersRight);
            dl->AddLine(ImVec2(key_left, y + g.rh), ImVec2(g.left, y + g.rh), IM_COL32(0, 0, 0, 80));
            dl->AddLine(ImVec2(g.left, y), ImVec2(g.left, y + g.rh), IM_COL32(0, 0, 0, 30), 2);
            dl->AddRectFilled(ImVec2(key_left, y), ImVec2(key_left + shade, y + g.rh), IM_COL32(0, 0, 0, 15));
            dl->AddLine(ImVec2(key_left, y + 1), ImVec2(g.left - 2, y + 1), IM_COL32(150, 150, 150, 150));
        } else {
            ImU32 key = ui::rgb(45, 45, 50);
            if (!can_play) key = ui::rgb(30, 30, 35);
            else if (tint && !in_scale) key = ui::rgb(25, 25, 30);
            else if (root) key = ui::rgb(60, 80, 140);
            // Black keys are 26 of the 40 pixels wide and a pixel short above and below, so the
            // background shows round them.
            dl->AddRectFilled(ImVec2(key_left, y + 1), ImVec2(key_left + 26, y + g.rh - 1), key, 3, ImDrawFlags_RoundCornersRight);
            dl->AddRectFilled(ImVec2(key_left, y + 1), ImVec2(key_left + 24, y + 1 + shade), IM_COL32(30, 30, 30, 30), 2,
                              ImDrawFlags_RoundCornersTopRight);
            dl->AddLine(ImVec2(key_left + 26, y), ImVec2(key_left + 26, y + g.rh), IM_COL32(0, 0, 0, 150), 2);
            dl->AddLine(ImVec2(key_left, y + g.rh), ImVec2(key_left + 24, y + g.rh), IM_COL32(0, 0, 0, 80));
            dl->AddRect(ImVec2(key_left, y + 1), ImVec2(key_left + 26, y + g.rh - 1), IM_COL32(0, 0, 0, 100), 3,
                        ImDrawFlags_RoundCornersRight);
        }
        // Unfolded, one label for each twelve keys is enough, since the rows follow each other
        // without gaps. A folded list may skip keys, so each of its rows is named. Rows of 10
        // pixels or less are too low for text.
        if (g.rh > 10 && (k % 12 == 0 || s.fold != view_state::FoldOff)) {
            const std::string label = view_state::key_label(static_cast<std::uint8_t>(k));
            const float size = white ? label_white : label_black;
            const float w = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, label.c_str()).x;
            // Labels are aligned on their right edge, so the measured width is taken off this x.
            const float right = white ? g.left - 5 : key_left + 22;
            ImU32 colour = white ? (root ? ui::rgb(60, 80, 140) : ui::rgb(80, 80, 85)) : ui::rgb(200, 200, 205);
            if (white && !can_play) colour = ui::rgb(180, 60, 60);
            text_at(dl, size, ImVec2(right - w, y + g.rh / 2 - size / 2), colour, label);
        }
    }
    // Beat and bar lines; the fine lines of the eighth and sixteenth grids when zoomed in.
    const double first = std::max(g.sx / g.ppb, 0.0f);
    const double last = first + (g.max.x - g.min.x - kKeyboard) / g.ppb;
    if (g.ppb >= 40) {
        const double step = view_state::snap_grid(s.snap).value_or(s.snap == 0 ? 0.25 : 0.0);
        if (step > 0 && s.snap != 1)
            for (double p = std::floor(first / step) * step; p <= last; p += step) {
                const double q = 4 * p;
                if (std::fabs(q - std::trunc(q)) <= 0.001) continue;
                const float x = g.x_of(p);
                if (x < g.left || x > g.max.x) continue;
                dl->AddLine(ImVec2(x, g.min.y), ImVec2(x, g.max.y), IM_COL32(6, 6, 7, 38));
            }
    }
    for_each_beat(first, last + 1, beats_per_bar(in.ts_numerator, in.ts_denominator), [&](double b, long bar, bool starts) {
        const float x = g.x_of(b);
        if (x < g.left || x > g.max.x) return;
        if (starts) {
            dl->AddLine(ImVec2(x, g.min.y), ImVec2(x, g.max.y), IM_COL32(38, 40, 46, 255), 2);
            // Opaque mid grey: the faint grey at 70 % did not read on the grid.
            text_at(dl, 10, ImVec2(x + 3, g.min.y + 2), IM_COL32(128, 128, 128, 255), std::to_string(bar + 1));
        } else {
            dl->AddLine(ImVec2(x, g.min.y), ImVec2(x, g.max.y), IM_COL32(19, 20, 23, 128));
        }
    });
    dl->PopClipRect();
}

// The clip-end marker: a drag changes the clip's length every frame; a clip that was playing is
// relaunched once, when the drag ends, and a stopped clip stays stopped.
void clip_end(EditorInputs& in, const GridGeometry& g) {
    // The drag's origin doubles as the sign that a drag is under way; it is set at the press and
    // cleared last, after the step has been recorded.
    auto& s = in.state;
    const float x = g.x_of(in.clip.length);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The handle exists only while the clip's end is within 16 pixels of the view, so a drag can
    // lose its item when the end moves out of sight.
    if (x >= g.min.x - 16 && x <= g.max.x + 16) {
        ImGui::SetCursorScreenPos(ImVec2(x - 8, g.min.y));
        ImGui::InvisibleButton("##pr_loop_end", ImVec2(16, std::max(g.max.y - g.min.y, 1.0f)));
        ui::log_last_item("pr_loop_end");
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActivated()) {
            s.loop_end_drag_origin = in.clip.length;
            s.loop_end_drag_pixels = 0;
            // Whether the clip plays is noted at the press and not looked up at the release, so
            // the relaunch depends on how things stood when the drag began.
            s.loop_end_drag_relaunch = in.playback_position.has_value();
        }
        if (ImGui::IsItemActive() && s.loop_end_drag_origin) {
            s.loop_end_drag_pixels += ImGui::GetIO().MouseDelta.x;
            // Worked out from the length at the press plus the whole distance moved, not from the
            // last length, or rounding would swallow small movements. At 50 pixels a beat from
            // length 4, 20 pixels give 4.4 and stay at 4, while 30 give 4.6 and jump to 5. Shift
            // leaves out the rounding, and the clip stays at least one beat long.
            double len = std::max(*s.loop_end_drag_origin + s.loop_end_drag_pixels / g.ppb, 1.0);
            if (!ImGui::GetIO().KeyShift) len = std::round(len);
            len = std::max(len, 1.0);
            // Frames in which the rounded length stays the same send nothing to the history.
            if (len != in.clip.length) {
                in.history.set_length(in.ref, len);
                ++s.edits;
            }
        }
    }
    // Also ends a drag whose handle was out of view at the release: no item reports the
    // deactivation then, but the origin is still set and the button is up.
    const bool ended = s.loop_end_drag_origin && !ImGui::IsItemActive() && !ImGui::GetIO().MouseDown[0];
    if (ended || (ImGui::IsItemDeactivated() && s.loop_end_drag_origin)) {
        // The whole drag is one step: undo gives back the length at the press.
        if (*s.loop_end_drag_origin != in.clip.length) in.history.record(in.ref, in.clip.notes, *s.loop_end_drag_origin);
        // Comes after the last length change, so the clip starts again with its final length.
        if (s.loop_end_drag_relaunch) send(in.tx, commands::cmd::LaunchClip{in.ref.track, in.ref.slot});
        s.loop_end_drag_origin.reset();
        s.loop_end_drag_pixels = 0;
        s.loop_end_drag_relaunch = false;
    }
    // Taken again because the drag above may have changed the length since x was computed; the
    // line then follows the pointer in this same frame.
    const float xe = g.x_of(in.clip.length);
    if (xe < g.max.x) {
        dl->PushClipRect(g.min, g.max, true);
        // Starts no further left than beat 0's column, so the shade does not cover the keys when
        // the clip's end is scrolled away.
        dl->AddRectFilled(ImVec2(std::max(xe, g.left), g.min.y), g.max, IM_COL32(0, 0, 0, 150));
        dl->AddLine(ImVec2(xe, g.min.y), ImVec2(xe, g.max.y), IM_COL32(90, 150, 255, 255), 2);
        text_at(dl, 10, ImVec2(xe + 5, g.min.y + 10), IM_COL32(255, 255, 0, 255), "LOOP END");
        dl->PopClipRect();
    }
}

void keyboard_audition(EditorInputs& in, const GridGeometry& g) {
    ImGui::SetCursorScreenPos(g.min);
    ImGui::InvisibleButton("##pr_keyboard", ImVec2(kKeyboard, std::max(g.max.y - g.min.y, 1.0f)));
    ui::log_last_item("pr_keyboard");
    // Sounds on release, and only when the pointer is still over the keyboard, so sliding off it
    // before letting go cancels the note.
    if (!in.state.audition || !ImGui::IsItemDeactivated() || !ImGui::IsItemHovered()) return;
    const int n = static_cast<int>(g.keys.size());
    // Counts rows from the top with the scroll added back: 45 pixels down with no scroll and rows
    // of 20 is row 2. A pointer above the grid counts as row 0.
    const int r = std::max(static_cast<int>(std::floor((ImGui::GetIO().MousePos.y - g.min.y + g.sy) / g.rh)), 0);
    std::uint8_t key = 60;
    // Folded, the row is looked up in the key list from its far end, and a spot below the last row
    // falls back to key 60. Unfolded, the key follows by arithmetic: row 2 is key 125.
    if (in.state.fold != view_state::FoldOff) key = r < n ? g.keys[static_cast<std::size_t>(n - 1 - r)] : 60;
    else key = static_cast<std::uint8_t>(std::clamp(127 - r, 0, 127));
    audition_key(true, in.tx, in.ref.track, key, in.sample_rate, 0.4f);
}

void zoom_and_scroll(EditorInputs& in, const GridGeometry& g) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 p = io.MousePos;
    // Checked by position as well as by window, since the bars, the ruler and the lanes share the
    // window and their wheel input must not move the grid.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) || p.x < g.min.x || p.x > g.max.x || p.y < g.min.y ||
        p.y > g.max.y)
        return;
    auto& s = in.state;
    const bool ctrl = io.KeyCtrl || io.KeySuper;
    const float dy = io.MouseWheel * 40, dx = io.MouseWheelH * 40;
    if (ctrl && dy != 0) {
        // One wheel notch makes dy 40, which changes the row height by 2 pixels with Shift held,
        // or the width of a beat by 4 without. The limits keep both above zero, which the
        // divisions by them rely on.
        if (io.KeyShift) s.row_height = std::clamp(s.row_height + 0.05f * dy, 5.0f, 60.0f);
        else s.pixels_per_beat = std::clamp(s.pixels_per_beat + 0.1f * dy, 10.0f, 200.0f);
    } else if (!ctrl && (dx != 0 || dy != 0)) {
        // Turning the wheel up moves towards earlier rows, hence the minus; sideways movement
        // works the same way.
        s.scroll.first -= dx;
        s.scroll.second -= dy;
    }
    // Dragging with the middle button pans: the scroll moves against the pointer, so the content
    // follows it.
    if (io.MouseDown[2]) {
        s.scroll.first -= io.MouseDelta.x;
        s.scroll.second -= io.MouseDelta.y;
    }
}

void playhead(EditorInputs& in, const GridGeometry& g) {
    // No playhead is drawn without a playback position. The length test comes before the fmod,
    // which has no usable result for a length of zero.
    if (!in.playback_position || !(in.clip.length > 0)) return;
    auto& s = in.state;
    // Folds the running transport into the clip: beat 9.5 in a clip of 4 beats is shown at 1.5.
    const double pos = std::fmod(std::max(in.transport_beat, 0.0), in.clip.length);
    const float w = g.max.x - g.min.x - kKeyboard;
    const float off = static_cast<float>(pos) * g.ppb - s.scroll.first;
    // Scrolls by pages, not continuously: once the playhead is left of the view or past 85 % of
    // it, it is brought to 15 %. With a view 1000 wide and 50 pixels a beat, beat 20 stands at
    // 1000, so the scroll becomes 850.
    if (s.auto_scroll && (off < 0 || off > 0.85f * w)) s.scroll.first = std::max(static_cast<float>(pos) * g.ppb - 0.15f * w, 0.0f);
    // Reads the scroll from the state instead of calling x_of, because the line above may just
    // have changed it while g still holds the old value.
    const float x = static_cast<float>(pos) * g.ppb + g.left - s.scroll.first;
    if (x < g.left || x > g.max.x) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    dl->AddLine(ImVec2(x, g.min.y), ImVec2(x, g.max.y), red, 2);
    dl->AddTriangleFilled(ImVec2(x, g.min.y), ImVec2(x + 8, g.min.y), ImVec2(x, g.min.y + 8), red);
}

}  // namespace

// Decides from the key and its modifiers alone whether the editor claims a press. editor_keys asks
// this first, so a new shortcut needs both a case here and a branch there.
bool editor_takes_key(const frame_io::KeyPress& k) {
    const bool command = k.modifiers.ctrl || k.modifiers.command;
    switch (k.key) {
        case SDLK_c:
        case SDLK_v:
        case SDLK_a:
        case SDLK_d:
        case SDLK_l: return command && !k.modifiers.shift;
        // Ctrl+Q is the window's Quit wherever the pointer is: Quantize takes the shifted chord.
        case SDLK_q: return command && k.modifiers.shift;
        // Allowed with and without Shift, since the first is redo and the second undo.
        case SDLK_z: return command;
        // Without Ctrl or Command only: those chords belong to the window's other shortcuts.
        case SDLK_1:
        case SDLK_2:
        case SDLK_3:
        case SDLK_4:
        case SDLK_DELETE:
        case SDLK_BACKSPACE:
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_RIGHT:
        case SDLK_LEFT: return !command;
        default: return false;
    }
}

// Goes through the frame's key presses and returns the commands meant for the canvas. Tool
// changes, deleting, transposing and nudging are carried out here at once; the others only set a
// flag.
CanvasRequests editor_keys(view_state::NoteContext& c) {
    CanvasRequests rq;
    auto& in = ui::input();
    // While a text field has the keyboard, letters, arrows and Delete belong to it, so no press is
    // looked at.
    if (ImGui::GetIO().WantTextInput) return rq;
    auto& s = c.state;
    for (std::size_t i = 0; i < in.key_presses.size(); ++i) {
        // Skips presses that another view has already claimed, so one press does not act twice.
        if (in.key_handled(i) || !editor_takes_key(in.key_presses[i])) continue;
        const auto& k = in.key_presses[i];
        const bool command = k.modifiers.ctrl || k.modifiers.command;
        const bool shift = k.modifiers.shift;
        bool taken = true;
        if (command && !shift && k.key == SDLK_c) rq.copy = true;
        else if (command && !shift && k.key == SDLK_v) rq.paste = true;
        else if (command && !shift && k.key == SDLK_a) rq.select_all = true;
        else if (command && !shift && k.key == SDLK_d) rq.duplicate = true;
        else if (command && !shift && k.key == SDLK_z) rq.undo = true;
        else if (command && shift && k.key == SDLK_z) rq.redo = true;
        else if (command && shift && k.key == SDLK_q) rq.quantize = true;
        else if (command && !shift && k.key == SDLK_l) rq.legato = true;
        else if (!command && k.key >= SDLK_1 && k.key <= SDLK_4) s.tool = static_cast<std::uint8_t>(k.key - SDLK_1);
        else if (!command && (k.key == SDLK_DELETE || k.key == SDLK_BACKSPACE)) view_state::delete_selected_notes(c);
        else if (!command && (k.key == SDLK_UP || k.key == SDLK_DOWN)) {
            // A semitone per press, an octave with Shift.
            const int by = (k.key == SDLK_UP ? 1 : -1) * (shift ? 12 : 1);
            view_state::transpose_selected_notes(c, by);
            // Plays one note after the move, so its new pitch is heard. The search runs from the
            // end of the list and stops at the first selected note found, so a moved chord sounds
            // as a single note.
            if (s.audition)
                for (auto it = c.clip.notes.rbegin(); it != c.clip.notes.rend(); ++it)
                    if (it->selected) {
                        // The length is in samples: 0.3 seconds at 48000 is 14400. The floor of 0
                        // matters because a negative float has no defined conversion to an
                        // unsigned integer.
                        send(c.tx, commands::cmd::PreviewNote{c.ref.track,
                                                              static_cast<std::uint64_t>(std::max(0.3f * c.sample_rate, 0.0f)),
                                                              it->key, it->velocity});
                        break;
                    }
        } else if (!command && (k.key == SDLK_RIGHT || k.key == SDLK_LEFT))
            view_state::nudge_selected_notes(c, (k.key == SDLK_RIGHT ? 1 : -1) * view_state::snap_step(s.snap));
        else taken = false;
        // Marking the press is what keeps later views from acting on it too; a press that matched
        // no branch stays free for them.
        if (taken) in.mark_key_handled(i);
    }
    return rq;
}

void piano_roll_editor(EditorInputs& in) {
    // The one context that the shortcuts, bars, canvas and expression strip share, so their edits
    // go to the same clip, state and history.
    view_state::NoteContext notes{in.clip, in.state, in.tx, in.ref, in.history, in.sample_rate, in.track_id};
    const bool popup = popup_open();
    // The shortcuts first, so that a key this editor takes is seen as handled by the views after it.
    CanvasRequests rq = editor_keys(notes);
    // The popup state was read before the keys and the bars ran, so the canvas learns how things
    // stood at the start of the frame, even if a bar opens a popup or closes one.
    rq.popup_open = popup;

    toolbar(ToolbarInputs{notes, in.track_name, in.ts_numerator, in.ts_denominator, in.playback_position.has_value(), in.dialogs, in.file_picks});
    scale_bar(in.clip.notes, in.state.scroll.second, in.state.scale, in.state.scale_root, in.state.fold, in.state.highlight_scale);
    framed_bar(IM_COL32(18, 28, 18, 220), IM_COL32(80, 200, 120, 255),
               [&] { melody_randomizer_bar(notes, in.track_id, in.tempo, in.ts_numerator, in.ts_denominator); });
    framed_bar(IM_COL32(14, 22, 38, 220), IM_COL32(80, 140, 240, 255),
               [&] { progression_generator_bar(notes, in.track_id, in.ts_numerator, in.ts_denominator); });

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float width = std::max(avail.x, kKeyboard + 1);
    // Worked out once and used for both geometries, after the bars, which may have changed the
    // fold, the scale or the notes.
    const std::vector<std::uint8_t> keys = view_state::fold_keys(in.state, in.clip.notes);
    // The ruler needs the horizontal scale only, but gets a full geometry so that its x_of agrees
    // with the grid's.
    GridGeometry ruler_geometry = GridGeometry::make(origin, ImVec2(origin.x + width, origin.y + kRuler), in.state, keys);
    ruler(in, ruler_geometry, width);
    const ImVec2 grid_min = ImGui::GetCursorScreenPos();
    // The ruler's item spacing lies above the grid, and the spacing after the grid above the
    // lanes under it: the heights are shared out of what is left below the ruler.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Measured from the grid's top, so the ruler and the spacing under it are already taken off.
    const float below_ruler = origin.y + avail.y - grid_min.y;
    const float lanes_h = cc_lanes_panel_height(in.clip, in.state);
    // The expression strip is drawn here, under the lanes, rather than as a fixed strip at the foot
    // of the bottom panel: at the panel's opening height of 300 points a fixed strip under the
    // heading, tabs and bars leaves the grid below the view. It takes at most half of what the
    // grid could have beyond its least height, and stays hidden when that is too little for stems.
    const float spare = below_ruler - spacing - lanes_h - kMinGrid;
    // With 400 below the ruler, a spacing of 4 and lanes of 60, spare is 256 and its half exceeds
    // 110, so the strip gets its full 110. With 250, spare is 106 and the half, 53, is under 60,
    // so the strip is hidden.
    float expressions_h = std::min(piano_roll::note_expressions::kStripHeight, std::max(spare / 2, 0.0f));
    if (expressions_h < 60) expressions_h = 0;
    // The spacing counts only when something lies under the grid; otherwise the grid runs to the
    // foot of the panel.
    const float under = lanes_h + expressions_h > 0 ? lanes_h + expressions_h + spacing : 0.0f;
    // The grid takes the height left, even below its least: a grid taller than the panel would
    // reach past the panel's foot, where no scroll bar brings it back.
    const float grid_h = std::max(below_ruler - under, 1.0f);
    const GridGeometry g = GridGeometry::make(grid_min, ImVec2(grid_min.x + width, grid_min.y + grid_h), in.state, keys);

    // The order matters. The background has to be painted first, and the clip-end handle and the
    // keyboard are submitted before the canvas because ImGui lets the earlier of two overlapping
    // items take the pointer. The playhead comes after the canvas so that it is painted over the
    // notes.
    grid_background(in, g);
    clip_end(in, g);
    keyboard_audition(in, g);
    zoom_and_scroll(in, g);
    CanvasInputs canvas{notes, g, in.playback_position.has_value(), in.transport_beat, in.playable_keys, rq};
    note_canvas(canvas);
    playhead(in, g);
    // The handles, the keyboard and the canvas moved the layout cursor about, so it is set to the
    // grid's foot and an empty item anchors it there for the lanes.
    ImGui::SetCursorScreenPos(ImVec2(grid_min.x, grid_min.y + grid_h));
    ImGui::Dummy(ImVec2(width, 0));
    // Takes scroll and zoom from the state, not from g, so the lanes already follow this frame's
    // wheel, pan or automatic scrolling.
    cc_lanes_panel({in.clip, in.state, in.history, in.ref, in.state.scroll.first, in.state.pixels_per_beat, in.clip.length});
    if (expressions_h > 0) piano_roll::note_expressions::expression_lane(notes, in.state.pixels_per_beat, in.state.scroll.first, expressions_h);
}

}  // namespace plix::piano_roll
