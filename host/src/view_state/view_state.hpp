#pragma once
// What the windows show and the one-shot requests widgets leave for a later step of the frame:
// state of the view, not of the project (nothing here is saved with it or undone).

#include "model/clip.hpp"
#include "settings/app_settings.hpp"
#include "settings/key_bindings.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/clip_editor_state.hpp"
#include "view_state/session_types.hpp"
#include "view_state/sound_window_state.hpp"
#include "project/track_view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::app {

// What the bottom panel shows. Switching it leaves the device chain's focus and the sampler
// editor's mode alone.
enum class BottomView : std::uint8_t { DeviceChain, ClipEditor };
// What the editor tab of a sampler track shows: its sample editor or the clip editor.
enum class EditorMode : std::uint8_t { Sample, Midi };

// The pages of the settings window, in the order of its tab bar. The two service pages are chosen
// by the windows that open the settings on them; the bar shows them once they exist.
enum class SettingsTab : std::uint8_t { Audio, Plugins, Shortcuts, AutoSave, General, ElevenLabs, AiCreate };

// What the shortcuts page's export or import last came to, shown under its buttons.
struct ShortcutFileStatus {
    std::string text;
    bool failed = false;
};

struct ViewState {
    // The central area shows the timeline when the project's arrangement mode is set and the clip
    // launcher otherwise. The resizable bottom panel, what it shows, and the one-shot request that
    // opens the clip editor in it (taken by the next frame).
    bool bottom_panel_open = false;
    BottomView bottom_view = BottomView::DeviceChain;
    std::uint64_t device_focus = 0;  // 0 the selected track, k+1 return bus k, R+1 the master
    bool open_clip_editor_request = false;
    EditorMode editor_mode = EditorMode::Sample;
    bool show_master_panel = true;
    bool show_return_panel = true;
    bool show_browser = false;
    bool welcome_tips_visible = true;
    std::uint8_t maximize_frames = 10;
    // Per track, by its identity: lanes shown, the instrument editor's window and zoom.
    project::TrackViews track_views;

    // Application windows (each exists exactly while its flag is set).
    bool show_about = false;
    bool show_export = false;
    bool show_settings = false;
    SettingsTab settings_tab = SettingsTab::Audio;
    // Why the last change of a setting on the settings pages did not reach app_settings.json;
    // none once a save succeeds.
    std::optional<std::string> app_settings_save_error;
    // Why the last click on the audio page's "Open ASIO Control Panel" failed; none once one succeeds.
    std::optional<std::string> asio_panel_message;
    std::optional<ShortcutFileStatus> shortcut_file_status;
    bool show_shortcuts = false;
    bool show_tempo_map = false;
    bool show_time_sig_map = false;
    bool show_midi_mappings = false;
    bool show_save_copy_dialog = false;
    bool show_unsaved_dialog = false;
    bool show_new_project_dialog = false;
    // Ctrl+Q: the window closes as through its close button, after the same question.
    bool quit_requested = false;
    bool save_requested = false;

    // Shortcuts and the key map.
    bool key_map_mode = false;
    std::optional<settings::ClipAction> key_map_target;
    // The global action waiting for its new key on the shortcuts page.
    std::optional<settings::ShortcutAction> rebinding_action;

    // Session view (clip launcher): the launch highlights, the open chain editor, the strip
    // options, and the one-shot requests its widgets leave for the session view to carry out
    // after the grid is drawn.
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

    // Arrangement view: its state for the whole run, and the one-shot track requests it hands on,
    // which the per-frame track requests carry out in a later frame.
    arrangement::ArrangementViewState arrangement;
    std::optional<std::uint64_t> pending_duplicate_track;
    std::optional<std::uint64_t> pending_delete_track;
    std::optional<std::uint64_t> pending_freeze_track;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_live_bounce;  // track, arrangement clip

    // Piano roll: the clip editor's view state, shared by every clip it shows.
    piano_roll::ClipEditorState clip_editor;

    // The sound-generation window, and the one-shot requests that open it: for a track (from the
    // session view's track widgets) or pre-filled from a history entry (from the browser).
    sound_gen::CreateSoundModal sound_window;
    std::optional<std::size_t> pending_sound_window_track;
    std::optional<sound_gen::HistoryEntry> pending_sound_window_prefill;
};

// A track the user just added is the one the piano roll and the device view then work on. The
// timeline's own selection moves with it: left on the old track it would hand that track back as
// the selected one on the next frame.
inline void select_added_track(ViewState& view, std::uint64_t& selected_track, std::uint64_t& selected_clip,
                               std::uint64_t index) {
    selected_track = index;
    selected_clip = 0;
    view.arrangement.selected_clips.clear();
    view.arrangement.selected_tracks = {index};
}

}  // namespace plix::app
