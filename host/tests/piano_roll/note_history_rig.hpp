#pragma once
// The window's one undo history over a project of its own, for the editor's tests: the clips a
// test edits are the slots of its one track, the editor's steps go in as the window's do, and
// its undo and redo are carried out at once (no other panel draws here).

#include "app/note_steps.hpp"
#include "project/project_state.hpp"
#include "view_state/note_ops.hpp"

#include <utility>
#include <vector>

namespace plix::piano_roll::test {

class NoteHistoryRig final : public view_state::NoteHistory {
public:
    NoteHistoryRig(view_state::ClipEditorState& state, commands::CommandSender& tx)
        : state_(state), tx_(tx), steps_(history, [this] { return target(); }) {
        tracks.push_back(project::new_track_state());
        for (auto& s : tracks[0].slots) s.clip = model::Clip{};
    }

    model::Clip& clip(view_state::SlotRef ref = {}) { return tracks.at(ref.track).slots.at(ref.slot).clip; }

    void record(view_state::SlotRef clip, std::vector<model::Note> notes) override { steps_.record(clip, std::move(notes)); }
    bool undo() override {
        const bool any = steps_.undo();
        steps_.settle();
        return any;
    }
    bool redo() override {
        const bool any = steps_.redo();
        steps_.settle();
        return any;
    }

    std::vector<project::TrackState> tracks;
    document::UndoHistory history;

private:
    document::EditTarget target() {
        return document::EditTarget{tracks, selected_, bpm_, master_, tx_, {}, nullptr, 48000.0f,
                                    view_state::clip_notes_port(state_, tx_)};
    }

    view_state::ClipEditorState& state_;
    commands::CommandSender& tx_;
    std::size_t selected_ = 0;
    float bpm_ = 120, master_ = 1;
    app::undo_steps::EditorNoteSteps steps_;
};

}  // namespace plix::piano_roll::test
