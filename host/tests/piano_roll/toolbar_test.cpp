// The toolbar row and the assistants' note tools.

#include "piano_roll_fixture.hpp"

#include "app/note_tools.hpp"
#include "piano_roll/bar_row.hpp"
#include "piano_roll/toolbar.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "services/ai_progression/progression_request.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>

namespace plix::piano_roll::test {
namespace {

using PianoRollToolbar = PianoRollFixture;

// Widgets are found by their label, and the Follow and REC labels change with their state. Each
// second click must therefore use the new text, which also proves that the label was redrawn.
TEST_F(PianoRollToolbar, ButtonsSetToolSnapFollowAndRecording) {
    ASSERT_TRUE(click(ui::icons::label(0xE3AE, "Pencil")));
    EXPECT_EQ(state.tool, view_state::ToolDraw);
    ASSERT_TRUE(click("1/8"));
    EXPECT_EQ(state.snap, 4);
    ASSERT_TRUE(click(">>"));
    EXPECT_TRUE(state.auto_scroll);
    ASSERT_TRUE(click(">> Follow")) << "the label follows the state";
    EXPECT_FALSE(state.auto_scroll);
    // Puts a held key in by hand, as no MIDI input runs here. Only its removal when recording
    // stops is checked.
    state.record_pending[60] = 1.0;
    ASSERT_TRUE(click("\u25CB REC"));
    EXPECT_TRUE(state.midi_record);
    ASSERT_TRUE(click("\u25CF REC"));
    EXPECT_FALSE(state.midi_record);
    EXPECT_TRUE(state.record_pending.empty()) << "held notes are dropped when recording stops";
}

// A snap chip names its grid in beats: "1" one beat, "1/16" a sixteenth of a beat.
TEST_F(PianoRollToolbar, SnapChipsNameTheGridInBeats) {
    const struct {
        const char* chip;
        std::uint8_t snap;
        double beats;
    } chips[] = {{"1", 1, 1.0}, {"1/2", 2, 0.5}, {"1/4", 3, 0.25}, {"1/8", 4, 0.125}, {"1/16", 5, 0.0625}};
    // Snap value n stands for a grid of 1 / 2^(n - 1) beats: 5 gives 1/16 = 0.0625. Zero is no
    // grid, so each round starts from the same state.
    for (const auto& c : chips) {
        SCOPED_TRACE(c.chip);
        state.snap = 0;
        ASSERT_TRUE(click(c.chip));
        EXPECT_EQ(state.snap, c.snap);
        // An assertion rather than an expectation, because the next line dereferences the
        // optional.
        ASSERT_TRUE(view_state::snap_grid(state.snap));
        EXPECT_DOUBLE_EQ(*view_state::snap_grid(state.snap), c.beats);
    }
    // The loop leaves the 1/16 grid set, so OFF has something to switch off.
    ASSERT_TRUE(click("OFF"));
    EXPECT_FALSE(view_state::snap_grid(state.snap));
}

// The four tools are icons: each says what it is on hover, and in words without the icon font.
TEST_F(PianoRollToolbar, EveryToolButtonHasATooltip) {
    const struct {
        char32_t icon;
        const char* name;
    } tools[] = {{0xE1DC, "Select"}, {0xE3AE, "Pencil"}, {0xE21E, "Eraser"}, {0xEAE0, "Scissors"}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        frame();
        const auto* button = ui.window().widgets.find(ui::icons::label(t.icon, t.name));
        ASSERT_NE(button, nullptr);
        // The centre is read from the log's record before move draws a frame. The record must not
        // be used after that, since drawing refreshes the log.
        move(button->center());
        frame();
        frame();
        // ImGui gives its first tooltip window this name and keeps the window once created. From
        // the second tool on, finding it proves nothing by itself; Active tells whether it is
        // being shown now.
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_TRUE(tip && tip->Active);
    }
}

// The tool icons stand a size above the row's text and the chord drawing's off button below it.
TEST_F(PianoRollToolbar, ToolIconsAndTheChordOffButtonHaveTheirOwnTextSizes) {
    // A chord kind other than zero brings up the off button measured below.
    state.chord_kind = 1;
    frame();
    frame();
    // A lambda that returns a value cannot use ASSERT_NE, which needs a void function. A missing
    // widget is reported as a failure and measured as 0 so that the test goes on without a null
    // dereference.
    const auto height = [&](const std::string& label) {
        const auto* w = ui.window().widgets.find(label);
        EXPECT_NE(w, nullptr) << label;
        return w ? w->max.y - w->min.y : 0.0f;
    };
    const float chip = height("1/8");
    const float text = ui::FontAtlas::default_size;
    // The chip is drawn at the default text size. With the same padding around both, the
    // difference in height is just the difference in text size, so the test doesn't depend on the
    // padding.
    EXPECT_FLOAT_EQ(height(ui::icons::label(0xE1DC, "Select")) - chip, 15 - text);
    EXPECT_FLOAT_EQ(height(ui::icons::text(0xE4F6)) - chip, 11 - text);
}

TEST_F(PianoRollToolbar, ChopControlsShowWithTheScissorsAndNeedASelection) {
    const std::string chop = ui::icons::text(0xE6B6) + " Chop";
    // Two frames are needed because the widget log answers for an earlier frame than the one just
    // drawn; after a single frame the lookup could still describe the old layout.
    frame();
    frame();
    EXPECT_EQ(ui.window().widgets.find(chop), nullptr);
    state.tool = view_state::ToolSplit;
    state.chop_divisions = 4;
    load({note(0, 60, 2)});
    frame();
    frame();
    ASSERT_NE(ui.window().widgets.find(chop), nullptr);
    // click succeeds when it finds the widget, even a disabled one. That the button did nothing is
    // seen only from the unchanged note count.
    ASSERT_TRUE(click(chop));
    EXPECT_EQ(clip.notes.size(), 1u) << "disabled without a selection";
    // With four divisions, the one selected note of two beats becomes four notes.
    clip.notes[0].selected = true;
    ASSERT_TRUE(click(chop));
    EXPECT_EQ(clip.notes.size(), 4u);
    EXPECT_TRUE(engine_in_step());
    state.tool = view_state::ToolSelect;
    frame();
    EXPECT_EQ(state.chop_divisions, 4u) << "the settings stay when the controls hide";
}

// A melody chop writes at the density chosen beside the mode, shown only while the mode is Melody.
TEST_F(PianoRollToolbar, AMelodyChopOffersItsDensityBetweenTheModeAndTheChopButton) {
    const std::string chop = ui::icons::text(0xE6B6) + " Chop";
    state.tool = view_state::ToolSplit;
    frame();
    frame();
    EXPECT_EQ(ui.window().widgets.find("Melody density"), nullptr) << "shown in Equal mode";
    // Setting the mode directly stands in for choosing it in the toolbar; the density control
    // appears once the frames below are drawn.
    state.chop_mode = view_state::ChopMode{view_state::ChopMode::Kind::Melody, 2};
    frame();
    frame();
    const auto* density = ui.window().widgets.find("Melody density");
    ASSERT_NE(density, nullptr);
    const ImVec2 density_min = density->min;
    const auto* button = ui.window().widgets.find(chop);
    ASSERT_NE(button, nullptr);
    // Comparing left edges checks the order in the row without fixing any pixel position.
    EXPECT_LT(density_min.x, button->min.x);
    EXPECT_EQ(state.melody_density, 2);
    ASSERT_TRUE(click("Melody density"));
    // The entry exists only while the density list is open, so the click that opens it has to come
    // first.
    ASSERT_TRUE(click("Dense"));
    EXPECT_EQ(state.melody_density, 3);
    state.tool = view_state::ToolSelect;
    frame();
    EXPECT_EQ(state.melody_density, 3) << "the density stays when the controls hide";
}

TEST_F(PianoRollToolbar, TheChordDisplayNamesTheChordItsDegreeAndWhereItWasFound) {
    // Keys 62, 65 and 69 are D, F and A, pitch classes 2, 5 and 9. With D at the bottom the
    // inversion is 0, and in C major the chord is the second degree, written in lower case because
    // it is minor.
    std::vector<model::Note> notes = {note(0, 62, 1, true), note(0, 65, 1, true), note(0, 69, 1, true)};
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    const std::string icon = ui::icons::text(0xE9C8);
    EXPECT_EQ(chord_readout(notes, state), icon + " D minor (ii)");
    const auto selected = chord_display(notes, state);
    EXPECT_EQ(selected.colour, IM_COL32(180, 240, 200, 255));
    EXPECT_EQ(selected.hover, "Detected chord from selection\nroot pitch class: 2\ninversion: 0\nfunction in current key: ii");
    // Nothing is selected now, so the chord comes from the largest stack: three notes at beat 0
    // win over two at beat 4. The question mark in the text tells such a guess from a chord the
    // user selected, as does the colour.
    notes = {note(0, 60), note(0, 64), note(0, 67), note(4, 62), note(4, 65)};
    EXPECT_EQ(chord_readout(notes, state), icon + " C major (I) ?");
    const auto stacked = chord_display(notes, state);
    EXPECT_EQ(stacked.colour, IM_COL32(150, 190, 230, 255));
    EXPECT_EQ(stacked.hover, "Auto-detected chord (largest vertical stack)\nroot pitch class: 0\ninversion: 0\nfunction in "
                             "current key: I\n\nSelect notes to lock the analysis to a specific chord.");
    // A single note has one pitch class, too few to name a chord, so the text falls back to a dash
    // and the hover text explains what to select.
    const auto none = chord_display({note(0, 60)}, state);
    EXPECT_EQ(none.text, icon + " Chord: \u2014");
    EXPECT_EQ(none.colour, IM_COL32(126, 136, 146, 255));
    EXPECT_EQ(none.hover, "Select two or more notes with distinct pitch classes\nto identify the chord they form.");
    EXPECT_TRUE(minor_key(2) && minor_key(13) && !minor_key(0) && !minor_key(1));
}

// The readout is kept between frames: every edit made in place, of a key, a time or the
// selection, names the chord a fresh look would.
TEST_F(PianoRollToolbar, TheChordReadoutFollowsEditsMadeInPlace) {
    std::vector<model::Note> notes = {note(0, 60), note(0, 64), note(0, 67), note(4, 62), note(4, 65)};
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    const std::string first = chord_readout(notes, state);
    EXPECT_EQ(first, ui::icons::text(0xE9C8) + " C major (I) ?");
    // The edits build on one another, so their order matters: the first turns C major into C
    // minor, and the later ones start from that. The last may also move the vector's storage; the
    // lambdas index through the vector itself and so stay valid.
    const std::function<void()> edits[] = {
        [&] { notes[1].key = 63; },
        [&] { notes[3].start = 0; },
        [&] { notes[4].duration = 0; },
        [&] { notes[0].selected = notes[1].selected = notes[2].selected = true; },
        [&] { notes[2].selected = false; },
        [&] { notes.push_back(note(0, 70)); },
    };
    std::string last = first;
    int changed = 0;
    for (const auto& edit : edits) {
        edit();
        // A new state has no remembered readout, so it works the chord out afresh. The scale must
        // be copied because the degree in the text depends on it.
        view_state::ClipEditorState fresh;
        fresh.scale = state.scale;
        const std::string now = chord_readout(notes, state);
        EXPECT_EQ(now, chord_readout(notes, fresh));
        changed += now != last;
        last = now;
    }
    // Were the text the same after every edit, a readout that never refreshed would pass the
    // comparison above. Requiring at least three changes rules that out.
    EXPECT_GE(changed, 3) << "the edits change the chord, not only leave it";
}

// At the main window's first size the bottom panel is 1280 points wide and 300 high, narrower
// than the bars above the grid: each of their actions is still reached, in the row where it shows
// whole or from the "\u00BB" pop-up at the end of its bar.
struct Seen {
    // All three members are references, so a Seen is valid only during the check it is passed to
    // and must not be stored.
    const view_state::ClipEditorState& state;
    const model::Clip& clip;
    const ui::WidgetLog& log;
};

// One thing a user can do from the bars. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores. The label is a function, so its text is
// built when the test runs. A null done means that only reaching and clicking the widget is
// tested.
struct ReachedAction {
    const char* name;
    std::function<std::string()> label;
    // What the click did, seen in the editor's state, the clip and the widgets drawn.
    std::function<bool(const Seen&)> done;
};

const std::vector<ReachedAction>& reached_actions() {
    // The checks rely on the editor's default state: Audition starts switched on, so its click
    // must turn it off, while the other toggles start off. The MIDI buttons have no check because
    // the fixture gives the editor no file chooser, and the hint is only text.
    static const std::vector<ReachedAction> actions = {
        {"Pencil", [] { return ui::icons::label(0xE3AE, "Pencil"); }, [](const Seen& f) { return f.state.tool == view_state::ToolDraw; }},
        {"Snap", [] { return std::string("1/16"); }, [](const Seen& f) { return f.state.snap == 5; }},
        {"Follow", [] { return std::string(">>"); }, [](const Seen& f) { return f.state.auto_scroll; }},
        {"Audition", [] { return ui::icons::text(ui::icons::speaker_high) + " Audition"; },
         [](const Seen& f) { return !f.state.audition; }},
        {"Record", [] { return std::string("\u25CB REC"); }, [](const Seen& f) { return f.state.midi_record; }},
        {"Lanes", [] { return fmt::format("CC {}", ui::icons::text(0xE136)); },
         [](const Seen& f) { return f.state.cc_lanes_visible; }},
        // A key tool's panel stays open once the pointer goes into it, where the pop-up it came
        // from has closed.
        {"Scale", [] { return fmt::format("{} Scale", ui::icons::text(0xE30C)); },
         [](const Seen& f) { return f.log.find("Close") != nullptr; }},
        {"Modulate", [] { return ui::icons::text(ui::icons::target) + " Modulate"; },
         [](const Seen& f) { return f.log.find("Close") != nullptr; }},
        {"ImportMidi", [] { return fmt::format("{} Import MIDI", ui::icons::text(0xE20A)); }, nullptr},
        {"ExportMidi", [] { return fmt::format("{} Export MIDI", ui::icons::text(0xEAF0)); }, nullptr},
        {"Hint", [] { return std::string("1/2/3=Tools | Shift+RMB=Chord menu"); }, nullptr},
        {"Generate", [] { return fmt::format("{} Generate", ui::icons::text(0xE2DE)); },
         [](const Seen& f) { return !f.clip.notes.empty(); }},
        {"Random", [] { return fmt::format("{} Random", ui::icons::text(0xE1EE)); },
         [](const Seen& f) { return !f.clip.notes.empty(); }},
        {"AiGenerate", [] { return fmt::format("{} AI Generate", ui::icons::text(0xE6A2)); },
         [](const Seen&) {
             // The request is kept in the UI's memory rather than in the clip or the editor's
             // state, so this check ignores what it is passed.
             const auto* request = ui::memory().get_persisted<std::optional<services::ai_progression::ProgressionAiRequest>>(ui::memory_id(services::ai_progression::kProgressionAiRequestId));
             return request && request->has_value();
         }},
    };
    return actions;
}

// The parameter is an index into reached_actions(), so each action runs as its own test with a
// fresh editor, and an open pop-up or changed state cannot affect the next one.
class NarrowPianoRoll : public PianoRollFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    NarrowPianoRoll() : PianoRollFixture(ImVec2(1280, 300)) {}
    // The widget with this label, when the frame just drawn shows it whole on the screen.
    const ui::WidgetRecord* whole(const std::string& label) {
        // Being in the log is not enough, as a widget that is cut off or lies outside the window
        // can be recorded too. All four edges must lie inside. Widgets in a pop-up are found in
        // the same log, so this serves for them as well.
        const auto* w = ui.window().widgets.find(label);
        const bool inside = w && w->min.x >= 0 && w->min.y >= 0 && w->max.x <= window_size.x && w->max.y <= window_size.y;
        return inside ? w : nullptr;
    }
};

TEST_P(NarrowPianoRoll, EveryBarActionIsReachedInTheRowOrFromItsMorePopUp) {
    const ReachedAction& action = reached_actions()[GetParam()];
    const std::string label = action.label();
    frame();
    frame();
    frame();
    if (!whole(label)) {
        // Not in the row: one of the bars' "»" buttons opens the pop-up that holds it.
        std::vector<ImVec2> mores;
        // Several bars can show a button with this same label, so the whole log is searched
        // instead of taking one match. The centres are copied out because the clicks below draw
        // new frames and refresh the log.
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == kMoreLabel) mores.push_back(w.center());
        ASSERT_FALSE(mores.empty()) << label << " is neither whole in the row nor behind a \u00BB button";
        for (const ImVec2 more : mores) {
            click_at(more);
            frame();
            frame();
            // Leaves the loop with the pop-up still open, since the widget must be on screen for
            // the click that follows.
            if (whole(label)) break;
            // An open pop-up would otherwise take the click meant for the next button. The point
            // lies two pixels inside the window's corner, at (1278, 298).
            click_at(ImVec2(window_size.x - 2, window_size.y - 2));  // away from the pop-up: it closes
            frame();
        }
    }
    // Looked up again, as frames drawn since the first search may have moved the widget or
    // replaced its record.
    const auto* w = whole(label);
    ASSERT_NE(w, nullptr) << label << " is reached neither in the row nor from a pop-up";
    click_at(w->center());
    frame();
    frame();
    if (action.done) {
        EXPECT_TRUE(action.done(Seen{state, clip, ui.window().widgets})) << label << " was clicked but did not act";
    }
}

// The end of the range is excluded, so the indexes run from 0 to the last entry, and an action
// added to the list is tested without any change here. The lambda shows the action's name in the
// test's name in place of its index.
INSTANTIATE_TEST_SUITE_P(At1280x720, NarrowPianoRoll, ::testing::Range<std::size_t>(0, reached_actions().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return reached_actions()[info.param].name; });

TEST(PianoRollNoteTools, AssistantNotesFitTheClip) {
    // Each reply gives a note name, start, duration and velocity. Three are dropped: H4 is not a
    // note name here, A4 starts at beat 4 where the clip ends, and B4 starts before 0.
    std::vector<app::ai::AiGeneratedNote> replies = {
        {"C4", 0, 1, 100}, {"E flat 4", 1, 0, 0}, {"H4", 2, 1, 90}, {"G4", 3.5, 2, 200}, {"A4", 4, 1, 90}, {"B4", -1, 1, 90},
    };
    const auto notes = app::ai_notes_to_clip_notes(replies, 4);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[1].key, 63);
    EXPECT_EQ(notes[1].duration, 0.0625) << "no usable duration";
    // Velocity is held between 1 and 127, so 0 becomes 1 and 200 becomes 127. In MIDI a note-on
    // with velocity 0 means note-off, so a zero could not sound.
    EXPECT_EQ(notes[1].velocity, 1);
    // G4 starts at 3.5 and asks for 2 beats, which would end at 5.5. In a clip of 4 beats only 0.5
    // remains.
    EXPECT_EQ(notes[2].duration, 0.5) << "cut at the clip's end";
    EXPECT_EQ(notes[2].velocity, 127);
    EXPECT_FALSE(notes[0].selected);
    EXPECT_EQ(notes[0].release_velocity, 64);
}

}  // namespace
}  // namespace plix::piano_roll::test

namespace plix::piano_roll::test {
namespace {

TEST(PianoRollNoteTools, AssistantProgressionsAreBuiltByTheProgressionGenerator) {
    // Major chords on the key's root and five semitones above it: C and F, one bar each.
    const std::vector<theory::ChordStep> steps = {{0, theory::ChordQuality::Major, 1}, {5, theory::ChordQuality::Major, 1}};
    app::ai::ProgressionAiRequest rq;
    // Three beats to the bar place the second chord at beat 3, where a fixed four-beat bar would
    // put it at 4.
    rq.numerator = 3;
    rq.smooth = true;
    rq.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    const auto notes = app::assistant_progression_notes(steps, rq);
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[0].key, 48);
    EXPECT_EQ(notes[3].start, 3) << "a bar of the request's length";
    // From C, E, G (48, 52, 55) to C, F, A (48, 53, 57): C stays, E rises by one semitone and G by
    // two. In root position all three voices would have to jump.
    EXPECT_EQ(notes[3].key, 48) << "voice-led: F major over C in second inversion";
    EXPECT_EQ(notes[4].key, 53);
    EXPECT_EQ(notes[5].key, 57);
    EXPECT_FALSE(notes[0].selected);
}

}  // namespace
}  // namespace plix::piano_roll::test

namespace plix::piano_roll::test {
namespace {

using PianoRollChop = PianoRollFixture;

TEST_F(PianoRollChop, MelodyAndProgressionModesFillTheNoteTheyReplace) {
    for (view_state::ChopMode mode : {view_state::ChopMode{view_state::ChopMode::Kind::Melody, 6}, view_state::ChopMode{view_state::ChopMode::Kind::Progression, 0}}) {
        SCOPED_TRACE(static_cast<int>(mode.kind));
        // Loading anew for each mode replaces the first round's pieces. The selected note spans
        // beats 2 to 6; the unselected one on key 72 is there to be left alone.
        load({note(2, 60, 4, true), note(0, 72, 1)});
        state.chop_mode = mode;
        state.chop_divisions = 2;
        view_state::NoteContext c{clip, state, tx, ref, rig};
        view_state::chop_selected_notes(c);
        // The clip held two notes before the chop, so more than two means that the selected note
        // was really split.
        ASSERT_GT(clip.notes.size(), 2u);
        double end = 0;
        for (const auto& n : clip.notes) {
            // The bystander is recognised by its key alone, so a generated piece on key 72 would
            // be skipped here as well.
            if (n.key == 72) continue;
            EXPECT_GE(n.start, 2);
            EXPECT_TRUE(n.selected);
            end = std::max(end, n.start + n.duration);
        }
        // The latest end falls on the note's end; a piece shorter than the shortest note is
        // lengthened to it and may reach past.
        EXPECT_GE(end, 6 - 1e-9);
        // The upper bound allows for one lengthened last piece: starting just before beat 6, it
        // can pass the end by at most the shortest note's length.
        EXPECT_LE(end, 6 + view_state::kShortestNote);
        EXPECT_TRUE(engine_in_step());
    }
}

}  // namespace
}  // namespace plix::piano_roll::test
