// The project commands of the main window: a new project, saving under a chosen name, opening
// through the native dialog, and the question "New" asks while changes are unsaved.

#include "app/dialogs/unsaved_changes.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/transport.hpp"
#include "commands/project_commands.hpp"
#include "commands/track_rooms.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "project_io/asset_paths.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"
#include "ui/track_memory.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <utility>

namespace plix::app {

namespace {

template <class C>
void send(PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

// The file's stem when it is valid text (a leading dot does not start an extension).
std::optional<std::string> stem_of(const std::string& path) {
    const auto name = project_io::file_name_of(std::filesystem::path(path).stem());
    if (!name || name->empty()) return std::nullopt;
    return name;
}

}  // namespace

void PlixApp::new_project() {
    send(*this,
                    commands::prepare_reset_engine(engine_link.engine && engine_link.engine->cells ? engine_link.engine->cells->track_rooms.get() : nullptr));
    // Every record of the project goes; the view returns to its start-up state.
    document.state = project::ProjectState{};
    if (ui::has_current_window()) ui::forget_track_memory(ui::memory());
    document.history.clear();
    document.pending_undo.clear();
    master_console.parked_master_fx.held.clear();  // the reset engine holds none
    piano_roll::forget_project_clips(view.clip_editor);
    document.state.bpm = 120.0f;
    document.state.master_volume = 0.8f;
    document.state.time_signature = model::TimeSignature{};
    prefs.key_bindings = settings::KeyBindings{};
    prefs.key_bindings.global = settings::default_global_bindings();
    playing = false;
    recording = false;
    note_recording = false;
    pending_record_stop.reset();
    record_snapshots.clear();
    view.key_map_mode = false;
    view.key_map_target.reset();
    view.rebinding_action.reset();
    frame_logic.shared.key_map_status.reset();
    frame_logic.active_scene.reset();
    view.bottom_panel_open = false;
    view.bottom_view = BottomView::DeviceChain;
    view.device_focus = 0;
    view.open_clip_editor_request = false;
    document.state.arrangement_mode = false;
    view.save_requested = false;
    load_error.reset();
    save_notice.reset();
    ++document.serial;
    document.state.project_name.clear();
    send(*this, commands::cmd::SetBpm{document.state.bpm});
    // The master volume is the one gain on the master output, as in an export: the reset's fresh
    // mix bus leaves its own gain at unity.
    send(*this, commands::cmd::SetMasterVolume{document.state.master_volume});
    document.state.project_path.reset();
    document.state.project_dirty = false;
    ++document.change_stamp;
}

void PlixApp::request_new_project() {
    // Unsaved work is never dropped without asking.
    if (document.state.project_dirty) view.show_new_project_dialog = true;
    else new_project();
}

namespace {

constexpr const char* save_project_purpose = "project.save";
constexpr const char* open_project_purpose = "project.open";

}  // namespace

bool PlixApp::save_project_as(AfterSave then) {
    // Asked again while the dialog is open: its save does what both asked for.
    if (file_picks.asking(save_project_purpose)) {
        save_as_then.close_window = save_as_then.close_window || then.close_window;
        save_as_then.new_project = save_as_then.new_project || then.new_project;
        return true;
    }
    if (!file_picks.ask(file_dialogs.get(), save_project_purpose, project_file_filter(), FileAction::Save)) return false;
    save_as_then = then;
    return true;
}

bool PlixApp::saving_as() const { return file_picks.asking(save_project_purpose); }

void PlixApp::save_or_ask() {
    if (!document.state.project_path) (void)save_project_as();
    else view.show_save_copy_dialog = true;
}

void PlixApp::open_project_dialog() {
    (void)file_picks.ask(file_dialogs.get(), open_project_purpose, project_file_filter(), FileAction::Open);
}

void PlixApp::poll_file_picks() {
    if (file_picks.poll(file_dialogs.get())) {
        if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(30));
    } else if (file_picks.answered() && ui::has_current_window()) {
        ui::repaint().request_repaint();
    }
    // A cancelled dialog leaves no answer: the close or new project that waited on it is off.
    if (auto chosen = file_picks.take(save_project_purpose)) {
        std::string path = utf8::lossy(*chosen);
        // The extension test is case-sensitive: "song.PLIX" becomes "song.PLIX.plix".
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".plix") != 0) path += ".plix";
        if (auto stem = stem_of(path)) document.state.project_name = *stem;
        if (Status s = begin_save(path, std::exchange(save_as_then, {})); !s)
            log::error("[ProjectIO] Failed to save project: {}", s.error());
    }
    if (auto chosen = file_picks.take(open_project_purpose)) {
        if (auto stem = stem_of(*chosen)) document.state.project_name = *stem;
        if (Status s = open_project(*chosen); !s) log::error("[ProjectIO] Failed to load project: {}", s.error());
    }
}

void draw_new_project_dialog(PlixApp& app) {
    if (!app.view.show_new_project_dialog) return;
    UnsavedQuestion q;
    q.window_id = "##new_project";
    q.question = "Do you want to save before starting a new project?";
    q.save_label = "Save & New";
    q.save_hover = "Save the project, then start a new one";
    q.discard_label = "New Anyway";
    q.discard_hover = "Discard unsaved changes and start a new project";
    q.buttons_id = "new_project_buttons";
    const UnsavedChoice choice = unsaved_changes_dialog(app.document.state.project_name, q);
    switch (choice) {
        case UnsavedChoice::None: break;
        case UnsavedChoice::SaveAndClose:
            app.view.show_new_project_dialog = false;
            // The new project starts once the file is written; a save that fails or is
            // cancelled keeps the project: nothing is lost.
            if (Status s = save_open_project(app, AfterSave{false, true}); !s)
                log::error("[ProjectIO] Failed to save project: {}", s.error());
            break;
        case UnsavedChoice::CloseAnyway:
            app.view.show_new_project_dialog = false;
            app.new_project();
            break;
        case UnsavedChoice::Cancel: app.view.show_new_project_dialog = false; break;
    }
}

}  // namespace plix::app
