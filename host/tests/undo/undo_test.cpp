// The undo history: its limit, redo emptied by a new entry, tracks found by identity after other
// tracks were deleted or restored, and the commands that keep the engine in line.

#include "../ui/headless_ui.hpp"

#include "document/undo_history.hpp"
#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::undo {
namespace {

project::TrackState track(const std::string& name, float volume) {
    project::TrackState t = project::new_track_state();
    t.data.name = name;
    t.data.volume = volume;
    return t;
}



struct Fixture {
    std::vector<project::TrackState> tracks;
    std::size_t selected = 0;
    float bpm = 120;
    float master = 0.8f;
    int dirty_marks = 0;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    Fixture() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    EditTarget target() { return EditTarget{tracks, selected, bpm, master, tx, [this] { ++dirty_marks; }}; }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
};

TEST(UndoHistory, KeepsTheNewestTwoHundredAndANewEntryEmptiesRedo) {
    Fixture f;
    UndoHistory h;
    for (int i = 0; i < 201; ++i) h.push(action::Bpm{static_cast<float>(i)}, [&] { ++f.dirty_marks; });
    EXPECT_EQ(h.undo_count(), history_limit);
    EXPECT_EQ(f.dirty_marks, 201);
    auto t = f.target();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 1.0f) << "entry 0 was the one dropped";
    EXPECT_EQ(h.undo_count(), 0u);
    EXPECT_EQ(h.redo_count(), 200u);

    const int marks = f.dirty_marks;
    EXPECT_FALSE(h.undo(t));
    EXPECT_EQ(f.dirty_marks, marks) << "an empty history changes nothing";

    ASSERT_TRUE(h.redo(t));
    EXPECT_EQ(h.redo_count(), 199u);
    h.push(action::MasterVolume{0.5f}, {});
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_EQ(h.undo_count(), 2u);
}

TEST(UndoHistory, UndoOfADeletedMiddleTrackRestoresItAtItsIndexAndRedoRemovesThatTrack) {
    Fixture f;
    f.tracks.push_back(track("A", 0.1f));
    f.tracks.push_back(track("B", 0.2f));
    f.tracks.push_back(track("C", 0.3f));
    UndoHistory h;
    // A volume edit on C, then B is deleted (the deletion records the whole track).
    h.push(action::TrackVolume{f.tracks[2].id, 0.9f}, {});
    const Uuid b = f.tracks[1].id, c = f.tracks[2].id;
    auto removed = std::make_unique<project::TrackState>(std::move(f.tracks[1]));
    f.tracks.erase(f.tracks.begin() + 1);
    h.push(action::RestoreTrack{std::move(removed), 1}, {});
    f.selected = 1;

    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    ASSERT_EQ(f.tracks.size(), 3u);
    EXPECT_EQ(f.tracks[1].id, b);
    EXPECT_EQ(f.tracks[1].data.name, "B");
    EXPECT_FLOAT_EQ(f.tracks[1].data.volume, 0.2f);
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 5u);
    ASSERT_TRUE(sent[0].is<commands::cmd::AddTrack>());
    EXPECT_EQ(sent[0].get_if<commands::cmd::AddTrack>()->track_id, b);
    ASSERT_TRUE(sent[1].is<commands::cmd::MoveTrack>());
    EXPECT_EQ(sent[1].get_if<commands::cmd::MoveTrack>()->from, 2u);
    EXPECT_EQ(sent[1].get_if<commands::cmd::MoveTrack>()->to, 1u);
    ASSERT_TRUE(sent[2].is<commands::cmd::SetTrackVolume>());
    EXPECT_EQ(sent[2].get_if<commands::cmd::SetTrackVolume>()->track, 1u);

    // The older volume edit still reaches C, now at index 2 again.
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.tracks[2].data.volume, 0.9f);
    EXPECT_EQ(f.tracks[2].id, c);
    sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_if<commands::cmd::SetTrackVolume>()->track, 2u);

    // Redo twice: C's volume back, then B (not the last track) removed again.
    ASSERT_TRUE(h.redo(t));
    ASSERT_TRUE(h.redo(t));
    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[0].data.name, "A");
    EXPECT_EQ(f.tracks[1].data.name, "C");
    EXPECT_FLOAT_EQ(f.tracks[1].data.volume, 0.3f);
    sent = f.sent();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent[1].is<commands::cmd::RemoveTrack>());
    EXPECT_EQ(sent[1].get_if<commands::cmd::RemoveTrack>()->track, 1u);
}

TEST(UndoHistory, AnEntryWhoseTrackIsGoneIsDroppedWithoutReverse) {
    Fixture f;
    f.tracks.push_back(track("A", 0.5f));
    UndoHistory h;
    h.push(action::TrackMute{Uuid::new_v4(), true}, {});
    auto t = f.target();
    EXPECT_TRUE(h.undo(t));
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_TRUE(f.sent().empty());
    EXPECT_FALSE(f.tracks[0].data.mute);
}

TEST(UndoHistory, RemovingTheLastTrackClampsTheSelection) {
    Fixture f;
    f.tracks.push_back(track("A", 0.5f));
    f.tracks.push_back(track("B", 0.5f));
    f.selected = 1;
    UndoHistory h;
    h.push(action::RemoveTrack{f.tracks[1].id}, {});
    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    EXPECT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.selected, 0u);
    ASSERT_TRUE(h.redo(t));
    EXPECT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[1].data.name, "B");
}

TEST(UndoHistory, PendingEntriesArriveInOrderAndEmptyRedo) {
    Fixture f;
    UndoHistory h;
    h.push(action::Bpm{100}, {});
    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    std::vector<UndoAction> pending;
    pending.emplace_back(action::Bpm{90});
    pending.emplace_back(action::MasterVolume{0.1f});
    h.drain(pending, [&] { ++f.dirty_marks; });
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_EQ(h.undo_count(), 2u);
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.master, 0.1f);
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 90);
}

TEST(UndoHistory, EntriesOfTheToolkitOnlyEditorsComeAfterThoseOfThePanels) {
    ui::test::HeadlessUi ui;
    Fixture f;
    UndoHistory h;
    std::vector<UndoAction> pending;
    ui.frame([&] {
        record_in_gui_memory(action::Bpm{90});
        pending.emplace_back(action::Bpm{100});
    });
    ui.frame([&] {
        take_gui_memory_entries(pending);
        h.drain(pending, [&] { ++f.dirty_marks; });
        take_gui_memory_entries(pending);
        EXPECT_TRUE(pending.empty()) << "the list was emptied";
    });
    ASSERT_EQ(h.undo_count(), 2u);
    EXPECT_EQ(f.dirty_marks, 1);
    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 90) << "the toolkit-only editor's entry is the newest";
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 100);
}

}  // namespace
}  // namespace plix::undo
