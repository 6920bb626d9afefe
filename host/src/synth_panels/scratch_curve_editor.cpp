/*
 * Draws a deck's scratch curve as an editable plot with a toolbar and a slot picker, and moves
 * curves to and from JSON files. In each frame curve_editor copies the active slot's curve out of
 * the shared working copies, applies toolbar requests, answered file dialogs and mouse edits to
 * that copy, and stores it back at the end. The view, the running drag and the last file error
 * outlive the frame in app memory, under keys built from track and slot. A reset, an import, an
 * added point or a deleted point goes to the engine and the undo history at once through
 * commit_change. A drag changes just the working copy until the button is released, and then does
 * both.
 */
#include "synth_panels/scratch_curve_editor.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "commands/engine_command.hpp"
#include "document/undo_history.hpp"
#include "model/scratch_file.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_gestures.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace plix::synth_panels::curve_editor {

using model::CurvePoint;
using model::ScratchCurveSpec;

namespace {

constexpr ImU32 grey_text = IM_COL32(155, 160, 170, 255);
constexpr ImU32 bright_text = IM_COL32(235, 235, 240, 255);
// Blue marks inner points at rest and the note length label, green the curve line, a hovered point
// and a zoomed-in readout, red a dragged point, the playhead and file errors.
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 plot_fill = IM_COL32(16, 17, 20, 255);
constexpr ImU32 outline = IM_COL32(55, 58, 65, 255);

// The space after each \xB7 matters: a hex escape takes in all hex digits that follow, so
// "\xB7click" would swallow the c.
constexpr const char* help_text =
    "Numbers along the top = beats \xC2\xB7 click to add \xC2\xB7 drag to move \xC2\xB7 hold shift while dragging for "
    "fine-tune \xC2\xB7 shift-click (or right-click) to delete \xC2\xB7 ctrl+wheel = zoom X \xC2\xB7 "
    "ctrl+shift+wheel = zoom Y \xC2\xB7 wheel = pan X \xC2\xB7 middle-drag = pan X/Y";

// The fallback covers a missing id alone. A stored NaN or infinity comes back as it is, so
// active_slot and curve_length test for it themselves.
float param_or(const std::map<std::uint32_t, float>& params, std::uint32_t id, float fallback) {
    auto it = params.find(id);
    return it == params.end() ? fallback : it->second;
}

ImFont* font_at(float size, ui::FontFamily family = ui::FontFamily::Proportional) {
    return ui::current_window().shared().fonts.font(size, family);
}

// Text drawn with its anchor (0 or 1 for each axis: left/top or right/bottom, 0.5 centre) at `at`.
void anchored_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ImVec2 anchor, ImU32 colour,
                   std::string_view text) {
    // The huge wrap limit and the zero wrap width keep the text on one line, so its extent can be
    // scaled by the anchor. With an extent of 40 x 10 and anchor (1, 0), text placed at x = 300
    // starts at 260 and ends at 300.
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(font, size, ImVec2(at.x - extent.x * anchor.x, at.y - extent.y * anchor.y), colour, text.data(),
                text.data() + text.size());
}

void sized_label(std::string_view text, float size, ImU32 colour, bool bold = false) {
    ImFont* font = font_at(size);
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    // The position has to be read before Dummy, which moves the cursor on. Dummy also makes the
    // label an item, so a hover() or SameLine() after this call refers to it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    // Bold text is drawn twice half a point apart: it reads as strong whether or not the atlas
    // holds a bold face.
    if (bold) dl->AddText(font, size, ImVec2(at.x + 0.5f, at.y), colour, text.data(), text.data() + text.size());
}

// Refers to the item submitted last, so it must directly follow the widget it explains. The text
// goes through "%s" so that a percent sign in it is not read as a format.
void hover(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool toolbar_button(const std::string& label, const char* hover_text) {
    const bool clicked = ImGui::Button(label.c_str());
    ui::log_last_item(label);
    hover(hover_text);
    return clicked;
}

// Joins purpose, track and zero-based slot, e.g. "scratch_curve_view/<track>/3". Two decks, or two
// slots of one deck, therefore never share a view, a drag or an error. The toolbar shows the same
// slot as 4.
std::string key_text(std::string_view what, const Uuid& track, std::uint8_t slot) {
    return fmt::format("{}/{}/{}", what, track.to_string(), slot);
}

// The point being dragged, held by its index in the position curve. The index can go stale when
// the curve is replaced between frames, so curve_editor checks it against the size before use.
struct CurveDrag {
    bool active = false;
    std::size_t index = 0;
};
// Pointer position and point value at the moment of the press. The drag is worked out from these
// in each frame instead of adding up small steps, so clamping and the snap to zero leave no drift
// behind.
struct CurveGrab {
    bool valid = false;
    ImVec2 press;
    CurvePoint start;
};
// The working copy as it was when the current drag began.
struct DragSnapshot {
    ScratchCurveSpec curve;
};
// Last import or export failure of a slot; an empty message means there is nothing to show.
struct FileError {
    std::string message;
};

// Where a curve point is drawn on the plot and which point a screen position means.
struct Plot {
    ImVec2 min, max;
    CurveView view;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    float cy() const { return (min.y + max.y) * 0.5f; }
    // Share of the curve's length that is visible: 1 at zoom 1, 0.25 at zoom 4. The lower bound
    // keeps it usable as a divisor.
    float sx() const { return std::max(1.0f / view.zoom_x, 0.000001f); }
    // Screen points per unit of q. A plot 200 high at zoom 1 gives 90, so q = 1 lies 90 above the
    // centre and 10 remain free at the edge.
    float ys() const { return 0.45f * height() * view.zoom_y; }
    // pan_x is the u at the left edge, while pan_y is the q at the vertical centre. With min.x =
    // 100, width 400, zoom_x 2 and pan_x 0.25, u = 0.5 gives 0.25 / 0.5 * 400 = 200, so x = 300.
    // Points outside the view get positions outside the plot and rely on the clip rectangle.
    ImVec2 to_screen(CurvePoint p) const {
        const float u = std::clamp(p.u, 0.0f, 1.0f);
        const float q = std::clamp(p.q, -1.0f, 1.0f);
        return ImVec2(min.x + (u - view.pan_x) / sx() * width(), cy() - (q - view.pan_y) * ys());
    }
    // Inverse of to_screen. The u is held to 0..1 but q is not limited, because a drag may leave
    // the plot; callers clamp q before they store it.
    CurvePoint to_curve(ImVec2 s) const {
        const float f = std::clamp((s.x - min.x) / std::max(width(), 1.0f), 0.0f, 1.0f);
        return {std::clamp(view.pan_x + f * sx(), 0.0f, 1.0f), view.pan_y + (cy() - s.y) / std::max(ys(), 0.000001f)};
    }
    std::optional<std::size_t> point_at(const std::vector<CurvePoint>& points, ImVec2 s) const {
        std::optional<std::size_t> best;
        // A point counts as hit when it is less than 10 screen points away. The nearest wins, and
        // at equal distance the one with the lower index, since the comparison is strict.
        float best_d = 10.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ImVec2 p = to_screen(points[i]);
            const float d = std::hypot(p.x - s.x, p.y - s.y);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        return best;
    }
};

// Tells a drag that moved something from a plain click, so that a click on a point adds no undo
// step. The comparisons are negated so that a NaN counts as a difference.
bool differs(const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i].u - b[i].u) < 0.000001f) || !(std::fabs(a[i].q - b[i].q) < 0.000001f)) return true;
    return false;
}

// One change of the working copy: the engine gets the whole curve, undo the step.
void commit_change(ScratchCurveSpec before, const ScratchCurveSpec& curve, const EditorContext& ctx, std::uint8_t slot) {
    (void)document::send_curve(ctx.command_tx, ctx.track, slot, curve);
    document::record_curve_step(ctx.curve_steps, ctx.track_id, slot, std::move(before), curve);
}

void wheel(Plot& plot, CurveView& view) {
    const ImGuiIO& io = ImGui::GetIO();
    const float s = io.MouseWheel;
    // Written as a negated test so that a NaN wheel value returns as well as a tiny one.
    if (!(std::fabs(s) > 0.01f)) return;
    const bool zoom = io.KeyCtrl || io.KeySuper || ui::input().modifiers.ctrl || ui::input().modifiers.command;
    const bool shift = io.KeyShift || ui::input().modifiers.shift;
    // Four wheel units double the zoom: 2^(0.25 * 4) = 2. Scrolling back by the same amount
    // restores it, unless the 1..16 limit was reached.
    const float f = std::exp2(0.25f * s);
    const bool known = ImGui::IsMousePosValid();
    const ImVec2 pointer = io.MousePos;
    if (zoom && !shift) {
        // Zoom about the pointer: u0 is the curve position under it and r its share of the width,
        // and the new pan puts u0 back at r. From zoom 1 with the pointer at 0.75, doubling gives
        // pan_x = 0.75 - 0.75 / 2 = 0.375, and (0.75 - 0.375) * 2 is again 0.75. Without a valid
        // mouse position the middle is used.
        const float a = known ? (pointer.x - plot.min.x) / std::max(plot.width(), 1.0f) : 0.5f;
        const float u0 = std::clamp(a * (1.0f / view.zoom_x) + view.pan_x, 0.0f, 1.0f);
        const float z = std::clamp(f * view.zoom_x, 1.0f, 16.0f);
        if (std::fabs(z - view.zoom_x) >= 0.000001f) {
            const float r = std::clamp((u0 - view.pan_x) * view.zoom_x, 0.0f, 1.0f);
            view.zoom_x = z;
            view.pan_x = u0 - r / z;
            view = in_ranges(view);
        }
    } else if (zoom) {
        // The same idea vertically, except that pan_y belongs to the centre line, so r runs from
        // -1 to 1 instead of 0 to 1.
        float q0 = known ? view.pan_y + (plot.cy() - pointer.y) / std::max(0.45f * plot.height(), 1.0f) / view.zoom_y
                         : view.pan_y;
        q0 = std::clamp(q0, -1.0f, 1.0f);
        const float z = std::clamp(f * view.zoom_y, 1.0f, 16.0f);
        if (std::fabs(z - view.zoom_y) >= 0.000001f) {
            const float r = std::clamp((q0 - view.pan_y) * view.zoom_y, -1.0f, 1.0f);
            view.zoom_y = z;
            view.pan_y = q0 - r / z;
            view = in_ranges(view);
        }
    } else if (view.zoom_x > 1.0f) {
        // A wheel unit pans by a tenth of the visible span, so the step feels alike at each zoom:
        // at zoom 4 it is 0.025 of the curve. At zoom 1 the whole length is visible and there is
        // nothing to pan.
        view.pan_x += (1.0f / view.zoom_x) * (-0.1f * s);
        view = in_ranges(view);
    }
}

// Turns mouse movement into curve units so that the content follows the pointer. Moving right
// lowers pan_x, while moving down raises pan_y because q grows upwards on screen. An axis at zoom
// 1 stays put.
void middle_pan(const Plot& plot, CurveView& view) {
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Middle)) return;
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    if (std::fabs(d.x) > 0.01f && view.zoom_x > 1.0f) view.pan_x -= (1.0f / view.zoom_x) * d.x / std::max(plot.width(), 1.0f);
    if (std::fabs(d.y) > 0.01f && view.zoom_y > 1.0f)
        view.pan_y += (1.0f / view.zoom_y) * d.y / std::max(0.45f * plot.height(), 1.0f);
    view = in_ranges(view);
}

void background(ImDrawList* dl, const Plot& plot) {
    const ImVec2 min = plot.min, max = plot.max;
    const CurveView& v = plot.view;
    dl->AddRectFilled(min, max, plot_fill, 6.0f);
    dl->AddRect(min, max, outline, 6.0f, 0, 1.0f);
    // The height at which to_screen would draw q = 0. It leaves the plot when the view is panned
    // far enough, hence the tests before the line is drawn.
    const float y0 = plot.cy() + 0.45f * plot.height() * v.zoom_y * v.pan_y;
    if (y0 > min.y + 2 && y0 < max.y - 2)
        dl->AddLine(ImVec2(min.x + 4, y0), ImVec2(max.x - 4, y0), IM_COL32(77, 81, 91, 255), 1.0f);
    ImFont* mono = font_at(9.5f, ui::FontFamily::Monospace);
    const ImU32 q_colour = IM_COL32(140, 144, 153, 230);
    anchored_text(dl, mono, 9.5f, ImVec2(min.x + 4, min.y + 2), ImVec2(0, 0), q_colour,
                  fmt::format("q={:+.2f}", v.pan_y + 1.0f / v.zoom_y));
    anchored_text(dl, mono, 9.5f, ImVec2(min.x + 4, max.y - 2), ImVec2(0, 1), q_colour,
                  fmt::format("q={:+.2f}", v.pan_y - 1.0f / v.zoom_y));
    // The label stands on the zero line and is left out near the top and bottom edges, where the
    // two range labels are drawn.
    if (y0 > min.y + 14 && y0 < max.y - 14)
        anchored_text(dl, mono, 9.5f, ImVec2(min.x + 4, y0 - 1), ImVec2(0, 1), q_colour, "q=0");
    // The direction names need the zero line well inside the plot, since they describe the areas
    // above and below it.
    if (y0 > min.y + 18 && y0 < max.y - 18) {
        // The direction names read as the scale does, at 4.5:1 on the plot.
        const ImU32 c = q_colour;
        anchored_text(dl, mono, 9.5f, ImVec2(max.x - 6, min.y + 4), ImVec2(1, 0), c, "FORWARD \xE2\x86\x91");
        anchored_text(dl, mono, 9.5f, ImVec2(max.x - 6, max.y - 4), ImVec2(1, 1), c, "REVERSE \xE2\x86\x93");
    }
}

// The deck's sample window, a column of minimum and maximum per screen point.
void sample_window(ImDrawList* dl, const Plot& plot, const std::map<std::uint32_t, float>& params, const Uuid& track) {
    const auto wave = scratch_deck::waveform(track);
    // The wave holds two interleaved channels, so four values are two frames, the least that can
    // be drawn.
    if (!wave || wave->size() < 4) return;
    const std::int64_t frames = static_cast<std::int64_t>(wave->size() / 2);
    const double rate = std::max<double>(scratch_deck::engine_sample_rate(), 1.0);
    const double duration = static_cast<double>(frames) / rate;
    // Parameter 1 is the window's start in seconds and parameter 2 its length in seconds. Without
    // parameter 2 the length of the whole sample is used.
    const double anchor = std::clamp<double>(param_or(params, 1, 0.0f), 0.0, duration);
    const auto range_it = params.find(2);
    const double range = range_it == params.end() ? duration : range_it->second;
    // Turns a frame position into an integer. Negative values, NaN and infinity become 0, and the
    // cap at 9e18 keeps the cast inside the 64-bit range, where it would otherwise be undefined.
    auto whole = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::int64_t>(std::min(v, 9e18)) : 0; };
    const std::int64_t first = std::min(whole(rate * anchor), frames - 1);
    const std::int64_t end = std::min(whole((std::max(range, 0.001) + anchor) * rate), frames);
    if (end <= first + 1) return;
    const std::int64_t n = end - first;
    // The plot's full width stands for the window first..end, so the visible part of u selects a
    // part of it. With 96000 frames, pan_x 0.25 and zoom 2, frames 24000 to 72000 after first are
    // drawn.
    const double f0 = std::clamp<double>(plot.view.pan_x, 0.0, 1.0);
    const double f1 = std::clamp<double>(plot.view.pan_x + plot.sx(), 0.0, 1.0);
    const std::int64_t from = first + static_cast<std::int64_t>(std::floor(static_cast<double>(n) * f0));
    const std::int64_t to = std::min(end, first + static_cast<std::int64_t>(std::floor(static_cast<double>(n) * f1)));
    if (to <= from + 1) return;
    const double w = std::max<double>(plot.width(), 1.0);
    const int columns = static_cast<int>(std::floor(w));
    // Frames per screen column, at least one. For 96000 frames on 800 columns it is 120, and
    // column 3 covers frames 360 to 479.
    const double per = std::max(static_cast<double>(to - from) / w, 1.0);
    const float h = plot.height();
    const float* s = wave->data();
    for (int c = 0; c < columns; ++c) {
        const std::int64_t a = from + static_cast<std::int64_t>(std::floor(c * per));
        const std::int64_t b = std::min(to, from + static_cast<std::int64_t>(std::floor((c + 1) * per)));
        if (a >= b) continue;
        // Starting from opposite infinities lets the first sample set both bounds. std::min and
        // std::max called in this order ignore a NaN sample, so a column of nothing but NaN stays
        // infinite and is skipped below.
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (std::int64_t i = a; i < b; ++i) {
            const float m = 0.5f * (s[2 * i] + s[2 * i + 1]);
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        lo = std::clamp(lo, -1.0f, 1.0f);
        hi = std::clamp(hi, -1.0f, 1.0f);
        const float x = plot.min.x + static_cast<float>(c);
        dl->AddLine(ImVec2(x, plot.cy() - hi * 0.35f * h), ImVec2(x, plot.cy() - lo * 0.35f * h),
                    IM_COL32(200, 210, 220, 40), 1.0f);
    }
}

void beat_grid(ImDrawList* dl, const Plot& plot, float length) {
    const int d = length <= 2.0f ? 4 : length <= 8.0f ? 2 : 1;
    const long n = std::lround(static_cast<double>(d) * length);
    if (n <= 0) return;
    ImFont* mono = font_at(9.5f, ui::FontFamily::Monospace);
    float last_number_x = -std::numeric_limits<float>::infinity();
    const float sx = plot.sx();
    for (long i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // The small tolerance keeps lines that fall exactly on the edge of the view from being
        // lost to rounding.
        if (t < plot.view.pan_x - 0.000001f || t > plot.view.pan_x + sx + 0.000001f) continue;
        const float x = plot.min.x + (t - plot.view.pan_x) / sx * plot.width();
        const ImVec2 top(x, plot.min.y + 2), bottom(x, plot.max.y - 2);
        if (i % d != 0) {
            dl->AddLine(top, bottom, IM_COL32(33, 35, 39, 153), 0.7f);
            continue;
        }
        dl->AddLine(top, bottom, IM_COL32(88, 93, 104, 255), 1.0f);
        // A number is left out when it would come within 28 screen points of the last one drawn;
        // the beat line itself stays. The start at minus infinity lets the first visible beat have
        // its number.
        if (x - last_number_x >= 28.0f) {
            anchored_text(dl, mono, 9.5f, ImVec2(x + 3, plot.min.y + 2), ImVec2(0, 0), grey_text, fmt::format("{}", i / d));
            last_number_x = x;
        }
    }
}

}  // namespace

// Brings a view back to what can be shown: zoom 1 to 16, and pan such that the window stays on the
// curve. Zoom is settled first because the pan limits depend on it: at zoom 4 pan_x may reach
// 0.75, at zoom 2 pan_y may run from -0.5 to 0.5, and at zoom 1 both are 0. Non-finite values are
// replaced beforehand, as std::clamp would let a NaN through.
CurveView in_ranges(CurveView v) {
    auto finite_or = [](float x, float fallback) { return std::isfinite(x) ? x : fallback; };
    v.zoom_x = std::clamp(finite_or(v.zoom_x, 1.0f), 1.0f, 16.0f);
    v.pan_x = std::clamp(finite_or(v.pan_x, 0.0f), 0.0f, 1.0f - 1.0f / v.zoom_x);
    v.zoom_y = std::clamp(finite_or(v.zoom_y, 1.0f), 1.0f, 16.0f);
    const float y_room = 1.0f - 1.0f / v.zoom_y;
    v.pan_y = std::clamp(finite_or(v.pan_y, 0.0f), -y_room, y_room);
    return v;
}

// Keeps the u in the middle of the plot in place. With zoom 2 and pan 0.25 the middle is 0.5; a
// factor of 2 gives zoom 4 and pan 0.5 - 0.125 = 0.375. Near either end the pan limit wins and the
// middle shifts.
void zoom_x_about_centre(CurveView& view, float factor) {
    const float z = std::clamp(view.zoom_x * factor, 1.0f, 16.0f);
    if (!(std::fabs(z - view.zoom_x) >= 0.000001f)) return;
    const float c = view.pan_x + 0.5f / view.zoom_x;
    view.zoom_x = z;
    view.pan_x = std::clamp(c - 0.5f / z, 0.0f, 1.0f - 1.0f / z);
    view.zoom_y = std::clamp(view.zoom_y, 1.0f, 16.0f);
}

// Parameter 9 holds the slot as a float. It is rounded and limited to 0..11, so 3.6 selects slot 4
// and 20 selects slot 11; the finite test has to come before the integer cast.
std::uint8_t active_slot(const std::map<std::uint32_t, float>& params) {
    const float v = param_or(params, 9, 0.0f);
    if (!std::isfinite(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 11.0f));
}

// Length in beats from parameter 3, never below 1/64, which keeps the value positive. A missing or
// non-finite value counts as one beat.
float curve_length(const std::map<std::uint32_t, float>& params) {
    const float v = param_or(params, 3, 1.0f);
    return std::isfinite(v) ? std::max(v, 0.015625f) : 1.0f;
}

// Shortest readable form of a beat count: 0.25 becomes "1/4", 4 becomes "4", and 1.5 goes through
// "1.50" to "1.5".
std::string length_text(float beats) {
    const std::pair<float, const char*> fractions[] = {{0.125f, "1/8"}, {0.25f, "1/4"}, {0.5f, "1/2"}, {0.75f, "3/4"}};
    for (const auto& [value, text] : fractions)
        if (std::fabs(beats - value) <= 0.001f) return text;
    const float whole = std::round(beats);
    if (std::fabs(beats - whole) <= 0.001f) {
        // Limited as a double, since a float can't hold the largest 32-bit integer exactly and a
        // cast beyond it would be undefined.
        const double limited = std::clamp<double>(whole, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
        return fmt::format("{}", static_cast<std::int32_t>(limited));
    }
    std::string text = fmt::format("{:.2f}", beats);
    while (!text.empty() && text.back() == '0') text.pop_back();
    // A value such as 2.002 is no whole number by the test above, yet prints as "2.00"; after its
    // zeros the point has to go too.
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Titled for what the dialog does: without a title the native dialog would name a project.
app::FileFilter curve_file_filter(std::string title, std::string suggested_name) {
    return app::FileFilter{"ScratchDeck curve", "scratch", {"json"}, std::move(title), std::move(suggested_name)};
}

std::string default_file_name(const ScratchCurveSpec& curve) {
    return curve.name.empty() ? "curve.scratch" : curve.name + ".scratch";
}

// Makes sure that what it returns has at least two position points and two gain points. Too few
// position points are an error when the file carries a duration; otherwise the default curve
// replaces the whole spec, name included. Too few gain points become a flat gain of 1.
Result<ScratchCurveSpec> import_curve(std::string_view text) {
    auto file = model::scratch_file::read_gesture(text);
    if (!file) return std::move(file).take_error();
    ScratchCurveSpec curve = std::move(file->spec);
    if (curve.position.size() < 2) {
        if (file->duration_sec) return fail("the recording's position curve has fewer than two points");
        curve = ScratchCurveSpec::make_default();
    }
    if (curve.gain.size() < 2) curve.gain = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    return curve;
}

// Reads at most the size the scratch format allows and puts the file name in front of a parse
// error. A read error is passed on unchanged.
Result<ScratchCurveSpec> import_curve_file(const std::filesystem::path& path) {
    auto text = read_text_file(path, model::scratch_file::max_file_bytes);
    if (!text) return std::move(text).take_error();
    auto curve = import_curve(*text);
    if (!curve) return fail(fmt::format("{}: {}", path.filename().string(), curve.error()));
    return curve;
}

// Takes the curve by value because the written copy is renamed after the file: "beat.scratch"
// stores the name "beat". The slot's own curve keeps its name.
Status export_curve_file(const std::filesystem::path& path, ScratchCurveSpec curve) {
    const std::filesystem::path name = path.filename();
    if (!name.empty() && name != "." && name != "..") {
        const std::string stem = name.stem().string();
        // A stem that is empty or not valid UTF-8 leaves the curve's name alone, so such bytes
        // don't reach the JSON text.
        if (!stem.empty() && utf8::valid(stem)) curve.name = stem;
    }
    return write_file_atomically(path, model::scratch_file::write_curve(curve));
}

std::string file_error(const Uuid& track, std::uint8_t slot) {
    auto* e = ui::memory().get_persisted<FileError>(ui::memory_id(key_text("scratch_curve_file_error", track, slot)));
    return e ? e->message : std::string{};
}

// Replaces the slot's previous message. Passing an empty string is how a later success clears it.
void set_file_error(const Uuid& track, std::uint8_t slot, std::string message) {
    ui::memory().insert_persisted(ui::memory_id(key_text("scratch_curve_file_error", track, slot)),
                                  FileError{std::move(message)});
}

std::string export_button_label() { return ui::icons::label(ui::icons::floppy_disk, "Export"); }
std::string load_button_label() { return ui::icons::label(ui::icons::folder_open, "Load"); }

// Draws the toolbar row and reports what was asked for. Export, load and reset just raise flags
// that curve_editor acts on afterwards, while the zoom buttons change in.view directly.
void curve_toolbar(ToolbarInputs& in) {
    // The top of the row is kept because the right-hand buttons and the zoom readout are placed by
    // absolute position later on.
    const float line_y = ImGui::GetCursorScreenPos().y;
    sized_label("CURVE EDITOR", 11, grey_text, true);
    ImGui::SameLine(0, 6);
    sized_label(fmt::format("slot {} \xC2\xB7 {}", in.slot + 1, in.curve.name), 11, bright_text);
    ImGui::SameLine(0, 6);
    PresetMenuTarget target{in.curve, in.slot, in.track, in.command_tx, in.track_id, in.curve_steps};
    (void)preset_menu(target);
    ImGui::SameLine(0, 6);
    if (toolbar_button(export_button_label(),
                       "Export this slot's full curve (position + gain) to a *.scratch JSON file. Can be re-loaded into "
                       "any ScratchDeck slot later."))
        in.export_file = true;
    ImGui::SameLine();
    if (toolbar_button(load_button_label(),
                       "Load a *.scratch JSON file into this slot. Overwrites the current curve \xE2\x80\x94 use Undo "
                       "to revert if you regret it."))
        in.load_file = true;
    ImGui::SameLine(0, 10);
    sized_label(fmt::format("hold note = {} beats", length_text(in.length)), 10.5f, blue);
    hover("The curve spans these many beats end-to-end at the project tempo. Draw a MIDI note this long in the piano "
          "roll to hear one full pass; a shorter note truncates the curve, a longer note holds the endpoint.");
    if (!in.file_error.empty()) {
        ImGui::SameLine(0, 10);
        sized_label(in.file_error, 10, red);
        ui::log_last_item(in.file_error);
    }

    // The right-aligned group, laid out from the right edge leftwards.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = ImGui::GetContentRegionMaxAbs().x;
    // Has to match the width ImGui gives a button, which is its text plus the frame padding on
    // both sides; otherwise the group would not end at the right edge.
    auto width_of = [](const char* label) {
        return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    };
    struct Button {
        const char* label;
        const char* hover;
    };
    // Listed from the right edge inwards, so on screen the row reads +, minus, Y+, Y minus, 1:1,
    // Reset. The indices are used again for the clicks below, so a change of order must be made in
    // both places.
    const Button buttons[] = {
        {"Reset", "Restore this slot to its factory curve."},
        {"1:1", "Reset horizontal & vertical zoom and pan."},
        {"Y\xE2\x88\x92", "Zoom out vertically (coarser Y)."},
        {"Y+", "Zoom in vertically (finer Y resolution for precise edits)."},
        {"\xE2\x88\x92", "Zoom out (horizontal)."},
        {"+", "Zoom in (horizontal)."},
    };
    float x[6];
    // With the edge at 800, a first button 40 wide and a spacing of 8, x[0] is 760 and the next
    // button ends at 752. After the loop, right is where the readout ends.
    for (int i = 0; i < 6; ++i) {
        right -= width_of(buttons[i].label);
        x[i] = right;
        right -= spacing;
    }
    bool clicked[6] = {};
    // Submitted from the last entry to the first, which is left to right on screen.
    for (int i = 5; i >= 0; --i) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(x[i], line_y));
        clicked[i] = toolbar_button(buttons[i].label, buttons[i].hover);
    }
    if (clicked[0]) in.restore = true;
    if (clicked[1]) in.view = CurveView{};
    // Vertical zoom needs no pan correction to keep its middle, because pan_y is the value at the
    // centre line. Horizontal zoom does, as pan_x is the left edge.
    if (clicked[2]) in.view.zoom_y = std::max(in.view.zoom_y * 0.5f, 1.0f);
    if (clicked[3]) in.view.zoom_y = std::min(in.view.zoom_y * 2.0f, 16.0f);
    if (clicked[4]) zoom_x_about_centre(in.view, 0.5f);
    if (clicked[5]) zoom_x_about_centre(in.view, 2.0f);
    // Built after the clicks are handled, so it shows the zoom that was just chosen.
    const std::string readout = fmt::format("\xC3\x97{:.2f} / Y\xC3\x97{:.2f}", in.view.zoom_x, in.view.zoom_y);
    ImFont* font = font_at(10);
    const float readout_w = font->CalcTextSizeA(10, 1e9f, 0.0f, readout.c_str()).x;
    const ImU32 colour = in.view.zoom_x > 1.0f || in.view.zoom_y > 1.0f ? green : grey_text;
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddText(font, 10, ImVec2(right - readout_w, line_y + (h - 10) * 0.5f), colour,
                                        readout.c_str());
    ui::log_last_item(readout);
}

// Runs one frame of the editor for the slot selected in the parameters. The order matters: toolbar
// and file results come first, then view changes, then mouse edits on the updated view, and the
// store at the end.
void curve_editor(EditorContext& ctx) {
    ui::AppMemory& memory = ui::memory();
    const std::uint8_t slot = active_slot(ctx.params);
    const std::string editor_key = key_text("scratch_curve_editor", ctx.track_id, slot);
    const ImGuiID view_id = ui::memory_id(key_text("scratch_curve_view", ctx.track_id, slot));
    const ImGuiID drag_id = ui::memory_id(editor_key + "/drag");
    const ImGuiID grab_id = ui::memory_id(editor_key + "/grab");
    const ImGuiID snapshot_id = ui::memory_id(editor_key + "/snapshot");

    document::WorkingCopies& copies = working_copies();
    document::seed_working_copies(copies, ctx.track_id, ctx.saved_state);
    // A copy, not a reference: the edits below stay local until store_working_copy puts the curve
    // back, so an early return in between would lose them.
    ScratchCurveSpec curve = document::working_copy(copies, ctx.track_id, slot);
    const CurveView* stored_view = memory.get_persisted<CurveView>(view_id);
    CurveView view = in_ranges(stored_view ? *stored_view : CurveView{});
    const float length = curve_length(ctx.params);

    ImGui::PushID(editor_key.c_str());
    // Read before the dialogs are answered, so a message set further down appears in the next
    // frame.
    const std::string error = file_error(ctx.track_id, slot);
    // The three false values are the export, load and reset requests, which the toolbar may raise.
    ToolbarInputs bar{slot, curve, ctx.track, ctx.command_tx, length, view, false, false, false, error, ctx.track_id,
                      ctx.curve_steps};
    ImGui::BeginGroup();
    curve_toolbar(bar);
    ImGui::EndGroup();

    if (bar.restore) {
        ScratchCurveSpec before = curve;
        curve = document::factory_curve(slot);
        commit_change(std::move(before), curve, ctx, slot);
    }
    // The dialogs answer in a later frame, taken while this slot of this track is shown; the slot's
    // curve as it is then is what is exported.
    const std::string export_purpose = key_text("scratch curve export", ctx.track_id, slot);
    const std::string import_purpose = key_text("scratch curve import", ctx.track_id, slot);
    if (ctx.file_picks) {
        auto& picks = *ctx.file_picks;
        // A curve with fewer than two position points opens no save dialog.
        if (bar.export_file && curve.position.size() >= 2)
            (void)picks.ask(ctx.dialogs, export_purpose, curve_file_filter("Export Scratch Curve", default_file_name(curve)),
                            app::FileAction::Save);
        if (bar.load_file)
            (void)picks.ask(ctx.dialogs, import_purpose, curve_file_filter("Import Scratch Curve", {}), app::FileAction::Open);
        if (auto path = picks.take(export_purpose)) {
            auto written = export_curve_file(*path, curve);
            set_file_error(ctx.track_id, slot, written ? std::string{} : "Export failed: " + written.error());
        }
        if (auto path = picks.take(import_purpose)) {
            auto loaded = import_curve_file(*path);
            if (loaded) {
                // Moving the old curve out is fine here because the next line fills the variable
                // again before anything reads it.
                ScratchCurveSpec before = std::move(curve);
                curve = std::move(loaded).value();
                commit_change(std::move(before), curve, ctx, slot);
                set_file_error(ctx.track_id, slot, {});
            } else {
                set_file_error(ctx.track_id, slot, "Import failed: " + loaded.error());
            }
        }
    }

    // The plot.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves room for the help line under the plot. With 180 available and a spacing of 4, the
    // help takes 18 and the plot gets 162; the limits of 132 and 240 may override this.
    const float help_h = 10.0f + 2.0f * ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 size(std::max(avail.x, 220.0f), std::clamp(avail.y - help_h, 132.0f, 240.0f));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // One item covers the whole plot and takes all three mouse buttons, so that dragging a point
    // does not drag the window instead.
    ImGui::InvisibleButton("plot", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    ui::log_last_item("scratch curve plot");
    const bool hovered = ImGui::IsItemHovered();
    Plot plot{min, ImVec2(min.x + size.x, min.y + size.y), view};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(plot.min, plot.max, true);

    if (hovered) wheel(plot, view);
    middle_pan(plot, view);
    // The plot still holds the view from before the wheel and the pan. Without this line, drawing
    // and hit tests would use the old one.
    plot.view = view;

    background(dl, plot);
    sample_window(dl, plot, ctx.params, ctx.track_id);
    beat_grid(dl, plot, length);
    // Refers into curve, so each change to points below is a change to the curve that gets sent
    // and stored.
    auto& points = curve.position;
    if (points.size() >= 2) {
        std::vector<ImVec2> line;
        line.reserve(points.size());
        for (const auto& p : points) line.push_back(plot.to_screen(p));
        dl->AddPolyline(line.data(), static_cast<int>(line.size()), green, 0, 1.8f);
    }

    CurveDrag drag = memory.get_persisted<CurveDrag>(drag_id) ? *memory.get_persisted<CurveDrag>(drag_id) : CurveDrag{};
    CurveGrab grab = memory.get_persisted<CurveGrab>(grab_id) ? *memory.get_persisted<CurveGrab>(grab_id) : CurveGrab{};
    // Another writer (undo, the recorder) may have replaced the curve under a drag.
    if (drag.active && drag.index >= points.size()) drag = CurveDrag{};

    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid();
    const bool shift = io.KeyShift || ui::input().modifiers.shift;
    std::optional<std::size_t> hovered_point;
    if (hovered && pointer_known) hovered_point = plot.point_at(points, io.MousePos);

    const bool primary_press = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && hovered;
    const bool secondary_press = ImGui::IsMouseClicked(ImGuiMouseButton_Right) && hovered;
    if (primary_press || secondary_press) {
        const ImVec2 at = io.MouseClickedPos[primary_press ? ImGuiMouseButton_Left : ImGuiMouseButton_Right];
        // Shift counts at the moment of the press: with it an inner point is deleted, not picked
        // up. A fine drag of an inner point therefore begins without shift, which is pressed
        // afterwards.
        const bool remove = shift || secondary_press;
        const auto under = plot.point_at(points, at);
        // The first and last points can't be deleted, so the curve keeps its ends. A shift-click
        // on one falls through to the next branch and starts a drag; a right-click on one does
        // nothing.
        const bool end_point = under && (*under == 0 || *under + 1 == points.size());
        if (under && remove && !end_point) {
            ScratchCurveSpec before = curve;
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(*under));
            commit_change(std::move(before), curve, ctx, slot);
            // The index may now mean the following point, which would be drawn as hovered.
            hovered_point.reset();
        } else if (under && primary_press) {
            memory.insert_persisted(snapshot_id, DragSnapshot{curve});
            drag = {true, *under};
            grab = {true, at, points[*under]};
        } else if (!under && !remove && at.x >= plot.min.x && at.x <= plot.max.x && at.y >= plot.min.y &&
                   at.y <= plot.max.y) {
            CurvePoint p = plot.to_curve(at);
            p.u = std::clamp(p.u, 0.0f, 1.0f);
            p.q = std::clamp(p.q, -1.0f, 1.0f);
            ScratchCurveSpec before = curve;
            // Inserts before the first point with a larger u, which keeps the list sorted. Among u
            // = 0, 0.5 and 1, a click at 0.3 goes to index 1.
            const auto where = std::upper_bound(points.begin(), points.end(), p.u,
                                                [](float u, const CurvePoint& c) { return c.u > u; });
            const std::size_t index = static_cast<std::size_t>(where - points.begin());
            points.insert(where, p);
            commit_change(std::move(before), curve, ctx, slot);
            // The new point can be dragged straight away. The snapshot is taken after the
            // insertion, which has already been recorded, so the release records the movement
            // alone.
            memory.insert_persisted(snapshot_id, DragSnapshot{curve});
            drag = {true, index};
            grab = {true, at, p};
        }
    }

    if (drag.active && ImGui::IsMouseDown(ImGuiMouseButton_Left) && pointer_known && drag.index < points.size()) {
        // With shift held, the pointer's whole distance from the press counts for a fifth: 50
        // screen points move the curve point by 10.
        const float k = shift ? 0.2f : 1.0f;
        ImVec2 target = io.MousePos;
        if (grab.valid) {
            const ImVec2 s0 = plot.to_screen(grab.start);
            target = ImVec2(s0.x + (io.MousePos.x - grab.press.x) * k, s0.y + (io.MousePos.y - grab.press.y) * k);
        }
        CurvePoint p = plot.to_curve(target);
        const std::size_t i = drag.index;
        // The end points stay at u = 0 and u = 1 and move in q alone, so the curve always spans
        // the full length.
        if (i == 0) {
            p.u = 0.0f;
        } else if (i + 1 == points.size()) {
            p.u = 1.0f;
        } else {
            // Neighbours closer than the margin leave no room: the point then sits halfway.
            const float lo = points[i - 1].u + 0.002f, hi = points[i + 1].u - 0.002f;
            p.u = lo <= hi ? std::clamp(p.u, lo, hi) : 0.5f * (points[i - 1].u + points[i + 1].u);
        }
        p.q = std::clamp(p.q, -1.0f, 1.0f);
        // Values close to zero snap to exactly 0, which makes a clean standstill easy to hit.
        // Holding shift turns this off, so 0.02 can be set.
        if (!shift && std::fabs(p.q) < 0.035f) p.q = 0.0f;
        points[i] = p;
    }

    // The end of the drag is where the engine receives the moved curve. The undo step goes from
    // the snapshot to the curve as it is now and is left out when neither position nor gain
    // differs. Snapshot, drag and grab are then cleared for the next press.
    if (drag.active && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        (void)document::send_curve(ctx.command_tx, ctx.track, slot, curve);
        if (auto* snap = memory.get_persisted<DragSnapshot>(snapshot_id);
            snap && (differs(snap->curve.position, curve.position) || differs(snap->curve.gain, curve.gain)))
            document::record_curve_step(ctx.curve_steps, ctx.track_id, slot, snap->curve, curve);
        memory.remove<DragSnapshot>(snapshot_id);
        drag = CurveDrag{};
        grab = CurveGrab{};
    }

    // Drawn after the edits, so the circles show this frame's positions. End points stay grey even
    // while dragged; their larger radius shows it.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool dragged = drag.active && drag.index == i;
        const bool is_hovered = hovered_point && *hovered_point == i;
        const float r = dragged || is_hovered ? 6.0f : 4.0f;
        const ImU32 colour = i == 0 || i + 1 == points.size() ? grey_text : dragged ? red : is_hovered ? green : blue;
        const ImVec2 c = plot.to_screen(points[i]);
        dl->AddCircleFilled(c, r, colour);
        dl->AddCircle(c, r, plot_fill, 0, 1.0f);
    }

    // Zero, negative or non-finite positions draw no playhead, and one past the end is held at 1.
    // It is drawn when it lies inside the visible span.
    if (const auto playhead = scratch_deck::playhead_position(ctx.track_id); playhead && std::isfinite(*playhead) && *playhead > 0) {
        const float p = std::min(*playhead, 1.0f);
        if (p >= view.pan_x && p <= view.pan_x + 1.0f / view.zoom_x) {
            const float x = plot.min.x + (p - view.pan_x) / plot.sx() * plot.width();
            dl->AddLine(ImVec2(x, plot.min.y + 2), ImVec2(x, plot.max.y - 2), red, 1.5f);
        }
    }
    dl->PopClipRect();

    // Moves the curve away, so neither curve nor points may be used after this line.
    document::store_working_copy(copies, ctx.track_id, slot, std::move(curve));
    memory.insert_persisted(view_id, in_ranges(view));
    memory.insert_persisted(drag_id, drag);
    memory.insert_persisted(grab_id, grab);

    sized_label(help_text, 10, grey_text);
    ImGui::PopID();
}

// Spreads the twelve slots around the colour circle, 30 degrees apart. Slot 1 has h = 30, so k = 0
// and x = 0.253; with the floor of 0.46 added, that gives red 246, green 181 and blue 117.
ImU32 slot_colour(std::uint8_t slot) {
    const float h = std::fmod(static_cast<float>(slot) / 12.0f * 360.0f, 360.0f);
    // The sixth of the circle the hue falls in, 0 to 5. It decides which channel gets the full
    // share c, which gets x and which stays at zero.
    const int k = static_cast<int>(std::floor(h / 60.0f));
    const float x = 0.506f * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
    const float c = 0.506f;
    float r = 0, g = 0, b = 0;
    switch (k) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    // The floor keeps the darkest hue (the blue) readable as a note name on the panel's fill.
    auto channel = [](float v) { return static_cast<int>(std::floor(std::clamp((v + 0.46f) * 255.0f, 0.0f, 255.0f))); };
    return IM_COL32(channel(r), channel(g), channel(b), 255);
}

const char* slot_note_name(std::uint8_t slot) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // A slot above 11 gets the last name instead of reading past the table.
    return names[std::min<std::uint8_t>(slot, 11)];
}

// Draws four neighbouring slots: row 0 holds slots 0 to 3, row 2 holds 8 to 11. The caller
// supplies the cell size and the active slot.
void gesture_picker_row(int row, std::uint8_t active, const PickerGeometry& cell, devices::InstrumentParamContext& owner) {
    const Uuid& track_id = owner.track_id;
    document::WorkingCopies& copies = working_copies();
    for (int c = 0; c < 4; ++c) {
        const auto s = static_cast<std::uint8_t>(4 * row + c);
        if (c) ImGui::SameLine();
        // All cells use the same button label, so the slot number is what keeps their ids apart.
        ImGui::PushID(s);
        const bool clicked = ImGui::InvisibleButton("gesture_cell", ImVec2(cell.width, cell.height));
        // A slot without a working copy shows its factory name, so the row can be drawn before the
        // track's copies exist.
        const std::string name = document::has_working_copy(copies, track_id, s) ? document::working_copy(copies, track_id, s).name
                                                                    : document::factory_curve(s).name;
        ui::log_last_item(fmt::format("slot {:02} {}", s + 1, name));
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool is_active = s == active;
        // Drawn half a point inside the cell, which keeps the thicker border of the active slot
        // closer to its own area.
        const ImVec2 a(min.x + 0.5f, min.y + 0.5f), b(max.x - 0.5f, max.y - 0.5f);
        dl->AddRectFilled(a, b, is_active ? IM_COL32(48, 50, 56, 255) : hovered ? IM_COL32(38, 40, 46, 255)
                                                                                : IM_COL32(24, 26, 30, 255),
                          4.0f);
        dl->AddRect(a, b, is_active ? slot_colour(s) : outline, 4.0f, 0, is_active ? 1.8f : 1.0f);
        ImFont* mono_note = font_at(cell.note_size, ui::FontFamily::Monospace);
        anchored_text(dl, mono_note, cell.note_size, ImVec2(min.x + 6, min.y + 4), ImVec2(0, 0), slot_colour(s),
                      slot_note_name(s));
        ImFont* mono_number = font_at(cell.number_size, ui::FontFamily::Monospace);
        // The number in the palette's readable greys: a darker grey read below 4.5:1 on the cell.
        anchored_text(dl, mono_number, cell.number_size, ImVec2(max.x - 6, min.y + 4), ImVec2(1, 0),
                      is_active ? grey_text : ui::palette::dim, fmt::format("{:02}", s + 1));
        anchored_text(dl, font_at(cell.name_size), cell.name_size, ImVec2((min.x + max.x) * 0.5f, max.y - 5),
                      ImVec2(0.5f, 1), is_active ? bright_text : grey_text, name);
        // The slot played is the record's: a click on another is one step.
        if (clicked) devices::choose_value(owner, 9, static_cast<float>(s));
        ImGui::PopID();
    }
}

}  // namespace plix::synth_panels::curve_editor
