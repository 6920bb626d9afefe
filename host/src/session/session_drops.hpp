#pragma once
// Carrying out what was dropped on the clip launcher and on the window: new tracks by the one
// new-track recipe, MIDI notes into clip slots, audio files into tracks and slots, and MIDI files
// dropped on the window or on a plug-in's editor window.

#include "model/note.hpp"
#include "view_state/session_types.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
struct SessionContext;
}

namespace plix::session {

enum class NewTrackKind : std::uint8_t { Midi, Audio };

// The new-track recipe: `AddTrack` (placeholder instrument, fresh identity), the interface's
// record appended, then `SetTrackColor`, all three by the context's `append_track`; an audio
// track gets the default sampler. Marks the project dirty. Returns the new track's index.
std::size_t add_new_track(app::SessionContext& app, std::string name, NewTrackKind kind);

// The dropped notes into one slot, one edit of the document: an empty clip takes them and the
// length as they are, a clip with notes gets them after its last note and keeps all else it has.
// The slot list grows to reach the slot; the engine is given the slot's clip as undo gives it.
void new_clip_in_slot(app::SessionContext& app, std::size_t track, std::size_t slot, std::vector<model::Note> notes,
                      double length_beats);

// The first slot whose clip holds no notes; 0 when every one does or there are none.
std::size_t first_slot_without_notes(const app::SessionContext& app, std::size_t track);

// A clip's length for notes: the largest end rounded up to a whole beat, at least 1.
double whole_beats_for(const std::vector<model::Note>& notes);

// One drop. Actions naming a track out of range do nothing.
void run_session_drop(app::SessionContext& app, view_state::SessionDropAction action);
// After the grid: the audio-file pick, the pending audio-file load, the pending drop, each taken once.
void run_pending_requests(app::SessionContext& app);

// Files dropped on the main window: audio files become new audio tracks, MIDI files the selected
// clip of the selected track.
void files_dropped_on_window(app::SessionContext& app, const std::vector<std::string>& paths);

// The process-wide queue of MIDI files dropped on plug-in editor windows (filled by the editor
// thread), and the frame step that puts each into the selected slot of the selected track.
void push_plugin_midi_drop(std::vector<model::Note> notes);
std::optional<std::vector<model::Note>> try_take_plugin_midi_drop();
void plugin_midi_drops(app::SessionContext& app);

}  // namespace plix::session
