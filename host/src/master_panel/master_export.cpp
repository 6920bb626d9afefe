/*
 * Draws the export choices and turns them into a preset for the export window. Format, rate and
 * dither live in the console's state, while the normalisation target is part of the project's
 * console settings, which is why both objects travel together. The bounce button exports nothing
 * itself: it raises a flag in the console state, and master_export_handoff, called apart from the
 * drawing, lowers it and passes the gathered choices on.
 */
#include "master_panel/master_export.hpp"

#include "master_panel/loudness_target.hpp"
#include "master_panel/section_frame.hpp"
#include "model/master_console.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

namespace plix::master_panel {

namespace {

void caption(const char* text) { ui::label_sized(text, 10, console_secondary); }

// An index past the end of the table reads as row 0, so a stored number can't reach outside it: of
// the four dithers, 3 gives the 5th order and 7 gives "TPDF".
std::string label_of(std::uint8_t index, const auto& labels) {
    return std::string(labels[index < labels.size() ? index : 0]);
}

}  // namespace

void export_section(app::MasterConsoleState& c, model::MasterConsoleSettings& s) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
    caption("Format");
    ImGui::SetNextItemWidth(width);
    const bool format_open = ImGui::BeginCombo("##export_format", label_of(c.export_format, export_format_labels).c_str());
    ui::log_last_item("export format");
    if (format_open) {
        for (std::uint8_t i = 0; i < export_format_labels.size(); ++i) {
            const std::string label(export_format_labels[i]);
            if (ImGui::Selectable(label.c_str(), c.export_format == i)) c.export_format = i;
            ui::log_last_item(label);
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    caption("Sample rate");
    ImGui::SetNextItemWidth(width);
    const bool rate_open = ImGui::BeginCombo("##export_rate", fmt::format("{} Hz", c.export_sample_rate).c_str());
    ui::log_last_item("export sample rate");
    if (rate_open) {
        for (auto rate : export_sample_rates) {
            const std::string label = fmt::format("{} Hz", rate);
            if (ImGui::Selectable(label.c_str(), c.export_sample_rate == rate)) c.export_sample_rate = rate;
            ui::log_last_item(label);
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Rows 0 and 1 of the format table are the 16-bit and 24-bit WAV. The other two grey the
    // dither controls out but leave the stored dither choices as they were.
    const bool integer = c.export_format == 0 || c.export_format == 1;
    ImGui::BeginDisabled(!integer);
    ImGui::Checkbox("Dither", &c.export_dither);
    ui::log_last_item("Dither");
    // Reads the flag after the checkbox has changed it, so the type follows within the same frame.
    ImGui::BeginDisabled(!c.export_dither);
    ImGui::SetNextItemWidth(width);
    const bool dither_open = ImGui::BeginCombo("##export_dither", label_of(c.export_dither_type, export_dither_labels).c_str());
    ui::log_last_item("export dither type");
    if (dither_open) {
        for (std::uint8_t i = 0; i < export_dither_labels.size(); ++i) {
            const std::string label(export_dither_labels[i]);
            if (ImGui::Selectable(label.c_str(), c.export_dither_type == i)) c.export_dither_type = i;
            ui::log_last_item(label);
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 4));
    bool normalize = s.export_target_lufs.has_value();
    // The tick is the presence of the optional, hence the local copy. Ticking fills it from the
    // current target, -23 for "EBU R128 TV"; a later change of preset doesn't move it. Unticking
    // discards the value, so the next tick starts from the target again.
    if (ImGui::Checkbox("Normalize to target", &normalize)) {
        if (normalize)
            s.export_target_lufs = current_loudness_target(s).lufs;
        else
            s.export_target_lufs.reset();
    }
    ui::log_last_item("Normalize to target");
    if (s.export_target_lufs) {
        ImGui::SetNextItemWidth(width);
        // The flag limits what is dragged or typed. The clamp after it also catches a value the
        // widget didn't touch, such as a seeded -35, which becomes -30.
        ImGui::DragFloat("##export_target", &*s.export_target_lufs, 0.1f, -30.0f, -3.0f, "%.1f LUFS", ImGuiSliderFlags_AlwaysClamp);
        *s.export_target_lufs = std::clamp(*s.export_target_lufs, -30.0f, -3.0f);
        ui::log_last_item("export target");
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Button, console_green);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, console_green);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, console_green);
    ImGui::PushStyleColor(ImGuiCol_Text, console_bg);
    ImGui::PushFont(console_font(13));
    if (ImGui::Button("Bounce Master\u2026", ImVec2(width, 32))) c.export_requested = true;
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    ui::log_last_item("Bounce Master\u2026");
    // A note under the button, in the console's readable grey rather than its grid lines' own.
    ui::italic_label("Uses the Export dialog (arrangement bounce)", 10, console_label);
}

export_jobs::MasterExportChoice master_export_choice(const app::MasterConsoleState& c, const model::MasterConsoleSettings& s) {
    export_jobs::MasterExportChoice choice;
    choice.format = c.export_format < export_format_labels.size() ? c.export_format : 1;
    choice.dither = c.export_dither;
    choice.dither_kind = c.export_dither_type < export_dither_labels.size() ? c.export_dither_type : 0;
    choice.normalize = s.export_target_lufs.has_value();
    choice.loudness_target = s.export_target_lufs.value_or(-14.0f);
    const LoudnessTarget target = current_loudness_target(s);
    // Both ceilings get the current target's value, whether it is a preset or the custom pair:
    // "Music streaming, −2 dBTP" hands over -2 twice.
    choice.preset_ceiling = target.ceiling_dbtp;
    choice.custom_ceiling = target.ceiling_dbtp;
    choice.sample_rate = c.export_sample_rate;
    return choice;
}

void master_export_handoff(app::MasterConsoleState& c, const model::MasterConsoleSettings& s, export_jobs::ExportJobs& jobs,
                           export_jobs::ExportSettings& export_settings) {
    if (!c.export_requested) return;
    // Lowered before the window is opened, so one click leads to one opening; on other frames the
    // function returns above.
    c.export_requested = false;
    export_jobs::open_from_master(jobs, export_settings, master_export_choice(c, s));
}

}  // namespace plix::master_panel
