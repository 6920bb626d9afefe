// The "🔌 Plugins", "💾 AutoSave" and "⚙ General" pages: the plug-in hosting mode and the autosave
// settings, written to app_settings.json the moment they change, the recovery snapshots, and
// the undo history.

#include "app/plix_app.hpp"
#include "main_window/settings_page_parts.hpp"
#include "main_window/settings_window.hpp"
#include "base/log.hpp"
#include "settings/config_dir.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

namespace plix::main_window {

namespace fs = std::filesystem;
using settings::app::PluginHostMode;

// Supplies the heading, tooltip and save helpers the settings pages share, and draws the plug-in,
// autosave and undo pages with them. A changed control writes to app.prefs and calls
// save_app_settings at once, which keeps the outcome in the settings window's state. The plug-in
// and autosave pages call save_error_line after their controls, so a failure shows in the same
// frame, and on either page. The snapshot rows and count come from the list in app.saving, not
// from the folder on disk.
void heading(std::string_view text) { ui::label_sized(text, 16, colours::text); }

void tooltip(const char* text) {
    // Applies to the item drawn just before the call. The "%s" keeps a percent sign in the text
    // from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void save_app_settings(PlixApp& app) {
    // There is one slot for the outcome: a save that succeeds clears the message of an earlier one
    // that failed.
    if (Status s = app.prefs.app.save_with_status(); !s) app.view.settings_window.app_settings_save_error = s.error();
    else app.view.settings_window.app_settings_save_error.reset();
}

// A save that failed is said on the page, not only in the log: the value holds only until quit.
void save_error_line(const PlixApp& app) {
    if (!app.view.settings_window.app_settings_save_error) return;
    ImGui::Dummy(ImVec2(0, 4));
    // Zero wraps at the edge of the content region, so a long error stays within the page.
    ImGui::PushTextWrapPos(0.0f);
    ui::label(fmt::format("\u26A0 Not saved: {}. The change holds until Plix quits.", *app.view.settings_window.app_settings_save_error),
              colours::red);
    ImGui::PopTextWrapPos();
}

namespace {

// Reports the click only, also on a button that is already on; the caller sets the mode.
bool radio(const char* label, bool on) {
    const bool clicked = ImGui::RadioButton(label, on);
    ui::log_last_item(label);
    return clicked;
}

void plugin_mode_row(PlixApp& app) {
    ui::label("Mode:", colours::text);
    ImGui::SameLine();
    // The mode has two fields: this one, which the page shows, and the one in prefs.app, the
    // object that gets saved. Both have to change together.
    PluginHostMode& mode = app.prefs.plugin_host_mode;
    const PluginHostMode before = mode;
    if (radio("In-Process", mode == PluginHostMode::InProcess)) mode = PluginHostMode::InProcess;
    ImGui::SameLine();
    if (radio("Sandbox", mode == PluginHostMode::Sandbox)) mode = PluginHostMode::Sandbox;
    // A click on the active mode changes nothing and so writes no file.
    if (mode != before) {
        app.prefs.app.plugin_host_mode = mode;
        save_app_settings(app);
    }
}

void autosave_interval_row(PlixApp& app, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    ui::label("Interval:", colours::text);
    ImGui::SameLine();
    // The widget edits a copy, so the setting changes only through the comparison below.
    std::uint32_t minutes = app.prefs.app.autosave_interval_minutes;
    const std::uint32_t lo = 1, hi = 60;
    ImGui::SetNextItemWidth(90);
    // At 0.05 per pixel, a drag of 20 pixels moves the value by one minute. AlwaysClamp also holds
    // typed numbers to the range: 90 becomes 60.
    const bool changed = ImGui::DragScalar("##autosave_interval", ImGuiDataType_U32, &minutes, 0.05f, &lo, &hi,
                                           "%u min", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item("autosave_interval");
    tooltip("How often (in minutes) the auto-save fires when the project has unsaved changes.");
    ImGui::EndDisabled();
    // Checked in each frame of a drag, so the file is written whenever the whole number of minutes
    // has moved, not once at the end.
    if (changed && minutes != app.prefs.app.autosave_interval_minutes) {
        app.prefs.app.autosave_interval_minutes = minutes;
        save_app_settings(app);
    }
}

void snapshot_rows(const PlixApp& app) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 1));
    if (ImGui::BeginTable("##snapshots", 2, ImGuiTableFlags_SizingFixedFit)) {
        for (const auto& s : app.saving.autosave_snapshots) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::label_sized(s.name, 11, colours::text);
            ImGui::TableNextColumn();
            ui::label_sized(s.age, 11, colours::dim);
            // Belongs to the age cell, the last item drawn: the path shows when the pointer is
            // over the age, not the name.
            tooltip(s.path.c_str());
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Only the snapshots themselves go: other files in the folder are the user's.
void clear_autosaves(PlixApp& app) {
    if (auto dir = settings::config_dir()) {
        std::error_code ec;
        // With the error code, a missing or unreadable folder skips the loop instead of throwing.
        fs::directory_iterator it(*dir / "autosave", ec);
        if (!ec) {
            for (const auto& entry : it) {
                // Only the last extension counts: "song.plix" is removed, "song.plix.bak" stays.
                if (entry.path().extension() != ".plix") continue;
                // Each removal has its own error code, so a file that cannot be deleted neither
                // throws nor stops the others.
                std::error_code removed;
                fs::remove(entry.path(), removed);
            }
        }
    }
    app.saving.autosave_snapshots.clear();
}

}  // namespace

void plugins_tab(PlixApp& app) {
    heading("Plugin Hosting");
    ImGui::Dummy(ImVec2(0, 4));
    plugin_mode_row(app);
    // Read after the mode row, so the description changes in the same frame as the click.
    ui::label(app.prefs.plugin_host_mode == PluginHostMode::InProcess
                  ? "Zero-overhead: plugin runs in engine process. Best performance, lowest latency."
                  : "Plugin runs in separate process via IPC. Crash-safe but higher CPU overhead.",
              colours::dim);
    ImGui::Dummy(ImVec2(0, 4));
    ui::label("\u26A0 Change applies to newly loaded plugins only.", colours::amber);
    save_error_line(app);
}

void autosave_tab(PlixApp& app) {
    heading("Auto Save");
    ui::label_sized("Plix automatically saves project snapshots to a recovery folder.\n"
                    "If the application crashes, open Load \u2192 AutoSave Recovery.",
                    11, colours::dim);
    ImGui::Dummy(ImVec2(0, 8));
    bool enabled = app.prefs.app.autosave_enabled;
    const bool toggled = ImGui::Checkbox("Enable Auto Save", &enabled);
    ui::log_last_item("Enable Auto Save");
    tooltip("Periodically save a recovery snapshot of the current project.");
    if (toggled) {
        app.prefs.app.autosave_enabled = enabled;
        save_app_settings(app);
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Gets the checkbox's new state, so the interval greys out or wakes in the frame of the
    // toggle.
    autosave_interval_row(app, enabled);
    save_error_line(app);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    // Without a configuration folder there is no path to show, and the line is left out.
    if (auto dir = settings::config_dir()) {
        ui::label_sized("Autosave folder:", 11, colours::dim);
        ImGui::SameLine();
        ui::mono_label((*dir / "autosave").string(), 11, colours::text);
        tooltip("Location of recovery snapshot files on disk.");
    }
    ImGui::Dummy(ImVec2(0, 8));
    ui::label(fmt::format("{} recovery snapshot(s) stored.", app.saving.autosave_snapshots.size()), colours::text);
    ImGui::Dummy(ImVec2(0, 4));
    // As high as its rows, up to 160 points; it scrolls beyond.
    const float rows = static_cast<float>(std::max<std::size_t>(app.saving.autosave_snapshots.size(), 1));
    const float list_h = std::min(160.0f, rows * (ImGui::GetTextLineHeight() + 2) + 4);
    if (ImGui::BeginChild("##snapshot_list", ImVec2(0, list_h), false)) {
        if (app.saving.autosave_snapshots.empty()) ui::label_sized("No snapshots yet.", 11, colours::dim);
        else snapshot_rows(app);
    }
    // Unlike EndTable, EndChild is due whatever BeginChild returned, so it stands outside the
    // branch.
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginDisabled(app.saving.autosave_snapshots.empty());
    const std::string clear_label = ui::icons::text(ui::icons::trash) + "  Clear All Autosaves";
    const bool clear = ui::button(clear_label.c_str());
    ImGui::EndDisabled();
    // No warning of a permanent deletion while there is nothing to delete.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !app.saving.autosave_snapshots.empty())
        ImGui::SetTooltip("Permanently delete all recovery snapshots from disk.");
    // Runs after the count and the list are drawn, so they show the cleared state from the next
    // frame on.
    if (clear) clear_autosaves(app);
}

void general_tab(PlixApp& app) {
    heading("Undo History");
    // Both counts are read before the button below, so they fall to zero in the frame after a
    // clear.
    ui::label(fmt::format("Undo stack: {} actions", app.document.history.undo_count()), colours::text);
    ui::label(fmt::format("Redo stack: {} actions", app.document.history.redo_count()), colours::text);
    // Only the history goes: the project and its unsaved-changes flag stay as they are.
    if (ui::button("Clear Undo History")) app.document.history.clear();
}

}  // namespace plix::main_window
