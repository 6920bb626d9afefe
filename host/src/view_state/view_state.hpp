#pragma once
// What the windows show and the one-shot requests widgets leave for a later step of the frame:
// state of the view, not of the project (nothing here is saved with it or undone).

#include "settings/app_settings.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/clip_editor_state.hpp"
#include "view_state/sound_window_state.hpp"
#include "view_state/view_parts.hpp"
#include "project/track_view.hpp"

#include <cstdint>

namespace plix::view_state {

// What the windows show and the one-shot requests widgets leave for a later step of the frame,
// part by part.
struct ViewState {
    PanelsViewState panels;
    WindowsViewState windows;
    SettingsWindowViewState settings_window;
    KeyMapViewState key_map;
    SessionViewState session;
    TrackRequests track_requests;
    // Per track, by its identity: lanes shown, the instrument editor's window and zoom.
    project::TrackViews track_views;
    // Arrangement view: its state for the whole run.
    ArrangementViewState arrangement;
    // Piano roll: the clip editor's view state, shared by every clip it shows.
    ClipEditorState clip_editor;
    // The sound-generation window.
    CreateSoundModal sound_window;
};

}  // namespace plix::view_state
