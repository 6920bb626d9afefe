#pragma once
// The piano roll's and the timeline's ways into the one undo history. A step the piano roll
// records names its clip by the track's identifier. Undo and redo asked for by either wait for
// `settle`, which the owner calls once the panel has finished its frame: the newest entry may be
// another panel's, and taking it back may add, remove or replace tracks and clips, the ones the
// panel is drawing among them.

#include "document/undo_history.hpp"
#include "view_state/note_ops.hpp"
#include "view_state/timeline_entries.hpp"

#include <functional>
#include <vector>

namespace plix::app::undo_steps {

// Takes one step of the history back (or, `redo`, makes it again) with the selection kept on its
// track: a step that removes a track above the selected one leaves the same track selected. False
// when there was no step.
bool step_history(document::UndoHistory& history, document::EditTarget& target, bool redo);

// The undo and redo steps a panel asked for during its frame.
class DeferredSteps {
public:
    DeferredSteps(document::UndoHistory& history, std::function<document::EditTarget()> target);

    // Carries out the undo and redo steps asked for since the last call, in the order asked.
    void settle();

protected:
    // True when the history will have a step to take once those asked before are carried out.
    bool ask(bool redo);

    document::UndoHistory& history_;
    std::function<document::EditTarget()> target_;

private:
    std::vector<bool> asked_;  // true: redo
};

class EditorNoteSteps final : public view_state::NoteHistory, public DeferredSteps {
public:
    using DeferredSteps::DeferredSteps;

    // A step for a track that is not there is dropped.
    void record(view_state::SlotRef clip, std::vector<model::Note> notes) override;
    void record(view_state::SlotRef clip, std::vector<model::Note> notes, double length) override;
    // Made as the document makes an edit, the project marked, one step of this history.
    void apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after) override;
    void apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after, double length_before,
               double length_after) override;
    // Written by the document with the project marked; a track that is not there takes nothing.
    void live(view_state::SlotRef clip, std::vector<model::Note> notes) override;
    void send(view_state::SlotRef clip, const std::vector<model::Note>& engine_holds) override;
    // Made as the document makes a live edit, with no step: the project is marked.
    void set_length(view_state::SlotRef clip, double length) override;
    // Made as the document makes an edit, the project marked, one step of this history.
    void replace_clip(view_state::SlotRef clip, model::Clip after) override;
    // Made as the document makes a live edit, with no step: the project is marked.
    void live_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) override;
    // Made as the document makes an edit, the project marked, one step of this history.
    void apply_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) override;
    void finish_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> at_press) override;
    bool undo() override { return ask(false); }
    bool redo() override { return ask(true); }
};

class TimelineSteps final : public view_state::TimelineHistory, public DeferredSteps {
public:
    using DeferredSteps::DeferredSteps;

    void record(view_state::ArrangementUndo entry) override;
    bool apply(document::action::RecordChanges edit) override;
    bool undo() override { return ask(false); }
    bool redo() override { return ask(true); }
};

// The step before an edit of the clip at (`track`, `slot`), which `tracks` holds; none when the
// track is not there.
std::optional<document::action::RecordChange> clip_notes_step(const std::vector<project::TrackState>& tracks, std::size_t track,
                                                 std::size_t slot, std::vector<model::Note> notes,
                                                 std::optional<double> length = std::nullopt);

}  // namespace plix::app::undo_steps
