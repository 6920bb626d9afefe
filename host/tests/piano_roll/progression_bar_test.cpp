// The progression bar: what Generate and Random write into the clip and the engine, the clip's
// length in any meter, and the variation remembered per clip.

#include "piano_roll_fixture.hpp"

#include "piano_roll/progression_bar.hpp"
#include "theory/progressions.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <set>

namespace plix::piano_roll::test {
namespace {

using GeneratorsProgressionBar = PianoRollFixture;

// The chord roots in start order (the lowest key of each start).
std::vector<std::uint8_t> roots(const std::vector<model::Note>& notes) {
    // The map sorts by start, so the result runs in time order whatever order the notes lie in.
    // Only notes with exactly equal starts share an entry: a chord whose notes differed slightly
    // in start would yield several roots.
    std::map<double, std::uint8_t> low;
    for (const auto& n : notes) {
        auto [it, fresh] = low.emplace(n.start, n.key);
        if (!fresh) it->second = std::min(it->second, n.key);
    }
    std::vector<std::uint8_t> out;
    for (auto [s, k] : low) out.push_back(k);
    return out;
}

// The expected length is bars times numerator times 4 / denominator, in quarter-note beats: three
// bars of 7/8 give 3 * 7 * 4 / 8 = 10.5.
TEST_F(GeneratorsProgressionBar, TheClipTakesTheProgressionsLengthInEveryMeter) {
    struct Case {
        std::uint32_t bars;
        std::uint8_t num, den;
        double length;
    };
    for (const Case c : {Case{4, 4, 4, 16}, Case{2, 3, 4, 6}, Case{1, 6, 8, 3}, Case{3, 7, 8, 10.5}}) {
        SCOPED_TRACE(testing::Message() << c.bars << " bars of " << int{c.num} << "/" << int{c.den});
        // At 20 beats this note outlasts every case's length, so if it survived the clearing, the
        // end computed below would be wrong as well as the key check.
        load({note(0, 40, 20)});
        view_state::NoteContext ctx{clip, state, tx, ref, rig};
        ProgressionBarState s;
        s.bars = c.bars;
        write_progression(ctx, s, std::nullopt, c.num, c.den);
        EXPECT_EQ(clip.length, c.length);
        double end = 0;
        // Chord notes sound for 0.92 of their step, so the division restores the full step: 3.68
        // beats stand for a step of 4.
        for (const auto& n : clip.notes) end = std::max(end, n.start + n.duration / 0.92);
        EXPECT_NEAR(end, c.length, 1e-9) << "the last chord ends with the clip";
        EXPECT_TRUE(std::none_of(clip.notes.begin(), clip.notes.end(), [](const model::Note& n) { return n.key == 40; }))
            << "cleared first";
        EXPECT_TRUE(std::all_of(clip.notes.begin(), clip.notes.end(), [](const model::Note& n) { return n.selected; }));
        EXPECT_TRUE(engine_in_step());
        // engine_in_step compares notes only, so the length is checked on its own. That call has
        // also drained the queue, so the processor has received the length command by now.
        EXPECT_EQ(processor.clip().length, c.length);
    }
}

TEST_F(GeneratorsProgressionBar, GenerateRepeatsTheLastRandomOfItsClipOnly) {
    view_state::NoteContext here{clip, state, tx, ref, rig};
    // A reference into the stored state, used again after the other slot's state has been
    // requested below. That lookup must therefore leave earlier references valid.
    ProgressionBarState& s = progression_bar_state(track_id, ref.slot);
    s = ProgressionBarState{};
    generate_progression(here, s, 4, 4);
    const auto own = roots(clip.notes);
    // C, G, A and F as MIDI keys: the preset's own order, against which the variation and the
    // second clip are compared.
    EXPECT_EQ(own, (std::vector<std::uint8_t>{48, 55, 57, 53}));
    random_progression(here, s, 7, 4, 4);
    const auto varied = roots(clip.notes);
    EXPECT_NE(varied, own);
    ASSERT_TRUE(s.last_order);
    generate_progression(here, s, 4, 4);
    EXPECT_EQ(roots(clip.notes), varied) << "Generate writes the remembered variation";
    EXPECT_TRUE(engine_in_step());
    // Another clip has its own state: the preset's own order.
    ProgressionBarState& other = progression_bar_state(track_id, 1);
    EXPECT_FALSE(other.last_order);
    model::Clip& second = rig.clip({0, 1});
    view_state::NoteContext there{second, state, tx, view_state::SlotRef{0, 1}, rig};
    generate_progression(there, other, 4, 4);
    EXPECT_EQ(roots(second.notes), own);
    // A remembered order of another preset is not used on this one.
    s.preset_index = 16;  // two chords
    generate_progression(here, s, 4, 4);
    model::Clip& scratch = rig.clip({0, 2});
    view_state::NoteContext fresh{scratch, state, tx, view_state::SlotRef{0, 2}, rig};
    ProgressionBarState t;
    t.preset_index = 16;
    write_progression(fresh, t, std::nullopt, 4, 4);
    EXPECT_EQ(clip.notes.size(), scratch.notes.size());
    EXPECT_EQ(roots(clip.notes), roots(scratch.notes));
}

TEST_F(GeneratorsProgressionBar, WithoutClearTheOldNotesStayUnselectedAndOneUndoRemovesTheChords) {
    // The old note starts out selected, so the check below proves that writing the chords
    // deselects it.
    load({note(0.5, 90, 1, true)});
    view_state::NoteContext ctx{clip, state, tx, ref, rig};
    ProgressionBarState s;
    s.clear_first = false;
    write_progression(ctx, s, std::nullopt, 4, 4);
    // One old note plus four chords of three. The old note keeps index 0, so the new notes follow
    // it in the list.
    ASSERT_EQ(clip.notes.size(), 13u);
    EXPECT_EQ(clip.notes[0].key, 90);
    EXPECT_FALSE(clip.notes[0].selected);
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(view_state::undo(ctx));
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(GeneratorsProgressionBar, TheButtonsWriteAndPostTheAssistantsRequest) {
    // The editor looks up its state by the same track id and slot, so this reset is what the
    // button sees.
    progression_bar_state(track_id, ref.slot) = ProgressionBarState{};
    ASSERT_TRUE(click("progression_generate"));
    EXPECT_EQ(clip.notes.size(), 12u);
    EXPECT_EQ(clip.length, 16);
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(click(fmt::format("{} Random", ui::icons::text(0xE1EE))));
    EXPECT_TRUE(progression_bar_state(track_id, ref.slot).last_order);
    ASSERT_TRUE(click(fmt::format("{} AI Generate", ui::icons::text(0xE6A2))));
    // The pointer is null when nothing was ever stored, and the optional can be empty too, so both
    // are tested before the request is read.
    const auto* posted = ui::memory().get_persisted<std::optional<services::ai_progression::ProgressionAiRequest>>(ui::memory_id(services::ai_progression::kProgressionAiRequestId));
    ASSERT_TRUE(posted && *posted);
    EXPECT_EQ((*posted)->bars, 4u);
    EXPECT_EQ(clip.notes.size(), 12u) << "the request writes nothing";
}

}  // namespace
}  // namespace plix::piano_roll::test
