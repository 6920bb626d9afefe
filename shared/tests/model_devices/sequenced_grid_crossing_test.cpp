// Crossing a sequenced-effect grid between its stored record and the panel's grid, both ways.
#include "model/sequenced_grid_crossing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plix::model {
namespace {

using Crossing = SequencedFxGridData (*)(const SequencedFxGridData&);

// One input pair and the pair expected after crossing. The two types differ where row_kind is not
// exactly "midi", since the MIDI type is then dropped.
struct KindCase {
    const char* row_kind;
    std::optional<MidiFxType> midi_type;
    const char* want_kind;
    std::optional<MidiFxType> want_type;
};

TEST(SequencedGridCrossing, RowsTakeTheirKindAndOnlyMidiRowsKeepAMidiType) {
    const auto echo = MidiFxType::of(MidiFxKind::NoteDelay);
    const auto script = MidiFxType::script("/scripts/wobble.plfx");
    const std::vector<KindCase> cases = {
        {"midi", echo, "midi", echo},
        {"midi", script, "midi", script},         // the script keeps its path
        {"midi", std::nullopt, "midi", std::nullopt},
        {"audio", echo, "audio", std::nullopt},   // an audio row holds no MIDI effect
        {"MIDI", echo, "audio", std::nullopt},    // the kind is matched exactly
        {"", std::nullopt, "audio", std::nullopt},
    };
    // Both crossings share one signature and must give the same results, so each case runs through
    // the two of them by function pointer.
    for (const Crossing cross : {&clone_sequenced_fx_rows, &clone_fx_slots}) {
        for (const auto& c : cases) {
            SequencedFxRowData row;
            row.row_kind = c.row_kind;
            row.fx_type_str = "Delay";
            row.midi_fx_type = c.midi_type;
            SequencedFxGridData grid{16, 0.25, {row}};
            const auto out = cross(grid);
            // ASSERT ends the test here on a wrong row count, which keeps the rows[0] reads below
            // from indexing an empty vector.
            ASSERT_EQ(out.rows.size(), 1u);
            EXPECT_EQ(out.rows[0].row_kind, c.want_kind) << "'" << c.row_kind << "'";
            EXPECT_EQ(out.rows[0].midi_fx_type, c.want_type) << "'" << c.row_kind << "'";
        }
    }
}

TEST(SequencedGridCrossing, EverythingElseCrossesAsItIsNeitherPaddedNorCut) {
    SequencedFxRowData row;
    // An "audio" row without a MIDI type is already in the form the crossing produces, so the
    // whole grid can be compared with its input for equality.
    row.row_kind = "audio";
    row.fx_type_str = "";
    row.grid.resize(12);  // fewer cells than the grid's 16 steps
    // Setting cells 3 and 11 makes a shifted or truncated grid visible; 11 is the last of the 12
    // cells.
    row.grid[3] = {true, std::vector<float>{800.0f, 0.5f}};
    row.grid[11].active = true;
    row.row_step_count = 12;
    row.bypass = true;
    row.mute = true;
    row.solo = true;
    SequencedFxRowData wide = row;
    wide.fx_type_str = "Eq";
    wide.base_values = {1.0f, 2.0f, 3.0f};
    // The copy keeps the 12 cells taken from row, including the active ones, and gains 28 default
    // cells. Its length disagrees with both the step count of 16 and the row_step_count of 0, and
    // must still come through unchanged.
    wide.grid.resize(40);  // more cells than any grid holds
    wide.row_step_count = 0;
    const SequencedFxGridData grid{16, 0.375, {row, wide}};
    for (const Crossing cross : {&clone_sequenced_fx_rows, &clone_fx_slots}) {
        EXPECT_EQ(cross(grid), grid);
        // A grid without rows still carries its step count and step length across.
        EXPECT_EQ(cross(SequencedFxGridData{7, 1.5, {}}), (SequencedFxGridData{7, 1.5, {}}));
    }
}

}  // namespace
}  // namespace plix::model
