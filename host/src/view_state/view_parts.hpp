#pragma once
// The parts of what the windows show, one for each area of the window that owns it, and the
// small parts two areas share. Each panel's context hands it the parts its area owns and no
// other; the whole state (`ViewState`) is only the window's and the frame logic's. Nothing here
// is saved with the project or undone.

#include "base/uuid.hpp"
#include "model/clip.hpp"
#include "settings/key_bindings.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/session_types.hpp"
#include "view_state/sound_window_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::view_state {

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

// The panels around the central area: the resizable bottom panel, what it shows and which chain
// it focuses, the one-shot request that opens the clip editor in it (taken by the next frame),
// and the side panels. The central area shows the timeline when the project's arrangement mode
// is set and the clip launcher otherwise.
struct PanelsViewState {
    bool bottom_panel_open = false;
    BottomView bottom_view = BottomView::DeviceChain;
    std::uint64_t device_focus = 0;  // 0 the selected track, k+1 return bus k, R+1 the master
    bool open_clip_editor_request = false;
    EditorMode editor_mode = EditorMode::Sample;
    bool show_master_panel = true;
    bool show_return_panel = true;
    bool show_browser = false;
    // Frames left in which the window asks to be maximised.
    std::uint8_t maximize_frames = 10;
};

// Application windows (each exists exactly while its flag is set), and the requests that open or
// close them from the top bar, the shortcuts and the browser.
struct WindowsViewState {
    bool show_about = false;
    bool show_export = false;
    bool show_settings = false;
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
    // The one-shot request to open the sound-generation window pre-filled from a history entry.
    std::optional<HistoryEntry> pending_sound_window_prefill;
};

// The settings window's page and what its pages last reported.
struct SettingsWindowViewState {
    SettingsTab settings_tab = SettingsTab::Audio;
    // Why the last change of a setting on the settings pages did not reach app_settings.json;
    // none once a save succeeds.
    std::optional<std::string> app_settings_save_error;
    // Why the last click on the audio page's "Open ASIO Control Panel" failed; none once one succeeds.
    std::optional<std::string> asio_panel_message;
    std::optional<ShortcutFileStatus> shortcut_file_status;
    // The global action waiting for its new key on the shortcuts page.
    std::optional<settings::ShortcutAction> rebinding_action;
};

// The key map, which the top bar switches on and the launcher's slots and buttons pick targets in.
struct KeyMapViewState {
    bool key_map_mode = false;
    std::optional<settings::ClipAction> key_map_target;
};

// Session view (clip launcher): the launch highlights, the open chain editor, the strip options,
// the welcome card, and the one-shot requests its widgets leave for the session view (or the
// per-frame track requests) to carry out after the grid is drawn. A request names its track by
// identity: a track removed or moved in between leaves it on the track that asked, or dropped.
struct SessionViewState {
    bool welcome_tips_visible = true;
    std::vector<LaunchFlash> launch_flashes;
    ChainEditorTarget chain_editor;
    bool show_strip_pan_trim = false;
    bool show_strip_sends = false;
    bool show_strip_lufs = false;
    std::optional<SessionDropAction> pending_session_drop;
    std::optional<std::pair<Uuid, std::string>> pending_audio_load;  // track, file
    std::optional<model::Clip> clip_clipboard;
    std::optional<std::pair<Uuid, std::size_t>> pending_clip_bounce;  // track, slot
    std::optional<Uuid> pending_freeze;
    // Opens the sound-generation window for a track.
    std::optional<Uuid> pending_sound_window_track;
};

// The one-shot track requests more than one area leaves, which the per-frame track requests (or,
// for the audio pick, the session view) carry out in a later frame. Each names its track by
// identity: a track removed or moved in between leaves it on the track that asked, or dropped.
struct TrackRequests {
    std::optional<Uuid> pending_audio_pick;  // track: the "Audio Files" dialog
    std::optional<Uuid> pending_duplicate_track;
    std::optional<Uuid> pending_delete_track;
    std::optional<Uuid> pending_freeze_track;
    std::optional<std::pair<Uuid, std::uint64_t>> pending_live_bounce;  // track, arrangement clip (its row on the track)
};

// A track the user just added is the one the piano roll and the device view then work on. The
// timeline's own selection moves with it: left on the old track it would hand that track back as
// the selected one on the next frame.
inline void select_added_track(ArrangementViewState& arrangement, std::uint64_t& selected_track,
                               std::uint64_t& selected_clip, std::uint64_t index) {
    selected_track = index;
    selected_clip = 0;
    arrangement.selected_clips.clear();
    arrangement.selected_tracks = {index};
}

}  // namespace plix::view_state
