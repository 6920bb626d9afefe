// Removing a MIDI row of a sequenced effect's lane.
#include "mixbus/sequenced_rows.hpp"
#include "fx_fixture.hpp"

#include <gtest/gtest.h>

namespace plix::midi_fx {
namespace {

TEST(SequencedMidiRows, RemovingARowMovesTheLaterRowsDownWithTheirEffects) {
    mixbus::SequencedMidiFx lane;
    std::vector<nodes::MidiEffect*> effects;
    for (int i = 0; i < 3; ++i) {
        mixbus::SequencedMidiRow row;
        row.base_values = {static_cast<float>(i)};
        row.effect = create(model::MidiFxType::of(model::MidiFxKind::Chord));
        // The raw pointers are noted before each row moves into the lane. Moving a row hands over
        // its effect without relocating it, so these addresses still tell which effect ended up in
        // which row.
        effects.push_back(row.effect.get());
        lane.rows.push_back(std::move(row));
    }
    mixbus::SequencedMidiRow removed;
    EXPECT_FALSE(remove_midi_row(lane, 3, removed)) << "an index equal to the count changes nothing";
    ASSERT_EQ(lane.rows.size(), 3u);
    ASSERT_TRUE(remove_midi_row(lane, 0, removed));
    ASSERT_EQ(lane.rows.size(), 2u);
    EXPECT_EQ(removed.effect.get(), effects[0]) << "handed back for retiring";
    // Values and effect are checked as a pair for each remaining row: old row 1, with value 1.0,
    // is now row 0, and old row 2 is now row 1. A row that kept its place but took over a
    // neighbour's effect would fail here.
    EXPECT_EQ(lane.rows[0].base_values, std::vector<float>{1.0f});
    EXPECT_EQ(lane.rows[0].effect.get(), effects[1]);
    EXPECT_EQ(lane.rows[1].base_values, std::vector<float>{2.0f});
    EXPECT_EQ(lane.rows[1].effect.get(), effects[2]);
}

}  // namespace
}  // namespace plix::midi_fx
