/*
 * Shows the selected controller lane of a clip as a curve under a row of tabs and turns pointer
 * gestures on it into edits. cc_lanes_panel works on a copy of the clip's lanes in each frame; the
 * pieces it calls change that copy, and hand_over compares it with the clip at the end and passes
 * a difference to the history. The selection, a running resize and the lanes from before a gesture
 * stay in the editor state between frames. Lanes are found by controller number, so the selection
 * is repaired wherever a lane may have gone.
 */
#include "piano_roll/cc_lanes_view.hpp"

#include "recording_helpers/cc_lanes.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/shape_stamp.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace plix::piano_roll::cc_lanes_view {

namespace {

struct CommonRow {
    std::uint8_t cc;
    const char* name;
};
// The order is the order of the menu's upper section. These names win over the general table in
// add_row_name, and is_common keeps the same numbers out of the menu's full list.
constexpr std::array<CommonRow, 11> kCommon = {{{1, "Mod Wheel"},
                                                {2, "Breath"},
                                                {7, "Volume"},
                                                {10, "Pan"},
                                                {11, "Expression"},
                                                {64, "Sustain"},
                                                {65, "Portamento"},
                                                {71, "Resonance"},
                                                {74, "Filter Cutoff"},
                                                {91, "Reverb Send"},
                                                {93, "Chorus Send"}}};

bool has_lane(const std::vector<model::MidiCCLane>& lanes, std::uint8_t cc) {
    return std::any_of(lanes.begin(), lanes.end(), [cc](const model::MidiCCLane& l) { return l.cc_number == cc; });
}

bool is_common(std::uint8_t cc) {
    return std::any_of(kCommon.begin(), kCommon.end(), [cc](const CommonRow& r) { return r.cc == cc; });
}

void text_at(ImDrawList* dl, float size, ImVec2 p, ImU32 colour, const std::string& text) {
    dl->AddText(ImGui::GetFont(), size, p, colour, text.c_str());
}

ImVec2 text_size(float size, const std::string& text) { return ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, text.c_str()); }

// Appending may move the vector's storage, so no reference to a lane may be held across this call;
// lane_tabs opens the menu only after its loop over the lanes. It must run inside the pop-up,
// which it closes.
void add_lane(LaneInputs& in, std::uint8_t cc, std::string name) {
    model::MidiCCLane lane = model::MidiCCLane::make_default();
    lane.cc_number = cc;
    lane.name = std::move(name);
    in.lanes.push_back(std::move(lane));
    in.state.selected_cc_lane = cc;
    ImGui::CloseCurrentPopup();
}

bool inside(ImVec2 p, float l, float t, float r, float b) { return p.x >= l && p.x <= r && p.y >= t && p.y <= b; }

// The pointer's value: the top of the lane is 127, the bottom 0.
std::uint8_t value_at(float py, float top, float h) {
    // A pointer above or below the lane clamps to 127 or 0, which a drag that leaves the lane
    // relies on. In a lane 80 high, a pointer 20 below the top gives 0.75 * 127 = 95.25, so 95.
    const float f = h > 0 ? std::clamp((py - top) / h, 0.0f, 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(std::lround((1.0f - f) * 127.0f));
}

// The lane's place on the screen and the mapping from beats and values to pixels. x, y and h place
// the header and the lane's height; L, R, T and B bound the curve area. lane_view fills it by
// position, so the order of the fields matters.
struct Geometry {
    float x, y, h, cw, L, R, T, B;
    float ppb, scroll;
    double len;
    // With 40 pixels per beat and a scroll of 100, beat 5 lies at L + 200 - 100, so 100 pixels
    // into the area. The result is not clamped: points out of view fall outside L and R.
    float X(double t) const { return L + static_cast<float>(t) * ppb - scroll; }
    float Y(double v) const { return B - static_cast<float>(v) / 127.0f * h; }
};

// Handles closer than this are drawn one per slot: they overlap into one band anyway, and a
// recorded controller can put hundreds of points into a pixel when zoomed out.
constexpr float kHandleSlot = 2;
constexpr float kHandleRadius = 4;
constexpr ImU32 kHandleFill = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kHandleRing = IM_COL32(120, 120, 120, 255);

// Segments narrower than a pixel gathered per pixel column: drawn as one fill up to the curve's
// highest value in the column and one line through its lowest and highest, so that a dense lane
// costs its width in pixels rather than its number of points.
class ColumnRun {
public:
    // The geometry is held by reference and must outlive the run. Nothing is drawn on destruction,
    // so the owner has to call flush after the last add.
    ColumnRun(ImDrawList* dl, const Geometry& g, ImU32 fill) : dl_(dl), g_(g), fill_(fill) {}

    // The curve from (x0, y0) to (x1, y1), less than a pixel wide; split where it crosses into
    // the next column so that each column keeps its own extremes.
    void add(float x0, float y0, float x1, float y1) {
        // Being narrower than a pixel, a segment crosses one column edge at most, so two pieces
        // are enough. From (10.6, 50) to (11.4, 58) the edge is 11 and the height there is 50 + 8
        // * 0.4 / 0.8 = 54.
        const float edge = std::floor(x0) + 1;
        if (x1 > edge) {
            const float ym = y0 + (y1 - y0) * (edge - x0) / (x1 - x0);
            piece(x0, y0, edge, ym);
            piece(edge, ym, x1, y1);
        } else {
            piece(x0, y0, x1, y1);
        }
    }

    void flush() {
        // Calling this with nothing gathered does nothing, so draw_content can call it before
        // every wide segment.
        if (!active_) return;
        active_ = false;
        if (right_ > left_) dl_->AddRectFilled(ImVec2(left_, top_), ImVec2(right_, g_.B), fill_);
        // A flat stretch has equal top and bottom; the line is still made a pixel high so that it
        // stays visible.
        dl_->AddRectFilled(ImVec2(column_, top_), ImVec2(column_ + 1, std::max(bottom_, top_ + 1)), kHandleFill);
    }

private:
    void piece(float x0, float y0, float x1, float y1) {
        const float column = std::floor(x0);
        // A piece in another column first draws the gathered one and then starts afresh from its
        // own start. The active flag is tested too because column_ keeps its old value after a
        // flush.
        if (!active_ || column != column_) {
            flush();
            active_ = true;
            column_ = column;
            left_ = right_ = x0;
            top_ = bottom_ = y0;
        }
        right_ = std::max(right_, x1);
        top_ = std::min({top_, y0, y1});
        bottom_ = std::max({bottom_, y0, y1});
    }

    ImDrawList* dl_;
    const Geometry& g_;
    ImU32 fill_;
    bool active_ = false;
    // The fill's top is the line's top: both are the column's highest value.
    float column_ = 0, left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};

void draw_content(ImDrawList* dl, const Geometry& g, const model::MidiCCLane& lane) {
    // The clip also cuts handles at the edges, whose circles would otherwise reach over the
    // header.
    dl->PushClipRect(ImVec2(g.L, g.T), ImVec2(g.R, g.B), true);
    dl->AddRectFilled(ImVec2(g.L, g.T), ImVec2(g.R, g.B), IM_COL32(22, 22, 22, 255));
    dl->AddRect(ImVec2(g.L, g.T), ImVec2(g.R, g.B), IM_COL32(48, 48, 48, 255));
    if (g.ppb > 0) {
        // The visible beats, ending at the clip's end. With a scroll of 100 and 40 pixels per beat
        // b0 is 2.5: the loop starts at 2, which lies left of the area and is skipped, and the
        // first line is beat 3.
        const double b0 = g.scroll / g.ppb;
        const double b1 = std::min(b0 + g.cw / g.ppb, g.len);
        for (double i = std::floor(b0); i <= std::ceil(b1); i += 1) {
            const float x = g.X(i);
            if (x < g.L || x > g.R) continue;
            // Every fourth beat from the clip's start (0, 4, 8) gets the brighter line.
            const bool bar = std::fmod(i, 4.0) == 0;
            dl->AddLine(ImVec2(x, g.T), ImVec2(x, g.B), bar ? IM_COL32(55, 55, 55, 255) : IM_COL32(38, 38, 38, 255));
        }
    }
    for (float gy : {g.B, g.B - g.h / 2, g.T}) dl->AddLine(ImVec2(g.L, gy), ImVec2(g.R, gy), IM_COL32(45, 45, 45, 255), 0.5f);
    const ImU32 fill = lane.enabled ? ui::premultiplied(60, 120, 220, 200) : ui::premultiplied(60, 60, 60, 180);
    const bool linear = lane.interpolation == model::CcInterpolation::Linear;
    const auto& pts = lane.points;
    // Edits keep the points in time order: then drawing starts at the segment that reaches the
    // left edge and stops at the first point past the right one. A list read out of order is
    // walked whole until an edit sorts it.
    const auto before = [](const model::MidiCCPoint& a, const model::MidiCCPoint& b) { return a.time_beats < b.time_beats; };
    const bool sorted = std::is_sorted(pts.begin(), pts.end(), before);
    std::size_t i = 0;
    if (sorted) {
        // The binary search is valid only on sorted points. When all of them lie left of the view
        // it returns the end, and one step back gives the last point, whose held value still fills
        // the view.
        const auto first = std::partition_point(pts.begin(), pts.end(), [&](const model::MidiCCPoint& p) { return g.X(p.time_beats) < g.L; });
        if (first != pts.begin()) i = static_cast<std::size_t>(first - pts.begin()) - 1;
    }
    ColumnRun run(dl, g, fill);
    const ui::DotStamp handle(dl, kHandleRadius, kHandleFill, kHandleRing, 1);
    // Handle slots count from the lane's start, so that scrolling never changes which are drawn.
    float handle_slot = -std::numeric_limits<float>::infinity();
    for (; i < pts.size(); ++i) {
        const float x0 = g.X(pts[i].time_beats);
        // Only a sorted list allows stopping here; in an unsorted one a later point may still be
        // in view.
        if (x0 > g.R && sorted) break;
        const bool has_next = i + 1 < pts.size();
        // The last point has no successor and holds its value to the end of the clip.
        const float x1 = has_next ? g.X(pts[i + 1].time_beats) : g.X(g.len);
        if (x1 < g.L || x0 > g.R) continue;
        const float xa = std::max(x0, g.L), xb = std::min(x1, g.R);
        const float ya = g.Y(pts[i].value);
        const float yb = linear && has_next ? g.Y(pts[i + 1].value) : ya;
        // Points out of time order give a negative width, which also lands here and is dropped
        // because xb is then not greater than xa.
        if (x1 - x0 < 1) {
            if (xb > xa) run.add(xa, ya, xb, yb);
        } else {
            // The gathered columns lie before this segment, so they are drawn first and the next
            // narrow segment starts a new run.
            run.flush();
            if (linear && has_next) {
                dl->AddQuadFilled(ImVec2(xa, ya), ImVec2(xb, yb), ImVec2(xb, g.B), ImVec2(xa, g.B), fill);
            } else if (xb > xa) {
                dl->AddRectFilled(ImVec2(xa, ya), ImVec2(xb, g.B), fill);
            }
        }
        if (x0 >= g.L && x0 <= g.R) {
            // Points 100.2, 101.5 and 102.1 pixels from the lane's start fall into slots 50, 50
            // and 51: the second gets no handle. The curve itself still includes it.
            const float slot = std::floor((x0 - g.L + g.scroll) / kHandleSlot);
            if (slot != handle_slot) {
                handle_slot = slot;
                handle.draw(dl, ImVec2(x0, ya));
            }
        }
    }
    // The last gathered column has no later segment to push it out, and it must be drawn while the
    // clip rectangle is still in force.
    run.flush();
    dl->PopClipRect();
}

// Drawing, erasing and the value read-out, in that order.
void edit_content(LaneInputs& in, model::MidiCCLane& lane, const Geometry& g) {
    ImGui::SetCursorScreenPos(ImVec2(g.L, g.T));
    // ImGui does not accept an invisible button of size zero, hence the minimum of one pixel. The
    // button takes both mouse buttons: left draws, right erases.
    ImGui::InvisibleButton("cc_content", ImVec2(std::max(g.cw, 1.0f), std::max(g.h, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ui::log_last_item("cc_content");
    // Written as negated comparisons so that a NaN stops here as well. Everything below divides by
    // ppb.
    if (!(g.cw > 0) || !(g.ppb > 0)) return;  // a clip of length 0 takes no edits
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 p = io.MousePos;
    const double s = snap_step(g.ppb);
    // The beat under the pointer, rounded to the snap grid but not limited to the clip. At 40
    // pixels per beat the step is 0.1, so a pointer 103 pixels from the start gives 2.575 and then
    // 2.6.
    const auto raw_beat = [&] { return std::round(((p.x - g.L + g.scroll) / g.ppb) / s) * s; };
    // The item stays active while a drag that began in the lane leaves it, so drawing goes on with
    // beat and value clamped to the edges. The left button is tested separately because a right
    // press activates the item too.
    if (ImGui::IsItemActive() && io.MouseDown[0]) {
        const double beat = std::clamp(raw_beat(), 0.0, g.len);
        const std::uint8_t value = value_at(p.y, g.T, g.h);
        lane.set_point(value, beat);
    }
    const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemActive();
    const bool in_rect = inside(p, g.L, g.T, g.R, g.B);
    // Unlike drawing, erasing stops outside the area, which is why the beat needs no clamp here.
    // The release counts as well as the held button, so the frame in which the button goes up
    // still erases.
    if (hovered && in_rect && (io.MouseDown[1] || io.MouseReleased[1])) {
        const double tolerance = erase_tolerance(g.ppb);
        const double beat = raw_beat();
        lane.remove_point_near(beat, tolerance);
    }
    // The read-out shows the value a click would set at this height, not the value of the curve.
    if (hovered && in_rect) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const std::uint8_t v = value_at(p.y, g.T, g.h);
        const std::string t = std::to_string(v);
        text_at(dl, 10, ImVec2(g.R - 4 - text_size(10, t).x, g.T + 4), IM_COL32(180, 180, 180, 255), t);
        dl->AddLine(ImVec2(g.L, g.Y(v)), ImVec2(g.R, g.Y(v)), ui::premultiplied(150, 150, 255, 100), 0.5f);
    }
}

// The header; false when the lane was removed in this frame.
bool header(LaneInputs& in, std::size_t index, const Geometry& g) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // This reference dies with the erase below, so the function returns at once after it and the
    // caller must not touch the lane.
    model::MidiCCLane& lane = in.lanes[index];
    dl->AddRectFilled(ImVec2(g.x, g.y), ImVec2(g.x + kHeaderWidth, g.y + g.h), IM_COL32(30, 30, 30, 255));
    dl->AddRect(ImVec2(g.x, g.y), ImVec2(g.x + kHeaderWidth, g.y + g.h), IM_COL32(55, 55, 55, 255));

    // The hit area is 12 pixels square, centred on the dot drawn at (8, 10).
    ImGui::SetCursorScreenPos(ImVec2(g.x + 8 - 6, g.y + 10 - 6));
    const bool toggled = ImGui::InvisibleButton("cc_bypass", ImVec2(12, 12));
    ui::log_last_item("cc_bypass");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", lane.enabled ? "Enabled (click to disable)" : "Disabled (click to enable)");
    // The switch comes before the dot is drawn, so the dot shows the new state in the same frame.
    if (toggled) lane.enabled = !lane.enabled;
    dl->AddCircleFilled(ImVec2(g.x + 8, g.y + 10), 4, lane.enabled ? IM_COL32(80, 180, 80, 255) : IM_COL32(55, 55, 55, 255));

    ImGui::SetCursorScreenPos(ImVec2(g.x + 26, g.y + 2));
    const bool remove = ImGui::InvisibleButton("cc_remove", ImVec2(13, 13));
    ui::log_last_item("cc_remove");
    const bool remove_hovered = ImGui::IsItemHovered();
    if (remove_hovered) ImGui::SetTooltip("Remove CC lane");
    const std::string close = ui::icons::text(0xE4F6);
    const ImVec2 cs = text_size(11, close);
    text_at(dl, 11, ImVec2(g.x + 26 + (13 - cs.x) / 2, g.y + 2 + (13 - cs.y) / 2),
            remove_hovered ? IM_COL32(200, 60, 60, 255) : IM_COL32(80, 80, 80, 255), close);
    if (remove) {
        in.lanes.erase(in.lanes.begin() + static_cast<std::ptrdiff_t>(index));
        return false;
    }

    const std::string number = fmt::format("CC{}", lane.cc_number);
    text_at(dl, 10, ImVec2(g.x + 20 - text_size(10, number).x / 2, g.y + 21), IM_COL32(190, 190, 190, 255), number);

    ImGui::SetCursorScreenPos(ImVec2(g.x, g.y));
    ImGui::Dummy(ImVec2(kHeaderWidth, std::max(g.h, 1.0f)));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("CC %u \u2013 %s", unsigned{lane.cc_number}, lane.name.c_str());

    ImGui::SetCursorScreenPos(ImVec2(g.x + 2, g.y + g.h - 18));
    const bool interp = ImGui::InvisibleButton("cc_interp", ImVec2(36, 16));
    ui::log_last_item("cc_interp");
    if (ImGui::IsItemHovered()) {
        // The hover background goes in before the mode's text, which would otherwise be covered.
        dl->AddRectFilled(ImVec2(g.x + 2, g.y + g.h - 18), ImVec2(g.x + 38, g.y + g.h - 2), IM_COL32(45, 45, 45, 255), 3);
        ImGui::SetTooltip("Click to toggle Step / Linear interpolation");
    }
    if (interp)
        lane.interpolation = lane.interpolation == model::CcInterpolation::Step ? model::CcInterpolation::Linear
                                                                                 : model::CcInterpolation::Step;
    const std::string mode = lane.interpolation == model::CcInterpolation::Step ? "Step" : "Lin";
    const ImVec2 ms = text_size(9.5f, mode);
    text_at(dl, 9.5f, ImVec2(g.x + 20 - ms.x / 2, g.y + g.h - 10 - ms.y / 2), IM_COL32(150, 150, 150, 255), mode);
    return true;
}

}  // namespace

// Names of up to ten bytes fit into the tab: "CC7: Volume", but "Filter Cutoff" with 13 leaves
// just "CC74". The tooltip gives the full name.
std::string tab_label(const model::MidiCCLane& lane) {
    if (lane.name.size() < 11) return fmt::format("CC{}: {}", lane.cc_number, lane.name);
    return fmt::format("CC{}", lane.cc_number);
}

// Steps are four pixels wide until that would be finer than 1/64 beat, which happens above 256
// pixels per beat. At 40 pixels per beat the step is 0.1. A ppb of 0 gives no usable step, so
// edit_content checks it first.
double snap_step(float ppb) noexcept { return std::max(4.0 / static_cast<double>(ppb), 1.0 / 64.0); }

// Eight pixels, but never less than half a snap step, since the erase beat is itself rounded by up
// to that much. At 40 pixels per beat this is 0.2 beats; at 2000 the half step of 1/128 beat wins
// over 0.004.
double erase_tolerance(float ppb) noexcept { return std::max(8.0 / static_cast<double>(ppb), snap_step(ppb) / 2); }

std::string add_row_name(std::uint8_t cc) {
    for (const CommonRow& r : kCommon)
        if (r.cc == cc) return r.name;
    const std::string_view name = recording_helpers::midi_cc_name(cc);
    // A bare "CC" from the table stands for a number without a name of its own, so the number is
    // added to tell such lanes apart.
    if (name == "CC") return fmt::format("CC {}", cc);
    return std::string(name);
}

void add_lane_menu(LaneInputs& in) {
    ImGui::Dummy(ImVec2(200, 0));
    ui::bold_label("Add CC Lane", ui::FontAtlas::default_size);
    ImGui::Separator();
    ui::bold_label("Common", 11, ui::rgb(200, 200, 200));
    for (const CommonRow& r : kCommon) {
        // Neither section offers a number that already has a lane: here its row is disabled, in
        // the full list it is left out. The menu thus never adds a second lane for a number, which
        // selection by number depends on.
        const bool taken = has_lane(in.lanes, r.cc);
        if (taken) ImGui::BeginDisabled();
        const std::string text = fmt::format("CC {} \u2014 {}", r.cc, r.name);
        const bool clicked = ui::button(text.c_str());
        if (taken) ImGui::EndDisabled();
        if (clicked && !taken) add_lane(in, r.cc, r.name);
    }
    ImGui::Separator();
    ui::label_sized("All (0\u2013127)", 11, ui::rgb(150, 150, 150));
    ImGui::BeginChild("cc_all_list", ImVec2(0, 200), false);
    for (int cc = 0; cc < 128; ++cc) {
        const auto n = static_cast<std::uint8_t>(cc);
        if (is_common(n) || has_lane(in.lanes, n)) continue;
        const std::string_view name = recording_helpers::midi_cc_name(n);
        const std::string text = name == "CC" ? fmt::format("CC {}", cc) : fmt::format("CC {} \u2014 {}", cc, name);
        if (ui::button(text.c_str())) add_lane(in, n, add_row_name(n));
    }
    // ImGui wants EndChild for each BeginChild, whatever that returned.
    ImGui::EndChild();
}

// Selecting a tab and adding a lane take effect at once. Clearing and removing are only noted in
// the requests, because the loop still holds a reference into the vector; the panel carries them
// out afterwards.
void lane_tabs(LaneInputs& in, LaneRequests& requests) {
    ImGui::PushID("cc_tabs");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ui::label_sized("CC", 10, ui::rgb(120, 120, 120));
    ImGui::SameLine(0, 6);
    for (std::size_t i = 0; i < in.lanes.size(); ++i) {
        const model::MidiCCLane& lane = in.lanes[i];
        // The index keeps the ids of tabs and their context menus apart even when two labels are
        // equal.
        ImGui::PushID(static_cast<int>(i));
        ImGui::SameLine();
        const bool selected = in.state.selected_cc_lane == lane.cc_number;
        const bool points = !lane.points.empty();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(selected ? IM_COL32(255, 255, 255, 255)
                                                                  : points ? IM_COL32(190, 190, 190, 255) : IM_COL32(140, 140, 140, 255)));
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(selected ? IM_COL32(50, 100, 180, 255)
                                                                    : points ? IM_COL32(42, 42, 42, 255) : IM_COL32(32, 32, 32, 255)));
        const std::string text = tab_label(lane);
        const bool clicked = ImGui::Button(fmt::format("{}##tab", text).c_str(), ImVec2(0, kTabRow - 2));
        ui::log_last_item(text);
        ImGui::PopStyleColor(2);
        if (clicked) in.state.selected_cc_lane = lane.cc_number;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("CC %u \u2014 %s\n%zu points \u2022 %s\nClick to select \u2022 Right-click for options",
                              unsigned{lane.cc_number}, lane.name.c_str(), lane.points.size(), lane.enabled ? "Enabled" : "Disabled");
        // The underline uses the rectangle of the last item, so it has to come before anything
        // else is submitted.
        if (selected) {
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, IM_COL32(76, 217, 100, 255), 2);
        }
        if (ImGui::BeginPopupContextItem("cc_tab_menu")) {
            ImGui::Text("CC %u \u2014 %s", unsigned{lane.cc_number}, lane.name.c_str());
            ui::label_sized(fmt::format("{} points", lane.points.size()), 11, ui::rgb(140, 140, 140));
            ImGui::Separator();
            if (ui::button(fmt::format("{} Clear all points", ui::icons::text(0xE21E)).c_str())) {
                requests.clear = lane.cc_number;
                ImGui::CloseCurrentPopup();
            }
            if (ui::button(fmt::format("{} Remove lane", ui::icons::text(0xE4A6)).c_str())) {
                requests.remove = lane.cc_number;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(IM_COL32(180, 180, 180, 255)));
    const std::string plus = ui::icons::text(0xE3D4);
    const bool open = ImGui::Button(fmt::format("{}##cc_add", plus).c_str(), ImVec2(0, kTabRow - 2));
    ui::log_last_item("cc_add");
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add CC automation lane");
    // The pop-up is opened and begun under the same id scope; moving one of the two calls out of
    // "cc_tabs" would leave the menu closed.
    if (open) ImGui::OpenPopup("cc_add_menu");
    if (ImGui::BeginPopup("cc_add_menu")) {
        add_lane_menu(in);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void lane_view(LaneInputs& in, std::size_t index, float content_width) {
    if (index >= in.lanes.size()) return;
    ImGui::PushID(static_cast<int>(index));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The height is copied because the header may remove the lane, while the closing line and the
    // reserved space below still need it.
    const float h = in.lanes[index].height_px;
    const float cw = std::max(content_width, 0.0f);
    Geometry g{origin.x, origin.y, h, cw, origin.x + kHeaderWidth, origin.x + kHeaderWidth + cw, origin.y, origin.y + h,
               in.ppb, in.scroll, in.length};
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The resize strip senses first, so that the lane above it never swallows the drag.
    ImGui::SetCursorScreenPos(ImVec2(g.x, g.y + h));
    ImGui::InvisibleButton("cc_resize", ImVec2(std::max(kHeaderWidth + cw, 1.0f), kResizeStrip));
    ui::log_last_item("cc_resize");
    if (ImGui::IsItemActivated()) {
        // Only the start of the drag is noted here. cc_lanes_panel works out the height from it in
        // the following frames.
        in.state.lane_resize_active = true;
        in.state.lane_resize_start_y = ImGui::GetIO().MousePos.y;
        in.state.lane_resize_start_height = h;
    }
    if (ImGui::IsItemHovered() || in.state.lane_resize_active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

    // The header comes first because it may remove the lane; its switches are then already in
    // force when the curve is drawn. Editing follows the drawing, so a new point appears with the
    // next frame.
    if (header(in, index, g)) {
        model::MidiCCLane& lane = in.lanes[index];
        draw_content(dl, g, lane);
        edit_content(in, lane, g);
    }
    dl->AddLine(ImVec2(g.x, g.y + h + 2), ImVec2(g.x + kHeaderWidth + cw, g.y + h + 2), IM_COL32(60, 60, 60, 255));
    // The pieces moved the cursor freely, so it goes back to the origin and one dummy claims the
    // whole lane with its strip for the layout.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(kHeaderWidth + cw, h + kResizeStrip));
    ImGui::PopID();
}

}  // namespace plix::piano_roll::cc_lanes_view

namespace plix::piano_roll {

namespace {

// The first lane with the number, or nothing when no number is given or no lane has it.
std::optional<std::size_t> lane_index(const std::vector<model::MidiCCLane>& lanes, std::optional<std::uint8_t> cc) {
    if (!cc) return std::nullopt;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].cc_number == *cc) return i;
    return std::nullopt;
}

void repair_selection(const std::vector<model::MidiCCLane>& lanes, view_state::ClipEditorState& s) {
    // A selection that still exists is left alone; otherwise the first lane takes over, or none
    // when the list is empty.
    if (lane_index(lanes, s.selected_cc_lane)) return;
    s.selected_cc_lane = lanes.empty() ? std::nullopt : std::optional<std::uint8_t>(lanes.front().cc_number);
}

// The frame's edits of the lanes go to the document: a button's as one step, a click's or a
// drag's as they come, made one step back to the lanes at the press once the pointer lets go.
// Frames that change nothing (the secondary button held where no point is, a click on a point's
// own value) hand over nothing, so that a gesture of them leaves neither a step nor a change.
void hand_over(const LanesPanelInputs& in, std::vector<model::MidiCCLane> lanes, bool held) {
    auto& s = in.state;
    if (lanes != in.clip.cc_lanes) {
        // A drag's press and moves arrive with the button held and go in live; a change in the
        // release frame still joins them through the pending flag. A header switch acts on release
        // with nothing pending, so it becomes a step of its own.
        if (held || s.cc_edit_pending) {
            s.cc_edit_pending = true;
            in.history.live_lanes(in.ref, in.clip.cc_lanes, std::move(lanes));
        } else {
            in.history.apply_lanes(in.ref, in.clip.cc_lanes, std::move(lanes));
        }
    }
    // In the first frame without a button the gesture ends: a drag changing lanes over five frames
    // makes five live edits and then one finished step.
    if (!s.cc_edit_pending || held) return;
    s.cc_edit_pending = false;
    auto before = std::exchange(s.cc_gesture_before, std::nullopt);
    // The lanes noted at the press belong to one clip. If the editor shows another by now, they
    // are dropped rather than written into it.
    if (before && before->first == in.ref) in.history.finish_lanes(in.ref, std::move(before->second));
}

}  // namespace

float cc_lanes_panel_height(const model::Clip& clip, const view_state::ClipEditorState& state) {
    if (!state.cc_lanes_visible) return 0;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    auto i = lane_index(clip.cc_lanes, state.selected_cc_lane);
    // The state is const here, so the selection cannot be repaired; the first lane is taken
    // instead, as repair_selection will choose when the panel is drawn.
    if (!i && !clip.cc_lanes.empty()) i = 0;
    // Without a lane the body is the hint: one line of text between two spacers of 12.
    const float body = i ? clip.cc_lanes[*i].height_px + piano_roll::cc_lanes_view::kResizeStrip : 24 + ImGui::GetTextLineHeight();
    return piano_roll::cc_lanes_view::kTabRow + body + 2 * spacing;
}

void cc_lanes_panel(const LanesPanelInputs& panel) {
    auto& s = panel.state;
    if (!s.cc_lanes_visible) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Both buttons count, since left draws and right erases. A second button pressed during a
    // pending gesture does not renew the noted lanes, so the step still reaches back to the first
    // press.
    const bool held = io.MouseDown[0] || io.MouseDown[1];
    // A gesture's step goes back to the lanes as they were before its press changed anything.
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) && !s.cc_edit_pending)
        s.cc_gesture_before = std::pair{panel.ref, panel.clip.cc_lanes};
    // The pieces edit a copy: the document writes the record.
    std::vector<model::MidiCCLane> lanes = panel.clip.cc_lanes;
    piano_roll::cc_lanes_view::LaneInputs in{lanes, s, panel.scroll, panel.ppb, panel.length};
    const float avail = ImGui::GetContentRegionAvail().x;
    // The lane is as wide as the clip but no wider than the space beside the header: 4 beats at 40
    // pixels take 160 even in a wide panel. A panel narrower than the header gives 0.
    const float lane_width = std::max(std::min(static_cast<float>(in.length) * in.ppb, avail - piano_roll::cc_lanes_view::kHeaderWidth), 0.0f);
    repair_selection(lanes, s);

    piano_roll::cc_lanes_view::LaneRequests rq;
    piano_roll::cc_lanes_view::lane_tabs(in, rq);
    if (rq.clear)
        if (auto i = lane_index(lanes, rq.clear)) lanes[*i].points.clear();
    if (rq.remove) {
        const std::uint8_t cc = *rq.remove;
        std::erase_if(lanes, [cc](const model::MidiCCLane& l) { return l.cc_number == cc; });
        // The removed lane may have been the selected one, and the lane below is looked up by that
        // selection.
        repair_selection(lanes, s);
    }

    if (auto i = lane_index(lanes, s.selected_cc_lane)) {
        if (s.lane_resize_active) {
            // While the button is down but the pointer has no valid position, the height stays as
            // it is and the drag goes on.
            if (io.MouseDown[0] && ImGui::IsMousePosValid(&io.MousePos)) {
                // The height is kept with the clip, so a drag is an edit of the song.
                lanes[*i].height_px = std::clamp(s.lane_resize_start_height + (io.MousePos.y - s.lane_resize_start_y),
                                                 piano_roll::cc_lanes_view::kMinLaneHeight, piano_roll::cc_lanes_view::kMaxLaneHeight);
            } else if (!io.MouseDown[0]) s.lane_resize_active = false;
        }
        piano_roll::cc_lanes_view::lane_view(in, *i, lane_width);
        // The header's remove button may have taken the lane out during lane_view.
        repair_selection(lanes, s);
    } else {
        ImGui::Dummy(ImVec2(0, 12));
        ui::label("Click + to add a CC automation lane", IM_COL32(120, 120, 120, 255));
        ImGui::Dummy(ImVec2(0, 12));
    }
    // This comes last, so that everything the frame changed in the copy reaches the history in one
    // comparison.
    hand_over(panel, std::move(lanes), held);
}

}  // namespace plix::piano_roll
