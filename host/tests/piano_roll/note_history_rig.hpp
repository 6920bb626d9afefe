/*
 * Passes an editor's note and controller-lane edits to EditorNoteSteps, which works on the rig's
 * own UndoHistory. Whenever that object needs the project, it calls back for a target made of the
 * rig's document and the command sender. The document owns the slots that clip() hands out by
 * reference, so a test and the steps work on the same clips. Undo and redo run the step first and
 * then settle it.
 */
#pragma once
// The window's one undo history over a project of its own, for the editor's tests: the clips a
// test edits are the slots of its one track, the editor's steps go in as the window's do, and
// its undo and redo are carried out at once (no other panel draws here).

#include "app/note_steps.hpp"
#include "document/project_document.hpp"
#include "project/project_state.hpp"
#include "view_state/note_ops.hpp"

#include <utility>
#include <vector>

namespace plix::piano_roll::test {

// A rig has to stay where it was built: its callback holds this, and tracks refers to a member of
// the same object.
class NoteHistoryRig final : public view_state::NoteHistory {
public:
    // The editor state is accepted but not used. The sender is kept by reference, so it must
    // outlive the rig.
    NoteHistoryRig(view_state::ClipEditorState&, commands::CommandSender& tx) : tx_(tx), steps_(history, [this] { return target(); }) {
        document.state.master_volume = 1;
        tracks.push_back(project::new_track_state());
        // Gives every slot a default clip, so a test can use any slot of the track without making
        // a clip first.
        for (auto& s : tracks[0].slots) s.clip = model::Clip{};
    }

    // The reference points into the tracks vector, so adding a track may leave it dangling.
    model::Clip& clip(view_state::SlotRef ref = {}) { return tracks.at(ref.track).slots.at(ref.slot).clip; }

    void record(view_state::SlotRef clip, std::vector<model::Note> notes) override { steps_.record(clip, std::move(notes)); }
    void record(view_state::SlotRef clip, std::vector<model::Note> notes, double length) override {
        steps_.record(clip, std::move(notes), length);
    }
    void apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after) override {
        steps_.apply(clip, std::move(before), std::move(after));
    }
    void apply(view_state::SlotRef clip, std::vector<model::Note> before, std::vector<model::Note> after, double length_before,
               double length_after) override {
        steps_.apply(clip, std::move(before), std::move(after), length_before, length_after);
    }
    void live(view_state::SlotRef clip, std::vector<model::Note> notes) override { steps_.live(clip, std::move(notes)); }
    void send(view_state::SlotRef clip, const std::vector<model::Note>& engine_holds) override { steps_.send(clip, engine_holds); }
    void set_length(view_state::SlotRef clip, double length) override { steps_.set_length(clip, length); }
    void replace_clip(view_state::SlotRef clip, model::Clip after) override { steps_.replace_clip(clip, std::move(after)); }
    void live_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) override {
        steps_.live_lanes(clip, std::move(before), std::move(after));
    }
    void apply_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> before, std::vector<model::MidiCCLane> after) override {
        steps_.apply_lanes(clip, std::move(before), std::move(after));
    }
    void finish_lanes(view_state::SlotRef clip, std::vector<model::MidiCCLane> at_press) override {
        steps_.finish_lanes(clip, std::move(at_press));
    }
    bool undo() override {
        // The result is taken before settling, so the caller learns whether there was a step to
        // undo; settle() runs in both cases.
        const bool any = steps_.undo();
        steps_.settle();
        return any;
    }
    bool redo() override {
        const bool any = steps_.redo();
        steps_.settle();
        return any;
    }

    document::Document document;
    // Bound to the document above, which must therefore be declared first.
    std::vector<project::TrackState>& tracks = document.state.tracks;
    document::UndoHistory history;

private:
    document::EditTarget target() { return document::EditTarget{document, tx_}; }

    commands::CommandSender& tx_;
    // Declared last because it is built with history and a callback that uses the document and the
    // sender. It is also destroyed first, while they still exist.
    app::undo_steps::EditorNoteSteps steps_;
};

}  // namespace plix::piano_roll::test
