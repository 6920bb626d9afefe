// Curve edits of the scratch deck on the undo history: the queue that the panels fill during a
// frame, and undo and redo bringing back exactly the curve that was there, in the editor and in
// the engine.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "document/project_document.hpp"
#include "document/undo_history.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace plix::app::undo_steps {
namespace {

using model::ScratchCurveSpec;
namespace ce = document;

// The reference tracks is bound to this object's own document, so document has to be declared
// before it. Assigning or erasing through tracks changes the document that undo works on.
struct Fixture {
    document::Document document;
    std::vector<project::TrackState>& tracks = document.state.tracks;
    ce::WorkingCopies copies;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    Fixture() {
        tracks = four_tracks();
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    // The port points at copies, so undo and redo write into the same working copies that the
    // tests read back.
    document::EditTarget target() {
        document::LoaderPort port;
        port.scratch_curves = &copies;
        return document::EditTarget{document, tx, std::move(port)};
    }
    // The track index is turned into an id at the time of the call. Once a track has been removed,
    // the same index can mean another deck or none.
    ScratchCurveSpec& copy(std::size_t track, std::uint8_t slot) { return ce::working_copy(copies, tracks[track].id, slot); }
    static std::vector<project::TrackState> four_tracks() {
        std::vector<project::TrackState> out(4);
        for (auto& t : out) t.id = Uuid::new_v4();
        return out;
    }
    // The curves the engine was sent, with their track and slot.
    struct Sent {
        std::uint64_t track;
        std::uint8_t slot;
        std::optional<ScratchCurveSpec> curve;
    };
    // This empties the receiver, so a call reports the curves sent since the previous call.
    // Commands of other kinds are dropped on the way.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        while (auto c = rx.try_recv()) {
            auto* g = c->get_if<commands::cmd::SetScratchDeckGesture>();
            if (!g) continue;
            auto* change = dynamic_cast<synths::scratch_deck::GestureChange*>(g->gesture.get());
            if (change) out.push_back({g->track, change->slot, change->gesture});
        }
        return out;
    }
};

// The off-grid points and the length of 1.5 make a curve that can't be mistaken for the default it
// starts from, so a restore that loses a field shows up.
ScratchCurveSpec odd_curve() {
    ScratchCurveSpec c = ScratchCurveSpec::make_default();
    c.name = "Hand-drawn";
    c.position = {{0.0f, -0.3f}, {0.37f, 0.81f}, {1.0f, 0.1f}};
    c.gain = {{0.0f, 1.0f}, {0.5f, 0.25f}, {1.0f, 1.0f}};
    c.length_beats_ref = 1.5f;
    return c;
}

TEST(ScratchCurvesUndo, EditsReachTheHistoryOnceAFrameAndUndoRedoRestoreExactly) {
    ui::test::HeadlessUi ui;
    Fixture f;
    document::UndoHistory h;
    const ScratchCurveSpec before = odd_curve();
    ScratchCurveSpec after = ce::factory_curve(4);
    std::vector<document::UndoAction> pending;
    document::CurveSteps steps;
    ui.frame([&] {
        // The test stores the new curve itself, as recording a step just notes the two curves for
        // the history.
        ce::store_working_copy(f.copies, f.tracks[3].id, 7, after);
        document::record_curve_step(&steps, f.tracks[3].id, 7, before, after);
    });
    ui.frame([&] {
        // Exchanging the queue for an empty one hands the steps over once, so a later frame would
        // not queue them again.
        for (auto& e : std::exchange(steps, {})) pending.emplace_back(std::move(e));
        h.drain(pending, {});
    });
    ASSERT_EQ(h.undo_count(), 1u);

    ui.frame([&] {
        auto t = f.target();
        // A failed ASSERT inside the lambda leaves the lambda and not the whole test.
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(f.copy(3, 7), before);
        auto sent = f.sent();
        // Nothing has read the receiver before this, so a count of one also shows that storing,
        // recording and draining sent no curve of their own.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].track, 3u);
        EXPECT_EQ(sent[0].slot, 7);
        EXPECT_EQ(sent[0].curve, before);

        // The same target serves undo and redo, and sent() has already taken the first command, so
        // the count of one below belongs to the redo.
        ASSERT_TRUE(h.redo(t));
        EXPECT_EQ(f.copy(3, 7), after);
        sent = f.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].curve, after);

        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(f.copy(3, 7), before) << "a second round trip is as exact";
    });
}

// The step names the deck's track by identity: with a track above it removed between the edit and
// the undo, the curve still reaches that deck, now one place higher, in the editor and the engine.
TEST(ScratchCurvesUndo, AnEditFindsItsDeckAfterATrackAboveItWasRemoved) {
    ui::test::HeadlessUi ui;
    Fixture f;
    document::UndoHistory h;
    // The id is kept before the removal, because index 3 no longer exists afterwards.
    const Uuid deck = f.tracks[3].id;
    const ScratchCurveSpec before = odd_curve();
    const ScratchCurveSpec after = ce::factory_curve(4);
    std::vector<document::UndoAction> pending;
    document::CurveSteps steps;
    ui.frame([&] {
        ce::store_working_copy(f.copies, deck, 7, after);
        document::record_curve_step(&steps, deck, 7, before, after);
    });
    ui.frame([&] {
        for (auto& e : std::exchange(steps, {})) pending.emplace_back(std::move(e));
        h.drain(pending, {});
    });
    // Erasing index 1 shifts the deck from index 3 to 2. It is done directly on the list and adds
    // no history step, so the curve edit is still the next thing to undo.
    f.tracks.erase(f.tracks.begin() + 1);
    ui.frame([&] {
        auto t = f.target();
        ASSERT_TRUE(h.undo(t));
        // The copy is looked up by id here, since f.copy(3, 7) would index past the three
        // remaining tracks.
        EXPECT_EQ(ce::working_copy(f.copies, deck, 7), before);
        auto sent = f.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].track, 2u) << "the deck's track is the third now";
        EXPECT_EQ(sent[0].curve, before);
    });
}

TEST(ScratchCurvesUndo, AnEditWithNoCurveBeforeGoesBackToTheSlotsFactoryGesture) {
    ui::test::HeadlessUi ui;
    Fixture f;
    document::UndoHistory h;
    const ScratchCurveSpec drawn = odd_curve();
    // The step is pushed directly, with the state before first and the state after second. The
    // empty optional stands for a slot that had no stored curve, and no working copy is stored
    // here beforehand.
    h.push(document::action::RecordChange{f.tracks[0].id, {.scratch_curves = {{2, std::nullopt}}}, {.scratch_curves = {{2, drawn}}}},
           {});
    ui.frame([&] {
        auto t = f.target();
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(f.copy(0, 2), ce::factory_curve(2));
        // The name ties the factory curve to a known gesture, so the comparison above can't pass
        // on two blank curves.
        EXPECT_EQ(f.copy(0, 2).name, "Chirp");
        ASSERT_TRUE(h.redo(t));
        EXPECT_EQ(f.copy(0, 2), drawn);
    });
}

}  // namespace
}  // namespace plix::app::undo_steps
