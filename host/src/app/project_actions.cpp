// The project commands of the main window: a new project, saving under a chosen name, opening
// through the native dialog, and the question "New" asks while changes are unsaved.

#include "app/dialogs/unsaved_changes.hpp"
#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "project_io/asset_paths.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <filesystem>

namespace plix::app {

namespace {

void send(PlixApp& app, commands::EngineCommand c) { (void)app.command_tx.try_send(std::move(c)); }

// The file's stem when it is valid text (a leading dot does not start an extension).
std::optional<std::string> stem_of(const std::string& path) {
    const auto name = project_io::file_name_of(std::filesystem::path(path).stem());
    if (!name || name->empty()) return std::nullopt;
    return name;
}

bool dialog_button(const char* label, ImU32 colour, const char* hover) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ui::button(label, ImVec2(124, 30));
    if (colour) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

}  // namespace

void PlixApp::new_project() {
    send(*this, commands::EngineCommand(commands::cmd::ResetEngine{}));
    // Every record of the project goes; the view returns to its start-up state.
    project_state = project::ProjectState{};
    undo_history.clear();
    pending_undo.clear();
    bpm = 120.0f;
    master_volume = 0.8f;
    time_signature = model::TimeSignature{};
    key_bindings = settings::KeyBindings{};
    key_bindings.global = settings::default_global_bindings();
    playing = false;
    recording = false;
    note_recording = false;
    pending_record_stop.reset();
    record_snapshots.clear();
    key_map_mode = false;
    key_map_target.reset();
    shortcut_capture.reset();
    frame_logic.key_map_status.reset();
    frame_logic.active_scene.reset();
    bottom_panel_open = false;
    bottom_view = BottomView::DeviceChain;
    device_focus = 0;
    open_clip_editor_request = false;
    arrangement_mode = false;
    save_requested = false;
    load_error.reset();
    project_name.clear();
    send(*this, commands::EngineCommand(commands::cmd::SetBpm{bpm}));
    send(*this, commands::EngineCommand(commands::cmd::SetMasterGain{master_volume}));
    send(*this, commands::EngineCommand(commands::cmd::SetMasterVolume{master_volume}));
    project_path.reset();
    project_dirty = false;
    ++change_stamp;
}

void PlixApp::request_new_project() {
    // Unsaved work is never dropped without asking.
    if (project_dirty) show_new_project_dialog = true;
    else new_project();
}

bool PlixApp::save_project_as() {
    auto chosen = file_dialogs ? file_dialogs->save_file(project_file_filter()) : std::nullopt;
    if (!chosen) return false;
    std::string path = utf8::lossy(*chosen);
    // The extension test is case-sensitive: "song.PLIX" becomes "song.PLIX.plix".
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".plix") != 0) path += ".plix";
    if (auto stem = stem_of(path)) project_name = *stem;
    return save_project(path).ok();
}

void PlixApp::save_or_ask() {
    if (!project_path) (void)save_project_as();
    else show_save_copy_dialog = true;
}

void PlixApp::open_project_dialog() {
    auto chosen = file_dialogs ? file_dialogs->open_file(project_file_filter()) : std::nullopt;
    if (!chosen) return;
    if (auto stem = stem_of(*chosen)) project_name = *stem;
    if (Status s = open_project(*chosen); !s) log::error("[ProjectIO] Failed to load project: {}", s.error());
}

void draw_new_project_dialog(PlixApp& app) {
    if (!app.show_new_project_dialog) return;
    const std::string name = app.project_name.empty() ? std::string("Untitled") : app.project_name;
    UnsavedChoice choice = UnsavedChoice::None;
    ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(100000, 100000));
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("\u26A0 Unsaved Changes##new_project", nullptr, flags)) {
        ImGui::Dummy(ImVec2(0, 8));
        ui::label_sized(fmt::format("\"{}\" has unsaved changes.", name), 14);
        ImGui::Dummy(ImVec2(0, 4));
        ui::label("Do you want to save before starting a new project?");
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("new_project_buttons", 3)) {
            ImGui::TableNextColumn();
            if (dialog_button("\U0001F4BE Save & New", ui::palette::green, "Save the project, then start a new one"))
                choice = UnsavedChoice::SaveAndClose;
            ImGui::TableNextColumn();
            if (dialog_button("\U0001F5D1 New Anyway", ui::palette::red, "Discard unsaved changes and start a new project"))
                choice = UnsavedChoice::CloseAnyway;
            ImGui::TableNextColumn();
            if (dialog_button("Cancel", 0, "Return to the project")) choice = UnsavedChoice::Cancel;
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(0, 8));
    }
    ImGui::End();
    switch (choice) {
        case UnsavedChoice::None: break;
        case UnsavedChoice::SaveAndClose:
            app.show_new_project_dialog = false;
            if (Status s = save_open_project(app); !s) log::error("[ProjectIO] Failed to save project: {}", s.error());
            // A save that failed or was cancelled keeps the project: nothing is lost.
            if (!app.project_dirty) app.new_project();
            break;
        case UnsavedChoice::CloseAnyway:
            app.show_new_project_dialog = false;
            app.new_project();
            break;
        case UnsavedChoice::Cancel: app.show_new_project_dialog = false; break;
    }
}

}  // namespace plix::app
