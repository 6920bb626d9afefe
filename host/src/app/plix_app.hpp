#pragma once
// The application state of the workstation: the link to the audio engine, the user-interface
// side of the project, every settings record and the view state of the windows. Built once by
// the application-creation step; the window shell drives it every frame and drops it when the
// window closes, which runs the shutdown sequence.

#include "app/after_save.hpp"
#include "app/ai_assistants.hpp"
#include "app/autosave_writer.hpp"
#include "app/browser_context.hpp"
#include "app/detached_windows.hpp"
#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "ui/file_choice.hpp"
#include "app/folder_picks.hpp"
#include "engine_link/gc_thread.hpp"
#include "app/instance_lock.hpp"
#include "app/live_bounce_state.hpp"
#include "app/loudness_readouts.hpp"
#include "app/note_recording.hpp"
#include "app/plugin_loading.hpp"
#include "audio_engine/engine_start_options.hpp"
#include "commands/command_channel.hpp"
#include "engine_base/recorder_message.hpp"
#include "bounce/export_jobs.hpp"
#include "project/project_loader.hpp"
#include "project/project_state.hpp"
#include "document/project_document.hpp"
#include "engine_link/engine_link.hpp"
#include "settings/settings_holder.hpp"
#include "view_state/settings_pages_state.hpp"
#include "view_state/sound_jobs_state.hpp"
#include "view_state/view_state.hpp"
#include "project/snapshot.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/app_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/autosave.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"
#include "settings/key_lookup.hpp"
#include "view_state/sound_window_state.hpp"
#include "shell/window_shell.hpp"
#include "app/update_logic/frame_state.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/clip_editor_state.hpp"

#include <chrono>
#include <functional>
#include <cstdint>
#include <unordered_map>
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

struct PendingSave;
class TopBarCommands;

// What start-up takes from outside, so a test can run it without a desktop.
struct StartupServices {
    secrets::SecretStore* secret_store = nullptr;  // null: the desktop's store
    // Starts the engine; null: AudioEngine::start on the back end the settings name.
    EngineStarter start_engine;
};

class PlixApp final : public shell::ShellApp {
public:
    PlixApp(commands::CommandSender command_tx, commands::CommandReceiver command_rx,
            StartupServices services = {});
    ~PlixApp() override;  // the shutdown sequence
    PlixApp(const PlixApp&) = delete;
    PlixApp& operator=(const PlixApp&) = delete;

    void update(shell::ShellFrame& frame) override;
    shell::ExtraWindows* extra_windows() override { return detached_windows.get(); }
    // The engine's meters, playhead and transport state.
    std::uint64_t shown_state() override;

    // Copies the live detached-panel map into the application settings and saves them.
    void save_detached_layout();
    // The project as the user interface holds it, for autosave and saving.
    model::Project build_project_snapshot() const;
    // Writes an autosave snapshot now; returns its path.
    Result<std::filesystem::path> write_autosave_snapshot();
    // Open: makes the file the running project (without an engine only the records load). A
    // failure is logged and shown; the open project stays as it was.
    Status open_project(const std::string& path);
    // Save: the project as it is now, with the plug-ins' current states the engine gives within
    // the save's wait, written to `path`. The window goes on meanwhile: each frame takes the
    // answers that came (`poll_save`) and the last writes the file, then does what `then` says.
    // A save asked for while one runs is made after it. The status is the start's, or the
    // write's when nothing had to be waited for.
    Status begin_save(const std::string& path, AfterSave then = {});
    bool save_pending() const { return pending_save != nullptr; }
    // The file the save under way writes; none while no save runs.
    const std::string* file_being_saved() const;
    void poll_save();
    // Waits for the saves under way to write their files (shutdown, and callers that need the
    // file now).
    void wait_for_saves();
    // Save, waited for: the status of the write.
    Status save_project(const std::string& path);
    // What the loader needs of the application; tests replace the plug-in factories.
    project::LoadServices load_services() const;
    std::optional<project::PluginFactories> plugin_factories;
    // The untrusted-plug-ins window's answer and the breaker notice's button, read after drawing.
    std::string trust_choice;
    bool breaker_resume_requested = false;
    void act_on_trust_choice();

    // The state undo and redo change, borrowed for one call.
    undo::EditTarget edit_target();
    bool undo();
    bool redo();
    // Takes the track out, tells the engine and records the entry that puts it back. False when
    // there is no such track.
    bool delete_track(std::size_t index);

    // The four parts the panels get their slices of: the engine link, the open project with its
    // undo, the settings records and the view state.
    EngineLink engine_link;
    project::Document document;
    settings::SettingsHolder prefs;
    ViewState view;

    // The last load failure shown.
    std::optional<std::string> load_error;
    // What the last save could not do as asked (plug-ins that kept their last known state).
    std::optional<std::string> save_notice;
    std::unique_ptr<PendingSave> pending_save;
    // How long a save, or the restart of an engine that still runs, waits in all for the plug-ins' current
    // states.
    std::chrono::milliseconds save_wait = project::save_state_wait;
    // A save that was to close the window has written its file: the frame closes it.
    bool close_after_save = false;
    bool playing = false;
    bool recording = false;
    // What the per-frame logic carries between frames.
    update_logic::FrameState frame_logic;
    // The transport and launch operations that shortcuts and controllers share. Each changes the
    // interface's state at once and sends the matching command.
    void toggle_play();
    void set_sequencer_mode(model::SequencerMode mode);
    void launch_clip(std::size_t track, std::size_t slot);
    void launch_scene(std::size_t scene);

    // Note recording into the clip the editor shows (the selected clip of the selected track).
    bool note_recording = false;
    NoteRecorder pending_note_ons;
    std::uint64_t transport_samples = 0;  // copied from the engine once per frame
    void set_note_recording(bool on);
    void record_note_on(std::uint8_t key);
    void record_note_off(std::uint8_t key);
    // One note event of the MIDI input or the computer keyboard: a note-on of velocity 0 ends
    // the note like a note-off.
    void record_note_event(bool note_on, std::uint8_t key, std::uint8_t velocity);

    // The master console: its run-time state, the side panels to restore on collapse, and what
    // draws its regions.
    MasterConsoleState master_console;
    std::optional<PanelLayout> layout_before_master_expand;
    MasterConsoleSections* master_console_sections = &empty_console_sections();
    // The console's body in the current region.
    void draw_master_console();
    // The same with the flags and region contents the caller gives (a detached console's).
    void draw_master_console(ConsoleLayoutFlags& flags, MasterConsoleSections& sections);

    // The secret store's answers about the services' keys, asked at start on a thread of their
    // own; none once they are in.
    std::unique_ptr<service_keys::KeyLookup> key_lookup;
    bool key_lookup_late = false;  // past the time limit: the user was told
    // What the settings window says of where the keys are kept; empty when the store has them.
    std::string key_storage_note;
    // Held while this workstation runs; another one on the same folders is named in the window.
    InstanceLock instance_lock;
    std::optional<std::string> other_instance_notice;

    // The windows of detached panels; none: they are drawn inside the main window.
    std::unique_ptr<DetachedWindowHost> detached_windows;
    // The top bar's way to the workstation's operations, made with its first frame.
    std::unique_ptr<TopBarCommands> top_bar_commands;
    std::vector<autosave::AutosaveSnapshot> autosave_snapshots;
    std::optional<Instant> last_autosave;
    AutosaveTimer autosave_timer;
    Instant last_periodic_check;
    // The "Export to WAV" window's choices for the run and its running job; `export_host` is what
    // the jobs need of the workstation, made afresh every frame the window shows.
    bounce::ExportJobs export_jobs;
    bounce::ExportSettings export_settings;
    bounce::ExportHost export_host();

    // The scene-chain follower's loop count; the maximum: not started (reset on transport start).
    std::uint64_t scene_chain_loop_counter = UINT64_MAX;
    // Plug-in loading onto a track belongs to the plug-in loader; until it is connected a dropped
    // plug-in is reported and left alone.
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name,
                       bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name)>
        spawn_fx_plugin_load;
    // The window's chooser of an audio file, which leaves the window drawing; the answer comes in
    // a later frame to the purpose that asked, none when cancelled. Tests replace it.
    ui::FileChooser pick_audio_file;
    // The same for a plug-in file ("Audio Plugins": clap, vst3, so).
    ui::FileChooser pick_plugin_file;
    // The Add FX menus' script file ("PlixScript FX") and LV2 bundle folder.
    ui::FileChooser pick_script_fx_file;
    ui::FileChooser pick_lv2_bundle;
    // Opens the universal ASIO driver's control panel for the audio page; empty: the system's
    // launcher. Tests replace it.
    settings_dialog::AsioPanelLauncher launch_asio_panel;

    // The running live bounce of an arrangement clip (`pending_live_bounce`) or a session clip
    // (`pending_clip_bounce`), carried by the per-frame track requests.
    LiveBounceState live_bounce;
    // The splash screen and the AI assistants.
    std::optional<Instant> splash_started;
    ai::Assistants assistants;
    ai::AiServices ai_services;
    settings_dialog::AiCreateTabState ai_create_tab;
    settings_dialog::SoundGenerationTabState sound_generation_tab;
    // The generated sounds, read from the history folder's index at start-up; the window adds to
    // it and the browser's history tab removes from it, each saving the index as it goes.
    elevenlabs_history::ElevenLabsHistory sound_history;
    // The sound-generation window's running jobs, and what it reaches in the panels through
    // (filled by the window's composition; a hook left empty makes that delivery fail).
    elevenlabs_panel::SoundJobs sound_jobs;
    struct SoundWindowHooks {
        std::function<void(std::size_t track, std::size_t slot, const std::string& path, std::function<void(bool)> done)>
            load_clip;
        std::function<void(std::uint64_t track, const std::string& path, std::function<void(bool)> done)> load_deck;
        std::function<std::optional<std::uint64_t>()> take_deck_request;
    } sound_window_hooks;
    // The store a settings page's Save writes keys to: the one start-up was given, else the
    // desktop's, opened afresh (the start-up lookup may have given up on its own).
    std::shared_ptr<secrets::SecretStore> secret_store_for_save();
    secrets::SecretStore* given_secret_store = nullptr;

    // Top bar, recording, project commands, engine restart and shortcuts.
    // New project: the engine and the interface back to a fresh, unchanged project.
    void new_project();
    // Opens the save dialog; the chosen path is saved to once it answers, and `then` follows that
    // save. False when no dialog could open.
    bool save_project_as(AfterSave then = {});
    // The project's save dialog is open.
    bool saving_as() const;
    // The Save button and shortcut: the dialog for a never-saved project, else the save dialog
    // of the project file.
    void save_or_ask();
    // Opens the open dialog; the chosen file is opened once it answers.
    void open_project_dialog();
    // Called by every frame: lets an open file chooser take its events, and carries out what the
    // project's own choosers were opened for once they answer.
    void poll_file_picks();
    // "New" with unsaved changes asks first; the choice is carried out by the dialog.
    void request_new_project();
    // Replaces the engine with one started from the audio settings and brings it to the project.
    void restart_engine(update_logic::RestartCause cause = update_logic::RestartCause::Settings);
    std::unique_ptr<FileDialogs> file_dialogs = make_native_file_dialogs();
    FolderPicks folder_picks;
    FilePicks file_picks;
    // What follows the save of the project's open save dialog.
    AfterSave save_as_then;
    // The side browser's run-time state, made by the window when it first shows the browser.
    std::shared_ptr<browser::BrowserState> browser_state;
    PendingClipLoad pending_clip_load;
    // Recording: the armed tracks' sound when it began, and a stop still waiting for its takes.
    std::unordered_map<std::uint64_t, model::ClipParamSnapshot> record_snapshots;
    std::optional<rt::ReplyReceiver<core::RecordedTakes>> pending_record_stop;
    // Plug-in loads for tracks report here; the frame applies the reports.
    rt::Sender<PluginLoadReport> plugin_load_tx;
    rt::Receiver<PluginLoadReport> plugin_load_rx;

private:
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
    // Writes the file of the save whose answers are in (or whose wait is over).
    Status finish_save();
    GcThread gc_thread_;
};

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
