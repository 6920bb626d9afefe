// The note-expression strip: the values a height gives, Humanize's limits, and a drag across the
// lane that changes the notes it passes in the editor and the engine with one undo step.

#include "drawn_geometry.hpp"
#include "piano_roll_fixture.hpp"

#include "piano_roll/note_expressions.hpp"

namespace plix::piano_roll::test {
namespace {

using namespace piano_roll::note_expressions;

TEST(NoteExpressionsValues, TheTopAndTheBottomOfTheLaneGiveEachFieldsEnds) {
    struct Case {
        std::uint8_t mode;
        double top, below_top, bottom;
        double (*field)(const model::Note&);
    };
    const Case cases[] = {
        {Velocity, 127, 126, 0, [](const model::Note& n) { return static_cast<double>(n.velocity); }},
        {VelocityDeviation, 64, 63, -64, [](const model::Note& n) { return static_cast<double>(n.velocity_deviation); }},
        {Pan, 1, 0.998, -1, [](const model::Note& n) { return static_cast<double>(n.pan); }},
        {Pitch, 24, 23, -24, [](const model::Note& n) { return static_cast<double>(n.pitch_offset); }},
        {Timing, 0.25, 0.2495, -0.25, [](const model::Note& n) { return n.timing_offset; }},
        {ReleaseVelocity, 127, 126, 0, [](const model::Note& n) { return static_cast<double>(n.release_velocity); }},
        {Chance, 1, 0.999, 0, [](const model::Note& n) { return n.probability; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mode_button(c.mode));
        model::Note n = note(0, 60);
        set_from_height(n, c.mode, 1.0);
        EXPECT_NEAR(c.field(n), c.top, 1e-6);
        EXPECT_NEAR(lane_value(n, c.mode), 1.0, 1e-6) << "the dot at the top of its range";
        set_from_height(n, c.mode, 0.999);
        EXPECT_NEAR(c.field(n), c.below_top, 1e-3) << "cut, not rounded";
        set_from_height(n, c.mode, 0.0);
        EXPECT_NEAR(c.field(n), c.bottom, 1e-6);
    }
    model::Note n = note(0, 60);
    n.condition = model::NoteCondition::iteration(2, 4);
    set_from_height(n, Condition, 0.0);
    EXPECT_EQ(condition_text(n.condition), "2/4") << "a height changes no condition";
}

using NoteExpressions = PianoRollFixture;

TEST_F(NoteExpressions, HumanizeKeepsVelocitiesAndStartsInRangeInOneUndoStep) {
    for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu, 987654321u}) {
        std::vector<model::Note> notes = {note(0, 60, 1, true), note(1, 62, 1, true), note(2, 64, 1, false)};
        notes[0].velocity = 1;
        notes[1].velocity = 127;
        load(notes);
        view_state::NoteContext c{clip, state, tx, ref, rig};
        const std::size_t undo_before = rig.history.undo_count();
        humanize(c, seed);
        EXPECT_EQ(rig.history.undo_count(), undo_before + 1);
        for (const auto& n : clip.notes) {
            EXPECT_GE(n.velocity, 1);
            EXPECT_LE(n.velocity, 127);
            EXPECT_GE(n.start, 0);
            EXPECT_LE(std::fabs(n.pan), 0.15f + 1e-6f);
        }
        EXPECT_EQ(clip.notes[2].start, 2) << "unselected notes stay";
        EXPECT_TRUE(engine_in_step());
    }
}

TEST_F(NoteExpressions, ADragAcrossTheLaneSetsTheNotesItPassesWithOneSnapshot) {
    load({note(0, 60), note(1, 62), note(2, 64), note(6, 65)});
    frame();
    frame();
    const auto* w = ui.window().widgets.find("expression_lane");
    ASSERT_NE(w, nullptr);
    const float left = w->min.x + 40;
    const std::size_t before = rig.history.undo_count();
    drag(ImVec2(left + 2, w->min.y), ImVec2(left + 2 * state.pixels_per_beat + 2, w->min.y), 8);
    EXPECT_EQ(rig.history.undo_count(), before + 1) << "one snapshot for the drag";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clip.notes[i].velocity, 127) << i;
    EXPECT_EQ(clip.notes[3].velocity, 100) << "a note the drag never reached";
    EXPECT_TRUE(engine_in_step());
    // Starting over empty space still sets the notes it then reaches, and is a step of its own
    // that undo takes back.
    const float middle = (w->min.y + w->max.y) / 2;
    drag(ImVec2(left + 4 * state.pixels_per_beat, middle), ImVec2(left + 6 * state.pixels_per_beat + 2, middle), 8);
    EXPECT_EQ(rig.history.undo_count(), before + 2);
    EXPECT_EQ(clip.notes[3].velocity, 63) << "half way up";
    EXPECT_TRUE(engine_in_step());
    view_state::NoteContext c{clip, state, tx, ref, rig};
    ASSERT_TRUE(view_state::undo(c));
    EXPECT_EQ(clip.notes[3].velocity, 100) << "the second stroke taken back";
    EXPECT_EQ(clip.notes[0].velocity, 127) << "the first stroke kept";
    EXPECT_TRUE(engine_in_step());
}

// Every note on screen keeps its stem and its dot where its velocity puts them, a selected note
// its larger bright dot, at the usual zoom and zoomed out until several notes share a pixel (past
// the 65,536 vertices after which a draw list starts a new offset).
TEST_F(NoteExpressions, EveryNoteOnScreenHasItsDotWhereItsValueIs) {
    struct Case {
        const char* name;
        float ppb, scroll;
        int count;
    };
    const ImU32 bright = IM_COL32(76, 217, 100, 255), dim = IM_COL32(65, 184, 85, 217), stem = IM_COL32(53, 150, 75, 255);
    for (const Case& c : {Case{"sparse", 50, 100, 80}, Case{"dense", 1.2f, 0, 3000}}) {
        SCOPED_TRACE(c.name);
        std::vector<model::Note> notes;
        for (int i = 0; i < c.count; ++i) {
            notes.push_back(note(i * 0.25, static_cast<std::uint8_t>(48 + i % 24), 0.25, i % 5 == 0));
            notes.back().velocity = static_cast<std::uint8_t>(20 + (i * 37) % 100);
        }
        load(notes);
        clip.length = c.count * 0.25;
        state.pixels_per_beat = c.ppb;
        state.scroll.first = c.scroll;
        frame();
        frame();
        const auto* w = ui.window().widgets.find("expression_lane");
        ASSERT_NE(w, nullptr);
        const float L = w->min.x + 40, R = w->max.x, h = w->max.y - w->min.y, base = w->max.y - 5;
        const ColumnIndex brights(ui.triangles(), bright, L - 10, R + 10), dims(ui.triangles(), dim, L - 10, R + 10);
        const ColumnIndex stems(ui.triangles(), stem, L - 10, R + 10);
        int shown = 0;
        for (const auto& n : clip.notes) {
            const float x = L + static_cast<float>(n.start) * c.ppb - c.scroll + 1;
            if (x < L || x > R) continue;
            ++shown;
            const float y = base - static_cast<float>(n.velocity / 127.0) * (h - 14);
            // A disc's outline starts at its rightmost point.
            const float r = n.selected ? 5.5f : 4.5f;
            const auto& discs = n.selected ? brights : dims;
            EXPECT_TRUE(has_disc(discs.at(x + r), n.selected ? bright : dim, ImVec2(x, y), r)) << "the dot of the note at " << n.start;
            if (c.ppb < 10 || n.selected) continue;
            const auto drawn = column_extent(stems.at(x + 0.5f), x + 0.4f, x + 0.6f);
            ASSERT_TRUE(drawn) << n.start;
            EXPECT_NEAR(drawn->top, y + 0.5f, 0.05f) << "the stem of the note at " << n.start;
            EXPECT_NEAR(drawn->bottom, base + 0.5f, 0.05f);
        }
        EXPECT_GT(shown, 20);
    }
}

// Zoomed out, a press on the strip still reaches every note whose place lies under the pointer
// and no other.
TEST_F(NoteExpressions, ADenseStripSetsEveryNoteWithinReachOfThePointer) {
    std::vector<model::Note> notes;
    for (int i = 0; i < 3000; ++i) notes.push_back(note(i * 0.25, static_cast<std::uint8_t>(48 + i % 24), 0.25));
    load(notes);
    clip.length = 750;
    state.pixels_per_beat = 1.2f;
    frame();
    frame();
    const auto* w = ui.window().widgets.find("expression_lane");
    ASSERT_NE(w, nullptr);
    const float L = w->min.x + 40, px = L + 300;
    drag(ImVec2(px, w->min.y), ImVec2(px, w->min.y), 2);
    int reached = 0;
    for (const auto& n : clip.notes) {
        // A note takes the pointer from 5 pixels before its place to 5 after its end, drawn at
        // least 8 pixels long and taking at most 26.
        const float x = L + static_cast<float>(n.start) * state.pixels_per_beat;
        const bool within = px >= x - 5 && px <= x - 5 + std::min(std::max(static_cast<float>(n.duration) * state.pixels_per_beat, 8.0f) + 10, 26.0f);
        EXPECT_EQ(n.velocity, within ? 127 : 100) << n.start;
        reached += within;
    }
    EXPECT_GT(reached, 40) << "a pixel holds several notes here";
    EXPECT_TRUE(engine_in_step());
}

TEST_F(NoteExpressions, TheModeButtonsChooseTheFieldAndSequencerClipsHaveNoLane) {
    load({note(0, 60, 1, true)});
    ASSERT_TRUE(click("Pitch"));
    EXPECT_EQ(state.expression_kind, Pitch);
    frame();
    frame();
    const auto* w = ui.window().widgets.find("expression_lane");
    ASSERT_NE(w, nullptr);
    drag(ImVec2(w->min.x + 41, w->min.y), ImVec2(w->min.x + 43, w->min.y), 2);
    EXPECT_EQ(clip.notes[0].pitch_offset, 24);
    EXPECT_EQ(clip.notes[0].velocity, 100);
    clip.sequencer_mode = model::SequencerMode::StepSequencer;
    frame();
    frame();
    EXPECT_EQ(ui.window().widgets.find("expression_lane"), nullptr);
}

// Each mode button is outlined: the current one 1.5 px in its colour × 1.3, the others 0.8 px in
// their colour × 0.5 at alpha 128.
TEST_F(NoteExpressions, TheModeButtonsAreOutlinedInTheirColours) {
    load({note(0, 60, 1, true)});
    frame();
    frame();
    const struct {
        const char* button;
        ImU32 outline;
    } cases[] = {{"Vel", IM_COL32(99, 255, 130, 255)},     // the current mode: (76,217,100) × 1.3
                 {"Chance", IM_COL32(45, 75, 128, 128)},  // (90,150,255) × 0.5
                 {"Volume", IM_COL32(65, 128, 90, 128)}}; // (130,255,180) × 0.5
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const auto* w = ui.window().widgets.find(c.button);
        ASSERT_NE(w, nullptr);
        int around = 0;
        for (const auto& t : ui.triangles()) {
            if (t.colour != c.outline) continue;
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            around += centre.x >= w->min.x - 2 && centre.x <= w->max.x + 2 && centre.y >= w->min.y - 2 && centre.y <= w->max.y + 2;
        }
        EXPECT_GT(around, 0);
    }
}

}  // namespace
}  // namespace plix::piano_roll::test
