#pragma once
// What the timeline remembers from one frame to the next: zoom and scroll, grid and tools, the
// loop and the selections, the per-frame row geometry, the waveform peaks
// and the one-shot requests that the central area carries out after the view has returned. The
// application object owns one for the whole run and lends it to the view every frame.

#include "view_state/timeline_entries.hpp"
#include "project/track_view.hpp"
#include "view_state/waveform_peaks.hpp"
#include "assets/asset_jobs.hpp"
#include "base/uuid.hpp"
#include "model/arrangement.hpp"
#include "project/tempo_rescale.hpp"
#include "model/automation.hpp"
#include "model/clip_time.hpp"
#include "model/timing.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plix::document {
class EditInlet;
}

namespace plix::view_state {

enum class GridDivision : std::uint8_t { Off, Bar, HalfBar, Beat, HalfBeat, QuarterBeat, EighthBeat, Triplet, Adaptive };
inline constexpr std::array<const char*, 9> kGridDivisionLabels = {
    "Off", "1 Bar", "1/2 Bar", "1 Beat", "1/2 Beat", "1/4 Beat", "1/8 Beat", "Triplet", "Adaptive"};

enum class ArrangementTool : std::uint8_t { Pointer, Pencil, Scissors, Eraser, Range };
inline constexpr std::array<const char*, 5> kToolLabels = {"Pointer", "Pencil", "Scissors", "Eraser", "Range"};

enum class LoopDrag : std::uint8_t { None, StartEdge, EndEdge, Move };

struct ClipRef {
    std::uint64_t track = 0;
    std::uint64_t clip = 0;
    bool operator==(const ClipRef&) const = default;
    auto operator<=>(const ClipRef&) const = default;
};

// What tells a clip from the others on its track, without copying its contents.
struct ClipMark {
    model::Timestamp start, length, offset;
    std::uint32_t source = 0;
    std::size_t notes = 0;
    std::size_t takes = 0;
    bool operator==(const ClipMark&) const = default;
};

struct RangeSelection {
    double start = 0, end = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> tracks;
};

// Drops onto the timeline, carried out by the central area.
namespace timeline_drop {
struct AudioFileOnTrack {
    std::uint64_t track = 0;
    std::uint64_t source_clip = 0;
    double beat = 0;
    std::string path;
};
struct AudioFileNewTrack {
    double beat = 0;
    std::string path;
    std::string name;
};
struct InstrumentNewTrack {
    std::string path, name;
    bool immediate = false;
};
struct EffectOnTrack {
    std::uint64_t track = 0;
    std::string path, name;
};
}  // namespace timeline_drop
using ArrangementDropAction =
    std::variant<std::monostate, timeline_drop::AudioFileOnTrack, timeline_drop::AudioFileNewTrack,
                 timeline_drop::InstrumentNewTrack, timeline_drop::EffectOnTrack>;

// What part of which clip lies under the pointer.
enum class ClipHitKind : std::uint8_t {
    Body,
    LeftEdge,
    RightEdge,
    FadeInCorner,
    FadeOutCorner,
    FadeInHandle,
    FadeOutHandle,
    TakesToggle,
    TakeRow,
    WarpMarker,
    AutomationBand,
};
struct ClipHit {
    std::uint64_t track = 0, clip = 0;
    std::optional<ClipHitKind> kind;  // none: no clip
    std::uint64_t sub = 0;            // take index of a take row, marker index of a warp marker
};

// The clip drag of the pointer tool in progress. Positions at press are kept so that every
// frame of the drag starts again from them.
namespace clip_drag {
struct Origin {
    std::uint64_t track = 0, clip = 0, start = 0;
};
struct MoveClips {
    bool duplicate = false;
    float press_x = 0;
    std::uint64_t anchor_track = 0;
    std::vector<Origin> origins;
};
struct TrimEnd {
    float press_x = 0;
    std::uint64_t length = 0, content_length = 0, track = 0, clip = 0;
};
struct TrimStart {
    float press_x = 0;
    std::uint64_t start = 0, length = 0, offset = 0, track = 0, clip = 0;
};
struct WarpMarkerDrag {
    float press_x = 0;
    std::uint64_t marker = 0;
    double beat_at_press = 0;
    std::uint64_t track = 0, clip = 0;
};
// The clip at press comes along, so that the drag is one step of the history.
struct AutomationPointDrag {
    float band_top = 0, band_height = 1;
    std::uint64_t point = 0;
    double clip_start_beats = 0, clip_length_beats = 0;
    std::uint64_t track = 0, clip = 0;
    model::ArrangementClip before{};
};
// The fade lengths at press come along, so that undo gives back the fade the clip had.
struct Fade {
    enum class Kind : std::uint8_t { InCorner, OutCorner, InHandle, OutHandle } kind = Kind::InCorner;
    float anchor_x = 0;  // press x for a corner, the clip's start or end x for a handle
    std::uint64_t track = 0, clip = 0;
    std::uint64_t fade_in_before = 0, fade_out_before = 0;
};
}  // namespace clip_drag
using ClipDrag = std::variant<std::monostate, clip_drag::MoveClips, clip_drag::TrimEnd, clip_drag::TrimStart,
                              clip_drag::WarpMarkerDrag, clip_drag::AutomationPointDrag, clip_drag::Fade>;

struct Marquee {
    bool active = false;
    ImVec2 start{0, 0}, end{0, 0};
};

// The open "Duplicate N Times" window.
struct DuplicateClipsRequest {
    std::vector<ClipRef> clips;
    std::uint64_t span_samples = 0;
    double span_beats = 0;
    std::uint64_t copies = 7;
};

// A background audio job's result: the processed audio for one clip.
struct AudioJobResult {
    std::uint64_t track = 0, clip = 0;
    std::uint32_t asset = 0;
};

// One automation segment, addressed by its track, its lane and its id.
struct SegmentRef {
    std::uint64_t track = 0, lane = 0, id = 0;
    bool operator==(const SegmentRef&) const = default;
};

// The tool of a track's automation strip.
enum class AutomationTool : std::uint8_t { Pointer, Pencil, Line, Eraser };

// An audio file dropped on a track whose read has not come back yet: drawn where its clip lands.
struct LandingDrop {
    Uuid track;
    std::uint64_t lane = 0;
    double beat = 0.0;
    std::string path;
};

// A copied clip with its track as an offset from the topmost copied track.
struct ClipboardClip {
    std::uint64_t track_offset = 0;
    model::ArrangementClip clip;
};

// The one drag in progress across all automation lanes, each variant naming its lane. Values
// at press are kept so that every frame of a drag starts again from them.
namespace autom_drag {
struct PencilDraw {
    std::uint64_t track = 0, lane = 0, segment = 0;
};
struct LineDraw {
    std::uint64_t track = 0, lane = 0;
    double start_beat = 0;
    float start_value = 0;
};
struct LaneResize {
    std::uint64_t track = 0, lane = 0;
    float height_at_press = 60, y_at_press = 0;
};
struct PointDrag {
    std::uint64_t track = 0, lane = 0, segment = 0;
    std::vector<model::AutomationPoint> points_at_press;
    std::size_t point = 0;
    double time_at_press = 0;
    float value_at_press = 0;
};
struct MovedSegment {
    SegmentRef ref;
    double start_at_press = 0;
};
struct SegmentMove {
    std::uint64_t track = 0, lane = 0, segment = 0;
    double grab_offset = 0, start_at_press = 0;
    std::vector<MovedSegment> others;
};
struct SegmentResizeEnd {
    std::uint64_t track = 0, lane = 0, segment = 0;
    double length_at_press = 0, press_beat = 0;
};
struct SegmentResizeStart {
    std::uint64_t track = 0, lane = 0, segment = 0;
    double start_at_press = 0, length_at_press = 0, press_beat = 0;
};
}  // namespace autom_drag
using AutomDrag = std::variant<autom_drag::PencilDraw, autom_drag::LineDraw, autom_drag::LaneResize, autom_drag::PointDrag,
                               autom_drag::SegmentMove, autom_drag::SegmentResizeEnd, autom_drag::SegmentResizeStart>;

// A lane's segments as they were, the undo baseline of an edit.
struct LaneSnapshot {
    std::uint64_t track = 0, lane = 0;
    std::optional<std::vector<model::AutomSegment>> segments;
};

// The bend of one breakpoint's curve being dragged by its handle.
struct CurveDrag {
    std::vector<model::AutomSegment> before;
    std::uint64_t track = 0, lane = 0, segment = 0;
    std::size_t point = 0;
    float y_at_press = 0, curve_at_press = 0;
};

struct PointRef {
    std::uint64_t track = 0, lane = 0, segment = 0;
    std::size_t point = 0;
    bool operator==(const PointRef&) const = default;
};

// The rubber band over one automation lane; it selects segments, replacing or adding.
struct LaneMarquee {
    enum class Mode : std::uint8_t { None, Replace, Add } mode = Mode::None;
    ImVec2 start{0, 0}, end{0, 0};
    std::uint64_t track = 0, lane = 0;
};

// The open "Duplicate automation N times" window.
struct DuplicateSegmentsRequest {
    std::vector<SegmentRef> segments;
    double span_beats = 0;
    std::uint64_t count = 1;
};

// The floating window in which "+ Lane" picks what a new lane drives.
struct LaneChooser {
    bool open = false;
    std::uint64_t track = 0;
    ImVec2 position{0, 0};
    int opened_frame = -1;
    std::optional<std::string> expanded_category;
    std::optional<std::uint64_t> expanded_clip;
    std::optional<std::string> expanded_clip_group;
};

// The Pencil's new clip being drawn on an empty lane.
struct NewClipGesture {
    bool audio = false;
    std::uint64_t track = 0;
    double start_beat = 0;
    std::uint64_t start_samples = 0;
};

// A track's clips as the press of a drag found them, with the warp markers of the launcher
// slots its clips share theirs with: the release makes the drag one step back to them.
struct ClipsAtPress {
    Uuid track;
    std::vector<model::ArrangementClip> clips;
    std::vector<std::pair<std::size_t, std::vector<model::WarpMarker>>> slot_markers;
};

struct ArrangementViewState {
    // Per frame.
    float frame_bpm = 120.0f;
    float frame_sample_rate = 48000.0f;
    double beats_per_bar = 4.0;
    std::uint8_t ts_numerator = 4, ts_denominator = 4;
    model::TempoMap tempo_map_copy;
    model::TimeSigMap time_sig_map_copy;
    double playhead_beats = 0.0;
    // Where the view last saw the playhead: a jump while stopped (Stop's return, Home, End) is
    // followed as playback is.
    double followed_playhead_beats = 0.0;

    // Zoom, scroll, grid.
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
    float pixels_per_beat = 50.0f;
    float default_track_height = 80.0f;
    float header_width = 180.0f;
    bool snap_enabled = true;
    GridDivision grid_division = GridDivision::Beat;
    bool follow_playhead = true;
    bool record_to_arrangement = false;
    ArrangementTool current_tool = ArrangementTool::Pointer;

    // Loop and markers (the markers themselves are the project's list, handed in every frame).
    // The loop is the project's too: the view shows it as the song holds it at each frame's
    // start, but while a handle is dragged it shows the drag's, which the release hands over.
    bool loop_enabled = false;
    double loop_start = 0.0, loop_end = 4.0;
    LoopDrag loop_drag = LoopDrag::None;
    double loop_grab_offset = 0.0;
    model::LoopRegion loop_at_press{};  // the loop as the drag found it
    std::optional<std::size_t> renaming_marker;
    std::string marker_name_buffer;
    bool marker_rename_focus = false;  // the rename field takes the keyboard in its first frame
    bool ruler_scrubbing = false;
    enum class MarkerDrag : std::uint8_t { None, Flag, End } marker_drag = MarkerDrag::None;
    std::size_t marker_drag_index = 0;
    // Where the dragged marker is shown (its start and end) until the release hands it over; none
    // before it first moves.
    struct MarkerPlace {
        double time = 0.0;
        std::optional<double> end;
    };
    std::optional<MarkerPlace> marker_drag_place;
    std::optional<std::size_t> marker_menu;

    // Selections and clipboards.
    // The identities of the tracks, row by row, as the view's last frame left them: what the view
    // names by row follows its track when tracks come or go outside the view (see follow_rows).
    std::vector<Uuid> row_ids;
    // And what each track's clips were, so that what names a clip by its place on its track
    // (the selection, a drag, a stretch or a warp detection under way) follows it when clips
    // come or go before it outside the view (an undo, a recording).
    std::vector<std::vector<ClipMark>> row_clips;
    std::vector<ClipRef> selected_clips;
    std::vector<std::uint64_t> selected_tracks;
    std::optional<RangeSelection> range_selection;
    std::optional<double> lane_click_position;

    // The window's one history as the view records into it; lent by the owner for each frame.
    TimelineHistory* history = nullptr;
    // Where the view hands its edits of the tracks' clips, which the document writes and tells the
    // engine; lent by the owner for each frame. None: those edits do nothing.
    const document::EditInlet* edits = nullptr;
    // How each track is shown (its sub-lanes), by the track's identity; lent by the owner before
    // each frame. None: every track is shown with the defaults.
    project::TrackViews* track_views = nullptr;

    // Per-frame geometry.
    ImVec2 region_min{0, 0}, region_max{0, 0};
    ImVec2 view_min{0, 0}, view_max{0, 0};
    ImVec2 lanes_min{0, 0}, lanes_max{0, 0};
    ImVec2 ruler_min{0, 0}, ruler_max{0, 0};
    std::vector<float> row_tops;
    std::vector<bool> row_hidden;
    std::vector<std::vector<std::uint32_t>> clip_order;
    std::vector<model::GridTick> tick_scratch;

    // Track headers.
    std::optional<std::size_t> renaming_track;
    std::string rename_buffer;
    bool rename_focus = false;
    // The header control being dragged: its kind and track.
    enum class HeaderDrag : std::uint8_t { None, Volume, Height } header_drag = HeaderDrag::None;
    std::size_t header_drag_track = 0;
    // The row's height when its handle was pressed, which the drag's one step goes back to.
    float header_drag_start_height = 0.0f;
    std::optional<std::size_t> header_menu;
    // Whether a track's automation lanes are open under it, by the track's identity: a track that
    // moves, or goes and comes back by undo, keeps its lanes open without any renumbering.
    project::ByTrack<bool> automation_shown;

    // Waveforms: built off the interface thread, drawn from the levels.
    std::shared_ptr<PeakCache> waveform_cache = std::make_shared<PeakCache>();

    // One-shot requests, taken by the central area after the view.
    std::optional<std::pair<float, float>> pending_tempo_change;
    std::optional<project::TempoEditStart> tempo_edit_base;  // the clips when the edit began
    bool tempo_edit_active = false;
    // By the track's identity, as the track requests they are handed on to.
    std::optional<Uuid> pending_delete_track;
    std::optional<Uuid> pending_duplicate_track;
    std::optional<Uuid> pending_freeze_track;
    std::optional<ClipRef> pending_bounce_clip;
    std::optional<ClipRef> source_clip_request;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> open_source_clip_request;  // track, slot
    std::optional<std::pair<std::uint64_t, std::uint64_t>> moved_track;                // from, to (final index)
    ArrangementDropAction pending_drop;
    std::vector<LandingDrop> landing_drops;

    // Background audio jobs by the id of the audio each produces, and the channel on which the
    // workers report them finished (a job takes a copy of the sender).
    std::map<std::uint32_t, ClipRef> running_audio_jobs;
    rt::Sender<AudioJobResult> audio_job_tx;
    rt::Receiver<AudioJobResult> audio_job_rx;

    // Pointer tool and in-clip edits.
    ClipHit hover_hit;
    ClipHit press_hit;
    ClipDrag clip_drag;
    std::vector<ClipsAtPress> clips_at_press;  // of the tracks the clip drag under way moves
    Marquee marquee;
    bool area_pressed = false;   // the primary button went down over the clip area
    bool area_dragging = false;  // and has since moved past the drag threshold
    // Clip context menu requests and replies.
    std::optional<DuplicateClipsRequest> duplicate_request;
    std::optional<ClipRef> auto_warp_pending;
    std::optional<rt::ReplyReceiver<std::vector<model::WarpMarker>>> auto_warp_rx;
    // One pending time-stretch per clip: a newer request drops the older one's receiver.
    std::map<ClipRef, rt::ReplyReceiver<assets::AssetJobReply>> stretch_pending;
    // The clip whose field the clip menu's drag moves (gain, tempo): the drag is one step of the
    // history once it ends, back to the lists kept at its press (`clips_at_press`).
    std::optional<ClipRef> clip_field_drag;

    // Keyboard edits, the clipboards and the tools other than the Pointer.
    std::vector<SegmentRef> selected_segments;
    std::optional<SegmentRef> segment_anchor;
    std::optional<double> segment_paste_position;
    std::vector<model::AutomSegment> segment_clipboard;  // starts relative to the earliest
    std::vector<ClipboardClip> clip_clipboard;
    AutomationTool automation_tool = AutomationTool::Pointer;
    bool erasing = false;  // an Eraser gesture under way, one step at its release
    bool range_anchor_active = false;
    ImVec2 range_anchor{0, 0};
    std::optional<NewClipGesture> new_clip;
    // Why the Pencil's last click drew no clip, shown where it was made until the next press.
    struct PencilRefusal {
        std::string text;
        ImVec2 at{0, 0};
    };
    std::optional<PencilRefusal> pencil_refusal;

    // Automation lanes under the tracks. `segment_anchor` is the primary segment selection and
    // `segment_paste_position` the paste marker.
    std::optional<AutomDrag> auto_drag;
    std::optional<LaneSnapshot> press_snapshot;
    std::vector<LaneSnapshot> drag_lane_snapshots;  // other lanes moved along by a segment drag
    std::optional<CurveDrag> curve_drag;
    std::optional<SegmentRef> segment_menu;
    std::optional<PointRef> hovered_point;
    std::optional<double> hover_beat;
    LaneMarquee lane_marquee;
    std::optional<DuplicateSegmentsRequest> segment_duplicate_request;
    LaneChooser lane_chooser;
    bool automation_edited = false;  // a lane was changed this frame
    bool pointer_on_lanes = false;   // an automation lane took the pointer this frame

    ArrangementViewState();
};

// The two names the rest of the program knows the record by.
using ArrangementState = ArrangementViewState;

// A project was loaded or a new one made: the selections and drags spoke of clips that are gone.
void forget_project_history(ArrangementViewState& state);

}  // namespace plix::view_state
