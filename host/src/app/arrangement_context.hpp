#pragma once
// What the timeline of the central area reaches of the workstation: the project's records it edits
// with the inlet for its undo entries and its undo steps, the engine's command sender and a view of
// it, its parts of the view state, the frame's playhead, and the plug-in loads and file reads a drop starts.

#include "app/panel_handles.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "app/note_steps.hpp"
#include "model/project.hpp"
#include "model/timing.hpp"
#include "project/project_state.hpp"
#include "project/track_records.hpp"
#include "project/track_view.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/view_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plix::app {

class PlixApp;

// A file read into the engine's audio pool: its asset there and its length in engine frames.
struct PooledFile {
    std::uint32_t source_id = 0;  // 0: no engine's pool holds it
    std::uint64_t frames = 0;
};

struct ArrangementContext : PanelHandles {
    // The project's records the timeline edits, each the project's own: the tracks with the
    // selected one and its selected clip, and the tempo; the markers and the loop, which it edits
    // through the document, and the time signature, maps and scenes it reads.
    project::TrackRecords tracks;
    std::uint64_t& selected_clip;
    const std::vector<model::ArrangementMarker>& markers;
    const model::LoopRegion& loop_region;
    float& bpm;
    const model::TimeSignature& time_signature;
    const model::TempoMap& tempo_map;
    const model::TimeSigMap& time_sig_map;
    const std::vector<model::SceneData>& scenes;
    // The timeline's own state, the lanes shown per track, the bottom panel it opens the clip
    // editor in, and the track requests it hands on.
    view_state::ArrangementViewState& arrangement;
    project::TrackViews& track_views;
    view_state::PanelsViewState& panels;
    view_state::TrackRequests& track_requests;
    // Puts a new track's record after the last, telling the engine first to add the track at that
    // row; the row. What else the engine and the selection hear of the track is the timeline's.
    std::function<std::size_t(project::TrackState)> add_track;
    // Moves the project's track at `from` to row `to`; the engine's move is the timeline's to send.
    std::function<void(std::size_t from, std::size_t to)> move_track;
    // The plug-in loader's entries for a track; empty while no loader is connected.
    std::function<void(std::size_t track, const std::string& path, const std::string& name, bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(std::size_t track, const std::string& path, const std::string& name)> spawn_fx_plugin_load;
    // The timeline's undo and redo of a frame, taken in the project's one history once the view
    // has drawn; they change what an undo of any panel's step changes.
    std::function<app::undo_steps::TimelineSteps()> timeline_steps;
    // Reads a dropped file into the engine's pool on one of the program's jobs, so that the window
    // draws on meanwhile; `then` hears what was read at the frame that finds it, on the window's
    // thread, and the track counts as loading into `lane` until then. False (nothing heard) when
    // no job started; empty while no reader is connected.
    std::function<bool(const Uuid& track, std::size_t lane, const std::string& path,
                       std::function<void(Result<PooledFile>)> then)>
        read_into_pool;
};

ArrangementContext arrangement_context(PlixApp& app);

}  // namespace plix::app
