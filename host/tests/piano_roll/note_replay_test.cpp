// Random edit scripts played on the piano roll as a user would: drawing, moving, Alt-drag copies,
// transposing, copy and paste, duplicating, deleting, undo and redo. After every step the engine's
// copy of the clip, built only from the commands the editor sent, holds exactly the grid's notes,
// and the grid never holds two notes of one key on one start.

#include "piano_roll_fixture.hpp"

#include <cmath>
#include <random>

namespace plix::piano_roll::test {
namespace {

using PianoRollReplay = PianoRollFixture;

// Compares every pair, as the notes need not be sorted by start. Starts less than 0.001 beats
// apart count as the same place, so an exact comparison would miss pairs that differ only by
// rounding. An empty list or a single note passes.
bool one_note_per_key_and_start(const std::vector<model::Note>& notes) {
    for (std::size_t i = 0; i < notes.size(); ++i)
        for (std::size_t j = i + 1; j < notes.size(); ++j)
            if (notes[i].key == notes[j].key && std::fabs(notes[i].start - notes[j].start) < 0.001) return false;
    return true;
}

// The seeds are fixed, so a failing script can be played again. The numbers from std::mt19937 are
// the same everywhere, but the distribution's results may differ between standard libraries, so a
// seed stands for the same script only with the same library.
TEST_F(PianoRollReplay, EngineAndGridAgreeAfterEveryStep) {
    std::size_t most_notes = 0;
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        load({});
        // The clip, the editor state and the history all start afresh, so one seed's script does
        // not depend on the one before it. The frame then runs the editor with the reset state
        // before the first pointer position is worked out.
        state = {};
        rig.history.clear();
        frame();
        for (int step = 0; step < 60; ++step) {
            const int what = pick(0, 9);
            // An empty clip must be caught here: the range would otherwise be 0 to -1, which the
            // distribution does not allow.
            const auto random_note = [&]() -> std::optional<std::size_t> {
                if (clip.notes.empty()) return std::nullopt;
                return static_cast<std::size_t>(pick(0, static_cast<int>(clip.notes.size()) - 1));
            };
            // Each note is selected with a chance of one in three, so an edit also meets a clip
            // with nothing selected.
            const auto select_some = [&] {
                for (auto& n : clip.notes) n.selected = pick(0, 2) == 0;
            };
            const char* name = "";
            switch (what) {
                case 0:
                case 1: {
                    name = "draw";
                    state.tool = view_state::ToolDraw;
                    // One drawing in four places a chord instead of a single note.
                    state.chord_kind = pick(0, 3) == 0 ? 1 : 0;
                    // The press falls 0.05 beats inside a half-beat cell. Only thirteen starts and
                    // nine keys are possible, so new notes often meet old ones, which is where the
                    // grid and the engine could come apart.
                    const ImVec2 p = at(pick(0, 12) * 0.5 + 0.05, pick(56, 64));
                    drag(p, ImVec2(p.x + static_cast<float>(pick(0, 60)), p.y), 2);
                    // The other steps drag and press keys with the select tool, so the draw tool
                    // must not stay on.
                    state.tool = view_state::ToolSelect;
                    break;
                }
                case 2:
                case 3: {
                    name = what == 2 ? "move" : "copy";
                    const auto i = random_note();
                    if (!i) break;
                    // This refers into the clip's list, which the drag may change, so the start,
                    // duration and key are all read before it.
                    const auto& n = clip.notes[*i];
                    // A note drawn less than 12 pixels wide is passed over and the step does
                    // nothing, though the checks at the end of the loop still run.
                    if (at(n.start + n.duration, n.key).x - at(n.start, n.key).x < 12) break;
                    const ImVec2 from = at(n.start + n.duration / 2, n.key);
                    // Alt alone turns the same drag from a move into a copy. It is released
                    // straight after, or it would still be held in later steps.
                    mods.alt = what == 3;
                    // The drag goes up to 50 pixels sideways and 20 up or down. When both picks
                    // are 0 it is a press and release in one spot.
                    drag(from, ImVec2(from.x + static_cast<float>(pick(-2, 2) * 25), from.y + static_cast<float>(pick(-1, 1) * 20)));
                    mods.alt = false;
                    break;
                }
                case 4:
                    name = "transpose";
                    select_some();
                    key(pick(0, 1) ? SDLK_UP : SDLK_DOWN, {false, pick(0, 3) == 0, false, false});
                    break;
                case 5:
                    name = "paste";
                    select_some();
                    key(SDLK_c, {true, false, false, false});
                    // The marker is chosen between the copy and the paste. Half the time there is
                    // none, so the paste has to find its place without one.
                    state.paste_marker = pick(0, 1) ? std::optional<double>(pick(0, 8) * 0.5) : std::nullopt;
                    key(SDLK_v, {true, false, false, false});
                    break;
                case 6:
                    name = "duplicate";
                    select_some();
                    key(SDLK_d, {true, false, false, false});
                    break;
                case 7:
                    name = "delete";
                    select_some();
                    key(SDLK_DELETE);
                    break;
                // Undo and redo come at random too, so they are also asked for when there is no
                // step to take.
                case 8: name = "undo"; key(SDLK_z, {true, false, false, false}); break;
                case 9: name = "redo"; key(SDLK_z, {true, true, false, false}); break;
            }
            // Both checks stop the whole test at the first bad step, as later steps would only
            // repeat the damage. The message gives the seed, the step and the edit needed to find
            // it again.
            ASSERT_TRUE(engine_in_step()) << "seed " << seed << " step " << step << " " << name;
            ASSERT_TRUE(one_note_per_key_and_start(clip.notes)) << "seed " << seed << " step " << step << " " << name;
            most_notes = std::max(most_notes, clip.notes.size());
        }
    }
    // Guards against a run that passes because its edits never took hold and the clips stayed
    // almost empty.
    EXPECT_GT(most_notes, 8u) << "the scripts built up real clips";
}

}  // namespace
}  // namespace plix::piano_roll::test

#include "engine_rig.hpp"

namespace plix::piano_roll::test {
namespace {

// The same kind of script on the note edits alone, with the engine's own command processor
// holding the clip.
TEST(PianoRollEngineReplay, TheEnginesProcessorEndsWithTheGridsNotes) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    EngineRig engine;
    view_state::ClipEditorState state;
    NoteHistoryRig rig{state, tx};
    model::Clip& clip = rig.clip();
    clip.length = 16;
    view_state::NoteContext c{clip, state, tx, {0, 0}, rig, 48000};
    std::mt19937 rng(11);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 400; ++step) {
        // The selection is drawn again before every step, undo and redo included, so the edits act
        // on an ever changing part of the clip.
        for (auto& n : clip.notes) n.selected = pick(0, 2) == 0;
        switch (pick(0, 9)) {
            case 0:
            case 1: {
                // Adding a note neither takes an undo step nor sends anything by itself here: the
                // snapshot and the copy come before the change, and the send after it works from
                // that copy. The edits in the other cases need no such calls around them.
                view_state::push_undo_snapshot(c, clip.notes);
                const auto before = clip.notes;
                state.chord_kind = pick(0, 3) == 0 ? 1 : 0;
                // Seventeen starts and nine keys make 153 places, few enough for 400 steps to
                // bring many meetings of notes.
                view_state::add_note_or_chord(c, pick(0, 16) * 0.25, static_cast<std::uint8_t>(pick(58, 66)));
                c.history.send(c.ref, before);
                break;
            }
            case 2: view_state::transpose_selected_notes(c, pick(0, 1) ? 1 : -1); break;
            case 3: view_state::nudge_selected_notes(c, pick(-2, 2) * 0.25); break;
            case 4:
                view_state::copy_selected_notes(clip.notes);
                state.paste_marker = pick(0, 8) * 0.5;
                view_state::paste_notes(c, false, 0);
                break;
            case 5: view_state::duplicate_selected_notes(c); break;
            case 6: view_state::delete_selected_notes(c); break;
            case 7: view_state::quantize_selected_notes(c); break;
            case 8: view_state::undo(c); break;
            case 9: view_state::redo(c); break;
        }
        // Drained after each step, so the processor's notes are compared while the edit that
        // changed them is still known.
        engine.drain(rx);
        ASSERT_TRUE(same_notes(engine.clip().notes, clip.notes)) << "step " << step;
    }
}

// A note drawn a hair beside one of the same key is the note the engine would find for either,
// so the grid must not hold both: the engine could never move or remove the second on its own.
TEST(PianoRollEngineReplay, ANoteDrawnWhereTheEngineSeesTheSameNoteIsNotAdded) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    EngineRig engine;
    view_state::ClipEditorState state;
    NoteHistoryRig rig{state, tx};
    model::Clip& clip = rig.clip();
    clip.length = 16;
    view_state::NoteContext c{clip, state, tx, {0, 0}, rig, 48000};
    const auto before = clip.notes;
    EXPECT_EQ(view_state::add_note_or_chord(c, 1.0, 60).size(), 1u);
    // An empty result means that no note was added. The offsets lie on both sides of the note and
    // within 0.001 beats of it, the farthest being 0.0009; the 1.002 below is 0.002 away and is
    // accepted.
    for (double beside : {1.0 + 1e-5, 1.0 + 5e-4, 1.0 - 9e-4})
        EXPECT_TRUE(view_state::add_note_or_chord(c, beside, 60).empty()) << beside;
    EXPECT_EQ(view_state::add_note_or_chord(c, 1.002, 60).size(), 1u);  // far enough to be another note
    // One send covers all the calls above, as the list it starts from was copied while the clip
    // was empty. The engine should therefore end up with just the two accepted notes.
    c.history.send(c.ref, before);
    engine.drain(rx);
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_TRUE(same_notes(engine.clip().notes, clip.notes));
}

}  // namespace
}  // namespace plix::piano_roll::test
