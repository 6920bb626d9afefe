#pragma once
// A note history that keeps nothing, for editors driven where the steps they make are not what is
// looked at: the commands they send, which clip takes an answer, the cost of a frame.

#include "view_state/note_ops.hpp"

#include <vector>

namespace plix::piano_roll::test {

struct NoNoteHistory final : view_state::NoteHistory {
    void record(view_state::SlotRef, std::vector<model::Note>) override {}
    void apply(view_state::SlotRef, std::vector<model::Note>, std::vector<model::Note>) override {}
    void apply(view_state::SlotRef, std::vector<model::Note>, std::vector<model::Note>, double, double) override {}
    void live(view_state::SlotRef, std::vector<model::Note>) override {}
    void send(view_state::SlotRef, const std::vector<model::Note>&) override {}
    void set_length(view_state::SlotRef, double) override {}
    void replace_clip(view_state::SlotRef, model::Clip) override {}
    void live_lanes(view_state::SlotRef, std::vector<model::MidiCCLane>, std::vector<model::MidiCCLane>) override {}
    void apply_lanes(view_state::SlotRef, std::vector<model::MidiCCLane>, std::vector<model::MidiCCLane>) override {}
    void finish_lanes(view_state::SlotRef, std::vector<model::MidiCCLane>) override {}
    bool undo() override { return false; }
    bool redo() override { return false; }
};

}  // namespace plix::piano_roll::test
