/*
 * Draws the step sequencer's lanes with Dear ImGui and edits them in place: byte values, signed
 * and fractional numbers, conditions, accents and ratchets. A lane editor first grows the steps
 * and mute flags to the loop end, then draws a header that may change the whole lane, then draws
 * one column per step in a scrolling child window. Selection, draw mode, line anchor and mute
 * flags live in the LaneFrame that is passed in, so they outlast a frame while the locals here do
 * not. Lines drawn across cells are queued during drawing and written once the child window has
 * closed. The editors return true when lane data or mutes were edited; a mere change of selection
 * does not count.
 */
#include "piano_roll/step_lanes.hpp"

#include "base/random.hpp"
#include "model/lane_order.hpp"
#include "piano_roll/pointer_sweep.hpp"
#include "theory/scales.hpp"
#include "ui/buttons.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/painting.hpp"
#include "ui/response.hpp"
#include "ui/widget_log.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace plix::piano_roll::step_seq_view {

namespace {

using model::SequencerLane;

WyRand& ui_rng() {
    // Seeded once per thread, on the first roll there; later rolls continue the same sequence.
    static thread_local WyRand rng{std::random_device{}()};
    return rng;
}

ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// The size must stay in step with the `% 22` in byte_value_label, which turns any byte into an
// index here.
constexpr std::array<const char*, 22> kChordNames = {"None", "Major", "Minor", "Dim",   "Aug",   "Sus2",  "Sus4",     "Maj7",
                                                     "Min7", "Dom7",  "Dim7",  "mMaj7", "Aug7",  "m7♭5",  "Maj9",     "Min9",
                                                     "Dom9", "Add9",  "mAdd9", "Maj6",  "Min6",  "5 (Power)"};

// A label of fixed width painted at the layout position and noted in the widget log.
void cell_text(std::string_view text, float width, float size, ImU32 colour = rgb(0xEB, 0xEB, 0xF0)) {
    // Read before the Dummy below, which moves the layout cursor on to the next item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 t = ui::text_size(size, text);
    // The Dummy reserves the fixed width, so columns stay aligned whatever the text measures. The
    // text is then centred over it: 20 points of text in a width of 30 starts 5 points in, and
    // text wider than the column spills equally on both sides.
    ImGui::Dummy(ImVec2(width, t.y + 1));
    ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x + (width - t.x) * 0.5f, at.y), size, colour, text);
    ui::log_last_item(text);
}

void tooltip(const char* text) {
    // Hover is tested on the last item submitted, so this has to follow its button directly. The
    // "%s" keeps a percent sign in the text from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// With these flags ImGui ignores the empty id and looks at every popup level, so an open direction
// list counts too.
bool any_popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

// The primary button is down with the pointer over the cell's column, up to 20 points above or
// below it, and the press began there too, on the lane's cells and not on some other control (a
// header button, a strip).
struct PaintPointer {
    // Gathered once per lane and frame by paint_pointer. `began_here` stays false until first_cell
    // has run, and until then height_over reports nothing.
    bool down = false;
    ImVec2 pos;
    bool ctrl = false;
    piano_roll::PointerSweep sweep;
    bool began_here = false;
    std::vector<ImGuiID> cells;  // the ids of this lane's cells, in the current window

    // Asked at each cell, after the items before it set this frame's active one.
    bool press_on_cells() const {
        // Zero means no item holds the mouse. Any other id has to belong to this lane's cells,
        // otherwise a drag begun on a slider or a strip would paint as it passed over them.
        const ImGuiID active = ImGui::GetActiveID();
        return active == 0 || std::find(cells.begin(), cells.end(), active) != cells.end();
    }
    // At the lane's first cell: the lane's `count` cells, `step` apart, reach from there.
    void first_cell(ImVec2 min, ImVec2 max, std::size_t count, float step) {
        const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
        // The far edge is the last cell's left edge plus one cell width. With 16 cells 30 apart,
        // each 28 wide and starting at x = 100, that is 100 + 450 + 28 = 578. The count is tested
        // first because `count - 1` would wrap for an empty lane.
        const float right = min.x + step * static_cast<float>(count > 0 ? count - 1 : 0) + (max.x - min.x);
        began_here = at.x >= min.x && at.x <= right && at.y >= min.y - 20 && at.y <= max.y + 20;
    }
    // The height at which the stroke crossed the cell's column: along its whole way in this frame
    // when `swept`, else where the pointer is.
    std::optional<float> height_over(ImVec2 min, ImVec2 max, bool swept) const {
        // Both tests concern the whole stroke, so a press that started outside the lane never
        // paints, even when it is dragged in later.
        if (!down || !began_here) return std::nullopt;
        std::optional<float> y;
        // A fast stroke can jump several columns between two frames. The sweep still gives a
        // height for the columns in between, where the pointer position alone would skip them.
        if (swept) y = piano_roll::sweep_height_over(sweep, min.x, max.x);
        else if (pos.x >= min.x && pos.x <= max.x) y = pos.y;
        // The 20 points of slack let a stroke overshoot the top or bottom and still reach the
        // extreme values, since pointer_fraction clamps the height to the cell.
        if (!y || *y < min.y - 20 || *y > max.y + 20 || !press_on_cells()) return std::nullopt;
        return y;
    }
};
PaintPointer paint_pointer(std::size_t count) {
    const ImGuiIO& io = ImGui::GetIO();
    PaintPointer p;
    // An open popup turns painting off, so picking an entry from a list that covers the cells does
    // not alter the steps beneath it.
    p.down = io.MouseDown[0] && !any_popup_open() && ImGui::IsMousePosValid(&io.MousePos);
    p.pos = io.MousePos;
    p.ctrl = io.KeyCtrl;
    p.sweep = piano_roll::pointer_sweep();
    p.cells.reserve(count);
    // GetID hashes against the current window's id stack, so this has to run inside the child
    // window that holds the cells, and the names have to match the "cell{}" strings given to
    // ui::interact.
    for (std::size_t i = 0; i < count; ++i) p.cells.push_back(ImGui::GetID(fmt::format("cell{}", i).c_str()));
    return p;
}
// Turns a screen height into 0 at the cell's bottom and 1 at its top; screen y grows downwards,
// hence the subtraction. With the bottom at 200 and a height of 100, y = 150 gives 0.5 and y = 90
// is clamped to 1. A zero height gives 0 instead of dividing by it.
float pointer_fraction(float y, ImVec2 max, float height) {
    return height > 0 ? std::clamp(max.y - y, 0.0f, height) / height : 0.0f;
}

// Brings the steps up to the loop end and the mute flags up to the steps. Neither is ever
// shortened, so values past a reduced loop end come back when the loop is widened again. The
// editors call this before their header, so a loop end raised in the header takes effect here on
// the next frame.
template <class T>
void grow(SequencerLane<T>& lane, T fresh, std::vector<bool>& muted) {
    if (lane.steps.size() < lane.loop_end) lane.steps.resize(lane.loop_end, fresh);
    if (muted.size() < lane.steps.size()) muted.resize(lane.steps.size(), false);
}

// True for a loop that holds at least one step and lies wholly inside the lane. Callers that index
// or move iterators over the loop without further bounds checks depend on it.
template <class T>
bool loop_fits(const SequencerLane<T>& lane) {
    return lane.loop_start < lane.loop_end && lane.loop_end <= lane.steps.size();
}

// Shifts the loop's values by one step with wrap-around and takes the mute flags along, so a muted
// step keeps its value. For a loop of 4 to 8, left moves step 5 to 4 and step 4 to 7. Steps
// outside the loop stay put.
template <class T>
void rotate_loop(SequencerLane<T>& lane, std::vector<bool>& muted, bool left) {
    if (loop_fits(lane)) {
        auto b = lane.steps.begin() + lane.loop_start, e = lane.steps.begin() + lane.loop_end;
        if (left) std::rotate(b, b + 1, e);
        else std::rotate(b, e - 1, e);
    }
    // The flags are bounded separately from the steps, because their vector has its own length and
    // may end inside the loop. In that case only the part that exists is rotated.
    if (lane.loop_start < lane.loop_end && lane.loop_start < muted.size()) {
        const std::size_t end = std::min<std::size_t>(muted.size(), lane.loop_end);
        // One flag or none has nothing to rotate, and `e - 1` needs a non-empty range.
        if (end - lane.loop_start >= 2) {
            auto b = muted.begin() + lane.loop_start, e = muted.begin() + static_cast<std::ptrdiff_t>(end);
            if (left) std::rotate(b, b + 1, e);
            else std::rotate(b, e - 1, e);
        }
    }
}

// `offered` is how many directions are listed. Three selects the special table below; any other
// count lists the first enum values in order, so it must not exceed the number of direction names.
template <class T>
bool direction_combo(SequencerLane<T>& lane, const std::string& id, std::size_t offered) {
    bool changed = false;
    const auto current = static_cast<std::size_t>(lane.direction);
    // A direction outside the name table is shown as "?" instead of indexing past its end.
    const std::string shown = current < model::kLaneDirectionNames.size() ? std::string(model::kLaneDirectionNames[current]) : "?";
    ImGui::SetNextItemWidth(90);
    if (ImGui::BeginCombo(("##" + id).c_str(), shown.c_str())) {
        // The conditions lane offers Forward, Backward and Random only.
        static constexpr std::array<model::LaneDirection, 3> kConditionOrders = {
            model::LaneDirection::Forward, model::LaneDirection::Backward, model::LaneDirection::Random};
        for (std::size_t k = 0; k < offered; ++k) {
            const auto d = offered == 3 ? kConditionOrders[k] : static_cast<model::LaneDirection>(k);
            const auto name = model::kLaneDirectionNames[static_cast<std::size_t>(d)];
            // Selectable also reports a click on the entry that is already chosen; the second test
            // keeps that from counting as an edit.
            if (ImGui::Selectable(std::string(name).c_str(), d == lane.direction) && d != lane.direction) {
                lane.direction = d;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ui::log_last_item(id);
    return changed;
}

// Edits the loop bounds in place. Each is held to its own limits but not to the other, so start
// may reach or pass end; the loop code elsewhere therefore tests `loop_start < loop_end` itself.
template <class T>
bool loop_drags(SequencerLane<T>& lane, std::uint32_t start_max, std::uint32_t end_min) {
    bool changed = false;
    // DragScalar takes its limits by pointer, so they need to be variables; it reads them only
    // during the call.
    const std::uint32_t zero = 0, end_max = kMaxLaneSteps;
    ImGui::SameLine();
    ui::label("S:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(40);
    // At 0.25 per point, four points of dragging move the bound by one step. AlwaysClamp applies
    // the limits to typed numbers as well as to dragging.
    changed |= ImGui::DragScalar("##loop_start", ImGuiDataType_U32, &lane.loop_start, 0.25f, &zero, &start_max, "%u",
                                 ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item("loop start");
    ImGui::SameLine();
    ui::label("E:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(40);
    changed |= ImGui::DragScalar("##loop_end", ImGuiDataType_U32, &lane.loop_end, 0.25f, &end_min, &end_max, "%u",
                                 ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item("loop end");
    return changed;
}

// A lane header's Paste Lane and Copy Lane buttons; true when a held lane was pasted.
template <class T>
bool paste_and_copy_buttons(SequencerLane<T>& lane) {
    auto& clip_board = ui::step_seq_clipboard();
    // The clipboard is asked by step type, so a lane is offered only content of its own kind.
    const auto held = clip_board.paste_lane<T>();
    bool pasted = false;
    ImGui::BeginDisabled(!held);
    // Testing `held` again protects the dereference below, independently of the disabled state.
    if (ui::icon_button_clipboard("paste") && held) {
        // Replaces the whole lane: steps, loop and direction. The mute flags are not part of it
        // and may be shorter than the new steps until the next grow, which is why readers of the
        // flags check their size.
        lane = *held;
        pasted = true;
    }
    ImGui::EndDisabled();
    // A disabled button does not normally report hovering; the flag keeps the tip available when
    // there is nothing to paste.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Paste Lane");
    ImGui::SameLine();
    if (ui::icon_button_copy("copy")) clip_board.copy_lane(lane);
    tooltip("Copy Lane");
    return pasted;
}

void loop_strip(ImVec2 min, float width, float height, ImU32 colour) {
    ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + width, min.y + height), colour, 2.0f);
}

// The fill is translucent, so the cell's value stays readable beneath it; the solid red bar on the
// left edge marks the mute even over a bright cell.
void mute_wash(ImDrawList* p, ImVec2 min, ImVec2 max) {
    p->AddRectFilled(min, max, rgb(160, 20, 20, 45), 2.0f);
    p->AddRectFilled(min, ImVec2(min.x + 2, max.y), rgb(200, 50, 50));
}

std::uint8_t round_u8(double v) {
    // Clamping comes before the cast because converting an out-of-range double to a byte is
    // undefined. Halves round away from zero, so 63.5 becomes 64.
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

// --- byte lanes ------------------------------------------------------------------------------

std::size_t nearest_allowed(const std::vector<std::uint8_t>& notes, std::uint8_t v) {
    // Gives the index of the closest note, not the note itself. A tie keeps the earlier entry: for
    // {60, 62} and 61 the result is 0. An empty list would also give 0, so callers make sure there
    // is an entry before using it.
    std::size_t best = 0;
    for (std::size_t k = 1; k < notes.size(); ++k)
        if (std::abs(int(notes[k]) - int(v)) < std::abs(int(notes[best]) - int(v))) best = k;
    return best;
}

// Maps a height fraction to a step value. With an allowed list the height picks an entry, so the
// notes are spaced evenly whatever their intervals: with five notes, 0.5 picks the third. Without
// one it runs linearly from min to max, so 0 to 127 at 0.5 gives 64. An empty list counts as no
// list.
std::uint8_t byte_value_for(const ByteLaneSetup& s, float g) {
    const auto* allowed = s.allowed_notes && !s.allowed_notes->empty() ? s.allowed_notes : nullptr;
    if (allowed) {
        const auto k = static_cast<std::size_t>(std::lround(g * static_cast<float>(allowed->size() - 1)));
        return (*allowed)[std::min(k, allowed->size() - 1)];
    }
    return round_u8(s.min + static_cast<double>(g) * (s.max - s.min));
}

// The inverse of byte_value_for, used for the bar's height. A note outside the allowed list is
// drawn at its nearest neighbour's height. The result can leave 0 to 1 when the value lies outside
// min to max, so the caller clamps it.
float byte_fraction(const ByteLaneSetup& s, std::uint8_t v) {
    const auto* allowed = s.allowed_notes && !s.allowed_notes->empty() ? s.allowed_notes : nullptr;
    // The divisor is at least 1, so a list of one note gives 0 and not 0 / 0.
    if (allowed)
        return static_cast<float>(nearest_allowed(*allowed, v)) / static_cast<float>(std::max<std::size_t>(allowed->size() - 1, 1));
    return s.max > s.min ? static_cast<float>(v - s.min) / static_cast<float>(s.max - s.min) : 0.0f;
}

// The header's targets: the selected steps, or the loop range.
std::vector<std::size_t> byte_targets(const SequencerLane<std::uint8_t>& lane, const std::set<std::uint64_t>& sel, bool plain) {
    std::vector<std::size_t> out;
    if (!sel.empty()) {
        // The selection can outlive a change of lane length, so indices past the end are dropped.
        for (auto i : sel)
            if (i < lane.steps.size()) out.push_back(static_cast<std::size_t>(i));
        return out;
    }
    // `plain` means there is no allowed list, and then a loop that reaches past the steps yields
    // no targets at all. Otherwise the loop is cut to the steps: a loop of 4 to 20 over 16 steps
    // gives 4 to 15.
    if (plain && !loop_fits(lane)) return out;
    for (std::size_t i = lane.loop_start; i < lane.loop_end && i < lane.steps.size(); ++i) out.push_back(i);
    return out;
}

bool lane_header(SequencerLane<std::uint8_t>& lane, const ByteLaneSetup& s, LaneFrame& f) {
    bool changed = false;
    auto& sel = f.ui.selected_steps;
    // Taken once, so the buttons, their tips and the counter agree within the frame.
    const bool selecting = !sel.empty();
    const auto* allowed = s.allowed_notes && !s.allowed_notes->empty() ? s.allowed_notes : nullptr;
    ui::label(s.label);
    ImGui::SameLine(0, 20);
    // The label is part of the id, which also serves as the name in the widget log.
    changed |= direction_combo(lane, s.label + "_dir", 7);
    changed |= loop_drags(lane, 255, 1);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    for (const bool left : {true, false}) {
        if (left ? ui::icon_button_caret_left("rot_l") : ui::icon_button_caret_right("rot_r")) {
            // With a selection only the chosen values trade places, and the mute flags stay where
            // they are. Without one the loop turns together with its flags.
            if (selecting) rotate_selected_values(lane.steps, sel, left);
            else rotate_loop(lane, f.muted, left);
            changed = true;
        }
        tooltip(left ? (selecting ? "Rotate selected steps left" : "Shift left")
                     : (selecting ? "Rotate selected steps right" : "Shift right"));
        ImGui::SameLine();
    }
    for (const bool down : {true, false}) {
        if (down ? ui::icon_button_caret_down(18, "shift_d") : ui::icon_button_caret_up(18, "shift_u")) {
            for (const std::size_t i : byte_targets(lane, sel, !allowed)) {
                auto& v = lane.steps[i];
                if (allowed) {
                    if (down) {
                        // The searches need the allowed list in ascending order. For {60, 62, 64}
                        // and a value of 61, lower_bound finds 62 and the entry before it, 60, is
                        // taken.
                        auto it = std::lower_bound(allowed->begin(), allowed->end(), v);
                        v = it == allowed->begin() ? allowed->front() : *(it - 1);
                    } else {
                        // upper_bound finds the first note above the value, so 62 goes to 64 in
                        // {60, 62, 64}, and 61 goes to 62. The last note stays where it is.
                        auto it = std::upper_bound(allowed->begin(), allowed->end(), v);
                        v = it == allowed->end() ? allowed->back() : *it;
                    }
                } else if (down) {
                    // The test against min comes before the subtraction, so a value of 0 cannot
                    // wrap to 255. A value above the range drops straight to max: 200 with a max
                    // of 127 becomes 127.
                    v = v > s.min ? std::min<std::uint8_t>(v - 1, s.max) : s.min;
                } else {
                    // The sum is an int, so 255 + 1 is 256 and gets clamped to max instead of
                    // wrapping to 0.
                    v = static_cast<std::uint8_t>(std::clamp<int>(v + 1, s.min, s.max));
                }
            }
            changed = true;
        }
        tooltip(down ? (selecting ? "Shift selected values down" : "Shift values down")
                     : (selecting ? "Shift selected values up" : "Shift values up"));
        ImGui::SameLine();
    }
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    if (ui::icon_button_reset("reset")) {
        std::uint8_t g = s.min;
        // Pitch lanes reset to note 60, or to the allowed note closest to it, so the result is one
        // the lane can hold.
        if (s.display == ByteLabel::Pitch) g = allowed ? (*allowed)[nearest_allowed(*allowed, 60)] : 60;
        // Reset ignores the selection: every step is filled, including those outside the loop, and
        // the loop then spans the whole lane. Mute flags are left alone.
        std::fill(lane.steps.begin(), lane.steps.end(), g);
        lane.loop_start = 0;
        lane.loop_end = static_cast<std::uint32_t>(std::min<std::size_t>(lane.steps.size(), std::numeric_limits<std::uint32_t>::max()));
        lane.direction = model::LaneDirection::Forward;
        changed = true;
    }
    tooltip("Reset Lane");
    ImGui::SameLine();
    if (ui::icon_button_dice("dice")) {
        auto& rng = ui_rng();
        for (const std::size_t i : byte_targets(lane, sel, !allowed))
            lane.steps[i] = allowed ? (*allowed)[rng.below_u32(allowed->size())] : static_cast<std::uint8_t>(rng.in_range(s.min, s.max));
        // The roll replaces the flags in both directions, so a step muted before may come out
        // unmuted. It covers the selection if there is one, else the loop.
        if (s.edits_mutes) {
            // The chance is a percentage. At 0 no step is muted, since no unsigned draw is below
            // 0.
            const auto chance = std::min<std::uint32_t>(f.ui.mute_chance, 100);
            if (selecting) {
                for (auto i : sel)
                    if (i < f.muted.size()) f.muted[i] = rng.below_u32(100) < chance;
            } else if (lane.loop_start < lane.loop_end) {
                for (std::size_t i = lane.loop_start; i < lane.loop_end && i < f.muted.size(); ++i) f.muted[i] = rng.below_u32(100) < chance;
            }
        }
        changed = true;
    }
    tooltip(selecting ? "Randomize selected steps" : "Randomize Lane");
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    if (selecting) {
        ui::label_sized(fmt::format("[{} sel]", sel.size()), 10, rgb(0x00, 0xC8, 0xFF));
        ImGui::SameLine();
    }
    // The call stands first on purpose: with `changed ||` in front, short-circuiting would leave
    // out both buttons in any frame where something else had changed.
    return paste_and_copy_buttons(lane) || changed;
}

// What step_cells learns inside the child window and resize_step_lanes needs after it has closed.
// If the child is not drawn the defaults stand, meaning no drag and no line.
struct ByteCellsOut {
    float loop_start_x = 0;
    std::optional<std::uint64_t> strip_drag_start;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> line_queue;
};

bool step_cells(SequencerLane<std::uint8_t>& lane, const ByteLaneSetup& s, LaneFrame& f, ByteCellsOut& out) {
    bool changed = false;
    const float w = f.ui.step_width, h = f.ui.lane_height;
    // Steps past the loop end are not drawn; those before its start are drawn dimmed. The minimum
    // is needed because the header may just have raised the loop end beyond the steps.
    const std::size_t n = std::min<std::size_t>(lane.steps.size(), lane.loop_end);
    const auto playing = playing_step(lane.direction, lane.loop_start, lane.loop_end, lane.steps.size(), f.playhead_beats, f.step_beats);
    PaintPointer pointer = paint_pointer(n);
    auto& sel = f.ui.selected_steps;
    ImDrawList* p = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < n; ++i) {
        const bool in_loop = i >= lane.loop_start;
        const bool selected = sel.contains(i);
        const bool is_playing = playing && *playing == i;
        const bool muted = i < f.muted.size() && f.muted[i];
        // A locked step can be neither painted, selected by a stroke nor unmuted by a secondary
        // click. Only steps that are already muted get locked.
        const bool locked = muted && f.ui.mute_lock;
        if (i > 0) ImGui::SameLine(0, 0);
        // The group makes strip, cell and labels one item, so the next SameLine sets the next
        // column beside all of them. Columns lie exactly `w` apart, the spacing given to
        // first_cell.
        ImGui::BeginGroup();
        const auto strip = ui::interact(fmt::format("strip{}", i).c_str(), ImVec2(w, 8), fmt::format("{} strip {}", s.label, i + 1).c_str());
        p->AddRectFilled(strip.min, strip.max, in_loop ? (selected ? rgb(0x00, 0xC8, 0xFF) : rgb(0xC8, 0xAA, 0x00)) : rgb(0x60, 0x60, 0x60), 2.0f);
        if (i == lane.loop_start) out.loop_start_x = strip.min.x;
        // A click removes a selected step, Ctrl adds one, and a plain click selects this step
        // alone.
        if (in_loop && strip.clicked) {
            if (selected) sel.erase(i);
            else if (ImGui::GetIO().KeyCtrl) sel.insert(i);
            else sel = {i};
        }
        // Two points of movement separate a drag from a click, so a slightly shaky click keeps its
        // own meaning.
        if (in_loop && strip.held && ImGui::IsMouseDragging(0, 2.0f)) out.strip_drag_start = i;
        // Two points narrower than the column, which leaves a gap between cells; never below one
        // point, however far the view is zoomed out.
        const auto cell = ui::interact(fmt::format("cell{}", i).c_str(), ImVec2(std::max(w - 2, 1.0f), h),
                                            fmt::format("{} step {}", s.label, i + 1).c_str());
        // Has to come before height_over is asked for any cell, because it decides whether the
        // press began on this lane.
        if (i == 0) pointer.first_cell(cell.min, cell.max, n, w);
        p->AddRectFilled(cell.min, cell.max, rgb(0x1E, 0x1E, 0x1E), 2.0f);
        // A copy from before any painting. The bar and the label below use it, so a value painted
        // now is seen on the next frame.
        const std::uint8_t v = lane.steps[i];
        const float frac = std::clamp(byte_fraction(s, v), 0.0f, 1.0f);
        ImU32 bar = selected ? rgb(0x00, 0xC8, 0xFF) : is_playing ? rgb(0xFF, 0xFF, 0xFF) : in_loop ? rgb(0x64, 0xC8, 0xFF) : rgb(0x3C, 0x3C, 0x3C);
        const ImVec2 bar_min(cell.min.x, cell.max.y - frac * h);
        // Lanes that own the mutes show a dimmed bar with a cross, orange when locked and red when
        // not. Other lanes only get the wash over their usual bar.
        if (muted && s.edits_mutes) {
            const ImVec4 c = ImGui::ColorConvertU32ToFloat4(bar);
            p->AddRectFilled(bar_min, cell.max, ImGui::ColorConvertFloat4ToU32(ImVec4(c.x / 3, c.y / 3, c.z / 3, 200.0f / 255)), 2.0f);
            p->AddRectFilled(cell.min, cell.max, f.ui.mute_lock ? rgb(100, 50, 0, 110) : rgb(130, 0, 0, 110), 2.0f);
            const ImVec2 c0 = cell.center();
            const float r = std::clamp((cell.max.x - cell.min.x) * 0.28f, 3.0f, 6.0f);
            const ImU32 cross = f.ui.mute_lock ? rgb(0xFF, 0x8C, 0x00) : rgb(0xFF, 0x50, 0x50);
            p->AddLine(ImVec2(c0.x - r, c0.y - r), ImVec2(c0.x + r, c0.y + r), cross, 1.5f);
            p->AddLine(ImVec2(c0.x + r, c0.y - r), ImVec2(c0.x - r, c0.y + r), cross, 1.5f);
        } else {
            p->AddRectFilled(bar_min, cell.max, bar, 2.0f);
            if (muted) mute_wash(p, cell.min, cell.max);
        }
        // Painting and selecting reach every cell the stroke crossed; a line takes its ends where
        // the pointer is.
        const auto y = pointer.height_over(cell.min, cell.max, pointer.ctrl || f.ui.draw_mode == 0);
        if (y && !locked) {
            if (pointer.ctrl) {
                // A stroke with Ctrl only adds to the selection. It leaves the values alone, and
                // passing over a step twice does not deselect it.
                sel.insert(i);
            } else {
                const float g = pointer_fraction(*y, cell.max, h);
                if (f.ui.draw_mode == 0) {
                    const std::uint8_t nv = byte_value_for(s, g);
                    // Writing only on a difference keeps a pointer held still from reporting a
                    // change in each frame.
                    if (nv != v) {
                        lane.steps[i] = nv;
                        // In these lanes zero and muted go together: painting a step to 0 mutes
                        // it, and any higher value unmutes it.
                        if (s.edits_mutes && i < f.muted.size()) f.muted[i] = nv == 0;
                        changed = true;
                    }
                } else if (!f.ui.line_anchor) {
                    // The first end of a line is kept as step and height fraction in the shared
                    // view state, so it is still there in later frames.
                    f.ui.line_anchor = std::pair{std::uint64_t{i}, g};
                } else {
                    const auto [a, fa] = *f.ui.line_anchor;
                    const std::uint64_t lo = std::min<std::uint64_t>(a, i), hi = std::max<std::uint64_t>(a, i);
                    // The heights are swapped along with the steps, so each end keeps its own
                    // height when the line is drawn from right to left.
                    const float f_lo = a == lo ? fa : g, f_hi = a == lo ? g : fa;
                    for (std::uint64_t j = lo; j <= hi && j < lane.loop_end; ++j) {
                        // With an anchor at step 2 and height 0.2 and the pointer at step 6 and
                        // height 1.0, step 4 has t = 0.5 and height 0.6. When both ends are the
                        // same step there is no distance to divide by, and the mean of the two
                        // heights is taken.
                        const float t = lo == hi ? 0.5f : static_cast<float>(j - lo) / static_cast<float>(hi - lo);
                        // Queued, not written, so the cells of this frame all show the same state.
                        // resize_step_lanes applies the queue and checks the mute lock for each
                        // step, which is not done here.
                        out.line_queue.emplace_back(j, byte_value_for(s, f_lo + t * (f_hi - f_lo)));
                    }
                    f.ui.line_anchor.reset();
                    changed = true;
                }
            }
        }
        if (s.edits_mutes && cell.secondary_clicked && !locked && i < f.muted.size()) {
            f.muted[i] = !f.muted[i];
            changed = true;
        }
        // Outlines the step that holds the line's first end, so the user can see where the line
        // will start.
        if (f.ui.draw_mode == 1 && f.ui.line_anchor && f.ui.line_anchor->first == i)
            ui::stroke_rect(p, cell.min, cell.max, rgb(0xFF, 0xC8, 0x00), 2, 2, ui::StrokePlace::Inside);
        cell_text(byte_value_label(v, s.display, s.key_scale), w, 9);
        cell_text(ui::step_label(i), w, 9, rgb(0x9B, 0xA0, 0xAA));
        ImGui::EndGroup();
    }
    return changed;
}

// --- signed and fractional lanes -------------------------------------------------------------

template <class T>
struct NumberLane;
// Per-type settings for the shared number editor: the value for new and reset steps, the amount of
// one shift, an id suffix and the bar colour. Supporting a further step type needs a
// specialisation here and a look at the `if constexpr` branches, which treat whatever is not float
// as an integer.
template <>
struct NumberLane<std::int8_t> {
    static constexpr std::int8_t fresh = 0;
    static constexpr std::int8_t unit = 1;
    static constexpr const char* suffix = "_dir_i";
    static ImU32 loop_colour() { return rgb(100, 200, 255); }
};
template <>
struct NumberLane<float> {
    static constexpr float fresh = 0.5f;
    static constexpr float unit = 0.05f;
    static constexpr const char* suffix = "_dir_f";
    static ImU32 loop_colour() { return rgb(100, 255, 100); }
};

// Maps a height fraction onto min to max: for -12 to 12, 0.75 gives 6. Integers are rounded and
// held to the range of a signed byte before the cast; floats are clamped again, because narrowing
// from double can land just outside a limit. The float clamp requires min not to exceed max.
template <class T>
T number_value_for(T min, T max, float g) {
    const double v = static_cast<double>(min) + (static_cast<double>(max) - static_cast<double>(min)) * std::clamp(g, 0.0f, 1.0f);
    if constexpr (std::is_same_v<T, float>) return std::clamp(static_cast<float>(v), min, max);
    else return static_cast<T>(std::clamp(std::round(v), -128.0, 127.0));
}

template <class T>
bool number_header(SequencerLane<T>& lane, const char* label, T min, T max, LaneFrame& f) {
    using L = NumberLane<T>;
    bool changed = false;
    ui::label(label);
    ImGui::SameLine(0, 20);
    changed |= direction_combo(lane, std::string(label) + L::suffix, 7);
    // Unlike the byte lane, this one allows an end of 0, which makes the loop empty and leaves no
    // cells to draw.
    changed |= loop_drags(lane, kMaxLaneSteps, 0);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    for (const bool left : {true, false}) {
        if (left ? ui::icon_button_caret_left("rot_l") : ui::icon_button_caret_right("rot_r")) {
            // There is no selection in number lanes, so the header acts on the loop. The mute
            // flags turn along with the values.
            rotate_loop(lane, f.muted, left);
            changed = true;
        }
        ImGui::SameLine();
    }
    for (const bool down : {true, false}) {
        if (down ? ui::icon_button_caret_down(18, "shift_d") : ui::icon_button_caret_up(18, "shift_u")) {
            // Nothing is shifted while the loop end lies beyond the steps, as it can in the frame
            // in which it was dragged up; the index below has no other guard.
            if (loop_fits(lane))
                for (std::size_t i = lane.loop_start; i < lane.loop_end; ++i) {
                    // Computed in double, so a signed byte at 127 becomes 128 and is then clamped
                    // to max, instead of wrapping to a negative value.
                    const double v = static_cast<double>(lane.steps[i]) + (down ? -1.0 : 1.0) * static_cast<double>(L::unit);
                    lane.steps[i] = static_cast<T>(std::clamp(v, static_cast<double>(min), static_cast<double>(max)));
                }
            changed = true;
        }
        ImGui::SameLine();
    }
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (ui::icon_button_reset("reset")) {
        // Fills all steps, also those outside the loop, before the loop is opened to the full
        // lane.
        std::fill(lane.steps.begin(), lane.steps.end(), L::fresh);
        lane.loop_start = 0;
        lane.loop_end = static_cast<std::uint32_t>(lane.steps.size());
        lane.direction = model::LaneDirection::Forward;
        changed = true;
    }
    ImGui::SameLine();
    if (ui::icon_button_dice("dice")) {
        if (loop_fits(lane))
            for (std::size_t i = lane.loop_start; i < lane.loop_end; ++i) {
                if constexpr (std::is_same_v<T, float>) lane.steps[i] = min + ui_rng().next_f32() * (max - min);
                else lane.steps[i] = static_cast<T>(ui_rng().in_range(min, max));
            }
        changed = true;
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // As in the byte header, the buttons come first in the expression so that they are drawn even
    // when `changed` is already true.
    return paste_and_copy_buttons(lane) || changed;
}

template <class T>
bool number_cells(SequencerLane<T>& lane, const char* label, T min, T max, bool signed_display, LaneFrame& f,
                  std::vector<std::pair<std::uint64_t, T>>& queue) {
    using L = NumberLane<T>;
    bool changed = false;
    const float w = f.ui.step_width, h = f.ui.lane_height;
    const std::size_t n = std::min<std::size_t>(lane.steps.size(), lane.loop_end);
    const auto playing = playing_step(lane.direction, lane.loop_start, lane.loop_end, lane.steps.size(), f.playhead_beats, f.step_beats);
    PaintPointer pointer = paint_pointer(n);
    ImDrawList* p = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < n; ++i) {
        const bool in_loop = i >= lane.loop_start && i < lane.loop_end;
        const bool is_playing = playing && *playing == i;
        const bool muted = i < f.muted.size() && f.muted[i];
        if (i > 0) ImGui::SameLine(0, 0);
        ImGui::BeginGroup();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The strip is plain layout space here, not a control: these lanes have no step selection.
        ImGui::Dummy(ImVec2(w, 8));
        loop_strip(at, w, 8, in_loop ? rgb(255, 255, 0) : rgb(96, 96, 96));
        const auto cell = ui::interact(fmt::format("cell{}", i).c_str(), ImVec2(std::max(w - 2, 1.0f), h),
                                            fmt::format("{} step {}", label, i + 1).c_str());
        if (i == 0) pointer.first_cell(cell.min, cell.max, n, w);
        p->AddRectFilled(cell.min, cell.max, rgb(30, 30, 30), 2.0f);
        const ImU32 bar = is_playing ? rgb(255, 255, 255) : in_loop ? L::loop_colour() : rgb(60, 60, 60);
        const T v = lane.steps[i];
        if constexpr (std::is_same_v<T, float>) {
            // An empty or reversed range gives an empty bar and avoids dividing by zero.
            const float fr = min >= max ? 0.0f : std::clamp((v - min) / (max - min), 0.0f, 1.0f);
            p->AddRectFilled(ImVec2(cell.min.x, cell.max.y - h * fr), cell.max, bar, 2.0f);
        } else {
            const float mid = (cell.min.y + cell.max.y) * 0.5f;
            p->AddRectFilled(ImVec2(cell.min.x, mid), ImVec2(cell.max.x, mid + 1), rgb(50, 50, 50));
            // The larger magnitude of the two limits fills half the cell, so equal steps up and
            // down look equal even in a lopsided range. For -12 to 24 and h = 100, m is 24 and a
            // value of -12 reaches 25 points below the middle.
            const int m = std::max(std::abs(int(min)), int(max));
            const float d = m == 0 ? 0.0f : (h / 2) * static_cast<float>(v) / static_cast<float>(m);
            // Screen y grows downwards: a positive value spans from `mid - d` to the middle, a
            // negative one from the middle to `mid - d`, which then lies below it.
            const float top = d > 0 ? mid - d : mid, bottom = d > 0 ? mid : mid - d;
            // At least one point high, so that a value of zero still shows as a line in the bar's
            // colour.
            p->AddRectFilled(ImVec2(cell.min.x, top), ImVec2(cell.max.x, std::max(bottom, top + 1)), bar, 2.0f);
        }
        if (muted) mute_wash(p, cell.min, cell.max);
        const auto y = pointer.height_over(cell.min, cell.max, f.ui.draw_mode == 0);
        // The lock protects muted steps from painting, and it also keeps them from serving as
        // either end of a line.
        if (y && !(f.ui.mute_lock && muted)) {
            const float g = pointer_fraction(*y, cell.max, h);
            if (f.ui.draw_mode == 0) {
                const T nv = number_value_for(min, max, g);
                if (nv != v) {
                    lane.steps[i] = nv;
                    changed = true;
                }
            } else if (!f.ui.line_anchor) {
                f.ui.line_anchor = std::pair{std::uint64_t{i}, g};
            } else {
                const auto [a, fa] = *f.ui.line_anchor;
                const std::uint64_t lo = std::min<std::uint64_t>(a, i), hi = std::max<std::uint64_t>(a, i);
                const float f_lo = a == lo ? fa : g, f_hi = a == lo ? g : fa;
                for (std::uint64_t j = lo; j <= hi && j < lane.loop_end; ++j) {
                    // `a == i` means both ends are the same step, where the division would be 0 /
                    // 0.
                    const float t = a == i ? 0.5f : static_cast<float>(j - lo) / static_cast<float>(hi - lo);
                    queue.emplace_back(j, number_value_for(min, max, f_lo + t * (f_hi - f_lo)));
                }
                f.ui.line_anchor.reset();
                changed = true;
            }
        }
        if (f.ui.draw_mode == 1 && f.ui.line_anchor && f.ui.line_anchor->first == i)
            ui::stroke_rect(p, cell.min, cell.max, rgb(255, 200, 0), 2, 2, ui::StrokePlace::Inside);
        std::string text;
        // With the signed display even zero carries its sign, as "+0".
        if constexpr (std::is_same_v<T, float>) text = fmt::format("{:.2f}", v);
        else text = signed_display ? fmt::format("{:+}", int(v)) : fmt::format("{}", int(v));
        cell_text(text, w, 9);
        cell_text(ui::step_label(i), w, 9, rgb(0x9B, 0xA0, 0xAA));
        ImGui::EndGroup();
    }
    return changed;
}

// The cells of a lane go into a horizontal scroll area of their own.
template <class Draw>
bool cell_area(const char* id, float height, Draw&& draw) {
    bool changed = false;
    // BeginChild returns false when the area is collapsed or fully clipped. The cells are then
    // skipped and nothing is reported as changed.
    if (ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar)) changed = draw();
    // ImGui requires EndChild after BeginChild whatever that returned, so it stands outside the
    // condition.
    ImGui::EndChild();
    return changed;
}

// Room for the 8-point strip, the cell, two lines of text with 2 points each, and 20 more. With a
// lane height of 80 and text lines of 13 that is 80 + 8 + 30 + 20 = 138. It has to follow any
// change to what a column stacks up.
float cells_height(const LaneFrame& f) { return f.ui.lane_height + 8 + 2 * (ImGui::GetTextLineHeight() + 2) + 20; }

template <class T>
bool number_editor(SequencerLane<T>& lane, const char* label, T min, T max, bool signed_display, LaneFrame& f) {
    // The header and cell ids repeat from lane to lane ("reset", "cell0"); the pushed label keeps
    // them apart, so labels must differ among lanes shown in one window.
    ImGui::PushID(label);
    grow(lane, NumberLane<T>::fresh, f.muted);
    bool changed = number_header(lane, label, min, max, f);
    ImGui::Separator();
    std::vector<std::pair<std::uint64_t, T>> queue;
    changed |= cell_area("cells", cells_height(f), [&] { return number_cells(lane, label, min, max, signed_display, f, queue); });
    // The queue was built without regard to locks, so locked steps are left out here and a line
    // passes over them unchanged. The size check keeps a queued index inside the steps.
    for (const auto& [j, v] : queue)
        if (j < lane.steps.size() && !(f.ui.mute_lock && j < f.muted.size() && f.muted[j])) lane.steps[j] = v;
    ImGui::PopID();
    return changed;
}

// --- conditions, ratchets and accents --------------------------------------------------------

template <class T>
bool switch_header(SequencerLane<T>& lane, const char* label, const char* reset_tip, T fresh, bool directions) {
    bool changed = false;
    ui::label(label);
    ImGui::SameLine(0, 20);
    // Lanes without the combo still have their direction set to Forward by the reset button below.
    if (directions) {
        changed |= direction_combo(lane, "cond_dir", 3);
    }
    changed |= loop_drags(lane, kMaxLaneSteps, 0);
    ImGui::SameLine();
    if (ui::icon_button_reset("reset")) {
        std::fill(lane.steps.begin(), lane.steps.end(), fresh);
        lane.loop_start = 0;
        lane.loop_end = static_cast<std::uint32_t>(lane.steps.size());
        lane.direction = model::LaneDirection::Forward;
        changed = true;
    }
    tooltip(reset_tip);
    return changed;
}

// Draws the frame around each column and leaves the inside to `cell`, which gets the step index,
// whether it is playing and whether a popup blocks input, and returns true if it changed the step.
template <class T, class Cell>
bool switch_cells(SequencerLane<T>& lane, LaneFrame& f, Cell&& cell) {
    bool changed = false;
    const float w = f.ui.step_width;
    const std::size_t n = std::min<std::size_t>(lane.steps.size(), lane.loop_end);
    const auto playing = playing_step(lane.direction, lane.loop_start, lane.loop_end, lane.steps.size(), f.playhead_beats, f.step_beats);
    const bool blocked = any_popup_open();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine(0, 0);
        ImGui::BeginGroup();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(w, 5));
        loop_strip(at, w, 5, i >= lane.loop_start && i < lane.loop_end ? rgb(255, 255, 0) : rgb(96, 96, 96));
        // Noted before the callback moves the cursor; it is the top left corner of the mute wash.
        const ImVec2 cmin = ImGui::GetCursorScreenPos();
        // `|=` evaluates its right side in any case, so the remaining cells are still drawn after
        // one has changed.
        changed |= cell(i, playing && *playing == i, blocked);
        if (i < f.muted.size() && f.muted[i]) {
            // The bottom comes from the last item the callback submitted, so on a ratchet step the
            // wash also covers the curve box and the count label.
            const ImVec2 cmax(cmin.x + w - 2, ImGui::GetItemRectMax().y);
            mute_wash(ImGui::GetWindowDrawList(), cmin, cmax);
        }
        cell_text(ui::step_label(i), w, 9, rgb(0x9B, 0xA0, 0xAA));
        ImGui::EndGroup();
    }
    return changed;
}

// The shared frame for conditions, accents and ratchets. The order matters: growing makes the
// steps exist, the header may then alter the loop, and the cells are drawn from the result. `cell`
// edits the lane directly, so no queue is needed.
template <class T, class Header, class Cell>
bool switch_editor(SequencerLane<T>& lane, const char* id, T fresh, LaneFrame& f, Header&& header, Cell&& cell) {
    ImGui::PushID(id);
    grow(lane, fresh, f.muted);
    bool changed = header();
    ImGui::Separator();
    changed |= cell_area("cells", cells_height(f) + 24, [&] { return switch_cells(lane, f, cell); });
    ImGui::PopID();
    return changed;
}

void centred_text(ImVec2 min, ImVec2 max, float size, ImU32 colour, std::string_view text) {
    const ImVec2 t = ui::text_size(size, text);
    ui::paint_text(ImGui::GetWindowDrawList(), ImVec2((min.x + max.x - t.x) * 0.5f, (min.y + max.y - t.y) * 0.5f), size, colour, text);
}

}  // namespace

std::optional<std::uint64_t> playing_step(model::LaneDirection direction, std::uint32_t loop_start, std::uint32_t loop_end,
                                          std::size_t step_count, std::optional<double> playhead_beats, double step_beats) {
    if (!playhead_beats) return std::nullopt;
    std::uint64_t counter = 0;
    if (step_beats > 0) {
        // Counts the whole steps since beat 0: 5.3 beats at 0.25 per step is 21.2, so the counter
        // is 21. A step length of zero or less leaves the counter at 0.
        const double q = std::floor(*playhead_beats / step_beats);
        // Converting a double outside the target's range is undefined, so anything from 2^64 up is
        // pinned to the largest counter, and negative positions stay at 0.
        if (q >= 18446744073709551616.0) counter = std::numeric_limits<std::uint64_t>::max();
        else if (q > 0) counter = static_cast<std::uint64_t>(q);
    }
    // An empty loop holds its start, kept inside the lane.
    if (loop_start >= loop_end && step_count > 0) return std::min<std::uint64_t>(loop_start, step_count - 1);
    return sequencer::step_timing(counter, direction, loop_start, loop_end);
}

// Moves the values among the selected steps only, skipping over those between. For {10, 20, 30,
// 40} with 0, 2 and 3 selected, left gives {30, 20, 40, 10}. The set is ordered, so "left" follows
// the lane whatever order the steps were selected in.
void rotate_selected_values(std::vector<std::uint8_t>& steps, const std::set<std::uint64_t>& indices, bool left) {
    std::vector<std::size_t> at;
    for (auto i : indices)
        if (i < steps.size()) at.push_back(static_cast<std::size_t>(i));
    // Fewer than two valid steps have nothing to exchange, and `begin() + 1` below needs at least
    // one value.
    if (at.size() < 2) return;
    std::vector<std::uint8_t> values;
    for (auto i : at) values.push_back(steps[i]);
    if (left) std::rotate(values.begin(), values.begin() + 1, values.end());
    else std::rotate(values.begin(), values.end() - 1, values.end());
    for (std::size_t k = 0; k < at.size(); ++k) steps[at[k]] = values[k];
}

model::StepCondition next_condition(const model::StepCondition& c) {
    using K = model::StepCondition::Kind;
    // Also the result for a kind that no case matches, so such a step returns to the start of the
    // cycle.
    K next = K::Always;
    switch (c.kind) {
        case K::Always: next = K::Pre; break;
        case K::Pre: next = K::NotPre; break;
        case K::NotPre: next = K::Fill; break;
        case K::Fill: next = K::NotFill; break;
        case K::NotFill: next = K::Coin; break;
        case K::Coin: next = K::First; break;
        case K::First: next = K::NotFirst; break;
        case K::NotFirst: next = K::Iteration; break;
        case K::Iteration: next = K::Always; break;
    }
    // Each click starts from the same numbers, so a step that had its own ratio loses it on
    // leaving Iteration, and a step that arrives there reads "1:2".
    return {next, 1, 2};
}

std::string condition_text(const model::StepCondition& c) {
    using K = model::StepCondition::Kind;
    switch (c.kind) {
        case K::Always: return "---";
        case K::Iteration: return fmt::format("{}:{}", c.numerator, c.denominator);
        case K::Pre: return "PRE";
        case K::NotPre: return "!PRE";
        case K::Fill: return "FILL";
        case K::NotFill: return "!FILL";
        case K::Coin: return "50%";
        case K::First: return "1ST";
        case K::NotFirst: return "!1ST";
    }
    // Reached only for a kind outside the cases above; it then looks the same as Always.
    return "---";
}

std::string byte_value_label(std::uint8_t v, ByteLabel display, std::optional<std::pair<std::uint8_t, model::Scale>> key_scale) {
    switch (display) {
        case ByteLabel::Pitch: {
            // The label shows the note after it has been fitted to the scale, while the stored
            // value is left as it is. The key is reduced to a pitch class first.
            const std::uint8_t n = key_scale ? theory::quantize_note_to_scale(v, key_scale->first % 12, key_scale->second) : v;
            // Octaves are numbered so that 60 reads "C3": 60 / 12 is 5, less 2. Note 0 reads
            // "C-2".
            return fmt::format("{}{}", kNoteNames[n % 12], int(n / 12) - 2);
        }
        // Values past the table wrap around, so 23 reads the same as 1, "Major".
        case ByteLabel::Chord: return kChordNames[v % 22];
        case ByteLabel::Percent: return fmt::format("{}%", v);
        default: return fmt::format("{}", v);
    }
}

bool resize_step_lanes(SequencerLane<std::uint8_t>& lane, const ByteLaneSetup& setup, LaneFrame& f) {
    ImGui::PushID(setup.label.c_str());
    // New pitch steps start at note 60 and others at the lane's minimum, which matches what the
    // reset button writes when there is no allowed list.
    grow(lane, setup.display == ByteLabel::Pitch ? std::uint8_t{60} : setup.min, f.muted);
    bool changed = lane_header(lane, setup, f);
    ByteCellsOut out;
    changed |= cell_area("cells", cells_height(f), [&] { return step_cells(lane, setup, f, out); });
    // A drag that started on a strip selects every step between its start and the pointer.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Taken after the child window has closed, so key and storage both belong to the outer window.
    // The pushed label is part of the id, which gives each lane its own drag.
    const ImGuiID drag_key = ImGui::GetID("strip_drag");
    // Stored one higher than the step, because 0 means that no drag is under way; a drag from step
    // 0 is stored as 1.
    if (out.strip_drag_start) storage->SetInt(drag_key, static_cast<int>(*out.strip_drag_start) + 1);
    const int started = storage->GetInt(drag_key, 0);
    // Once started, the drag lives on in the storage until the button is released, so it does not
    // depend on a strip reporting it in each frame.
    if (started > 0 && ImGui::IsMouseDown(0) && lane.loop_end > 0 && f.ui.step_width > 0) {
        const float x = ImGui::GetIO().MousePos.x - out.loop_start_x;
        // Measured from the left edge of the loop's first strip, which already includes any
        // scrolling. With a loop start of 4 and columns of 30, a pointer 95 points to the right
        // gives 3 + 4 = 7.
        const double k = std::floor(x / f.ui.step_width) + lane.loop_start;
        // Clamped as a double, because a pointer left of the lane gives a negative number that
        // must not be cast to unsigned. The clamp needs a non-empty loop, and a drag can only
        // begin on a strip inside one.
        const auto under = static_cast<std::uint64_t>(std::clamp(k, double(lane.loop_start), double(lane.loop_end - 1)));
        const std::uint64_t s = static_cast<std::uint64_t>(started - 1);
        // The selection is rebuilt from scratch in each frame, so pulling the pointer back also
        // deselects steps.
        f.ui.selected_steps.clear();
        for (std::uint64_t j = std::min(s, under); j <= std::max(s, under); ++j) f.ui.selected_steps.insert(j);
    } else if (!ImGui::IsMouseDown(0)) {
        storage->SetInt(drag_key, 0);
    }
    for (const auto& [j, v] : out.line_queue) {
        // Locked steps are passed over here, because the line was queued for its full length.
        if (j >= lane.steps.size() || (f.ui.mute_lock && j < f.muted.size() && f.muted[j])) continue;
        lane.steps[j] = v;
        // The same rule as when painting single cells: a line that reaches 0 mutes the step, and
        // any other value unmutes it.
        if (setup.edits_mutes && j < f.muted.size()) f.muted[j] = v == 0;
    }
    ImGui::PopID();
    return changed;
}

bool lane_editor_i8(SequencerLane<std::int8_t>& lane, const char* label, std::int8_t min, std::int8_t max, bool signed_display,
                    LaneFrame& f) {
    return number_editor(lane, label, min, max, signed_display, f);
}

bool lane_editor_f32(SequencerLane<float>& lane, const char* label, float min, float max, LaneFrame& f) {
    // The `false` has no effect for float lanes, whose cells show two decimals without regard to
    // it.
    return number_editor(lane, label, min, max, false, f);
}

bool condition_lane(SequencerLane<model::StepCondition>& lane, LaneFrame& f) {
    const model::StepCondition fresh{};
    // The lambdas capture locals by reference, which holds because switch_editor calls them before
    // it returns and does not keep them.
    return switch_editor(
        lane, "Conditions", fresh, f, [&] { return switch_header(lane, "Conditions", "Reset all conditions", fresh, true); },
        [&](std::size_t i, bool playing, bool blocked) {
            const auto r = ui::interact(fmt::format("cell{}", i).c_str(), ImVec2(f.ui.step_width, f.ui.lane_height),
                                             fmt::format("Conditions step {}", i + 1).c_str());
            auto& c = lane.steps[i];
            const ImU32 fill = playing ? rgb(255, 255, 255) : c.kind != model::StepCondition::Kind::Always ? rgb(60, 100, 140) : rgb(30, 30, 30);
            ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, fill, 2.0f);
            centred_text(r.min, r.max, 9, playing ? rgb(0, 0, 0) : rgb(255, 255, 255), condition_text(c));
            // The popup test keeps a click in the open direction list from also advancing the
            // condition beneath it.
            if (r.clicked && !blocked) {
                c = next_condition(c);
                return true;
            }
            return false;
        });
}

bool accent_lane(SequencerLane<bool>& lane, LaneFrame& f) {
    return switch_editor(
        lane, "Accent", false, f, [&] { return switch_header(lane, "Accent", "Reset accents", false, false); },
        [&](std::size_t i, bool playing, bool blocked) {
            const auto r = ui::interact(fmt::format("cell{}", i).c_str(), ImVec2(std::max(f.ui.step_width - 2, 1.0f), f.ui.lane_height),
                                             fmt::format("Accent step {}", i + 1).c_str());
            // The state before this frame's click, so a toggled accent changes its look on the
            // next frame.
            const bool on = lane.steps[i];
            const ImU32 fill = on ? (playing ? rgb(255, 255, 255) : rgb(255, 60, 60)) : (playing ? rgb(180, 180, 180) : rgb(30, 30, 30));
            ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, fill, 2.0f);
            if (on) centred_text(r.min, r.max, 14, playing ? rgb(0, 0, 0) : rgb(255, 255, 255), "!");
            if (r.clicked && !blocked) {
                lane.steps[i] = !on;
                return true;
            }
            return false;
        });
}

bool ratchet_lane(SequencerLane<model::RatchetSettings>& lane, LaneFrame& f) {
    return switch_editor(
        lane, "Ratchet", model::RatchetSettings{}, f,
        [&] {
            // The legend is added after the shared header, on the same line; its numbers are the
            // values of velocity_curve that the symbols below stand for.
            bool changed = switch_header(lane, "Ratchet", "Reset ratchets", model::RatchetSettings{}, false);
            ImGui::SameLine();
            ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
            ImGui::SameLine();
            ui::label("Vel Curve: 0=Flat 1=Decay 2=Cresc 3=Rnd");
            return changed;
        },
        [&](std::size_t i, bool playing, bool blocked) {
            bool changed = false;
            auto& r8 = lane.steps[i];
            const float w = std::max(f.ui.step_width - 2, 1.0f);
            // The 18 points taken off are those of the curve box below, so both together keep the
            // lane's height, unless the lower limit of 20 applies.
            const auto r = ui::interact(fmt::format("cell{}", i).c_str(), ImVec2(w, std::max(f.ui.lane_height - 18, 20.0f)),
                                             fmt::format("Ratchet step {}", i + 1).c_str());
            ImDrawList* p = ImGui::GetWindowDrawList();
            p->AddRectFilled(r.min, r.max, rgb(30, 30, 30), 2.0f);
            // A count of 0 is drawn as a single bar, which also keeps the slot width from dividing
            // by zero. With w = 56 and a count of 4, each slot is 14 wide and its bar 13.
            const int n = r8.count == 0 ? 1 : r8.count;
            const float slot = w / static_cast<float>(n);
            const ImU32 colour = playing ? rgb(255, 255, 255) : r8.count < 2 ? rgb(60, 60, 60) : rgb(255, 140, 60);
            for (int k = 0; k < n; ++k) {
                const float x = r.min.x + static_cast<float>(k) * slot;
                p->AddRectFilled(ImVec2(x, r.min.y + 2), ImVec2(x + std::max(slot - 1, 1.0f), r.max.y - 2), colour, 1.0f);
            }
            const ImGuiIO& io = ImGui::GetIO();
            // Reads the mouse directly and not as a click, so the count follows the pointer while
            // the button is held and a drag can run on across several steps. The right and bottom
            // edges are excluded, so a point on an edge is not counted as inside.
            if (!blocked && io.MouseDown[0] && io.MousePos.x >= r.min.x && io.MousePos.x < r.max.x && io.MousePos.y >= r.min.y &&
                io.MousePos.y < r.max.y) {
                // Each eighth of the width stands for one count. With w = 40, x = 0 gives 1, x =
                // 20 gives 5, and x = 39 gives 8.8, which the clamp lowers to 8.
                const auto count = static_cast<std::uint8_t>(std::clamp(1.0f + 8.0f * (io.MousePos.x - r.min.x) / w, 1.0f, 8.0f));
                if (count != r8.count) {
                    r8.count = count;
                    changed = true;
                }
            }
            static constexpr std::array<const char*, 4> kCurves = {"-", "\\", "/", "?"};
            const auto curve = ui::interact(fmt::format("curve{}", i).c_str(), ImVec2(w, 18), fmt::format("Ratchet curve {}", i + 1).c_str());
            p->AddRectFilled(curve.min, curve.max, rgb(20, 20, 20), 2.0f);
            // Curve values outside the table are drawn like curve 0.
            centred_text(curve.min, curve.max, 11, rgb(220, 220, 220), r8.velocity_curve < 4 ? kCurves[r8.velocity_curve] : "-");
            if (curve.clicked) {
                // Steps through the four curves and returns from 3 to 0; the remainder also brings
                // a stored value above 3 back into range.
                r8.velocity_curve = static_cast<std::uint8_t>((r8.velocity_curve + 1) % 4);
                changed = true;
            }
            // Shows the count as stored, including an edit made just above, so a count of 0 reads
            // "0x" although one bar is drawn. This is the callback's last item, and switch_cells
            // takes the lower edge of the mute wash from it.
            cell_text(fmt::format("{}x", r8.count), f.ui.step_width, 10);
            return changed;
        });
}

}  // namespace plix::piano_roll::step_seq_view
