#pragma once
// The application state of the workstation: the link to the audio engine, the user-interface
// side of the project, every settings record and the view state of the windows. Built once by
// the application-creation step; the window shell drives it every frame and drops it when the
// window closes, which runs the shutdown sequence.

#include "app/after_save.hpp"
#include "app/ai_assistants.hpp"
#include "app/autosave_writer.hpp"
#include "app/detached_windows.hpp"
#include "app/file_dialogs.hpp"
#include "app/gc_thread.hpp"
#include "app/instance_lock.hpp"
#include "app/live_bounce_state.hpp"
#include "app/loudness_readouts.hpp"
#include "app/note_recording.hpp"
#include "app/plugin_loading.hpp"
#include "app/undo_history.hpp"
#include "audio_engine/engine_start_options.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/recorder_message.hpp"
#include "export/export_jobs.hpp"
#include "project/project_loader.hpp"
#include "project/project_state.hpp"
#include "project/snapshot.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/app_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/autosave.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"
#include "settings/key_lookup.hpp"
#include "app/session_types.hpp"
#include "app/sound_window_state.hpp"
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

namespace plix::app {

using Instant = std::chrono::steady_clock::time_point;

// What the bottom panel shows. Switching it leaves the device chain's focus and the sampler
// editor's mode alone.
enum class BottomView : std::uint8_t { DeviceChain, ClipEditor };
// What the editor tab of a sampler track shows: its sample editor or the clip editor.
enum class EditorMode : std::uint8_t { Sample, Midi };

struct PendingSave;

// What start-up takes from outside, so a test can run it without a desktop.
struct StartupServices {
    secrets::SecretStore* secret_store = nullptr;  // null: the desktop's store
    // Starts the engine; null: AudioEngine::start on the back end the settings name.
    std::function<Result<std::unique_ptr<audio_engine::AudioEngine>>(commands::CommandReceiver, rt::GarbageSender,
                                                                     const audio_engine::EngineStartOptions&)>
        start_engine;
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

    // Marks the project changed. Every writer of the project goes through here, so that the
    // title, the close guard and autosave all see the change.
    void mark_dirty();
    // The state undo and redo change, borrowed for one call.
    undo::EditTarget edit_target();
    bool undo();
    bool redo();
    // Takes the track out, tells the engine and records the entry that puts it back. False when
    // there is no such track.
    bool delete_track(std::size_t index);

    // The rate the timeline counts clip positions in: the engine's, 44,100 Hz without one.
    float timeline_sample_rate() const;
    // Engine link.
    commands::CommandSender command_tx;
    std::unique_ptr<audio_engine::AudioEngine> engine;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512;
    bool jack_auto_connect = true;
    std::optional<std::string> audio_device_name;
    std::optional<std::string> audio_host_id;
    std::vector<std::string> output_devices;
    std::vector<std::string> audio_hosts;

    // Project: the interface's records of the open project, and the last load failure shown.
    project::ProjectState project_state;
    std::optional<std::string> load_error;
    // What the last save could not do as asked (plug-ins that kept their last known state).
    std::optional<std::string> save_notice;
    std::unique_ptr<PendingSave> pending_save;
    // How long a save waits, in all, for the plug-ins' current states while an engine runs.
    std::chrono::milliseconds save_wait = project::save_state_wait;
    // Moves when another project is opened or started, so that a save ending later leaves it alone.
    std::uint64_t project_serial = 0;
    // A save that was to close the window has written its file: the frame closes it.
    bool close_after_save = false;
    std::string project_name;
    std::optional<std::string> project_path;
    float bpm = 120.0f;
    // The project's, kept with it: saved, reopened and exported as the user set it.
    float& master_volume = project_state.master_volume;
    model::TimeSignature time_signature;
    settings::KeyBindings key_bindings;
    bool project_dirty = false;
    std::uint64_t change_stamp = 0;  // moves with every change; compared across a frame's panels
    // The one track list: the loader fills it, undo, the panels and the snapshot read it.
    std::vector<project::TrackState>& tracks = project_state.tracks;
    std::size_t& selected_track = project_state.selected_track;
    undo::UndoHistory undo_history;
    std::vector<undo::UndoAction> pending_undo;  // recorded by panels; recorded next frame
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
    std::size_t& selected_clip = project_state.selected_clip;
    bool note_recording = false;
    NoteRecorder pending_note_ons;
    std::uint64_t transport_samples = 0;  // copied from the engine once per frame
    void set_note_recording(bool on);
    void record_note_on(std::uint8_t key);
    void record_note_off(std::uint8_t key);
    // One note event of the MIDI input or the computer keyboard: a note-on of velocity 0 ends
    // the note like a note-off.
    void record_note_event(bool note_on, std::uint8_t key, std::uint8_t velocity);

    // Piano roll: the clip editor's view state, shared by every clip it shows.
    piano_roll::ClipEditorState clip_editor;

    // The master console: its run-time state, the side panels to restore on collapse, and what
    // draws its regions.
    MasterConsoleState master_console;
    std::optional<PanelLayout> layout_before_master_expand;
    MasterConsoleSections* master_console_sections = &empty_console_sections();
    // The console's body in the current region.
    void draw_master_console();

    // Settings records.
    app_settings::AppSettings app_settings;
    app_settings::AudioSettings audio_settings;
    settings::BrowserSettings browser_settings;
    elevenlabs_settings::ElevenLabsSettings elevenlabs_settings;
    ai_midi_settings::AiMidiSettings ai_settings;
    // The secret store's answers about the services' keys, asked at start on a thread of their
    // own; none once they are in.
    std::unique_ptr<service_keys::KeyLookup> key_lookup;
    bool key_lookup_late = false;  // past the time limit: the user was told
    // What the settings window says of where the keys are kept; empty when the store has them.
    std::string key_storage_note;
    // Held while this workstation runs; another one on the same folders is named in the window.
    InstanceLock instance_lock;
    std::optional<std::string> other_instance_notice;
    app_settings::PluginHostMode plugin_host_mode = app_settings::PluginHostMode::InProcess;
    bool welcome_tips_visible = true;

    // Windows and persistence.
    app_settings::DetachedLayoutMap detached_panels;
    // The windows of detached panels; none: they are drawn inside the main window.
    std::unique_ptr<DetachedWindowHost> detached_windows;
    std::vector<autosave::AutosaveSnapshot> autosave_snapshots;
    std::optional<Instant> last_autosave;
    AutosaveTimer autosave_timer;
    std::uint8_t maximize_frames = 10;
    Instant last_periodic_check;
    bool show_unsaved_dialog = false;
    // Ctrl+Q: the window closes as through its close button, after the same question.
    bool quit_requested = false;
    // The central area shows the timeline when set and the clip launcher otherwise.
    bool arrangement_mode = false;
    // The resizable bottom panel, what it shows, and the one-shot request that opens the clip
    // editor in it (taken by the next frame).
    bool bottom_panel_open = false;
    BottomView bottom_view = BottomView::DeviceChain;
    std::uint64_t device_focus = 0;  // 0 the selected track, k+1 return bus k, R+1 the master
    bool open_clip_editor_request = false;
    EditorMode editor_mode = EditorMode::Sample;
    bool show_master_panel = true;
    bool show_return_panel = true;
    bool show_browser = false;
    bool master_expanded = false;
    bool show_about = false;
    bool show_export = false;
    // The "Export to WAV" window's choices for the run and its running job; `export_host` is what
    // the jobs need of the workstation, made afresh every frame the window shows.
    bounce::ExportJobs export_jobs;
    bounce::ExportSettings export_settings;
    bounce::ExportHost export_host();
    bool show_settings = false;
    bool show_shortcuts = false;

    // Session view (clip launcher): key-map mode and the launch keys, the launch highlights, the
    // open chain editor, the strip options, and the one-shot requests its widgets leave for the
    // session view to carry out after the grid is drawn.
    std::vector<session::LaunchFlash> launch_flashes;
    session::ChainEditorTarget chain_editor;
    bool show_strip_pan_trim = false;
    bool show_strip_sends = false;
    bool show_strip_lufs = false;
    std::optional<session::SessionDropAction> pending_session_drop;
    std::optional<std::size_t> pending_audio_pick;                         // track: the "Audio Files" dialog
    std::optional<std::pair<std::size_t, std::string>> pending_audio_load;  // track, file
    std::optional<model::Clip> clip_clipboard;
    std::optional<std::pair<std::size_t, std::size_t>> pending_clip_bounce;  // track, slot
    std::optional<std::size_t> pending_freeze;
    // The scene-chain follower's loop count; the maximum: not started (reset on transport start).
    std::uint64_t scene_chain_loop_counter = UINT64_MAX;
    // Plug-in loading onto a track belongs to the plug-in loader; until it is connected a dropped
    // plug-in is reported and left alone.
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name,
                       bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name)>
        spawn_fx_plugin_load;
    // The native "open file" dialog: the chosen path, none when cancelled. Tests replace it.
    std::function<std::optional<std::string>()> pick_audio_file;
    // The same for a plug-in file ("Audio Plugins": clap, vst3, so).
    std::function<std::optional<std::string>()> pick_plugin_file;

    // Arrangement view: its state for the whole run, and the one-shot track requests it hands on,
    // which the per-frame track requests carry out in a later frame.
    arrangement::ArrangementViewState arrangement;
    std::optional<std::uint64_t> pending_duplicate_track;
    std::optional<std::uint64_t> pending_delete_track;
    std::optional<std::uint64_t> pending_freeze_track;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_live_bounce;  // track, arrangement clip
    // The running live bounce of an arrangement clip (`pending_live_bounce`) or a session clip
    // (`pending_clip_bounce`), carried by the per-frame track requests.
    LiveBounceState live_bounce;
    // The sound-generation window, and the one-shot requests that open it: for a track (from the
    // session view's track widgets) or pre-filled from a history entry (from the browser). Its
    // defaults come from `elevenlabs_settings`.
    sound_gen::SoundWindowState sound_window;
    std::optional<std::size_t> pending_sound_window_track;
    std::optional<sound_gen::HistoryEntry> pending_sound_window_prefill;

    // Application windows and the AI assistants (each window exists exactly while its flag is set).
    bool show_tempo_map = false;
    bool show_time_sig_map = false;
    bool show_midi_mappings = false;
    bool show_save_copy_dialog = false;
    std::uint8_t settings_page = 0;
    std::optional<Instant> splash_started;
    ai::Assistants assistants;
    ai::AiServices ai_services;

    // Top bar, recording, project commands, engine restart and shortcuts.
    // New project: the engine and the interface back to a fresh, unchanged project.
    void new_project();
    // Asks for a path in the save dialog and saves there; false when cancelled or failed.
    bool save_project_as(AfterSave then = {});
    // The Save button and shortcut: the dialog for a never-saved project, else the save dialog
    // of the project file.
    void save_or_ask();
    // The open dialog, then the chosen file opened.
    void open_project_dialog();
    // "New" with unsaved changes asks first; the choice is carried out by the dialog.
    void request_new_project();
    // Replaces the engine with one started from the audio settings and brings it to the project.
    void restart_engine(update_logic::RestartCause cause = update_logic::RestartCause::Settings);
    std::unique_ptr<FileDialogs> file_dialogs = make_native_file_dialogs();
    // Starts an engine; kept from start-up so that a restart uses the same way.
    std::function<Result<std::unique_ptr<audio_engine::AudioEngine>>(commands::CommandReceiver, rt::GarbageSender,
                                                                     const audio_engine::EngineStartOptions&)>
        engine_starter;
    // Why no engine runs (the back end's own reason), shown in the window; none while one runs.
    std::optional<std::string> engine_problem;
    bool audio_restart_pending = false;
    bool show_new_project_dialog = false;
    // Recording: the armed tracks' sound when it began, and a stop still waiting for its takes.
    std::unordered_map<std::uint64_t, model::ClipParamSnapshot> record_snapshots;
    std::optional<rt::ReplyReceiver<core::RecordedTakes>> pending_record_stop;
    // Shortcuts and the key map.
    bool key_map_mode = false;
    std::optional<settings::ClipAction> key_map_target;
    std::optional<settings::ShortcutAction> shortcut_capture;
    bool save_requested = false;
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
    void draw_dialogs(shell::ShellFrame& frame);
    // Writes the file of the save whose answers are in (or whose wait is over).
    Status finish_save();
    GcThread gc_thread_;
};

// Why the window runs without an engine: the back end's own reason and where the log goes.
std::string no_engine_notice(const std::optional<std::string>& reason);

// "Plix DAW" / "Plix DAW *" for an unnamed project, "Plix — {}" / "Plix — {}*" for a named one.
std::string window_title(const std::string& project_name, bool dirty);

// How long shutdown waits for the engine to hand its nodes over, and the pause after it.
inline constexpr std::chrono::seconds drain_deadline{3};
inline constexpr std::chrono::milliseconds drain_pause{500};
// How long shutdown waits for the garbage-collection thread after the engine is gone.
inline constexpr std::chrono::seconds gc_join_deadline{2};

}  // namespace plix::app
