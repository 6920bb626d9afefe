#pragma once
// The clip editor's view state: one record that the application holds for every clip it shows,
// never saved. Zoom, scroll, tool, scale and markers stay as they are when the editor moves to
// another clip. Its note edits go into the window's one undo history.

#include "base/uuid.hpp"
#include "model/note.hpp"
#include "model/step_sequencer.hpp"
#include "model/clip.hpp"
#include "theory/chord_names.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace plix::view_state {

// Where a clip lives: the track index and the clip slot.
struct SlotRef {
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    bool operator==(const SlotRef&) const = default;
};

// A clip by its track's id and its slot: a record kept across frames by this stays with the clip
// when tracks above it come, go or move.
struct ClipKey {
    Uuid track;
    std::uint64_t slot = 0;
    bool operator==(const ClipKey&) const = default;
};

struct ChopMode {
    enum class Kind : std::uint8_t { Equal, Melody, Progression };
    Kind kind = Kind::Equal;
    std::uint64_t index = 0;  // style index (Melody) or preset row (Progression)
    bool operator==(const ChopMode&) const = default;
};

enum Tool : std::uint8_t { ToolSelect = 0, ToolDraw = 1, ToolErase = 2, ToolSplit = 3 };
enum Fold : std::uint8_t { FoldOff = 0, FoldScale = 1, FoldUsed = 2 };
enum StrokeMode : std::uint8_t { StrokePlaced = 0, StrokeLengthening = 1, StrokeNone = 2 };

// The chord the toolbar and the menus name, worked out again only when the notes it was found in
// change: finding the largest stack costs more than drawing a zoomed-in frame's notes.
struct ChordCache {
    struct NoteKey {
        double start, duration;
        std::uint8_t key;
        bool selected;
        bool operator==(const NoteKey&) const = default;
    };
    std::vector<NoteKey> notes;
    bool valid = false;
    std::optional<theory::DetectedChord> chord;
};

struct ClipEditorState {
    ChordCache chord_cache;
    std::optional<double> loop_end_drag_origin;
    std::optional<double> paste_marker;
    bool lane_resize_active = false;
    float lane_resize_start_y = 0;
    float lane_resize_start_height = 0;
    std::optional<std::uint8_t> selected_cc_lane;
    bool cc_lanes_visible = false;
    // A click or a drag of the CC lanes changed them and goes on: it becomes one step once the
    // pointer lets go, back to the lanes of the clip as they were at its press.
    bool cc_edit_pending = false;
    std::optional<std::pair<SlotRef, std::vector<model::MidiCCLane>>> cc_gesture_before;
    ChopMode chop_mode;
    std::optional<std::vector<std::pair<std::uint64_t, model::Note>>> drag_origin;
    // The step editor's pattern as it was when its pointer gesture started.
    std::optional<std::pair<model::StepSequencerData, std::optional<model::PatternBankData>>> step_gesture_snapshot;
    double stroke_start = 0, stroke_anchor = 0, stroke_length = 0;
    std::int32_t stroke_row = 0;
    std::uint8_t stroke_key = 0;
    std::uint8_t stroke_mode = StrokeNone;
    std::map<std::uint8_t, double> record_pending;
    std::pair<float, float> drag_delta{0, 0};
    double note_length = 0.25;
    std::uint64_t chop_divisions = 2;
    double chord_menu_beat = 0;
    bool marquee_active = false;
    std::pair<float, float> marquee_start{0, 0};
    std::optional<std::pair<float, float>> marquee_end;
    bool context_menu_open = false;
    std::pair<float, float> context_menu_pos{0, 0};
    bool chord_menu_open = false;
    std::pair<float, float> chord_menu_pos{0, 0};
    std::pair<float, float> scroll{0, 1200};
    float pixels_per_beat = 50;
    float row_height = 20;
    float loop_end_drag_pixels = 0;
    double chop_beats_per_bar = 4;  // numerator x 4 / denominator of the project's meter
    bool drag_audition_valid = false;
    std::uint8_t drag_audition_key = 0;
    bool drag_snapshot_due = false;
    bool stroke_snapshot_taken = false;
    // The expressions' value slider while a drag holds it, and the expression lane while a stroke
    // draws on it, have recorded their one step (before the first note they changed).
    bool value_drag_recorded = false;
    bool lane_stroke_recorded = false;
    bool resize_left = false;
    bool highlight_scale = true;
    bool auto_scroll = false;
    bool audition = true;
    bool midi_record = false;
    bool step_gesture_dirty = false;
    std::uint8_t fold = FoldOff;
    std::uint8_t tool = ToolSelect;
    std::uint8_t melody_density = 2;
    std::uint8_t snap = 3;
    std::uint8_t expression_kind = 0;
    std::uint8_t chord_kind = 0;
    std::uint8_t scale = 0;
    std::uint8_t scale_root = 0;
    std::uint8_t chord_menu_key = 60;
    // Whether the clip that the end-marker drag changes was playing when the drag started: only
    // then is it relaunched, once, when the drag ends.
    bool loop_end_drag_relaunch = false;
    // A press on a note that is not yet a drag (0 body, 1 left edge, 2 right edge), and the notes
    // the engine holds while a drag or a draw stroke changes the grid locally.
    std::optional<std::size_t> press_note;
    std::uint8_t press_zone = 0;
    bool press_alt = false;
    std::optional<std::vector<model::Note>> sync_base;
    // The note whose own menu ("Delete Note") is open.
    std::optional<std::size_t> note_menu_note;
    // Counts the edits sent to the engine (notes and clip length), so that the application can
    // tell a changed project from a frame that only moved the view or the selection.
    std::uint64_t edits = 0;
};

// A project opened or started anew: the notes a drag started from belong to a clip that is gone.
inline void forget_project_clips(ClipEditorState& s) { s.sync_base.reset(); }

// The snap grid in beats by `snap` (none for 0).
std::optional<double> snap_grid(std::uint8_t snap) noexcept;
// The step of the arrow nudges and of the ruler: the grid, a quarter beat without one.
double snap_step(std::uint8_t snap) noexcept;
// Rounds half away from zero to the grid; unchanged without one.
double snap_value(double v, std::optional<double> grid) noexcept;

}  // namespace plix::view_state
