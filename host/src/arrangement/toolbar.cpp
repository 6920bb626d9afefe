// The row above the ruler: tools, snapping and grid, zoom and zoom to fit, playhead follow, the
// loop switch, the record-to-arrangement switch and the tempo. The tempo edit goes to the engine
// at once and to the central area, which moves the project's clips with it; the loop switch is
// the song's, written by the document.

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_view.hpp"
#include "arrangement/paint.hpp"
#include "commands/areas/song.hpp"
#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"
#include "commands/areas/transport.hpp"
#include "ui/buttons.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace plix::arrangement {

namespace {

// Draws the arrangement's controls as one immediate-mode row: a control is drawn, tested and acted
// on in the same pass, so a click changes the view state before the controls to its right are
// drawn. A button picks its own fill before its click is known, so it shows its new colour a frame
// later. Most controls touch only the view state; the loop switch and the tempo also go through
// the document's edit inlet.
const ImU32 kButtonFill = ui::rgb(0x26, 0x28, 0x2e);
const ImU32 kBlueOn = ui::premultiplied(36, 60, 102, 102);
const ImU32 kGreenOn = ui::premultiplied(23, 65, 30, 77);
const ImU32 kMutedText = ui::rgb(0x9b, 0xa0, 0xaa);
constexpr const char* kRecordToArrangementUnavailable =
    "Record to arrangement (armed tracks): not available yet. Nothing is recorded from the clip launcher into the "
    "arrangement.";

bool filled_button(const char* label, ImU32 fill, ImVec2 size = ImVec2(0, 26)) {
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    const bool clicked = ui::button(label, size);
    ImGui::PopStyleColor();
    return clicked;
}

// Tests the last item submitted, so it must follow its control before another item is drawn. The
// "%s" keeps a percent sign in the text from being read as a format.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The toolkit's separator, upright in the row, with 6 of room around it.
void separator() {
    // The second SameLine leaves the cursor on the row, so callers go straight on to the next
    // control.
    ImGui::SameLine(0, 3);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 3);
}

void small_label(const std::string& text, ImU32 colour) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, 10, colour);
}


void zoom_to_fit(view_state::ArrangementViewState& s, const Tracks& tracks) {
    // Beats per sample. At 120 BPM and 48000 Hz this is 120 / 2880000 = 1/24000, so a clip of
    // 48000 samples spans 2 beats.
    const double k = static_cast<double>(s.frame_bpm) / (static_cast<double>(s.frame_sample_rate) * 60.0);
    // An arrangement with no clips still fits 4 beats, which also keeps the division below away
    // from zero.
    double end = 4.0;
    for (const auto& t : tracks)
        for (const auto& c : t.data.arrangement.clips)
            end = std::max(end, static_cast<double>(c.start_time.samples) * k + static_cast<double>(c.length.samples) * k);
    end *= 1.1;
    const float w = s.lanes_max.x - s.lanes_min.x;
    // With a clip ending at beat 100, `end` is 110, and lanes 1100 pixels wide give 10 pixels per
    // beat. Lanes without a width leave the zoom as it was. The upper limit shows on short
    // content: 2200 / 4.4 would be 500 and becomes 400.
    if (w > 0) s.pixels_per_beat = std::clamp(static_cast<float>(w / end), 0.5f, 400.0f);
    // The fit is measured from beat 0, so it holds only with the view scrolled back to the start.
    s.scroll_x = 0;
    s.scroll_y = 0;
}

}  // namespace

// `edits` may be null: the row is still drawn, the loop switch then changes nothing, and a tempo
// change stays in the view state.
void draw_toolbar(view_state::ArrangementViewState& s, const Tracks& tracks, commands::CommandSender&,
                  const document::EditInlet* edits) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < view_state::kToolLabels.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // The label's index is the tool's enum value, so the labels must keep the enum's order.
        const auto tool = static_cast<view_state::ArrangementTool>(i);
        if (filled_button(view_state::kToolLabels[i], s.current_tool == tool ? kBlueOn : kButtonFill)) s.current_tool = tool;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shortcut: %zu", i + 1);
    }
    separator();
    if (filled_button("Snap", s.snap_enabled ? kGreenOn : kButtonFill)) s.snap_enabled = !s.snap_enabled;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    if (ImGui::BeginCombo("##arr_grid", view_state::kGridDivisionLabels[static_cast<std::size_t>(s.grid_division)])) {
        for (std::size_t i = 0; i < view_state::kGridDivisionLabels.size(); ++i) {
            const bool current = static_cast<std::size_t>(s.grid_division) == i;
            if (ImGui::Selectable(view_state::kGridDivisionLabels[i], current)) s.grid_division = static_cast<view_state::GridDivision>(i);
            paint::log_last_item_as(view_state::kGridDivisionLabels[i]);
        }
        ImGui::EndCombo();
    }
    paint::log_last_item_as("grid");
    separator();
    if (ui::zoom_icon_button(false, "zoom_out")) s.pixels_per_beat = std::clamp(s.pixels_per_beat / 1.3f, 0.5f, 2000.0f);
    paint::log_last_item_as("Zoom out");
    tooltip("Zoom out");
    ImGui::SameLine();
    // 50 pixels per beat reads as 100%, and 75 as 150%. The cast drops the fraction rather than
    // rounding.
    small_label(fmt::format("{}%", static_cast<long long>(s.pixels_per_beat / 50.0f * 100.0f)), kMutedText);
    ImGui::SameLine();
    if (ui::zoom_icon_button(true, "zoom_in")) s.pixels_per_beat = std::clamp(s.pixels_per_beat * 1.3f, 0.5f, 2000.0f);
    paint::log_last_item_as("Zoom in");
    tooltip("Zoom in");
    ImGui::SameLine();
    if (ui::icon_button_corners_out(18, "zoom_fit")) zoom_to_fit(s, tracks);
    paint::log_last_item_as("Zoom to fit");
    tooltip("Zoom to fit all content");
    separator();
    if (filled_button(s.follow_playhead ? ">> Follow##follow" : ">>##follow", s.follow_playhead ? kGreenOn : kButtonFill))
        s.follow_playhead = !s.follow_playhead;
    tooltip("Auto-scroll to keep playhead visible");
    separator();
    // `edits` is tested after the button, so the button is drawn even without a document.
    if (filled_button("Loop", s.loop_enabled ? ui::rgb(40, 70, 120) : kButtonFill) && edits) {
        // The song's loop, with no step; the view shows the switch at once.
        const model::LoopRegion now{s.loop_start, s.loop_end, s.loop_enabled};
        // Both records carry the same bounds and differ only in the switch. The view's flag flips
        // only when the call returns true, so it doesn't show a change that was not applied.
        if (edits->apply_unstepped(document::action::RecordChange{
                {}, {.loop_region = now}, {.loop_region = model::LoopRegion{s.loop_start, s.loop_end, !s.loop_enabled}}}))
            s.loop_enabled = !s.loop_enabled;
    }
    tooltip("Toggle loop region");
    if (s.loop_enabled) {
        ImGui::SameLine();
        small_label(fmt::format("{:.1f}-{:.1f}", s.loop_start, s.loop_end), ui::rgb(100, 180, 255));
    }
    separator();
    // Nothing records what the launcher plays into the arrangement yet: the switch says so and
    // never lights up, rather than showing a recording that does not happen.
    s.record_to_arrangement = false;
    ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::rgb(140, 40, 40));
    (void)filled_button((ui::icons::label(ui::icons::record, "\u25cf") + "##rec_arr").c_str(), kButtonFill, ImVec2(30, 26));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    paint::log_last_item_as("record_to_arrangement");
    // A disabled item reports no hover by default, so the shared tooltip helper would show nothing
    // here.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kRecordToArrangementUnavailable);
    separator();
    small_label("BPM", kMutedText);
    ImGui::SameLine();
    // The drag works on a copy, so `frame_bpm` still holds the old tempo for the comparison and
    // the pair below.
    float bpm = s.frame_bpm;
    ImGui::SetNextItemWidth(70);
    // AlwaysClamp holds typed values to the range as well: 500 becomes 300.
    const bool changed = ImGui::DragFloat("##arr_bpm", &bpm, 0.5f, 20.0f, 300.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    paint::log_last_item_as("bpm");
    // Must run before `frame_bpm` is overwritten, since the base is taken at the tempo from before
    // the edit. The second condition covers a change that arrives with no base yet.
    if (ImGui::IsItemActivated() || (changed && !s.tempo_edit_base)) s.tempo_edit_base = project::begin_tempo_edit(tracks, s.frame_bpm);
    s.tempo_edit_active = ImGui::IsItemActive();
    if (changed && bpm != s.frame_bpm) {
        const float old = s.frame_bpm;
        s.frame_bpm = bpm;
        // The pair spans one frame's change, while `live_tempo` gets the base of the whole edit.
        // Dragging from 120 through 120.5 to 121 gives (120, 120.5), then (120.5, 121), against
        // the same base.
        s.pending_tempo_change = std::make_pair(old, bpm);
        if (edits && s.tempo_edit_base) (void)edits->live_tempo(bpm, *s.tempo_edit_base);
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

}  // namespace plix::arrangement
