// The tracks as a panel's context hands them over: the list they view is the project's own, so a
// track added after the view was made is seen by it, and the selection is written through.

#include "project/track_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace plix::project {
namespace {

TEST(TrackRecords, FollowTheProjectsListAndSelectionAfterTheViewWasMade) {
    std::vector<TrackState> tracks(2, new_track_state());
    tracks[1].id = Uuid::new_v4();
    std::uint64_t selected = 4;
    const TrackRecords records{tracks, selected};
    EXPECT_EQ(records.selected(), nullptr) << "a selection past the last track names none";

    // Enough tracks added that the list moves to new storage.
    for (int i = 0; i < 30; ++i) {
        tracks.push_back(new_track_state());
        tracks.back().id = Uuid::new_v4();
    }
    ASSERT_EQ(records.size(), 32u);
    EXPECT_EQ(records.selected(), &tracks[4]);
    EXPECT_EQ(records.find(tracks[17].id), &tracks[17]);
    EXPECT_EQ(records.row_of(tracks[17].id), 17u);
    EXPECT_EQ(records.find(Uuid::new_v4()), nullptr);

    records.selected_row() = 1;
    EXPECT_EQ(selected, 1u);
    EXPECT_EQ(records.selected(), &tracks[1]);
}

}  // namespace
}  // namespace plix::project
