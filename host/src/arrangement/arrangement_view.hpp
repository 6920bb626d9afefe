#pragma once
// The timeline of the central area, one call per frame: wheel input, then the layout (toolbar,
// ruler, marker strip, header column, lanes), the toolbar, the ruler with loop and markers, the
// rows with their clips, the track headers and the playhead. What it cannot finish in its call it
// leaves as a request in the state, for the central area.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"
#include "document/edit_inlet.hpp"
#include "engine_link/engine_view.hpp"
#include "model/scene.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace plix::assets {
struct AudioPool;
}

namespace plix::arrangement {

// Reorders the project's list, as its owner does: the track at `from` ends at row `to`, in the
// record and in the engine, one step of the history.
using TrackMove = std::function<void(std::size_t from, std::size_t to)>;

struct ViewInputs {
    Tracks tracks;
    commands::CommandSender& command_tx;
    std::shared_ptr<const assets::AudioPool> audio_pool;  // null without an engine
    const std::vector<model::ArrangementMarker>& markers;  // the project's, kept sorted by time
    std::uint8_t numerator = 4;                           // in force now
    float bpm = 120.0f;
    float sample_rate = 44100.0f;
    bool playing = false;
    double playhead_beats = 0.0;
    const std::vector<model::SceneData>& scenes;
    const model::TempoMap& tempo_map;
    const model::TimeSigMap& time_sig_map;
    std::uint8_t ts_numerator = 4, ts_denominator = 4;
    std::uint64_t selected_track = 0;  // pasted clips land here
    std::uint64_t selected_slot = 0;   // the launcher slot the Pencil fills new clips from
    // What the engine listed of the tracks' parameters, for the lane chooser; none: nothing.
    engine_link::EngineView engine{};
    // How the header menu's Move Up and Move Down reorder the tracks; empty: they are not offered.
    TrackMove move_track{};
    // Where the headers hand their edits of the tracks' saved fields, and the ruler and the toolbar
    // those of the loop and the markers; null: those controls do nothing.
    const document::EditInlet* edits = nullptr;
    // The song's loop, which the view shows; null: the view keeps its own.
    const model::LoopRegion* loop_region = nullptr;
};

// Draws and handles the view for one frame inside the current window's free content region.
void arrangement_view(view_state::ArrangementViewState& state, const ViewInputs& in);

// The parts of one frame, each callable alone by tests.
void handle_wheel(view_state::ArrangementViewState& state);
// The tempo field's values go through `edits` as they move; without it the engine does not hear them.
// The loop switch goes through `edits` too; without it the switch does nothing.
void draw_toolbar(view_state::ArrangementViewState& state, const Tracks& tracks, commands::CommandSender& tx,
                  const document::EditInlet* edits = nullptr);
// The loop's drag and the marker edits go through `edits`, which writes the song's loop and
// markers with no step; without it they change nothing. True when a marker came, went or changed.
bool draw_ruler_and_markers(view_state::ArrangementViewState& state, ImDrawList* painter,
                            const std::vector<model::ArrangementMarker>& markers, commands::CommandSender& tx,
                            const document::EditInlet* edits = nullptr);
void draw_clip_lanes(view_state::ArrangementViewState& state, ImDrawList* painter, const ViewInputs& in);
// The headers' edits of saved fields (mute, solo, a name) go through `edits`; without it they do nothing.
void draw_track_headers(view_state::ArrangementViewState& state, ImDrawList* painter, Tracks tracks, commands::CommandSender& tx,
                        const engine_link::EngineView& engine, const TrackMove& move_track,
                        const document::EditInlet* edits = nullptr);
void draw_playhead(view_state::ArrangementViewState& state, ImDrawList* painter, bool playing);
void draw_marquee(const view_state::ArrangementViewState& state, ImDrawList* painter);
// The Range tool's selection band with its length above it.
void draw_range_selection(const view_state::ArrangementViewState& state, ImDrawList* painter, Tracks tracks);

// Moves track `from` to index `to` (final position) in the interface's list, through `move`, with
// every record of the view keyed by track index, as the engine does on its side.
void move_track_in_view(view_state::ArrangementViewState& state, Tracks tracks, const TrackMove& move, std::size_t from,
                        std::size_t to);

// Before a frame: tracks that came or went since the last one, elsewhere in the window (the
// mixer's delete, an undo), leave the selections on the tracks they were made on, by identity;
// what named a track that is gone goes with it. Clips that came or went on a track before a
// clip named by its place (the selection, a drag, a stretch under way) leave the name on that
// clip, or take it away with the clip. After the view, `remember_rows` notes the rows and clips
// it left, its own edits included.
void follow_rows(view_state::ArrangementViewState& state, Tracks tracks);
void remember_rows(view_state::ArrangementViewState& state, Tracks tracks);

}  // namespace plix::arrangement
