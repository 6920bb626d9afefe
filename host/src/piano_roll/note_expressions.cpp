/*
 * Draws one expression of the clip's notes as stems in a lane and turns strokes, slider moves,
 * menu picks and Humanize into edits of those notes. The mode kept in the editor state selects the
 * row of kModes, the field lane_value reads and the field set_from_height writes. Edits are made
 * on a copy of the note list, which goes to the history as a finished step (apply_to_selected) or
 * frame by frame (gesture_frame). Two flags in the editor state, one for the slider and one for
 * the lane, remember whether the gesture under way already has its undo snapshot.
 */
#include "piano_roll/note_expressions.hpp"

#include "ui/color.hpp"
#include "ui/shape_stamp.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

namespace plix::piano_roll::note_expressions {

namespace {

// How one mode looks: the text of its toolbar button, the shorter text at the lane's left edge,
// the colours of its dots and stems, and whether its stems grow from the middle of the lane
// (bipolar) or from its foot.
struct ModeInfo {
    const char* button;
    const char* header;
    ImU32 bright, dark;
    bool bipolar;
};
// Indexed by Mode, so the rows must stay in the enum's order: row 5 is Pitch. A new mode needs a
// row here, a higher kModeCount and cases in value_editor, lane_value and set_from_height.
constexpr ModeInfo kModes[kModeCount] = {
    {"Vel", "Vel", IM_COL32(76, 217, 100, 255), IM_COL32(35, 100, 50, 255), false},
    {"Chance", "Chance", IM_COL32(90, 150, 255, 255), IM_COL32(35, 70, 140, 255), false},
    {"Vel Dev", "Dev", IM_COL32(255, 180, 50, 255), IM_COL32(120, 80, 18, 255), true},
    {"Cond", "Cond", IM_COL32(255, 100, 120, 255), IM_COL32(110, 35, 50, 255), false},
    {"Pan", "Pan", IM_COL32(180, 100, 255, 255), IM_COL32(80, 35, 130, 255), true},
    {"Pitch", "Pitch", IM_COL32(255, 220, 80, 255), IM_COL32(120, 95, 20, 255), true},
    {"Rel Vel", "RelV", IM_COL32(100, 220, 220, 255), IM_COL32(30, 95, 95, 255), false},
    {"Timing", "Time", IM_COL32(255, 140, 60, 255), IM_COL32(120, 55, 15, 255), true},
    {"Press", "Press", IM_COL32(255, 80, 200, 255), IM_COL32(110, 25, 90, 255), false},
    {"Volume", "Vol", IM_COL32(130, 255, 180, 255), IM_COL32(40, 120, 70, 255), false},
};

// A colour times k, opaque unless an alpha is given.
ImU32 scaled(ImU32 c, float k, int alpha = 255) {
    // Rounds to nearest and holds the channel within a byte, because k may exceed 1: 217 * 1.3
    // gives 282, which would spill into the next channel if it were not cut to 255.
    const auto ch = [&](int shift) { return std::clamp(static_cast<int>(static_cast<float>((c >> shift) & 0xFF) * k + 0.5f), 0, 255); };
    return IM_COL32(ch(IM_COL32_R_SHIFT), ch(IM_COL32_G_SHIFT), ch(IM_COL32_B_SHIFT), alpha);
}

bool any_selected(const std::vector<model::Note>& notes) {
    return std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
}

// The clip's notes with every selected note's field set to the first selected note's edited value.
template <class F>
std::vector<model::Note> set_selected(const view_state::NoteContext& c, F set) {
    // The edit is made on a copy because the history needs the list before and after; the clip's
    // own notes stay as they are until the history takes the result.
    std::vector<model::Note> after = c.clip.notes;
    for (auto& n : after)
        if (n.selected) set(n);
    return after;
}

// One step of its own.
template <class F>
void apply_to_selected(view_state::NoteContext& c, F set) {
    c.history.apply(c.ref, c.clip.notes, set_selected(c, set));
}

// A frame of a drag or a stroke: the engine hears each value as it comes, and the whole gesture is
// one step, recorded before its first value (`first`).
void gesture_frame(view_state::NoteContext& c, std::vector<model::Note> after, bool first) {
    // The snapshot reads the clip's notes, so it has to come before live() is given this frame's
    // values; taken later, undo would return to a list that already holds the first value.
    if (first) view_state::push_undo_snapshot(c, c.clip.notes);
    // Copied before live() for the same reason: send() gets the notes as they stood before this
    // frame, next to which the changed ones can be told.
    const std::vector<model::Note> held = c.clip.notes;
    c.history.live(c.ref, std::move(after));
    c.history.send(c.ref, held);
}

// The value slider just drawn, `changed` this frame: a drag of it is one step, recorded before
// the first value it sets, as every other drag is (a step for each frame of it left undo taking a
// drag back one frame at a time); a value set without a drag is a step of its own.
template <class F>
void slider_edit(view_state::NoteContext& c, bool changed, F set) {
    // Asks about the last item submitted, so slider_edit must follow its slider directly, with no
    // other widget between them.
    const bool dragged = ImGui::IsItemActive();
    if (changed) {
        if (dragged) gesture_frame(c, set_selected(c, set), !c.state.value_drag_recorded);
        else apply_to_selected(c, set);
        // Set with the drag's first value, so its later frames skip the snapshot. A frame in which
        // the slider is held but unchanged leaves the flag alone.
        c.state.value_drag_recorded = dragged;
    } else if (!dragged) {
        // The slider is at rest, so the next drag starts a step of its own.
        c.state.value_drag_recorded = false;
    }
}

// Lists the conditions with the current one marked and returns true when an entry is clicked, with
// the pick written to value. The caller works on its own copy and decides what to do with it.
bool condition_menu(model::NoteCondition& value) {
    bool changed = false;
    const auto item = [&](const std::string& text, model::NoteCondition c) {
        if (ImGui::Selectable(text.c_str(), value == c)) {
            value = c;
            changed = true;
        }
    };
    item("Always", model::NoteCondition{});
    item("Prev Played", model::NoteCondition{model::NoteCondition::Kind::PreviousNotePlayed, 0, 0});
    item("Prev Silent", model::NoteCondition{model::NoteCondition::Kind::PreviousNoteSilenced, 0, 0});
    ImGui::Separator();
    // Offers each turn of each cycle: 1/2, 2/2, 1/3, 2/3, 3/3 and so on up to 8/8, 23 entries in
    // all.
    for (std::uint8_t cycle : {2, 3, 4, 6, 8})
        for (std::uint8_t e = 1; e <= cycle; ++e) item(fmt::format("{}/{}", e, cycle), model::NoteCondition::iteration(e, cycle));
    return changed;
}

// Shows the first selected note's value and writes an edit to all selected notes, so notes that
// differed become equal in that field. The value is copied into v before the widget is drawn, and
// the setters read v rather than f, which refers into the list being edited.
void value_editor(view_state::NoteContext& c, std::uint8_t mode) {
    auto& notes = c.clip.notes;
    const auto first = std::find_if(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    if (first == notes.end()) {
        ImGui::TextDisabled("(select notes)");
        return;
    }
    ImGui::SetNextItemWidth(mode == Condition ? 110 : 140);
    const model::Note& f = *first;
    switch (mode) {
        case Velocity:
        case ReleaseVelocity: {
            int v = mode == Velocity ? f.velocity : f.release_velocity;
            // AlwaysClamp also holds values typed into the slider with Ctrl+click, so v stays
            // within 0..127 and the cast to a byte below loses nothing.
            const bool changed = ImGui::SliderInt("##expr_value", &v, 0, 127, mode == Velocity ? "Vel %d" : "Rel %d", ImGuiSliderFlags_AlwaysClamp);
            slider_edit(c, changed, [&](model::Note& n) { (mode == Velocity ? n.velocity : n.release_velocity) = static_cast<std::uint8_t>(v); });
            break;
        }
        case VelocityDeviation:
        case Pitch: {
            // Both ranges fit a signed byte and match the scales in lane_value, so the ends of the
            // slider are the ends of the lane.
            const int range = mode == Pitch ? 24 : 64;
            int v = mode == Pitch ? f.pitch_offset : f.velocity_deviation;
            const bool changed = ImGui::SliderInt("##expr_value", &v, -range, range, mode == Pitch ? "%d st" : "Dev %d", ImGuiSliderFlags_AlwaysClamp);
            slider_edit(c, changed, [&](model::Note& n) { (mode == Pitch ? n.pitch_offset : n.velocity_deviation) = static_cast<std::int8_t>(v); });
            break;
        }
        case Chance: {
            double v = f.probability;
            const double lo = 0, hi = 1;
            const bool changed = ImGui::SliderScalar("##expr_value", ImGuiDataType_Double, &v, &lo, &hi, "Chance %.2f", ImGuiSliderFlags_AlwaysClamp);
            slider_edit(c, changed, [&](model::Note& n) { n.probability = v; });
            break;
        }
        case Timing: {
            double v = f.timing_offset;
            // A quarter of a beat either way, the same span that lane_value and set_from_height
            // map onto the lane's height.
            const double lo = -0.25, hi = 0.25;
            const bool changed = ImGui::SliderScalar("##expr_value", ImGuiDataType_Double, &v, &lo, &hi, "%.3f beats", ImGuiSliderFlags_AlwaysClamp);
            slider_edit(c, changed, [&](model::Note& n) { n.timing_offset = v; });
            break;
        }
        case Pan:
        case Pressure:
        case Volume: {
            float v = mode == Pan ? f.pan : mode == Pressure ? f.pressure : f.volume;
            // Pan runs from -1 to 1 with its centre at 0, while pressure and volume run from 0 to
            // 1; the three share the rest of the slider code.
            const float lo = mode == Pan ? -1.0f : 0.0f;
            const char* text = mode == Pan ? "Pan %.2f" : mode == Pressure ? "Press %.2f" : "Vol %.2f";
            const bool changed = ImGui::SliderFloat("##expr_value", &v, lo, 1.0f, text, ImGuiSliderFlags_AlwaysClamp);
            slider_edit(c, changed, [&](model::Note& n) { (mode == Pan ? n.pan : mode == Pressure ? n.pressure : n.volume) = v; });
            break;
        }
        default: {
            model::NoteCondition v = f.condition;
            if (ImGui::BeginCombo("##expr_condition", condition_text(v).c_str())) {
                const bool changed = condition_menu(v);
                ImGui::EndCombo();
                // A pick is a single click with no drag behind it, so it goes straight in as one
                // step instead of through slider_edit.
                if (changed) apply_to_selected(c, [&](model::Note& n) { n.condition = v; });
            }
            break;
        }
    }
}

// Draws the mode buttons, the value editor of the chosen mode and the Humanize button in one row.
void toolbar(view_state::NoteContext& c) {
    auto& mode = c.state.expression_kind;
    ui::label("Mode:");
    for (std::uint8_t m = 0; m < kModeCount; ++m) {
        ImGui::SameLine(0, 3);
        const ModeInfo& info = kModes[m];
        const bool on = mode == m;
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, on ? 1.5f : 0.8f);
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(on ? info.bright : scaled(info.bright, 0.18f, 46)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(on ? IM_COL32(20, 20, 20, 255) : info.bright));
        ImGui::PushStyleColor(ImGuiCol_Border, ui::to_vec4(on ? scaled(info.bright, 1.3f) : scaled(info.bright, 0.5f, 128)));
        ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
        // mode refers to the editor state, so a click here already decides which editor follows in
        // this row and what the lane draws in the same frame.
        if (ui::button(info.button)) mode = m;
        // The counts must match the four colours and two style variables pushed above, or the
        // style leaks into the widgets that follow.
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar(2);
    }
    ImGui::SameLine(0, 10);
    value_editor(c, mode);
    ImGui::SameLine(0, 10);
    // The button comes first in the condition so that it is drawn even with nothing selected; a
    // click then does nothing.
    if (ui::button("Humanize \u2726") && any_selected(c.clip.notes)) {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // The nanoseconds within the current second, 0 to 999999999, fit the 32-bit seed. A clock
        // set before the epoch gives 0 rather than a negative remainder.
        const auto ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
        humanize(c, static_cast<std::uint32_t>(ns));
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Randomise velocity \u00b110, timing \u00b10.02 beats and pan \u00b10.15 for selected notes");
}

// Paints the lane between p0 and p1 and applies the stroke in the same pass over the notes. The
// stems are drawn from the values held before this frame's stroke, which is handed over after the
// loop.
void lane(view_state::NoteContext& c, float ppb, float scroll, ImVec2 p0, ImVec2 p1) {
    // Held to the last row, so that a stored mode out of range cannot index past the table.
    const std::uint8_t mode = std::min<std::uint8_t>(c.state.expression_kind, kModeCount - 1);
    const ModeInfo& info = kModes[mode];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The 40 pixels at the left match the keyboard strip of the grid above. With the same ppb and
    // scroll, a stem then stands under its note's left edge.
    const float h = p1.y - p0.y, L = p0.x + 40;
    dl->AddRectFilled(p0, p1, ui::premultiplied(8, 9, 10, 128));
    dl->AddRectFilled(p0, ImVec2(L, p1.y), ui::premultiplied(13, 14, 16, 204));
    dl->AddLine(ImVec2(L, p0.y), ImVec2(L, p1.y), IM_COL32(38, 40, 46, 255));
    const ImVec2 hs = ImGui::GetFont()->CalcTextSizeA(9.5f, 1e9f, 0, info.header);
    dl->AddText(ImGui::GetFont(), 9.5f, ImVec2(p0.x + 20 - hs.x / 2, p0.y + h / 2 - hs.y / 2), scaled(info.bright, 0.9f, 230), info.header);
    if (info.bipolar) dl->AddLine(ImVec2(L, p0.y + h / 2), ImVec2(p1.x, p0.y + h / 2), scaled(info.dark, 0.7f, 179));

    ImGui::SetCursorScreenPos(p0);
    // ImGui does not accept an invisible button without a size, hence the least of one pixel each
    // way.
    ImGui::InvisibleButton("##expression_lane", ImVec2(std::max(p1.x - p0.x, 1.0f), std::max(h, 1.0f)));
    ui::log_last_item("expression_lane");
    const bool started = ImGui::IsItemActivated();
    const bool dragging = ImGui::IsItemActive();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float py = ImGui::IsMousePosValid(&mouse) ? mouse.y : p0.y + h / 2;
    // A stroke is one step, recorded before the first note it changes: one begun beside the notes
    // and drawn across them is one too (undo could not take such a stroke back when only a press
    // on a note recorded it), and a press that changes nothing records none.
    if (started) c.state.lane_stroke_recorded = false;
    // Keeps stems and dots of notes scrolled to the left from being painted over the header strip.
    dl->PushClipRect(ImVec2(L, p0.y), p1, true);
    const ui::DotStamp dot(dl, 4.5f, scaled(info.bright, 0.85f, 217), IM_COL32(0, 0, 0, 80), 0.8f);
    const ui::DotStamp selected_dot(dl, 5.5f, info.bright, IM_COL32(0, 0, 0, 80), 0.8f);
    const ImU32 stem = scaled(info.dark, 1.5f);
    // Filled at the first note that changes, so frames without a change copy no notes. Index i
    // means the same note in the copy and in the clip.
    std::optional<std::vector<model::Note>> stroked;  // the notes with this frame's values drawn
    for (std::size_t i = 0; i < c.clip.notes.size(); ++i) {
        const model::Note& n = c.clip.notes[i];
        const float X = L + static_cast<float>(n.start) * ppb - scroll;
        // Very short notes count as 8 pixels wide, both for the test of being in view and for the
        // width of the stroke zone.
        const float w = std::max(static_cast<float>(n.duration) * ppb, 8.0f);
        if (X > p1.x || X + w < p0.x) continue;
        // A condition has no height, so this mode draws a fixed box with a short label at the
        // note's start in place of a stem.
        if (mode == Condition) {
            ImU32 k = IM_COL32(120, 120, 130, 255);
            switch (n.condition.kind) {
                case model::NoteCondition::Kind::Iteration: k = IM_COL32(255, 180, 50, 255); break;
                case model::NoteCondition::Kind::PreviousNotePlayed: k = IM_COL32(76, 217, 100, 255); break;
                case model::NoteCondition::Kind::PreviousNoteSilenced: k = IM_COL32(255, 80, 80, 255); break;
                default: break;
            }
            const ImVec2 a(X, p0.y + 4), b(X + 28, p1.y - 4);
            dl->AddRectFilled(a, b, n.selected ? scaled(k, 0.45f, 115) : scaled(k, 0.18f, 46), 4);
            dl->AddRect(a, b, scaled(k, 0.8f, 204), 4);
            // A label per note on a long clip: formatted into a buffer on the stack.
            char t[16] = "*";
            // format_to_n writes no terminator, so it is limited to 15 of the 16 characters and
            // the zero is put at the end it returns.
            if (n.condition.kind == model::NoteCondition::Kind::Iteration)
                *fmt::format_to_n(t, sizeof t - 1, "{}/{}", n.condition.expected, n.condition.cycle).out = '\0';
            else if (n.condition.kind == model::NoteCondition::Kind::PreviousNotePlayed) std::strcpy(t, "P>");
            else if (n.condition.kind == model::NoteCondition::Kind::PreviousNoteSilenced) std::strcpy(t, "PX");
            const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(9, 1e9f, 0, t);
            dl->AddText(ImGui::GetFont(), 9, ImVec2(X + 14 - ts.x / 2, (a.y + b.y) / 2 - ts.y / 2), k, t);
        } else {
            const double v = lane_value(n, mode);
            const float base = info.bipolar ? p0.y + h / 2 : p1.y - 5;
            // The 14 pixels taken off h keep the dots inside the lane. With h = 94 a unipolar
            // value of 0.5 stands 40 pixels above its base, and a bipolar value of 1 stands 40
            // above the centre line.
            const float top = info.bipolar ? base - static_cast<float>(v - 0.5) * (h - 14) : p1.y - 5 - static_cast<float>(v) * (h - 14);
            dl->AddLine(ImVec2(X + 1, base), ImVec2(X + 1, top), n.selected ? info.bright : stem, 1.5f);
            (n.selected ? selected_dot : dot).draw(dl, ImVec2(X + 1, top));
        }
        // The stroke zone lies around the stem, not along the whole note: an 8-pixel note is hit
        // from X - 5 to X + 13, a long one from X - 5 to X + 21. Notes starting together share the
        // zone, so a chord is set as one.
        const float zl = X - 5, zr = X - 5 + std::min(w + 10, 26.0f);
        if (mouse.x < zl || mouse.x > zr || mouse.y < p0.y || mouse.y > p1.y) continue;
        // The frame of the press sets nothing; values are taken from the frames after it while the
        // button stays down.
        if (!dragging || started) continue;
        model::Note drawn = n;
        // Screen y grows downwards, hence the 1 minus: a pointer a quarter of the way down gives
        // 0.75, which for velocity is 95.
        set_from_height(drawn, mode, 1 - std::clamp((py - p0.y) / h, 0.0f, 1.0f));
        // A note that already has the value does not count as changed, which avoids empty undo
        // steps and needless sends. In Condition mode drawn equals n each time, so a stroke there
        // has no effect.
        if (drawn == n) continue;
        if (!stroked) stroked = c.clip.notes;
        (*stroked)[i] = drawn;
    }
    if (stroked) {
        // Notes crossed in one frame go out together, and the flag makes the snapshot happen at
        // the stroke's first real change.
        gesture_frame(c, std::move(*stroked), !c.state.lane_stroke_recorded);
        c.state.lane_stroke_recorded = true;
    }
    dl->PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y));
}

}  // namespace

std::string_view mode_button(std::uint8_t mode) { return kModes[std::min<std::size_t>(mode, kModeCount - 1)].button; }

// Maps a field's range linearly onto 0..1: a deviation of 0 gives 0.5, a pitch offset of 12 gives
// 36 / 48 = 0.75, and a timing offset of -0.25 beat gives 0.
double lane_value(const model::Note& n, std::uint8_t mode) {
    switch (mode) {
        case Velocity: return n.velocity / 127.0;
        case Chance: return n.probability;
        case VelocityDeviation: return (n.velocity_deviation + 64) / 128.0;
        case Pan: return (n.pan + 1) / 2.0;
        case Pitch: return (n.pitch_offset + 24) / 48.0;
        case ReleaseVelocity: return n.release_velocity / 127.0;
        case Timing: return (n.timing_offset / 0.25 + 1) / 2;
        case Pressure: return n.pressure;
        case Volume: return n.volume;
        default: return 0;
    }
}

// The inverse of lane_value, with v held to 0..1 first. The integer fields are cut towards zero:
// 0.5 gives velocity 63, and for pitch the heights that land between -1 and 1 semitone all give 0,
// which makes the centre easier to hit.
void set_from_height(model::Note& n, std::uint8_t mode, double v) {
    v = std::clamp(v, 0.0, 1.0);
    switch (mode) {
        case Velocity: n.velocity = static_cast<std::uint8_t>(std::clamp(std::trunc(127 * v), 0.0, 127.0)); break;
        case Chance: n.probability = v; break;
        case VelocityDeviation: n.velocity_deviation = static_cast<std::int8_t>(std::clamp(std::trunc(128 * v - 64), -64.0, 64.0)); break;
        case Pan: n.pan = static_cast<float>(2 * v - 1); break;
        case Pitch: n.pitch_offset = static_cast<std::int8_t>(std::clamp(std::trunc(48 * v - 24), -24.0, 24.0)); break;
        case ReleaseVelocity: n.release_velocity = static_cast<std::uint8_t>(std::clamp(std::trunc(127 * v), 0.0, 127.0)); break;
        case Timing: n.timing_offset = (2 * v - 1) * 0.25; break;
        case Pressure: n.pressure = static_cast<float>(v); break;
        case Volume: n.volume = static_cast<float>(v); break;
        default: break;  // a condition is not a height
    }
}

// Uses the same words as the entries of condition_menu, so the closed combo reads like the entry
// that was picked.
std::string condition_text(const model::NoteCondition& c) {
    switch (c.kind) {
        case model::NoteCondition::Kind::Iteration: return fmt::format("{}/{}", c.expected, c.cycle);
        case model::NoteCondition::Kind::PreviousNotePlayed: return "Prev Played";
        case model::NoteCondition::Kind::PreviousNoteSilenced: return "Prev Silent";
        default: return "Always";
    }
}

void humanize(view_state::NoteContext& c, std::uint32_t seed) {
    if (!any_selected(c.clip.notes)) return;
    std::uint32_t x = seed;
    // A linear congruential generator whose unsigned arithmetic wraps at 32 bits, so one seed over
    // the same selection gives the same result. Each note takes three draws in a fixed order;
    // adding or moving a draw changes the outcome of those after it.
    const auto next = [&x] { return x = 1103515245u * x + 12345u; };
    apply_to_selected(c, [&](model::Note& n) {
        // The remainder is made an int before 10 is taken off, or small draws would wrap. From
        // seed 0 the first draw is 12345, whose remainder by 21 is 18, so a velocity of 100
        // becomes 108.
        n.velocity = static_cast<std::uint8_t>(std::clamp(int{n.velocity} + static_cast<int>(next() % 21) - 10, 1, 127));
        // The draw is 0 to 0.999, centred and scaled to about 0.02 beat either way. The duration
        // is kept, so the note's end moves with its start.
        n.start = std::max(0.0, n.start + (static_cast<double>(next() % 1000) / 1000.0 - 0.5) * 0.04);
        n.pan = std::clamp(n.pan + (static_cast<float>(next() % 1000) / 1000.0f - 0.5f) * 0.3f, -1.0f, 1.0f);
    });
}

void expression_lane(view_state::NoteContext& c, float ppb, float scroll, float height) {
    if (c.clip.sequencer_mode != model::SequencerMode::PianoRoll) {
        ui::label("Expressions not available for Sequencer clips yet.");
        return;
    }
    // Scopes the widget ids, so short names such as ##expr_value cannot clash with equal ones
    // elsewhere in the window.
    ImGui::PushID("note_expressions");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    toolbar(c);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 41.0f);
    // The toolbar's height comes out of the given height: 110 with a row of 26 leaves 84. The
    // floor of 20 wins when too little is left, and the strip then grows taller than was asked.
    const float lane_h = std::max(height - (top.y - origin.y), 20.0f);
    lane(c, ppb, scroll, ImVec2(origin.x, top.y), ImVec2(origin.x + width, top.y + lane_h));
    // Moving the cursor alone does not extend the window's content; an empty item at the lane's
    // foot makes ImGui count the space.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
}

}  // namespace plix::piano_roll::note_expressions
