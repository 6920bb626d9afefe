#pragma once
// The application state of the workstation: the link to the audio engine, the user-interface
// side of the project, every settings record and the view state of the windows. Built once by
// the application-creation step; the window shell drives it every frame and drops it when the
// window closes, which runs the shutdown sequence.

#include "app/after_save.hpp"
#include "app/exporting.hpp"
#include "app/file_hooks.hpp"
#include "app/generation.hpp"
#include "app/saving.hpp"
#include "app/service_states.hpp"
#include "app/transport_state.hpp"
#include "app/window_parts.hpp"
#include "audio_engine/engine_start_options.hpp"
#include "commands/command_channel.hpp"
#include "document/project_document.hpp"
#include "engine_link/engine_link.hpp"
#include "engine_link/gc_thread.hpp"
#include "project/project_state.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/app_settings.hpp"
#include "settings/browser_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/key_bindings.hpp"
#include "settings/settings_holder.hpp"
#include "shell/window_shell.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/clip_editor_state.hpp"
#include "view_state/sound_window_state.hpp"
#include "view_state/view_state.hpp"

#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::audio_engine {
class AudioEngine;
}

namespace plix::browser {
struct BrowserState;
}

namespace plix::app {

using Instant = std::chrono::steady_clock::time_point;


// What start-up takes from outside, so a test can run it without a desktop.
struct StartupServices {
    settings::secrets::SecretStore* secret_store = nullptr;  // null: the desktop's store
    // Starts the engine; null: AudioEngine::start on the back end the settings name.
    engine_link::EngineStarter start_engine;
};

class PlixApp final : public shell::ShellApp {
public:
    PlixApp(commands::CommandSender command_tx, commands::CommandReceiver command_rx,
            StartupServices startup = {});
    ~PlixApp() override;  // the shutdown sequence
    PlixApp(const PlixApp&) = delete;
    PlixApp& operator=(const PlixApp&) = delete;

    void update(shell::ShellFrame& frame) override;

    // The four parts the panels get their slices of: the engine link, the open project with its
    // undo, the settings records and the view state.
    engine_link::EngineLink engine_link;
    document::Document document;
    settings::SettingsHolder prefs;
    view_state::ViewState view;

    // The rest, each owner holding what is used together.
    Saving saving;
    Exporting exporting;
    TransportState transport;
    Generation generation;
    ServiceStates services;
    FileHooks files;
    WindowParts windows;

private:
    shell::ExtraWindows* extra_windows() override { return windows.detached_windows.get(); }
    // The engine's meters, playhead and transport state.
    std::uint64_t shown_state() override;
    // The engine restart replaces the engine through the collection thread.
    friend void restart_engine(PlixApp& app, app::update_logic::RestartCause cause);
    void run_autosave();
    // Takes the store's answers about the keys once they are in; says why after the time limit.
    void take_key_answers();
    void draw_main_window(shell::ShellFrame& frame);
    // The central area's view and the bottom panel's page.
    void central_panel_body();
    void bottom_page();
    // Below the top bar while the engine runs and a plug-in's breaker has tripped.
    void draw_breaker_strip();
    // Below it while sandboxed plug-ins have been restarted since the notice was last dismissed.
    void draw_sandbox_strip();
    void draw_dialogs(shell::ShellFrame& frame);
    engine_link::GcThread gc_thread_;
};

// The workstation's operations; each takes the application it works on.
// Copies the live detached-panel map into the application settings and saves them.
void save_detached_layout(PlixApp& app);
// The project as the user interface holds it, for autosave and saving.
model::Project build_project_snapshot(const PlixApp& app);
// The same with the tracks' sound-source states as given (entry i for track i).
model::Project build_project_snapshot(const PlixApp& app, const project::PluginStates& states);
// Writes an autosave snapshot now; returns its path.
Result<std::filesystem::path> write_autosave_snapshot(PlixApp& app);
// Open: makes the file the running project (without an engine only the records load). A
// failure is logged and shown; the open project stays as it was.
Status open_project(PlixApp& app, const std::string& path);
// Save: the project as it is now, with the plug-ins' current states the engine gives within
// the save's wait, written to `path`. The window goes on meanwhile: each frame takes the
// answers that came (`poll_save`) and the last writes the file, then does what `then` says.
// A save asked for while one runs is made after it. The status is the start's, or the
// write's when nothing had to be waited for.
Status begin_save(PlixApp& app, const std::string& path, AfterSave then = {});
inline bool save_pending(const PlixApp& app) { return app.saving.pending_save != nullptr; }
// The file the save under way writes; none while no save runs.
const std::string* file_being_saved(const PlixApp& app);
void poll_save(PlixApp& app);
// Waits for the saves under way to write their files (shutdown, and callers that need the
// file now).
void wait_for_saves(PlixApp& app);
// What the window shows of a save that could not be written.
std::string save_failure_notice(std::string_view error);
// Save, waited for: the status of the write.
Status save_project(PlixApp& app, const std::string& path);
// What the loader needs of the application; tests replace the plug-in factories.
project::LoadServices load_services(const PlixApp& app);
void act_on_trust_choice(PlixApp& app);

// The state undo and redo change, borrowed for one call.
document::EditTarget edit_target(PlixApp& app);
bool undo(PlixApp& app);
bool redo(PlixApp& app);
// Takes the track out, tells the engine and records the entry that puts it back. False when
// there is no such track.
bool delete_track(PlixApp& app, std::size_t index);


// The transport and launch operations that shortcuts and controllers share. Each changes the
// interface's state at once and sends the matching command.
void toggle_play(PlixApp& app);
void set_sequencer_mode(PlixApp& app, model::SequencerMode mode);
void launch_clip(PlixApp& app, std::size_t track, std::size_t slot);
void launch_scene(PlixApp& app, std::size_t scene);

// Note recording into the clip the editor shows (the selected clip of the selected track).
void set_note_recording(PlixApp& app, bool on);
void record_note_on(PlixApp& app, std::uint8_t key);
void record_note_off(PlixApp& app, std::uint8_t key);
// One note event of the MIDI input or the computer keyboard: a note-on of velocity 0 ends
// the note like a note-off.
void record_note_event(PlixApp& app, bool note_on, std::uint8_t key, std::uint8_t velocity);

// The master console's body in the current region.
void draw_master_console(PlixApp& app);
// The same with the flags and region contents the caller gives (a detached console's).
void draw_master_console(PlixApp& app, ConsoleLayoutFlags& flags, MasterConsoleSections& sections);

// What the export jobs need of the workstation, made afresh every frame the window shows.
export_jobs::ExportHost export_host(PlixApp& app);

// The store a settings page's Save writes keys to: the one start-up was given, else the
// desktop's, opened afresh (the start-up lookup may have given up on its own).
std::shared_ptr<settings::secrets::SecretStore> secret_store_for_save(PlixApp& app);

// Top bar, recording, project commands, engine restart and shortcuts.
// New project: the engine and the interface back to a fresh, unchanged project.
void new_project(PlixApp& app);
// Opens the save dialog; the chosen path is saved to once it answers, and `then` follows that
// save. False when no dialog could open.
bool save_project_as(PlixApp& app, AfterSave then = {});
// The project's save dialog is open.
bool saving_as(const PlixApp& app);
// The Save button and shortcut: the dialog for a never-saved project, else the save dialog
// of the project file.
void save_or_ask(PlixApp& app);
// Opens the open dialog; the chosen file is opened once it answers.
void open_project_dialog(PlixApp& app);
// Called by every frame: lets an open file chooser take its events, and carries out what the
// project's own choosers were opened for once they answer.
void poll_file_picks(PlixApp& app);
// "New" with unsaved changes asks first; the choice is carried out by the dialog.
void request_new_project(PlixApp& app);
// Replaces the engine with one started from the audio settings and brings it to the project.
void restart_engine(PlixApp& app, app::update_logic::RestartCause cause = app::update_logic::RestartCause::Settings);

// Why the window runs without an engine: the back end's own reason and where the log goes.
std::string no_engine_notice(const std::optional<std::string>& reason);
// While the engine that ran is being brought back (its server or device went away): that it
// comes back by itself, and the last attempt's reason.
std::string reconnecting_notice(const std::optional<std::string>& reason);

// "Plix DAW" / "Plix DAW *" for an unnamed project, "Plix — {}" / "Plix — {}*" for a named one.
std::string window_title(const std::string& project_name, bool dirty);

// How long shutdown waits for the engine to hand its nodes over, and the pause after it.
inline constexpr std::chrono::seconds drain_deadline{3};
inline constexpr std::chrono::milliseconds drain_pause{500};
// How long shutdown waits for the garbage-collection thread after the engine is gone.
inline constexpr std::chrono::seconds gc_join_deadline{2};
// How long quit waits in all for the background jobs it asked to stop.
inline constexpr std::chrono::seconds jobs_deadline{3};

}  // namespace plix::app
