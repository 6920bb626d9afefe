/*
 * Draws a window with three buttons and carries out the pick in the same frame. The body only
 * draws and returns the button clicked; the code that opened the window then clears the view
 * state's flag and either saves over the project's own path or writes a copy. Both routes need a
 * project path, which is read here and never changed. Failures of both reach the log, and the copy
 * also leaves its message in the app's saving state.
 */
#include "app/windows/save_copy_dialog.hpp"

#include "app/plix_app.hpp"
#include "app/windows/ui_palette.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "project/pool_source.hpp"
#include "project_io/project_file.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::app {

namespace {

// A colour of 0 keeps the theme's text colour, and a null hover gives no tooltip. The push and the
// pop test the same unchanged value, so ImGui's style stack stays balanced.
bool centred_button(const char* label, ImU32 colour, const char* hover) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ui::button(label, ImVec2(114, 30));
    if (colour) ImGui::PopStyleColor();
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

void centred_label(const std::string& text, float size, ImU32 colour) {
    // The font is pushed only to measure the text at the size it will be drawn in; label_sized
    // takes the size for itself.
    ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    const float w = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::PopFont();
    // Text wider than the window would give a negative offset, so it starts at the current cursor
    // instead and keeps its beginning in sight.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) * 0.5f));
    ui::label_sized(text, size, colour);
}

}  // namespace

// With the suffix "1a2b3c4d", "/a/my.song.plix" becomes "/a/my.song_copy_1a2b3c4d.plix": only the
// last extension is dropped. A path without a file name, or with one that is not valid UTF-8,
// takes the stem "project".
std::filesystem::path copy_path_for(const std::filesystem::path& project_path, const std::string& suffix) {
    std::string stem = "project";
    const std::string file = project_path.filename().string();
    if (!file.empty()) {
        // A name that begins with a dot and has no other dot stays whole.
        const auto dot = file.rfind('.');
        std::string s = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
        if (utf8::valid(s)) stem = std::move(s);
    }
    const std::filesystem::path folder = project_path.has_parent_path() ? project_path.parent_path() : ".";
    return folder / fmt::format("{}_copy_{}.plix", stem, suffix);
}

std::string shown_path(const std::string& path) {
    if (path.size() <= 60) return path;
    // For 70 bytes the cut starts at 10. If bytes 10 and 11 continue a UTF-8 character it moves to
    // 12, so 58 bytes follow the ellipsis and no character is split.
    std::size_t cut = path.size() - 60;
    while (cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) ++cut;
    return "\u2026" + path.substr(cut);
}

std::string save_project_title() { return ui::icons::prefixed(ui::icons::floppy_disk, "Save Project"); }

SaveCopyChoice save_project_dialog_body(const std::string& project_name, const std::string& project_path) {
    SaveCopyChoice choice = SaveCopyChoice::None;
    ImGui::Dummy(ImVec2(0, 8));
    centred_label(fmt::format("Project: {}", project_name), 14, ui_palette.text);
    ImGui::Dummy(ImVec2(0, 4));
    centred_label(shown_path(project_path), 10, ui_palette.muted);
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("save_copy_buttons", 3)) {
        ImGui::TableNextColumn();
        if (centred_button(ui::icons::prefixed(ui::icons::floppy_disk, "Save").c_str(), ui_palette.accent, "Overwrite the existing file")) choice = SaveCopyChoice::Save;
        ImGui::TableNextColumn();
        if (centred_button(ui::icons::prefixed(ui::icons::clipboard, "Save as Copy").c_str(), 0,
                           "Save a copy alongside the original with a random suffix.\nDoes not change the current save path."))
            choice = SaveCopyChoice::SaveCopy;
        ImGui::TableNextColumn();
        if (centred_button("Cancel", 0, nullptr)) choice = SaveCopyChoice::Cancel;
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 8));
    return choice;
}

void write_project_copy(PlixApp& app) {
    if (!app.document.state.project_path) return;
    const std::string suffix = Uuid::new_v4().to_string().substr(0, 8);
    const std::filesystem::path copy = copy_path_for(*app.document.state.project_path, suffix);
    model::Project snapshot = build_project_snapshot(app);
    // Without an engine the copy still holds the whole project; only audio that lives in the
    // engine alone is missing, as with a plain save.
    if (!app.engine_link.engine) log::warn("[ProjectIO] No audio engine: audio held only by the engine is not included in {}", copy.string());
    // The pool source is given a null pool when there is no engine, so the write goes ahead either
    // way.
    project::EnginePoolSource pool(app.engine_link.engine ? app.engine_link.engine->audio_pool : nullptr);
    auto written = project_io::write_project(snapshot, copy.string(), pool);
    if (written) {
        log::info("[ProjectIO] Saved copy: {} ({} audio file(s) collected)", copy.string(), *written);
        // A copy that succeeds clears whatever message was held here, and one that fails replaces
        // it.
        app.saving.save_error.reset();
    } else {
        log::error("[ProjectIO] Failed to save copy: {}", written.error());
        app.saving.save_error = fmt::format("The copy was not saved: {}", written.error());
    }
}

void draw_save_copy_dialog(PlixApp& app) {
    if (!app.view.windows.show_save_copy_dialog) return;
    if (!app.document.state.project_path) {
        app.view.windows.show_save_copy_dialog = false;
        return;
    }
    const std::string name = app.document.state.project_name.empty() ? std::string("Untitled") : app.document.state.project_name;
    const std::string path = *app.document.state.project_path;
    ImGui::SetNextWindowSizeConstraints(ImVec2(380, 0), ImVec2(100000, 100000));
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    SaveCopyChoice choice = SaveCopyChoice::None;
    // Set afresh each frame; the title bar's close button turns it false, which ends the dialog
    // just as Cancel does.
    bool open = true;
    if (ImGui::Begin(save_project_title().c_str(), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
        choice = save_project_dialog_body(name, path);
    // ImGui needs End after every Begin, even one that returned false, so it stands outside the
    // condition.
    ImGui::End();
    // The flag is cleared before the action runs, so the dialog closes even when the save or the
    // copy fails.
    if (!open || choice != SaveCopyChoice::None) app.view.windows.show_save_copy_dialog = false;
    switch (choice) {
        case SaveCopyChoice::Save:
            if (Status s = begin_save(app, path); !s) log::error("[ProjectIO] Failed to save project: {}", s.error());
            break;
        case SaveCopyChoice::SaveCopy: write_project_copy(app); break;
        case SaveCopyChoice::None:
        case SaveCopyChoice::Cancel: break;
    }
}

}  // namespace plix::app
