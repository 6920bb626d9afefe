/*
 * Draws the question asked before a changed project is closed or replaced, and starts the save it
 * may lead to. The dialog keeps no state of its own: it is drawn again each frame and returns None
 * until the frame in which a button is pressed. It only reports the choice; the caller acts on it,
 * for example through save_open_project, which hands `then` on to the save.
 */
#include "app/dialogs/unsaved_changes.hpp"

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "project_io/project_file.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::app {

namespace {

bool coloured_button(const char* label, ImU32 colour, const char* hover) {
    // A colour of 0 keeps the current text colour. Push and pop test the same value, so ImGui's
    // style stack stays balanced.
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ui::button(label, ImVec2(124, 30));
    if (colour) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

}  // namespace

UnsavedChoice unsaved_changes_dialog(const std::string& project_name, const UnsavedQuestion& q) {
    UnsavedChoice choice = UnsavedChoice::None;
    const std::string name = project_name.empty() ? std::string("Untitled") : project_name;
    ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(100000, 100000));
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    // Centred by the 0.5 pivot, and only when the window appears, so the user can move it
    // afterwards.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui tells windows apart by this string, so a second use needs its own window_id.
    const std::string title = std::string("\u26A0 Unsaved Changes") + q.window_id;
    if (ImGui::Begin(title.c_str(), nullptr, flags)) {
        ImGui::Dummy(ImVec2(0, 8));
        ui::label_sized(fmt::format("\"{}\" has unsaved changes.", name), 14);
        ImGui::Dummy(ImVec2(0, 4));
        ui::label(q.question);
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable(q.buttons_id, 3)) {
            ImGui::TableNextColumn();
            if (coloured_button(q.save_label.c_str(), ui::palette::green, q.save_hover)) choice = UnsavedChoice::SaveAndClose;
            ImGui::TableNextColumn();
            if (coloured_button(q.discard_label.c_str(), ui::palette::red_label, q.discard_hover)) choice = UnsavedChoice::CloseAnyway;
            ImGui::TableNextColumn();
            if (coloured_button("Cancel", 0, "Return to the project")) choice = UnsavedChoice::Cancel;
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(0, 8));
    }
    // ImGui wants End even when Begin returned false, whereas EndTable belongs only to a
    // BeginTable that returned true.
    ImGui::End();
    return choice;
}

Status save_open_project(PlixApp& app, AfterSave then) {
    // The file a save is writing is the project's file from now on (a Save As under way).
    if (const auto* path = file_being_saved(app)) return begin_save(app, *path, then);
    // Success on this path says only that a dialog opened, not that the file is written.
    if (!app.document.state.project_path) return save_project_as(app, then) ? Status{} : fail("no save dialog could open");
    return begin_save(app, *app.document.state.project_path, then);
}

}  // namespace plix::app
