// The key tools: scale identification, next-chord suggestions, pivot chords, and a chosen chord
// written into the clip (and the engine) on the next bar.

#include "piano_roll_fixture.hpp"

#include "piano_roll/key_tools.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace plix::piano_roll::test {
namespace {

using Q = theory::ChordQuality;

// Each note starts one beat after the last and lasts one beat, so no two of them sound together:
// {60, 64, 67} gives starts 0, 1 and 2. Tests built on this list look at pitch, not at harmony in
// time.
std::vector<model::Note> keys(std::initializer_list<std::uint8_t> ks, bool selected = false) {
    std::vector<model::Note> out;
    double t = 0;
    for (auto k : ks) out.push_back(note(t++, k, 1, selected));
    return out;
}

// An empty result becomes an empty list, so a missing answer fails as a readable mismatch instead
// of being dereferenced. The count is clamped to what was found, which lets n exceed it.
std::vector<std::string> first_labels(const std::vector<model::Note>& notes, std::size_t n) {
    std::vector<std::string> out;
    const auto found = scale_candidates(notes);
    if (!found) return out;
    for (std::size_t i = 0; i < std::min(n, found->size()); ++i) out.push_back(candidate_label((*found)[i]));
    return out;
}

TEST(ChordToolsScales, CandidatesHoldEveryPitchClassSmallestFirst) {
    const auto v = [](std::initializer_list<const char*> l) {
        std::vector<std::string> out;
        for (auto s : l) out.push_back(std::string(s) + " \u2713");
        return out;
    };
    // Pitch classes 0, 4 and 7 fit scales of five, six and seven notes, and the order follows that
    // size: the pentatonics, then A Blues, then the seven-note scales. Within one size the lower
    // root goes first, so C comes before A.
    EXPECT_EQ(first_labels(keys({60, 64, 67}), 6),
              v({"C Pentatonic Major", "A Pentatonic Minor", "A Blues", "C Major", "C Lydian", "C Mixolydian"}));
    EXPECT_EQ(first_labels(keys({60, 62, 64, 65, 67, 69, 71}), 6),
              v({"C Major", "D Dorian", "E Phrygian", "F Lydian", "G Mixolydian", "A Minor"}));
    // G Blues is 7, 10, 0, 1, 2, 5 and so holds the three neighbouring semitones. The next larger
    // fits listed are the chromatic scales, which hold any input on any root and therefore run up
    // from C.
    EXPECT_EQ(first_labels(keys({60, 61, 62}), 6),
              v({"G Blues", "C Chromatic", "C# Chromatic", "D Chromatic", "D# Chromatic", "E Chromatic"}));
    // Keys 48 and 60 are both pitch class 0, so the octave adds nothing and only 0 and 4 are left.
    EXPECT_FALSE(scale_candidates(keys({48, 60, 64}))) << "two pitch classes";
    // Unselected, these notes cover the seven classes that gave candidates above, so the refusal
    // can come only from the selection narrowing them to 0 and 2.
    auto clip = keys({60, 62, 64, 65, 67, 69, 71, 72, 74, 76});
    clip[0].selected = clip[1].selected = true;
    EXPECT_FALSE(scale_candidates(clip)) << "only the two selected notes count";
}

TEST(ChordToolsSuggest, CandidatesFollowTheKeyAndTheChord) {
    const auto labels = [](const std::vector<ChordSuggestion>& s) {
        std::vector<std::string> out;
        for (const auto& c : s) out.push_back(c.label);
        return out;
    };
    // The current chord, C major, is left out of the triads of its key. D is listed twice because
    // ii is minor and V/V is major, and the label shows only the root. Of the transforms only P (C
    // minor) adds a chord: L would give E minor and R A minor, already present as iii and vi.
    EXPECT_EQ(labels(next_chord_candidates(0, Q::Major, 0, false)),
              (std::vector<std::string>{"D (ii)", "E (iii)", "F (IV)", "G (V)", "A (vi)", "B (vii\u00b0)", "D (V/V)", "C (P)"}));
    EXPECT_EQ(labels(next_chord_candidates(9, Q::Minor, 9, true)),
              (std::vector<std::string>{"B (ii\u00b0)", "C (III)", "D (iv)", "E (v)", "F (VI)", "G (VII)", "B (V/V)", "A (P)"}));
    // G7 is not the plain G triad, so V stays in the list and the count is seven plus one.
    EXPECT_EQ(next_chord_candidates(7, Q::Dom7, 0, false).size(), 8u) << "seven triads and V/V, no transforms";
    auto ranked = next_chord_candidates(0, Q::Major, 0, false);
    const std::vector<std::uint8_t> reference = {60, 64, 67};
    rank_suggestions(ranked, reference, reference_octave(reference));
    for (std::size_t i = 1; i < ranked.size(); ++i) EXPECT_LE(ranked[i - 1].distance, ranked[i].distance);
    // From C major to C minor only 64 moves, to 63, while 60 and 67 stay: distance 1.
    EXPECT_EQ(ranked.front().label, "C (P)") << "one voice moves a semitone";
    EXPECT_EQ(ranked.front().distance, 1);
}

TEST(ChordToolsModulate, PivotChordsOfTwoKeys) {
    const auto text = [](const std::vector<PivotChord>& p) {
        std::vector<std::string> out;
        for (const auto& c : p) out.push_back(fmt::format("{} {}>{}", c.name, c.source_numeral, c.target_numeral));
        return out;
    };
    // The other triads of C major, Dm, F and B°, contain F natural, while G major has F sharp. The
    // pairs come in the order of the source key's degrees.
    EXPECT_EQ(text(pivot_chords(0, false, 7, false)), (std::vector<std::string>{"C I>IV", "Em iii>vi", "G V>I", "Am vi>ii"}));
    // C major and A minor have the same seven notes, so each triad of one is also a triad of the
    // other.
    const auto relative = pivot_chords(0, false, 9, true);
    ASSERT_EQ(relative.size(), 7u);
    EXPECT_EQ(text(relative).front(), "C I>III");
    EXPECT_EQ(text(relative).back(), "B\u00b0 vii\u00b0>ii\u00b0");
    EXPECT_TRUE(pivot_chords(0, false, 0, true).empty());
    EXPECT_TRUE(pivot_chords(0, false, 6, false).empty());
    // A key paired with itself would match on each triad, yet the answer is empty, since there is
    // no change of key.
    EXPECT_TRUE(pivot_chords(0, false, 0, false).empty());
}

TEST(ChordToolsInsert, ReferenceOctaves) {
    // The octave is the key divided by 12, here 60 / 12 = 5, held to 1 to 8: keys 5 to 9 would
    // give 0 and 127 would give 10. With no notes the answer is 4.
    EXPECT_EQ(reference_octave({}), 4);
    EXPECT_EQ(reference_octave({5, 7, 9}), 1);
    EXPECT_EQ(reference_octave({60, 64, 67}), 5);
    EXPECT_EQ(reference_octave({127, 127}), 8);
}

using ChordToolsPopup = PianoRollFixture;

TEST_F(ChordToolsPopup, APivotChordGoesOnTheNextBarLineInOneUndoStep) {
    load({note(0, 60, 4), note(0, 64, 4), note(0, 67, 4)});  // ends on the bar line at 4
    clip.length = 4;
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    ASSERT_TRUE(click((ui::icons::text(ui::icons::target) + " Modulate")));
    ASSERT_TRUE(click("G   V \u2192 I"));
    ASSERT_EQ(clip.notes.size(), 6u);
    // The first three notes are the original chord; the inserted ones follow it. Beat 4 is already
    // a bar line, so the chord starts there and not a bar later.
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(clip.notes[i].start, 4);
        EXPECT_EQ(clip.notes[i].duration, 4);
        EXPECT_EQ(clip.notes[i].velocity, 100);
        EXPECT_FALSE(clip.notes[i].selected);
        // G, B and D are accepted in any octave or inversion.
        EXPECT_EQ(clip.notes[i].key % 12 == 7 || clip.notes[i].key % 12 == 11 || clip.notes[i].key % 12 == 2, true);
    }
    EXPECT_EQ(clip.length, 8) << "the clip grows to hold the bar";
    EXPECT_TRUE(engine_in_step());
    EXPECT_EQ(processor.clip().length, 8);
    frame();
    frame();
    EXPECT_EQ(ui.window().widgets.find("G   V \u2192 I"), nullptr) << "the popup closes";
    view_state::NoteContext c{clip, state, tx, ref, rig};
    // A single undo must take back the whole chord; had each note been its own step, five notes
    // would remain.
    ASSERT_TRUE(view_state::undo(c));
    EXPECT_EQ(clip.notes.size(), 3u);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(ChordToolsPopup, TheScalePanelSetsTheKeyAndSuggestNeedsAChord) {
    // A, C and E follow one another, which is enough for the scale search but not a chord for
    // Suggest.
    load({note(0, 57, 1), note(1, 60, 1), note(2, 64, 1)});
    ASSERT_TRUE(click(ui::icons::text(0xE30C) + " Scale"));
    ASSERT_TRUE(click("A Pentatonic Minor \u2713"));
    EXPECT_EQ(state.scale_root, 9);
    EXPECT_EQ(state.scale, static_cast<std::uint8_t>(theory::Scale::MinorPentatonic));
    frame();
    frame();
    EXPECT_EQ(ui.window().widgets.find("A Pentatonic Minor \u2713"), nullptr);
    // No two notes sound together and none is selected: Suggest stays shut.
    ASSERT_TRUE(click((ui::icons::text(ui::icons::lightbulb) + " Suggest")));
    frame();
    EXPECT_EQ(ui.window().widgets.find("Close"), nullptr);
    // Selecting the same notes makes them a chord for Suggest, although their times do not change.
    for (auto& n : clip.notes) n.selected = true;
    ASSERT_TRUE(click((ui::icons::text(ui::icons::lightbulb) + " Suggest")));
    frame();
    frame();
    EXPECT_NE(ui.window().widgets.find("Close"), nullptr);
}

// Escape closes an open popup after the frame it arrives in; its button closes it at once.
TEST_F(ChordToolsPopup, EscapeAndTheButtonCloseEachPopup) {
    load({note(0, 60, 1, true), note(0, 64, 1, true), note(0, 67, 1, true)});
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    // The three popups share a "Close" label, so one check serves them all. It reads the current
    // frame's widgets because the test tells apart what consecutive frames draw.
    const auto drawn = [&] {
        const auto& now = ui.window().widgets.this_frame();
        return std::any_of(now.begin(), now.end(), [](const auto& w) { return w.label == "Close"; });
    };
    for (const std::string button : {ui::icons::text(0xE30C) + " Scale", ui::icons::text(ui::icons::lightbulb) + " Suggest",
                                     ui::icons::text(ui::icons::target) + " Modulate"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(click(button));
        EXPECT_TRUE(drawn()) << "drawn in the frame it opens";
        key(SDLK_ESCAPE);
        EXPECT_TRUE(drawn()) << "drawn in the frame Escape arrives in";
        frame();
        EXPECT_FALSE(drawn());
        // Opening again after Escape shows that the button's state was reset too; otherwise this
        // click would not bring the popup back.
        ASSERT_TRUE(click(button));
        frame();
        ASSERT_TRUE(drawn());
        ASSERT_TRUE(click(button));
        EXPECT_FALSE(drawn()) << "the button closes it in the frame it is clicked";
    }
}

// The popups' headings and the source key of the modulation panel stand out in strong text.
TEST_F(ChordToolsPopup, ThePanelHeadingAndTheSourceKeyAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    load({note(0, 57, 1, true), note(1, 60, 1, true), note(2, 64, 1, true)});
    state.scale_root = 9;
    state.scale = static_cast<std::uint8_t>(theory::Scale::Minor);
    frame();
    const ImFont* strong = ui.shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(ui::FontAtlas::default_size);
    const auto width = [](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t.c_str()).x; };
    const struct {
        std::string button, text;
    } cases[] = {{ui::icons::text(0xE30C) + " Scale", "Scale candidates"},
                 {ui::icons::text(ui::icons::target) + " Modulate", "A minor"},
                 {ui::icons::text(ui::icons::target) + " Modulate", "Modulation pivot chords"},
                 {ui::icons::text(ui::icons::lightbulb) + " Suggest", "Next chord suggestions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(click(c.button));
        frame();
        const auto* w = ui.window().widgets.find(c.text);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;
        // The drawn width is matched to the nearer face instead of to an exact value, so a small
        // difference between the widget's box and the measured text does no harm.
        EXPECT_LT(std::fabs(drawn - width(strong, c.text)), std::fabs(drawn - width(regular, c.text)));
        // The popup is closed before the next case. Two cases in a row use the Modulate button,
        // and the second click would otherwise shut the popup instead of opening it.
        ASSERT_TRUE(click(c.button));
    }
}

}  // namespace
}  // namespace plix::piano_roll::test
