/*
 * Draws the loudness controls for the master: a choice of preset or custom target, then the
 * measured loudness and true peak with coloured badges for their distance from it. The settings
 * hold only an index and the two custom values, and the target is worked out from them on each
 * draw. Meter values are read from atomics, so drawing takes no lock.
 */
#include "master_panel/loudness_target.hpp"

#include "master_panel/section_frame.hpp"
#include "mixbus/meters.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plix::master_panel {

namespace {

// Far below what the read-outs show, far above the rounding of a level measured and converted to
// dB in single precision (a -1.0 dBTP peak comes out as -1.0000002).
constexpr float rounding_slack_db = 1e-3f;

// Zero has no finite logarithm, so silence reads as a floor of -144 dB; 0.5 gives about -6.0.
float tp_db(float linear) { return linear > 0.0f ? 20.0f * std::log10(linear) : -144.0f; }

// The id must begin with "##", because the log name is taken by skipping its first two characters.
// The final clamp also pulls in a stored value that was out of range before any drag.
void drag_row(const char* label, const char* id, float& value, float lo, float hi, const char* format) {
    ui::label(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 40.0f));
    ImGui::DragFloat(id, &value, 0.1f, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id + 2);
    value = std::clamp(value, lo, hi);
}

}  // namespace

// Any index past the presets means custom, so a stale or oversized one never reads outside the
// table.
LoudnessTarget current_loudness_target(const model::MasterConsoleSettings& s) {
    if (s.loudness_target_index < loudness_presets.size()) return loudness_presets[s.loudness_target_index];
    return {"Custom", s.custom_target_lufs, s.custom_target_tp};
}

DeltaBadge loudness_delta_badge(std::string_view label, float delta, float tolerance) {
    // Snapping to zero keeps a tiny negative difference from printing as "-0.0".
    if (std::fabs(delta) <= rounding_slack_db) delta = 0.0f;
    ImU32 colour = console_yellow;
    // With a tolerance of 0.5, +0.4 is green, +0.8 red and -0.8 yellow.
    if (tolerance + rounding_slack_db >= std::fabs(delta))
        colour = console_green;
    else if (delta > 0.0f)
        colour = console_red;
    return {fmt::format("{}: {:+6.1f}", label, delta), colour};
}

void loudness_target_section(model::MasterConsoleSettings& s, const mixbus::MasterMeters* meters) {
    ImGui::Dummy(ImVec2(0, 4));
    // Taken before the combo runs, so a new pick reaches the badges on the next frame.
    const LoudnessTarget target = current_loudness_target(s);
    const std::string shown(target.name);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
    // Tall enough for all nine choices without scrolling.
    const bool open = ImGui::BeginCombo("##loudness_target", shown.c_str(), ImGuiComboFlags_HeightLarge);
    ui::log_last_item("loudness target");
    if (open) {
        // The extra last pass adds "Custom", stored as the index one past the presets.
        for (std::size_t i = 0; i <= loudness_presets.size(); ++i) {
            const std::string name(i < loudness_presets.size() ? loudness_presets[i].name : std::string_view("Custom"));
            if (ImGui::Selectable(name.c_str(), s.loudness_target_index == i)) s.loudness_target_index = i;
            ui::log_last_item(name);
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    if (s.loudness_target_index >= loudness_presets.size()) {
        drag_row("LUFS", "##custom_lufs", s.custom_target_lufs, -30.0f, -3.0f, "%.1f LUFS");
        drag_row("TP", "##custom_tp", s.custom_target_tp, -6.0f, 0.0f, "%.1f dBTP");
    } else {
        ui::label_sized(fmt::format("Target: {:.1f} LUFS / {:.1f} dBTP", target.lufs, target.ceiling_dbtp), 10,
                        console_secondary);
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    // Without meters the target can still be edited; just the readings are left out.
    if (!meters) {
        ui::label("(no engine)");
        return;
    }
    // The values are only displayed and need no ordering among themselves.
    constexpr auto relaxed = std::memory_order_relaxed;
    const float integrated = meters->integrated.load(relaxed);
    const float tp = tp_db(std::max(meters->true_peak_left.load(relaxed), meters->true_peak_right.load(relaxed)));
    ui::mono_label(fmt::format("Integrated: {:>6.1f} LUFS", integrated), 12, console_primary);
    const auto lufs_badge = loudness_delta_badge("\u0394LUFS", integrated - target.lufs, 0.5f);
    ui::mono_label(lufs_badge.text, 12, lufs_badge.colour);
    ui::mono_label(fmt::format("True Peak: {:>6.1f} dBTP", tp), 12, console_primary);
    // Zero tolerance leaves only the rounding slack: a peak at the ceiling is green, one clearly
    // below it yellow.
    const auto tp_badge = loudness_delta_badge("\u0394TP", tp - target.ceiling_dbtp, 0.0f);
    ui::mono_label(tp_badge.text, 12, tp_badge.colour);
}

}  // namespace plix::master_panel
