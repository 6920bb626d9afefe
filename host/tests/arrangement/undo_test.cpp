// The timeline's entries in the window's one history: its limit, redo after undo, and that what
// undo puts back reaches the engine in the view's order.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"

namespace plix::arrangement::test {
namespace {

class ArrangementUndo : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        add("b");
        engine.tracks.resize(2);
    }
    void to_engine() {
        for (auto& c : sent()) engine.apply(c);
    }
    std::vector<model::ArrangementClip>& clips(std::size_t t = 0) { return tracks[t].data.arrangement.clips; }
    EngineClips engine;
};

TEST_F(ArrangementUndo, KeepsTheNewest200EntriesAndANewEditEmptiesRedo) {
    for (std::uint64_t i = 0; i < 201; ++i)
        push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{0, 0, i, i + 1}}});
    ASSERT_EQ(history.undo_count(), 200u);
    EXPECT_EQ(std::get<view_state::undo_entry::ClipsMoved>(undo_stack().front()).moves[0].old_start, 1u)
        << "the first edit can no longer be undone";
    clips() = {clip_at(0, 100)};
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(history.redo_count(), 1u);
    push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{});
    EXPECT_EQ(history.redo_count(), 0u);
    history.clear();
    EXPECT_FALSE(undo(state));
    EXPECT_FALSE(redo(state));
}

TEST_F(ArrangementUndo, RedoAfterUndoAfterRedoReturnsToTheSameState) {
    // Each kind that changes clips, recorded as the edit left them.
    clips() = {clip_at(0, 1000, "x"), clip_at(2000, 1000, "y")};
    engine.tracks[0] = clips();
    const auto before = clips();
    // A range clear of [500, 2500) and an added clip.
    auto after = clips();
    model::TrackArrangement::clear_range(after, 500, 2500, 48000, 120);
    clips() = after;
    push_arrangement_undo(state, view_state::undo_entry::RangeCleared{{{0, before, after}}});
    clips().push_back(clip_at(5000, 10, "added"));
    push_arrangement_undo(state, view_state::undo_entry::ClipAdded{0, clips().size() - 1, clips().back()});
    clips()[0].fade_in_samples = 50;
    push_arrangement_undo(state, view_state::undo_entry::FadeTimes{0, 0, 0, 0, 50, 0});
    const auto edited = clips();
    for (int round = 0; round < 2; ++round) {
        while (undo(state)) {}
        EXPECT_EQ(clips(), before);
        while (redo(state)) {}
        EXPECT_EQ(clips(), edited) << "redo applies every change again";
    }
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
}

TEST_F(ArrangementUndo, FadeTimesReachTheEngine) {
    clips() = {clip_at(0, 1000)};
    clips()[0].fade_out_samples = 70;
    push_arrangement_undo(state, view_state::undo_entry::FadeTimes{0, 0, 0, 0, 0, 70});
    undo(state);
    const auto fades = sent_of<commands::cmd::SetArrangementClipFades>();
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].fade_out, 0u);
    EXPECT_EQ(clips()[0].fade_out_samples, 0u);
}

TEST_F(ArrangementUndo, UndoOfASplitRestoresTheClipWhole) {
    auto whole = clip_at(0, 96000, "verse");
    whole.fade_in_samples = 100;
    whole.fade_out_samples = 200;
    whole.takes = {clip_at(0, 96000, "take")};
    clips() = {clip_at(500000, 10, "other"), whole};
    engine.tracks[0] = clips();
    auto right = clips()[1].split_at(48000, 48000, 120);
    ASSERT_TRUE(right);
    clips().push_back(*right);
    engine.tracks[0] = clips();
    push_arrangement_undo(state, view_state::undo_entry::Split{whole, 0, 1, 2, 48000});
    undo(state);
    ASSERT_EQ(clips().size(), 2u);
    EXPECT_EQ(clips()[1], whole);
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
    redo(state);
    ASSERT_EQ(clips().size(), 3u);
    EXPECT_EQ(clips()[1].length.samples, 48000u);
}

TEST_F(ArrangementUndo, AfterUndoOfADeletionTheEngineListEqualsTheView) {
    clips() = {clip_at(0, 10, "0"), clip_at(100, 10, "1"), clip_at(200, 10, "2"), clip_at(300, 10, "3")};
    engine.tracks[0] = clips();
    const auto full = clips();
    view_state::undo_entry::ClipsDeleted del{{{0, 3, full[3]}, {0, 1, full[1]}}};
    clips() = {full[0], full[2]};
    engine.tracks[0] = clips();
    push_arrangement_undo(state, del);
    undo(state);
    EXPECT_EQ(clips(), full) << "the clips return to their places in the list";
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
    redo(state);
    to_engine();
    EXPECT_EQ(clips(), (std::vector<model::ArrangementClip>{full[0], full[2]}));
    EXPECT_EQ(engine.tracks[0], clips());
}

TEST_F(ArrangementUndo, EntriesWhoseClipsAreGoneStillChangeStacks) {
    push_arrangement_undo(state, view_state::undo_entry::ClipBounds{5, 9, 1, 2, 3, 4, 5, 6});
    push_arrangement_undo(state, view_state::undo_entry::LaneRemoved{model::AutomationLane{}, 0, 7});
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(tracks[0].data.automation.lanes.size(), 1u) << "a lane past the end is appended";
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(history.redo_count(), 2u);
}


}  // namespace
}  // namespace plix::arrangement::test
