// The tempo-map and time-signature-map editors. Each change hands the whole map, sorted, to the
// document, which tells the engine in one command and makes it one step; a field's drag is one
// step at its release.

#include "app/windows/map_editors.hpp"

#include "app/panel_handles.hpp"
#include "app/plix_app.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "ui/context.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace plix::app {

namespace {

void intro(const char* text) {
    ImGui::PushTextWrapPos(0);
    ui::label_sized(text, 10, ui::palette::dim);
    ImGui::PopTextWrapPos();
    ImGui::Separator();
}

// Fills the first row of a four-column table; the empty fourth title stands above the remove
// buttons. TableNextColumn wraps to a new row after the last column, so each later row must also
// fill exactly four cells.
void header(const char* a, const char* b, const char* c) {
    for (const char* h : {a, b, c, ""}) {
        ImGui::TableNextColumn();
        ui::label_sized(h, 10, ui::rgb(0xEB, 0xEB, 0xF0));
    }
}

// Looks at the item drawn last, so it has to follow its widget directly. The "%s" keeps a percent
// sign in the text from being read as a format.
void tip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Whether a field of the window is held, was pressed or was let go in this frame.
struct Gesture {
    bool held = false, pressed = false, released = false;
    // Call it right after a drag field, before another item is drawn. The flags add up over the
    // fields of the frame, so one Gesture answers for the whole table.
    void follow_item() {
        held |= ImGui::IsItemActive();
        pressed |= ImGui::IsItemActivated();
        released |= ImGui::IsItemDeactivated();
    }
};

// The map the window edited in place this frame (it held `before` at the frame's start) becomes an
// edit the document makes: one step at once, or, while a field is held, a value of its drag, whose
// release makes the whole drag one step back to the map at its press.
template <class Map>
void hand_over(app::PlixApp& app, Map& map, const Map& before, bool changed, const Gesture& g,
               std::optional<Map> document::RecordFields::*field) {
    // Here map is the document's own map, already changed by the widgets and sorted.
    const document::EditInlet edits = app::panel_handles(app).edits;
    // The ID is taken outside the rows' PushID, so the press and the release find the same entry
    // whichever row was dragged.
    const ImGuiID start_id = ImGui::GetID("##map_at_press");
    // The map is stored before this frame's change is looked at, so a change made in the very
    // frame of the press still belongs to the drag.
    if (g.pressed) ui::memory().insert_temp(start_id, before);
    if (changed) {
        // The document gets its old map back and the edited one travels in the change, so the edit
        // starts from the state that its before field names.
        Map after = std::exchange(map, before);
        document::action::RecordChange change{};
        change.before.*field = before;
        change.after.*field = std::move(after);
        // Only drag fields set held. A pick from a combo, an added point or a removed one normally
        // comes with no field held and is applied as a step of its own.
        if (g.held) edits.live(std::move(change));
        else edits.apply(std::move(change));
    }
    if (g.released) {
        // Taking the entry also clears it for the next drag. A click that moved nothing, or a drag
        // from 120 to 130 and back to 120, ends with an equal map and makes no step. A drag from
        // 120 over 125 to 130 makes one step from 120 to 130.
        const auto start = ui::memory().take_temp<Map>(start_id);
        if (start && *start != map) {
            document::action::RecordChange step{};
            step.before.*field = *start;
            step.after.*field = map;
            edits.push(std::move(step));
        }
    }
}

}  // namespace

// The widgets write straight into the document's map while before keeps the state at the frame's
// start. After the table come the removal, the new point and the sort, and hand_over then turns
// the difference into an edit. The result comes from the local flag, since hand_over puts the old
// map back before it passes the change on.
bool tempo_map_body(app::PlixApp& app) {
    auto& map = app.document.state.tempo_map;
    const model::TempoMap before = map;
    auto& points = map.points;
    bool changed = false;
    Gesture gesture;
    // A removal is only noted inside the loop: erasing there would leave p dangling and shift the
    // rows still to be drawn.
    std::optional<std::size_t> remove;
    intro("Define tempo changes over time. Each point sets a new BPM at a specific beat position. Use Step for "
          "instant changes or Linear for gradual ramps.");
    if (ImGui::BeginTable("tempo_points", 4)) {
        header("Beat", "BPM", "Curve");
        for (std::size_t i = 0; i < points.size(); ++i) {
            auto& p = points[i];
            // The rows use the same labels, such as "##beat"; the index on the ID stack tells them
            // apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(70);
            double beat = p.beat;
            const double beat_min = 0, beat_max = 99999, bpm_min = 20, bpm_max = 999;
            // AlwaysClamp holds typed values to the limits as well as dragged ones.
            if (ImGui::DragScalar("##beat", ImGuiDataType_Double, &beat, 0.25f, &beat_min, &beat_max, "%.2f",
                                  ImGuiSliderFlags_AlwaysClamp)) {
                p.beat = beat;
                changed = true;
            }
            gesture.follow_item();
            ui::log_last_item(fmt::format("Beat of tempo point {}", i + 1));
            tip("Beat position for this tempo change");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(70);
            double bpm = p.bpm;
            if (ImGui::DragScalar("##bpm", ImGuiDataType_Double, &bpm, 0.5f, &bpm_min, &bpm_max, "%.1f",
                                  ImGuiSliderFlags_AlwaysClamp)) {
                p.bpm = bpm;
                changed = true;
            }
            gesture.follow_item();
            ui::log_last_item(fmt::format("BPM of tempo point {}", i + 1));
            tip("Tempo in beats per minute");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(55);
            const std::string combo = fmt::format("##tempo_curve_{}", i);
            if (ImGui::BeginCombo(combo.c_str(), p.curve == model::TempoCurve::Step ? "Step" : "Linear")) {
                if (ImGui::Selectable("Step", p.curve == model::TempoCurve::Step)) {
                    p.curve = model::TempoCurve::Step;
                    changed = true;
                }
                tip("Instant tempo change at this beat");
                if (ImGui::Selectable("Linear", p.curve == model::TempoCurve::Linear)) {
                    p.curve = model::TempoCurve::Linear;
                    changed = true;
                }
                tip("Gradual ramp from previous tempo to this point");
                ImGui::EndCombo();
            }
            ImGui::TableNextColumn();
            if (ui::button(fmt::format("\u2715##tempo_remove{}", i).c_str())) remove = i;
            tip("Remove this tempo point");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (remove) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    ImGui::Separator();
    if (ui::button("+ Add Tempo Point")) {
        model::TempoPoint p;
        // A new point goes 16 beats after the last one, so after a point at beat 32 it lands at
        // 48; in an empty map it goes to 0. It starts with the project's own tempo.
        p.beat = points.empty() ? 0.0 : points.back().beat + 16.0;
        p.bpm = app.document.state.bpm;
        p.curve = model::TempoCurve::Step;
        points.push_back(p);
        changed = true;
    }
    tip("Add a new tempo automation point.\nSet the beat position and target BPM.");
    if (changed) {
        // The sort is stable, so points on the same beat keep their order. It has to come before
        // hand_over, which passes the map on as it stands.
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
    }
    hand_over(app, map, before, changed, gesture, &document::RecordFields::tempo_map);
    return changed;
}

// Works in the same order as tempo_map_body: edit in place, remove, add, sort, hand over. The
// points are placed by bar instead of beat.
bool time_sig_map_body(app::PlixApp& app) {
    auto& map = app.document.state.time_sig_map;
    const model::TimeSigMap before = map;
    auto& points = map.points;
    bool changed = false;
    Gesture gesture;
    std::optional<std::size_t> remove;
    intro("Define time signature changes at specific bar positions. Each entry overrides the meter from that bar "
          "onward.");
    if (ImGui::BeginTable("time_sig_points", 4)) {
        header("Bar", "Num", "Den");
        for (std::size_t i = 0; i < points.size(); ++i) {
            auto& p = points[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(60);
            // DragInt needs an int, so the fields edit wider copies. Each is clamped before the
            // cast back, so that a negative or too large number cannot wrap round in the unsigned
            // field.
            int bar = static_cast<int>(p.bar);
            if (ImGui::DragInt("##bar", &bar, 1.0f, 0, 9999, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                p.bar = static_cast<std::uint32_t>(std::clamp(bar, 0, 9999));
                changed = true;
            }
            gesture.follow_item();
            tip("Bar number where this time signature starts");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(40);
            int num = p.numerator;
            if (ImGui::DragInt("##num", &num, 0.25f, 1, 32, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                p.numerator = static_cast<std::uint8_t>(std::clamp(num, 1, 32));
                changed = true;
            }
            gesture.follow_item();
            ui::log_last_item(fmt::format("Numerator of meter change {}", i + 1));
            tip("Numerator \u2014 beats per bar");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(36);
            const std::string den = std::to_string(p.denominator);
            // A denominator outside the listed five still shows as the combo's text, but no entry
            // is marked. The combo is left out of the gesture because a pick is over in one frame.
            if (ImGui::BeginCombo(fmt::format("##ts_denom_{}", i).c_str(), den.c_str())) {
                for (std::uint8_t d : {1, 2, 4, 8, 16}) {
                    if (ImGui::Selectable(std::to_string(d).c_str(), p.denominator == d)) {
                        p.denominator = d;
                        changed = true;
                    }
                    tip(fmt::format("Denominator \u2014 note value ({} = {}th note)", d, d).c_str());
                }
                ImGui::EndCombo();
            }
            ImGui::TableNextColumn();
            if (ui::button(fmt::format("\u2715##ts_remove{}", i).c_str())) remove = i;
            tip("Remove this time signature change");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (remove) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    ImGui::Separator();
    if (ui::button("+ Add Time Sig Change")) {
        model::TimeSigPoint p;
        // A new change goes eight bars after the last one, so after bar 12 it lands at 20, and it
        // starts with the project's own meter.
        p.bar = points.empty() ? 0 : points.back().bar + 8;
        p.numerator = app.document.state.time_signature.numerator;
        p.denominator = app.document.state.time_signature.denominator;
        points.push_back(p);
        changed = true;
    }
    tip("Add a time signature change at a specific bar.\nThe new meter applies from that bar until the next change.");
    if (changed) {
        // As with the tempo points, entries on the same bar keep their order.
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
    }
    hand_over(app, map, before, changed, gesture, &document::RecordFields::time_sig_map);
    return changed;
}

}  // namespace plix::app
