// The project commands of the main window: a new project, saving under a chosen name, opening
// through the native dialog, and the question "New" asks while changes are unsaved.

#include "app/dialogs/unsaved_changes.hpp"
#include "app/plix_app.hpp"
#include "app/refused_file.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/transport.hpp"
#include "commands/project_commands.hpp"
#include "commands/track_rooms.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "model/value_bounds.hpp"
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
    // It becomes the project's name, kept as a loaded one is.
    return model::value_bounds::bounded_name(std::move(*name));
}

}  // namespace

void new_project(PlixApp& app) {
    send(app,
                    commands::prepare_reset_engine(app.engine_link.engine && app.engine_link.engine->cells ? app.engine_link.engine->cells->track_rooms.get() : nullptr));
    // Every record of the project goes; the view returns to its start-up state.
    app.document.state = project::ProjectState{};
    if (ui::has_current_window()) ui::forget_track_memory(ui::memory());
    app.document.history.clear();
    app.document.forget_pending();
    app.windows.master_console.parked_master_fx.held.clear();  // the reset engine holds none
    view_state::forget_project_clips(app.view.clip_editor);
    app.document.note_rooms.clear();  // what was known of the engine's copies spoke of clips that are gone
    app.document.state.bpm = 120.0f;
    app.document.state.master_volume = 0.8f;
    app.document.state.time_signature = model::TimeSignature{};
    app.prefs.key_bindings = settings::KeyBindings{};
    app.prefs.key_bindings.global = settings::default_global_bindings();
    app.transport.playing = false;
    app.transport.recording = false;
    app.transport.note_recording = false;
    app.transport.pending_record_stop.reset();
    app.transport.record_snapshots.clear();
    app.view.key_map.key_map_mode = false;
    app.view.key_map.key_map_target.reset();
    app.view.settings_window.rebinding_action.reset();
    app.windows.frame_logic.shared.key_map_status.reset();
    app.windows.frame_logic.active_scene.reset();
    // The new project's first track is a new instrument to ask about, wherever it stands.
    app.windows.frame_logic.param_list_track.reset();
    app.view.panels.bottom_panel_open = false;
    app.view.panels.bottom_view = view_state::BottomView::DeviceChain;
    app.view.panels.device_focus = 0;
    app.view.panels.open_clip_editor_request = false;
    app.document.state.arrangement_mode = false;
    app.view.windows.save_requested = false;
    app.saving.load_error.reset();
    app.saving.save_notice.reset();
    app.saving.save_error.reset();
    clear_refused_file();
    ++app.document.serial;
    app.document.state.project_name.clear();
    send(app, commands::cmd::SetBpm{app.document.state.bpm});
    // The master volume is the one gain on the master output, as in an export: the reset's fresh
    // mix bus leaves its own gain at unity, since a second 0.8 there would play the new project
    // quieter than its export writes it.
    send(app, commands::cmd::SetMasterVolume{app.document.state.master_volume});
    app.document.state.project_path.reset();
    app.document.state.project_dirty = false;
    ++app.document.change_stamp;
}

void request_new_project(PlixApp& app) {
    // Unsaved work is never dropped without asking.
    if (app.document.state.project_dirty) app.view.windows.show_new_project_dialog = true;
    else new_project(app);
}

namespace {

constexpr const char* save_project_purpose = "project.save";
constexpr const char* open_project_purpose = "project.open";

}  // namespace

bool save_project_as(PlixApp& app, AfterSave then) {
    // Asked again while the dialog is open: its save does what both asked for.
    if (app.files.file_picks.asking(save_project_purpose)) {
        app.saving.save_as_then.close_window = app.saving.save_as_then.close_window || then.close_window;
        app.saving.save_as_then.new_project = app.saving.save_as_then.new_project || then.new_project;
        return true;
    }
    // Answered in a later frame rather than waited for: the window goes on drawing, and its
    // meters and transport moving, while the dialog is open.
    if (!app.files.file_picks.ask(app.files.file_dialogs.get(), save_project_purpose, project_file_filter(), FileAction::Save)) return false;
    app.saving.save_as_then = then;
    return true;
}

bool saving_as(const PlixApp& app) { return app.files.file_picks.asking(save_project_purpose); }

void save_or_ask(PlixApp& app) {
    if (!app.document.state.project_path) (void)save_project_as(app);
    else app.view.windows.show_save_copy_dialog = true;
}

void open_project_dialog(PlixApp& app) {
    (void)app.files.file_picks.ask(app.files.file_dialogs.get(), open_project_purpose, project_file_filter(), FileAction::Open);
}

void poll_file_picks(PlixApp& app) {
    if (app.files.file_picks.poll(app.files.file_dialogs.get())) {
        if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(30));
    } else if (app.files.file_picks.answered() && ui::has_current_window()) {
        ui::repaint().request_repaint();
    }
    // A cancelled dialog leaves no answer: the close or new project that waited on it is off.
    if (auto chosen = app.files.file_picks.take(save_project_purpose)) {
        std::string path = utf8::lossy(*chosen);
        // The extension test is case-sensitive: "song.PLIX" becomes "song.PLIX.plix".
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".plix") != 0) path += ".plix";
        if (auto stem = stem_of(path)) app.document.state.project_name = *stem;
        if (Status s = begin_save(app, path, std::exchange(app.saving.save_as_then, {})); !s)
            log::error("[ProjectIO] Failed to save project: {}", s.error());
    }
    if (auto chosen = app.files.file_picks.take(open_project_purpose)) {
        if (auto stem = stem_of(*chosen)) app.document.state.project_name = *stem;
        if (Status s = open_project(app, *chosen); !s) log::error("[ProjectIO] Failed to load project: {}", s.error());
    }
}

void draw_new_project_dialog(PlixApp& app) {
    if (!app.view.windows.show_new_project_dialog) return;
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
            app.view.windows.show_new_project_dialog = false;
            // The new project starts once the file is written; a save that fails or is
            // cancelled keeps the project: nothing is lost.
            if (Status s = save_open_project(app, AfterSave{false, true}); !s)
                log::error("[ProjectIO] Failed to save project: {}", s.error());
            break;
        case UnsavedChoice::CloseAnyway:
            app.view.windows.show_new_project_dialog = false;
            new_project(app);
            break;
        case UnsavedChoice::Cancel: app.view.windows.show_new_project_dialog = false; break;
    }
}

}  // namespace plix::app
