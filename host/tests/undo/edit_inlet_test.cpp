// What a panel hands the project's history: an entry it records joins the history only when the
// frame moves the pending entries in; one it pushes is there at once and marks the project changed;
// an edit it applies is made by the document.

#include "document/edit_inlet.hpp"
#include "document/project_document.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace plix::project {
namespace {

TEST(EditInlet, ARecordedEntryWaitsForTheFramesDrainAndAPushedOneIsInTheHistoryAtOnce) {
    document::Document document;
    const document::EditInlet edits{document};

    edits.record(document::action::RecordChange{{}, {.bpm = 100.0f}, {.bpm = 120.0f}});
    EXPECT_EQ(edits.undo_count(), 0u);
    EXPECT_EQ(document.pending_undo.size(), 1u);

    edits.push(document::action::RecordChange{{}, {.bpm = 90.0f}, {.bpm = 120.0f}});
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_TRUE(document.dirty());
    const auto stamp = document.change_stamp;
    EXPECT_GT(stamp, 0u);

    document.history.drain(document.pending_undo, [&document] { document.mark_dirty(); });
    EXPECT_EQ(edits.undo_count(), 2u);
    EXPECT_EQ(edits.redo_count(), 0u);

    edits.mark_dirty();
    EXPECT_GT(document.change_stamp, stamp);
}

// An edit applied through the inlet is made by the document: the record holds its after, the engine
// hears of it by the field's command, and the step that takes it back is in the history at once.
// An edit that changes nothing, or names a track that is gone, leaves everything as it was.
TEST(EditInlet, AnAppliedEditWritesTheRecordTellsTheEngineAndIsOneStep) {
    document::Document document;
    document.state.tracks.push_back(new_track_state());
    document.state.tracks.push_back(new_track_state());
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto target = [&] {
        return document::EditTarget{document, tx};
    };
    const document::EditInlet edits{document, target};
    const Uuid second = document.state.tracks[1].id;
    const auto mutes = [&] {
        std::vector<std::pair<std::uint64_t, bool>> out;
        while (auto c = rx.try_recv())
            if (const auto* m = c->get_if<commands::cmd::SetTrackMute>()) out.emplace_back(m->track, m->muted);
        return out;
    };

    ASSERT_TRUE(edits.apply(document::action::RecordChange{second, {.mute = false}, {.mute = true}}));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_FALSE(document.state.tracks[0].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}}));
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_TRUE(document.pending_undo.empty()) << "the step waits for no frame";
    EXPECT_TRUE(document.dirty());

    auto t = target();
    ASSERT_TRUE(document.history.undo(t));
    EXPECT_FALSE(document.state.tracks[1].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, false}}));
    ASSERT_TRUE(document.history.redo(t));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}}));

    // Nothing to change, a track that is gone, an inlet with no way to the records: no step.
    EXPECT_FALSE(edits.apply(document::action::RecordChange{second, {.mute = true}, {.mute = true}}));
    EXPECT_FALSE(edits.apply(document::action::RecordChange{Uuid::new_v4(), {.mute = false}, {.mute = true}}));
    EXPECT_FALSE(document::EditInlet{document}.apply(document::action::RecordChange{second, {.mute = true}, {.mute = false}}));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_TRUE(mutes().empty());
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_EQ(edits.redo_count(), 0u);
}

// A value a drag moves is written and told to the engine as it moves, and marks the project, but
// is no step: the step is the release's, from the value at the press.
TEST(EditInlet, ALiveValueIsWrittenAndSentWithNoStep) {
    document::Document document;
    document.state.tracks.push_back(new_track_state());
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto target = [&] {
        return document::EditTarget{document, tx};
    };
    const document::EditInlet edits{document, target};
    const Uuid id = document.state.tracks[0].id;
    const auto volumes = [&] {
        std::vector<float> out;
        while (auto c = rx.try_recv())
            if (const auto* v = c->get_if<commands::cmd::SetTrackVolume>()) out.push_back(v->volume);
        return out;
    };
    document.state.tracks[0].data.volume = 1.0f;

    ASSERT_TRUE(edits.live(document::action::RecordChange{id, {.volume = 1.0f}, {.volume = 0.75f}}));
    ASSERT_TRUE(edits.live(document::action::RecordChange{id, {.volume = 0.75f}, {.volume = 0.5f}}));
    EXPECT_EQ(document.state.tracks[0].data.volume, 0.5f);
    EXPECT_EQ(volumes(), (std::vector<float>{0.75f, 0.5f}));
    EXPECT_TRUE(document.dirty());
    EXPECT_EQ(edits.undo_count(), 0u);
    EXPECT_TRUE(document.pending_undo.empty());
    EXPECT_FALSE(edits.live(document::action::RecordChange{id, {.volume = 0.5f}, {.volume = 0.5f}})) << "nothing moved";
    EXPECT_FALSE(edits.live(document::action::RecordChange{Uuid::new_v4(), {.volume = 0.5f}, {.volume = 0.25f}}));
    EXPECT_TRUE(volumes().empty());
}

}  // namespace
}  // namespace plix::project
