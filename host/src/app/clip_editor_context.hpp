#pragma once
// What the bottom panel's editor page and the clip editor reach of the workstation: the project's
// records they edit with the inlet for their undo entries and their note steps, the engine (its
// command sender and a view of it), the clip editor's view state, the frame's playhead, the transport and note
// recording.

#include "app/panel_handles.hpp"
#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "app/note_steps.hpp"
#include "model/euclidean.hpp"
#include "model/note.hpp"
#include "model/timing.hpp"
#include "project/track_records.hpp"
#include "view_state/clip_editor_state.hpp"
#include "view_state/view_parts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {

class PlixApp;

struct ClipEditorContext : PanelHandles {
    // The project's records the editor edits, each the project's own: the tracks with the selected
    // one and its selected clip (the one edited), and the tempo and time signature it reads.
    project::TrackRecords tracks;
    std::uint64_t& selected_clip;
    const float& bpm;
    const model::TimeSignature& time_signature;
    // The clip editor's state, and what the editor tab of a sampler track shows.
    view_state::ClipEditorState& clip_editor;
    const view_state::EditorMode& editor_mode;
    const std::uint64_t& transport_samples;
    const bool& note_recording;
    std::unique_ptr<FileDialogs>& file_dialogs;
    // The window's one file chooser, which leaves the window drawing while it is open.
    FilePicks& file_picks;
    // Turns note recording into the edited clip on or off.
    std::function<void(bool)> set_note_recording;
    // The piano roll's undo and redo of a frame, taken in the project's one history once the panel
    // has drawn; they change what an undo of any panel's step changes.
    std::function<app::undo_steps::EditorNoteSteps()> note_steps;
    // A drum pad's or lane's sample file into the engine's audio pool, read on a job while the
    // track's clip `clip` shows that it loads: `then` gets, at the frame that finds it read, its id
    // (0 while no engine runs) or why it could not be read.
    std::function<void(const Uuid& track, std::size_t clip, const std::string& path,
                       std::function<void(Result<std::uint32_t>)> then)>
        load_drum_pad_sample;
    // The file a started read is loading for the track's clip `clip` (any clip: none given);
    // none when nothing loads there, or no reads are wired.
    std::function<std::optional<std::string>(const project::TrackState& track, std::optional<std::size_t> clip)>
        loading_file;
    // The notes a Euclidean sequencer plays over a length in beats, as a launch from the start
    // plays them; null: no bake is offered.
    std::function<std::vector<model::Note>(const model::EuclideanSequencerData&, double length_beats)> euclidean_notes;
};

ClipEditorContext clip_editor_context(PlixApp& app);

}  // namespace plix::app
