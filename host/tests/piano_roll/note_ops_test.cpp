// The note edits and their steps in the one undo history: what each edit leaves in the grid, and
// that the engine's copy of the clip holds the same notes afterwards.

#include "engine_mirror.hpp"
#include "note_history_rig.hpp"

#include "view_state/note_ops.hpp"

#include <gtest/gtest.h>

namespace plix::piano_roll {
namespace {

// new_note takes only start, key and duration, so the selection flag is set afterwards and the
// velocity is whatever new_note gives. The default is an unselected note, and the edits below act
// on the selection, so a test must pass true for each note it wants changed.
model::Note note(double start, std::uint8_t key, double duration = 1.0, bool selected = false) {
    model::Note n = view_state::new_note(start, key, duration);
    n.selected = selected;
    return n;
}

// Holds two copies of one clip: clip.notes, which the edits write directly, and engine.notes,
// which changes only through the commands read from rx. A test loads both alike, edits, pumps and
// then compares them; a comparison made before the pump would look at the engine's old notes.
class NoteOps : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so rig has already been handed tx when the
    // channel's ends are moved into place. Assigning to the members keeps tx the same object that
    // rig was given.
    NoteOps() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        clip.length = 16;
    }
    // The clip and the slot are both taken from one ref, so a context cannot edit one clip while
    // recording its steps under another. The context works on the live clip: a test may call load
    // after making it and go on using it.
    view_state::NoteContext ctx(view_state::SlotRef ref = {0, 0}) { return view_state::NoteContext{rig.clip(ref), state, tx, ref, rig, 44100}; }
    // Gives the engine the clip as it is now.
    void load(std::vector<model::Note> notes) {
        // Commands from earlier edits speak of notes that are about to be replaced, and a later
        // pump would apply them to the new list. The nudge test relies on this, as it loads again
        // without pumping its first edit. The editor state and the undo history are not reset
        // here.
        while (rx.try_recv()) {
        }
        clip.notes = notes;
        engine.notes = notes;
    }
    void pump() { engine.drain(rx); }
    // Keys come in the order the grid stores its notes, without sorting, so a comparison checks
    // that order too.
    std::vector<std::uint8_t> keys() const {
        std::vector<std::uint8_t> k;
        for (const auto& n : clip.notes) k.push_back(n.key);
        return k;
    }

    // The order of these members matters: rig is built from state and tx, and clip is bound to a
    // clip that rig owns, so each must be declared after what it needs.
    view_state::ClipEditorState state;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    test::NoteHistoryRig rig{state, tx};
    model::Clip& clip = rig.clip();
    test::EngineMirror engine;
};

TEST_F(NoteOps, TransposeWalksScaleStepsWithScaleFold) {
    state.fold = view_state::FoldScale;
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    struct Case {
        std::uint8_t from;
        int by;
        std::uint8_t to;
    };
    // With the major scale, 64 goes up one step to 65, and 72 goes down two through 71 to 69.
    // Twelve means an octave and not twelve scale steps, which would take 60 to 81. At the top,
    // 127 stays put, and 125 reaches 127 after one step and has no scale key above it for the
    // other two.
    for (const Case& c : {Case{64, 1, 65}, Case{71, 1, 72}, Case{72, -2, 69}, Case{127, 1, 127}, Case{60, 12, 72},
                          Case{60, 0, 60}, Case{125, 3, 127}}) {
        load({note(0, c.from, 1, true)});
        auto x = ctx();
        view_state::transpose_selected_notes(x, c.by);
        pump();
        // The key is cast to int because a std::uint8_t would be printed as a character.
        EXPECT_EQ(clip.notes.at(0).key, c.to) << int(c.from) << " by " << c.by;
        EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
    }
}

TEST_F(NoteOps, ClampedTransposeMergesThePairInGridAndEngine) {
    load({note(0, 126, 1, true), note(0, 127, 2, true)});
    auto x = ctx();
    // The keys would become 138 and 139, and both are held at 127. As both notes start at 0, they
    // land on one place, where the grid may keep only one.
    view_state::transpose_selected_notes(x, 12);
    pump();
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 127);
    EXPECT_EQ(clip.notes[0].duration, 2) << "the longer note is kept";
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

TEST_F(NoteOps, TransposingNeighboursUpSendsNoAddThatMeetsANote) {
    load({note(0, 60, 1, true), note(0, 61, 0.5, true), note(0, 62, 0.25, true)});
    auto x = ctx();
    // Each of the first two notes moves to a key that its neighbour still holds: 60 goes to 61
    // while 61 is on its way to 62. Sent note by note as removal and addition, the first addition
    // would meet the old 61.
    view_state::transpose_selected_notes(x, 1);
    pump();
    EXPECT_EQ(keys(), (std::vector<std::uint8_t>{61, 62, 63}));
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

TEST_F(NoteOps, NudgeStopsAtZeroAndChopSplitsEqually) {
    load({note(0.1, 60, 1, true)});
    auto x = ctx();
    // 0.1 - 0.25 would be -0.15, so the start is held at 0.
    view_state::nudge_selected_notes(x, -0.25);
    EXPECT_EQ(clip.notes[0].start, 0);

    state.chop_divisions = 4;
    // The first note gives four pieces of 2 / 4 = 0.5 beats. The second would give pieces of 0.4 /
    // 4 = 0.1, below the limit of 0.125, and stays as it is, which makes five notes in all.
    load({note(0, 60, 2, true), note(4, 62, 0.4, true)});
    view_state::chop_selected_notes(x);
    pump();
    ASSERT_EQ(clip.notes.size(), 5u);
    // The pieces stand in time order where their note stood, ahead of the short note at index 4,
    // and they stay selected so that a further edit takes them all.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clip.notes[static_cast<std::size_t>(i)].start, 0.5 * i);
        EXPECT_EQ(clip.notes[static_cast<std::size_t>(i)].duration, 0.5);
        EXPECT_TRUE(clip.notes[static_cast<std::size_t>(i)].selected);
    }
    EXPECT_EQ(clip.notes[4].duration, 0.4) << "a piece under an eighth of a beat keeps the note whole";
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));

    state.chop_divisions = 0;
    load({note(0, 60, 2, true)});
    view_state::chop_selected_notes(x);
    EXPECT_EQ(clip.notes.size(), 2u) << "fewer than three divisions chop in two";

    // A melody style past the list chops with the first style instead of leaving the note whole.
    state.chop_divisions = 4;
    state.chop_mode = {view_state::ChopMode::Kind::Melody, 12};
    load({note(0, 60, 4, true)});
    view_state::chop_selected_notes(x);
    pump();
    EXPECT_GT(clip.notes.size(), 1u);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

TEST_F(NoteOps, HistoryKeepsFiftyStepsAndEachGoesBackToItsOwnClip) {
    auto x = ctx();
    // Each pushed list is the state to go back to, told apart by its start from 0 to 59. With room
    // for fifty, the starts 10 to 59 remain, and since undo takes the newest first, the fiftieth
    // undo brings back the note at 10.
    for (int i = 0; i < 60; ++i) view_state::push_undo_snapshot(x, {note(i, 60)});
    ASSERT_EQ(rig.history.undo_count(), 50u);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(view_state::undo(x));
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].start, 10) << "the oldest ten went";
    EXPECT_EQ(rig.history.undo_count(), 0u);

    rig.history.clear();
    load({note(0, 60, 1, true)});
    auto a = ctx({0, 0});
    view_state::delete_selected_notes(a);
    EXPECT_TRUE(clip.notes.empty());
    // Clip B in the editor: its undo takes A's step back into A and never writes A's notes into B.
    model::Clip& other = rig.clip({0, 1});
    other.notes = {note(2, 70)};
    auto b = ctx({0, 1});
    // The context is for slot {0, 1}, but the step was recorded under {0, 0} and is undone there.
    // B keeps its key 70, while A gets back its key 60 with the selection flag it had before the
    // delete.
    EXPECT_TRUE(view_state::undo(b));
    ASSERT_EQ(other.notes.size(), 1u);
    EXPECT_EQ(other.notes[0].key, 70);
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 60);
    EXPECT_TRUE(clip.notes[0].selected);
    EXPECT_EQ(rig.history.redo_count(), 1u);
}

TEST_F(NoteOps, UndoAndRedoRestoreNotesSelectionAndEngine) {
    load({note(0, 60, 1, true), note(1, 62)});
    auto x = ctx();
    view_state::delete_selected_notes(x);
    pump();
    ASSERT_TRUE(view_state::undo(x));
    pump();
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_TRUE(clip.notes[0].selected);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
    ASSERT_TRUE(view_state::redo(x));
    pump();
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
    // Delete with nothing selected still takes a step, which empties redo.
    ASSERT_TRUE(view_state::undo(x));
    // Undo has restored the selection as well, so it must be taken off by hand before the delete
    // can find nothing to do.
    for (auto& n : clip.notes) n.selected = false;
    view_state::delete_selected_notes(x);
    EXPECT_EQ(rig.history.redo_count(), 0u);
}

TEST_F(NoteOps, DuplicatePlacesCopiesAfterTheSelection) {
    load({note(0, 60, 1, true), note(1, 64, 1, true)});
    auto x = ctx();
    // The selection spans 0 to 2, so the copies move by 2 and are appended at 2 and 3. The
    // selection passes from the originals to the copies, so a second duplicate would carry on from
    // there.
    view_state::duplicate_selected_notes(x);
    pump();
    ASSERT_EQ(clip.notes.size(), 4u);
    EXPECT_EQ(clip.notes[2].start, 2);
    EXPECT_EQ(clip.notes[3].start, 3);
    EXPECT_FALSE(clip.notes[0].selected);
    EXPECT_TRUE(clip.notes[3].selected);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));

    load({note(1, 60, 0.125, true)});
    view_state::duplicate_selected_notes(x);
    // The note ends at 1.125, yet its copy starts at 1.25: for so short a note the shift is 0.25
    // and not the note's own length.
    EXPECT_EQ(clip.notes.back().start, 1.25);

    load({note(1, 60)});
    // The history still holds the steps of the two duplicates above, so the count is compared with
    // its value here and not with a fixed number.
    const auto steps = rig.history.undo_count();
    view_state::duplicate_selected_notes(x);
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(rig.history.undo_count(), steps + 1) << "an empty duplicate still takes a step";
}

TEST_F(NoteOps, PastePositionFollowsPlayheadMarkerOrSelection) {
    auto x = ctx();
    // The clipboard belongs neither to the context nor to the editor state, so it outlasts each
    // load below. Its first note starts at 3, and a paste moves the notes so that this one lands
    // on the chosen position.
    view_state::set_clipboard({note(3, 60), note(4, 62)});
    struct Case {
        bool playing;
        double beat;
        std::optional<double> marker;
        std::vector<model::Note> notes;
        double expected;
    };
    // Stopped, the marker decides, then the end of the selection (4 + 1 = 5), then 0. While
    // playing, the playhead wins even over a marker at 8, and beat 18 wraps in the 16-beat clip to
    // 2.
    const std::vector<Case> cases = {
        {false, 0, 8.0, {}, 8},
        {false, 0, std::nullopt, {}, 0},
        {false, 0, std::nullopt, {note(4, 50, 1, true)}, 5},
        {true, 18, 8.0, {}, 2},
    };
    for (const auto& c : cases) {
        load(c.notes);
        state.paste_marker = c.marker;
        view_state::paste_notes(x, c.playing, c.beat);
        pump();
        // The pasted notes are found by their selection, so this also checks that paste deselects
        // the older ones: in the third case the note at 4 would otherwise be the earliest instead
        // of 5. If nothing is selected, 1e9 remains and the comparison fails.
        double earliest = 1e9;
        for (const auto& n : clip.notes)
            if (n.selected) earliest = std::min(earliest, n.start);
        EXPECT_EQ(earliest, c.expected);
        EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
    }
}

TEST_F(NoteOps, PasteOntoTheSameNotesLeavesGridAndEngineEqual) {
    load({note(0, 60, 1, true), note(1, 62, 1, true)});
    view_state::copy_selected_notes(clip.notes);
    // The marker equals the earliest copied start, so both notes land exactly on themselves. Two
    // notes must remain, not four.
    state.paste_marker = 0.0;
    auto x = ctx();
    view_state::paste_notes(x, false, 0);
    pump();
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes)) << "the engine would have dropped both notes";
}

TEST_F(NoteOps, QuantizeLegatoAndJoin) {
    state.snap = 0;
    load({note(0.1, 60, 1, true)});
    auto x = ctx();
    view_state::quantize_selected_notes(x);
    EXPECT_EQ(rig.history.undo_count(), 0u) << "snap off: no step";
    EXPECT_EQ(clip.notes[0].start, 0.1);
    state.snap = 3;
    view_state::quantize_selected_notes(x);
    EXPECT_EQ(clip.notes[0].start, 0);

    load({note(0, 60, 0.5, true), note(1, 62, 0.5, true), note(4, 64, 0.5, true)});
    // Each note is stretched to the next start whatever its key: 0 to 1 gives 1 beat and 1 to 4
    // gives 3. The last has nothing after it and keeps 0.5.
    view_state::legato_selected_notes(x);
    pump();
    EXPECT_EQ(clip.notes[0].duration, 1);
    EXPECT_EQ(clip.notes[1].duration, 3);
    EXPECT_EQ(clip.notes[2].duration, 0.5);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));

    model::Note first = note(0, 60, 1, true);
    first.velocity = 77;
    // The joined note runs from the first start to the last end, 0 to 3 + 1 = 4, with the velocity
    // of the earlier note. The unselected note of key 64 is left alone and comes to index 0, with
    // the joined note after it.
    load({first, note(3, 60, 1, true), note(0, 64, 1, false)});
    view_state::join_selected_notes(x);
    pump();
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_EQ(clip.notes[1].start, 0);
    EXPECT_EQ(clip.notes[1].duration, 4);
    EXPECT_EQ(clip.notes[1].velocity, 77);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

TEST_F(NoteOps, QuantizeOntoANeighbourKeepsOneNote) {
    load({note(0, 60, 0.5, true), note(0.05, 60, 1, true)});
    auto x = ctx();
    // 0.05 snaps to 0, where the first note of the same key already stands. The longer note wins
    // although it is the one that moved.
    view_state::quantize_selected_notes(x);
    pump();
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].duration, 1);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

TEST_F(NoteOps, EngineHearsRemovalsFirstAndBigBatchesAsOneClip) {
    load({note(0, 60, 1, true), note(1, 62, 1, false)});
    // With the room unknown, the edit would go out as one whole clip, and there would be no order
    // of single commands to look at.
    rig.document.note_rooms.set(rig.tracks[0].id, 0, 8);  // the engine's copy has room for additions
    auto x = ctx();
    view_state::nudge_selected_notes(x, 1);  // onto key 60 at 1: a new place, sent as removal then addition
    std::vector<std::size_t> order;
    // Drained by hand instead of with pump, to note the kind of each command in the order it
    // arrives while still applying it to the mirror.
    while (auto c = rx.try_recv()) {
        order.push_back(c->index());
        engine.apply(*c);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(commands::EngineCommand(commands::cmd::RemoveNote{}).index() == order[0]);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));

    std::vector<model::Note> many;
    for (int i = 0; i < 100; ++i) many.push_back(note(i * 0.25, 60, 0.25, true));
    load(many);
    // The mirror has counted the removal and the addition applied above, so the counters start
    // afresh for the batch.
    engine.reset_counts();
    view_state::transpose_selected_notes(x, 1);
    pump();
    EXPECT_EQ(engine.set_clips, 1u);
    EXPECT_EQ(engine.add_notes + engine.remove_notes + engine.update_notes, 0u);
    EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
}

// The engine's copy of a clip takes notes one by one only into the room its list was sent with:
// more would grow it on the audio thread. A clip not sent whole since it was loaded, or one whose
// room is spent, goes whole with its additions; a new project forgets what was known.
TEST_F(NoteOps, AdditionsGoAsAWholeClipWhenTheEnginesRoomIsUnknownOrSpent) {
    load({note(0, 60), note(1, 62)});
    auto x = ctx();
    // Adds a note straight to the grid and sends the difference from the earlier list, then tells
    // from the mirror's counters how it travelled. The copy must be taken before the change, and
    // the counters reset before the pump, so that they speak of this addition only.
    const auto add = [&](double start) {
        const auto before = clip.notes;
        clip.notes.push_back(note(start, 64));
        x.history.send(x.ref, before);
        engine.reset_counts();
        pump();
        EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
        return engine.set_clips == 1 ? "whole" : engine.add_notes == 1 ? "one" : "other";
    };
    EXPECT_STREQ(add(2), "whole") << "the loaded clip's room is not known";
    EXPECT_STREQ(add(3), "one");
    auto& rooms = rig.document.note_rooms;
    const Uuid track = rig.tracks[0].id;
    // The first addition sent the clip whole with three notes, which set the room to note_room(3);
    // the second went alone and used one place of it.
    EXPECT_EQ(rooms.room(track, 0), std::optional<std::size_t>{commands::note_room(3) - 1});
    // With one place left, the next addition uses it and leaves 0, so the one after it must go
    // whole.
    rooms.set(track, 0, 1);
    EXPECT_STREQ(add(4), "one");
    EXPECT_STREQ(add(5), "whole") << "the room is spent";
    // A removal frees a place for one addition.
    rooms.set(track, 0, 0);
    {
        const auto before = clip.notes;
        clip.notes.erase(clip.notes.begin());
        clip.notes.push_back(note(6, 64));
        // The room is 0, but the removal in the same change goes first and gives back the place
        // the addition needs, so the clip need not go whole.
        x.history.send(x.ref, before);
        engine.reset_counts();
        pump();
        EXPECT_EQ(engine.set_clips, 0u);
        EXPECT_TRUE(test::same_notes(engine.notes, clip.notes));
    }
    rooms.clear();  // as a project opened or started anew clears it
    EXPECT_TRUE(rooms.empty());
    EXPECT_STREQ(add(7), "whole");
}

TEST_F(NoteOps, LargestStackPrefersMoreKeysThenTheLaterStack) {
    std::vector<model::Note> notes = {note(0, 60, 2), note(0, 64, 2), note(0, 67, 2), note(4, 62, 1), note(4, 65, 1)};
    auto c = view_state::largest_stack_chord(notes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "C major");
    // Key 69 brings the stack at 4 to three keys, as many as the stack at 0. On a tie the later
    // one is named: 62, 65 and 69 make D minor.
    notes.push_back(note(4, 69, 1));
    c = view_state::largest_stack_chord(notes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "D minor");
    // A single selected note makes no chord, so the result is empty.
    EXPECT_FALSE(view_state::selection_chord({note(0, 60, 1, true)}));
}

}  // namespace
}  // namespace plix::piano_roll
