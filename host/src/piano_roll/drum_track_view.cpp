/*
 * Draws a drum track as a step grid, one row for each clip slot, with a label, a load chip, an
 * edit button and step cells. The track is read as const: load clicks, dropped files and painted
 * patterns go out through LaneOutputs for the caller to apply, while the selected lane and the
 * paint mode are written straight to the caller's variables. The caller must keep the paint mode
 * from frame to frame, because a stroke lasts several. Cells and lane length come from drum_view,
 * so lanes and pads follow the same rules.
 */
#include "piano_roll/drum_track_view.hpp"

#include "piano_roll/drum_view.hpp"
#include "ui/file_drop_targets.hpp"
#include "ui/painting.hpp"
#include "ui/response.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/widget_log.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace plix::piano_roll::drum_track_view {

namespace {

std::array<std::uint8_t, 3> lane_colour(const model::Clip& clip) {
    return clip.color ? *clip.color : std::array<std::uint8_t, 3>{120, 150, 200};
}

}  // namespace

std::size_t lane_length(const model::Clip& clip) { return piano_roll::drum_view::pad_length(clip.step_sequencer); }

std::string lane_label(const model::Clip& clip, std::size_t lane, bool selected) {
    const char* marker = selected ? "▶" : " ";
    // A source id of 0 counts as no sample; lane 0 then reads "Clip 1".
    if (clip.sampler.source_id == 0) return fmt::format("{} Clip {}", marker, lane + 1);
    const auto& path = clip.sampler.source_path;
    const auto cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.ends_with(".wav")) name.resize(name.size() - 4);
    // Nine characters, counted as code points, without an ellipsis.
    std::size_t i = 0, count = 0;
    while (i < name.size() && count < 9) {
        // The lead byte gives the character's length in bytes, so the cut falls between characters
        // of valid text.
        const auto c = static_cast<unsigned char>(name[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    // A character cut short at the end of the name can carry i past it, hence the clamp.
    return fmt::format("{} {}", marker, name.substr(0, std::min(i, name.size())));
}

void lane_grid(const project::TrackState& track, std::size_t& selected_lane, float z, std::size_t columns, std::uint8_t& paint_mode,
               std::optional<double> playhead_beats, LaneOutputs& out) {
    // A press anywhere ends the last stroke: only one begun on a step starts a new one.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) paint_mode = 2;
    for (std::size_t k = 0; k < track.slots.size(); ++k) {
        const auto& clip = track.slots[k].clip;
        // The chip and button ids are the same in each row, so the row index has to tell them
        // apart.
        ImGui::PushID(static_cast<int>(k));
        const ImVec2 box = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, z));
        const bool selected = k == selected_lane;
        const std::string label = lane_label(clip, k, selected);
        {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(78 * z, 14 * z));
            const ImVec2 t = ui::text_size(9 * z, label);
            ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (14 * z - t.y) * 0.5f), 9 * z,
                                selected ? IM_COL32(0x4C, 0xD9, 0x64, 0xFF) : IM_COL32(0xEB, 0xEB, 0xF0, 0xFF), label);
            ui::log_last_item(label);
        }
        ImGui::SameLine();
        const bool has_sample = clip.sampler.source_id != 0;
        const auto chip = ui::toggle_chip(has_sample ? "swap##lane_load" : "♪ load##lane_load", has_sample, 56 * z, 14 * z, z);
        if (chip.hovered) ImGui::SetTooltip("Load / replace this lane's sample (or drag a file here)");
        if (chip.clicked) out.load = k;
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        // The drop area covers the header's full 150 wide box and is at least 24 high, whatever
        // the label and chip take up.
        const ImVec2 box_max(box.x + 150 * z, std::max(ImGui::GetItemRectMax().y, box.y + 24 * z));
        ui::offer_file_drop_target(box, box_max);
        if (ui::files_dragged_over(box, box_max))
            ui::stroke_rect(ImGui::GetWindowDrawList(), box, box_max, ui::colours::accent_green, ui::corner_radius(3 * z), 2 * z,
                            ui::StrokePlace::Inside);
        if (auto path = ui::file_dropped_in(box, box_max)) out.dropped = std::pair{k, std::move(*path)};
        // Fills the header up to its fixed width, so that the step columns line up from row to
        // row.
        const float used = ImGui::GetItemRectMax().x - box.x;
        if (used < 150 * z) {
            ImGui::SameLine(0, 0);
            ImGui::Dummy(ImVec2(150 * z - used, 1));
        }
        ImGui::SameLine(0, 2 * z);
        // This row's label is already drawn, so its marker appears in the next frame.
        if (ImGui::SmallButton("edit")) selected_lane = k;
        ui::log_last_item(fmt::format("edit lane {}", k + 1));
        if (columns > 0) {
            const std::string id = fmt::format("lane {} step", k + 1);
            // The cells paint on a copy because the track is const; the copy is handed out only if
            // a step changed.
            model::StepSequencerData steps = clip.step_sequencer;
            if (piano_roll::drum_view::step_cells(id.c_str(), steps, lane_colour(clip), columns, 22 * z, 24 * z, z, paint_mode, playhead_beats))
                out.painted.emplace_back(k, std::move(steps));
        }
        ImGui::PopID();
    }
}

}  // namespace plix::piano_roll::drum_track_view
