#pragma once
// The piano roll's edits on a clip's notes. Each works out the notes after the edit on a copy and
// hands the clip's notes before and after to the window's undo history, where the document writes
// them, tells the engine by the rules of `document/note_sends.hpp` and records one step. A drag
// or a draw stroke hands its notes over as they move (`NoteHistory::live`) and has the engine told
// once it ends (`NoteHistory::send`), behind the one step it recorded at its start.

#include "view_state/clip_editor_state.hpp"

#include "commands/command_channel.hpp"
#include "document/note_sends.hpp"
#include "model/clip.hpp"
#include "theory/chord_names.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::view_state {

inline constexpr double kShortestNote = 0.125;

// The window's one undo history as the editor reaches it. A step holds the notes a clip had before
// an edit; undo and redo step through the whole history in the order its entries were made,
// whichever panel made them, so that the editor never relies on one having happened before its
// frame is over (it may reach other clips and tracks than the one shown).
class NoteHistory {
public:
    virtual ~NoteHistory() = default;
    virtual void record(SlotRef clip, std::vector<model::Note> notes) = 0;
    // The same for an edit that changes the clip's length too, `length` the one it had before.
    virtual void record(SlotRef clip, std::vector<model::Note> notes, double length) { record(clip, std::move(notes)); }
    // An edit of the clip's notes, one step: they become `after`, merged as the engine merges two
    // notes of one key on one start, from `before`, what the clip holds now. The document writes
    // them, tells the engine and records the step back to `before`; nothing when they stay.
    virtual void apply(SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after) = 0;
    // The same for an edit that changes the clip's length too, from `length_before` to `length_after`.
    virtual void apply(SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after, double length_before,
                       double length_after) = 0;
    // The clip's notes while a drag or a stroke moves them: written as they are, with no step, no
    // merge and nothing told to the engine, which hears of them at `send`.
    virtual void live(SlotRef clip, std::vector<model::Note> notes) = 0;
    // The end of a drag or a stroke (or one of its moments the engine must hear at once): the
    // clip's notes are merged and the engine, whose copy holds `engine_holds`, is told of them.
    virtual void send(SlotRef clip, const std::vector<model::Note>& engine_holds) = 0;
    // The clip's length becomes `length`, for an edit whose step holds the length before it (the
    // `record` above) or while a drag of the clip's end moves it: the document writes it where it
    // differs and tells the engine, as the step's undo and redo tell it of the length they put back.
    virtual void set_length(SlotRef clip, double length) = 0;
    // The clip becomes `after` whole (its notes, name and every other field), one step: the
    // document writes it, tells the engine of the whole clip and records the step back.
    virtual void replace_clip(SlotRef clip, model::Clip after) = 0;
    // The clip's controller lanes become `after`, from `before`, what the clip holds now, while a
    // click or a drag of the lane view goes on: the document writes them and tells the engine by
    // the lane commands, with no step.
    virtual void live_lanes(SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) = 0;
    // The same as one step at once (a button of the lanes' headers or menus).
    virtual void apply_lanes(SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) = 0;
    // The release of such a gesture: one step back to `at_press`, the lanes at its press, from the
    // lanes the clip holds now; nothing when the two are the same.
    virtual void finish_lanes(SlotRef clip, std::vector<model::MidiCCLane> at_press) = 0;
    // False when there is nothing to take back or to do again.
    virtual bool undo() = 0;
    virtual bool redo() = 0;
};

struct NoteContext {
    model::Clip& clip;
    ClipEditorState& state;
    commands::CommandSender& tx;
    SlotRef ref;
    NoteHistory& history;
    float sample_rate = 44100;
    Uuid track_id{};  // the track of `ref`, by which the state keeps what it knows of the clip
};

// A note as the canvas makes it: velocity 100, the state's note length, selected.
model::Note new_note(double start, std::uint8_t key, double duration);

// Records `notes` as the step before an edit of the context's clip.
void push_undo_snapshot(NoteContext& c, const std::vector<model::Note>& notes);
// The same before an edit that may change the clip's length: undo gives back the length the clip
// has now with its notes.
void push_undo_snapshot_with_length(NoteContext& c, const std::vector<model::Note>& notes);
// Step through the whole history (see `NoteHistory`).
bool undo(NoteContext& c);
bool redo(NoteContext& c);

void delete_selected_notes(NoteContext& c);
void transpose_selected_notes(NoteContext& c, int semitones);
void nudge_selected_notes(NoteContext& c, double beats);
void chop_selected_notes(NoteContext& c);
void join_selected_notes(NoteContext& c);
void select_all(std::vector<model::Note>& notes);
void duplicate_selected_notes(NoteContext& c);
// With `snap` off nothing happens.
void quantize_selected_notes(NoteContext& c);
void legato_selected_notes(NoteContext& c);
// Appends the note (or the chord of `chord_kind` on it), skipping pitches that already start
// at the same start there (`model::same_note_start`); returns the pitches added. No snapshot, no engine update.
std::vector<std::uint8_t> add_note_or_chord(NoteContext& c, double start, std::uint8_t key);
// The pitches a press on `key` draws.
std::vector<std::uint8_t> chord_pitches(const ClipEditorState& s, std::uint8_t key);

// The note clipboard, shared by every clip.
void copy_selected_notes(const std::vector<model::Note>& notes);
bool clipboard_empty();
void set_clipboard(std::vector<model::Note> notes);
// Paste position: the playhead in the clip while it plays, else the marker, else the end of the
// selection, else 0.
double paste_position(const NoteContext& c, bool playing, double transport_beat);
void paste_notes(NoteContext& c, bool playing, double transport_beat);
// Inserts dropped notes shifted by `offset` beats, as the only selected notes, in one step.
void insert_notes(NoteContext& c, std::span<const model::Note> notes, double offset);

std::optional<theory::DetectedChord> selection_chord(const std::vector<model::Note>& notes);
std::optional<theory::DetectedChord> largest_stack_chord(const std::vector<model::Note>& notes);
// largest_stack_chord, taken from the cache while the notes' times, keys and selection are those
// it was found in.
const std::optional<theory::DetectedChord>& largest_stack_chord(ChordCache& cache, const std::vector<model::Note>& notes);

// The keys shown as rows, lowest first.
std::vector<std::uint8_t> fold_keys(const ClipEditorState& s, const std::vector<model::Note>& notes);
// Scrolls the rows so that the highest of `notes` stands two rows below the top (none: nothing
// changes), for notes the editor has never shown.
void scroll_to_notes(ClipEditorState& s, const std::vector<model::Note>& notes);

// The short name of a chord quality as the menus and the toolbar show it ("None" for 0), and the
// heading it is listed under.
std::string_view chord_label(std::uint8_t quality);
std::string_view chord_category(std::uint8_t quality);

// "C3" for key 60: the one name of a key that every part of the editor shows (keyboard, note
// labels, the selection read-out, the chord menu), so that two numberings never meet on screen.
std::string key_label(std::uint8_t key);

}  // namespace plix::view_state
