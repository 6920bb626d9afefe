// What a panel hands the project's history: an entry it records joins the history only when the
// frame moves the pending entries in; one it pushes is there at once and marks the project changed.

#include "document/edit_inlet.hpp"
#include "document/project_document.hpp"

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

}  // namespace
}  // namespace plix::project
