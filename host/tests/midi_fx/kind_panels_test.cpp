// The editor panels of the note-transform and generator kinds: what a short list is completed
// with, which index each control sends, what the option boxes and buttons send, and how values
// that are out of range, fractional or not a number are shown (without sending anything).

#include "panel_fixture.hpp"

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/kind_tables.hpp"
#include "devices/mod_cable.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <utility>

namespace plix::devices::midi_fx_panels::test {
namespace {

using K = model::MidiFxKind;
// Stored in parameter lists and passed to the folding helpers. It never compares equal to itself,
// so a list that holds it can't be checked with operator==; the folding test compares bytes for
// that reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- Padding and one change per control ----------------------------------------------------------

// Knobs are turned (drag up), buttons and toggles clicked (0). Starting lists are the kind's
// defaults unless a mode must show the control first.
std::vector<KindRow> kind_rows() {
    // A row holds the kind, a short list the panel has to complete, and the controls as label and
    // index. A third value of 0 marks a click. Option buttons of one group share an index: "Drop"
    // and "Up" both send 2 for ScaleQuantize. "Scale ×" brings its own starting list because
    // NoteLength has to be in mode 1 for that knob to be drawn.
    return {
        {K::Arpeggiator, {0.5f, 2}, {{"Oct", 1}, {"Gate", 3}, {"Vel", 4}, {"Human", 7}, {"Swing", 5},
                                     {"Latch", 6, 0}, {"Restart", 8, 0}}},
        {K::Chord, {3}, {{"Vel", 7}, {"Transp", 9}, {"Strum", 8}, {"Human", 11}, {"Strum Down", 10, 0}}},
        {K::ScaleQuantize, {5}, {{"Transp", 3}, {"Drop", 2, 0}, {"Up", 2, 0}}},
        {K::NoteLength, {2, 0.5f},
         {{"Human", 5}, {"Relative", 0, 0}, {"Legato", 0, 0}, {"Scale \u00d7", 2, 60, {1, 0.25f, 1, 0.125f, 2, 0}}}},
        {K::NoteDelay, {0.5f}, {{"Rpts", 1}, {"Decay", 2}, {"Pitch", 3}, {"Gate", 4}, {"Floor", 5}}},
        {K::Random, {4, 1, 2},
         {{"Pitch", 0}, {"Vel \u00b1", 2}, {"Timing", 4}, {"Chance", 5}, {"Scale", 3, 0}, {"+", 1, 0}}},
        {K::Tuplets, {5}, {{"Div", 0}, {"Sub", 1}, {"Strength", 2}, {"Swing", 3}, {"Gate \u00d7", 4}}},
        {K::Ornaments, {1, 3}, {{"Interval", 1}, {"Sub-tick", 2}, {"Duration", 3}, {"Gate", 4}, {"Vel \u00d7", 5}}},
        {K::Marbles, {0.2f, 0.3f, 0.4f, 1, 2},
         {{"Rate", 0}, {"Bias", 1}, {"Jitter", 2}, {"Len", 15}, {"Octave", 14}, {"Spread", 5}, {"Steps", 7},
          {"Vel val", 21}, {"Prob", 10}, {"\u00d74", 4, 0}, {"T2", 19, 0}, {"\ue492 Sync", 16, 0}, {"3 oct", 9, 0},
          {"Tilt", 8, 0}, {"From pitch", 20, 0}}},
        {K::ThueMorse, {0.5f, 0.3f, 50},
         {{"Gate", 1}, {"Nt Low", 2}, {"Nt High", 3}, {"Vel Low", 4}, {"Vel High", 5}, {"Length", 6}}},
        {K::Walks, {1},
         {{"Gate", 1}, {"Step", 2}, {"Bias", 3}, {"Low", 4}, {"High", 5}, {"Vel", 6}, {"Seed", 7}}},
        {K::Markov, {0.125f, 0.9f},
         {{"Gate", 1}, {"Low", 3}, {"High", 4}, {"Vel", 5}, {"Vel \u00b1", 6}, {"Seed", 7}}},
        {K::LSystem, {0.25f, 0.4f, 1, 5},
         {{"Depth", 3}, {"Step", 4}, {"Gate", 1}, {"Base", 5}, {"Range", 7}, {"Vel", 6}}},
        {K::Recaman, {0.5f},
         {{"Gate", 1}, {"Center", 2}, {"Range", 3}, {"Vel", 4}, {"Vel \u00b1", 5}, {"Restart", 6}}},
        {K::Shepard, {0.25f, 0.5f, 2}, {{"Gate", 1}, {"Step", 3}, {"Vel", 7}, {"Low", 5}, {"High", 6}}},
        {K::Cellular, {0.25f, 0.5f, 90},
         {{"Rule", 2}, {"Width", 3}, {"Gate", 1}, {"Low", 4}, {"High", 5}, {"Vel", 6}, {"Seed", 7}}},
        {K::Sequence, {0.25f},
         {{"Gate", 1}, {"Root", 3}, {"Range", 4}, {"Vel", 5}, {"Vel \u00b1", 6}, {"Seed", 7}}},
    };
}

// Empty on purpose: a row is passed in through GetParam() and the tests of the suite share no
// state, so they can run in any order or alone.
class MidiFxPanelsKindRow : public ::testing::TestWithParam<KindRow> {};

}  // namespace

// Failures name the row by its kind.
void PrintTo(const KindRow& row, std::ostream* os) { *os << model::MidiFxType::variant_name(row.kind); }

namespace {

// The row is checked by check_kind_row from the fixture, so a new control is covered by adding it
// to kind_rows() and needs no test of its own.
TEST_P(MidiFxPanelsKindRow, ShortListIsPaddedAndEachControlSendsItsOwnIndex) { check_kind_row(GetParam()); }

// One test is made per row, so a failure in one kind doesn't stop the others from being checked,
// unlike the looped tests further down, where a failed ASSERT ends the whole test.
INSTANTIATE_TEST_SUITE_P(Kinds, MidiFxPanelsKindRow, ::testing::ValuesIn(kind_rows()),
                         [](const ::testing::TestParamInfo<KindRow>& info) {
                             // The variant name becomes the test's suffix. GoogleTest wants these
                             // suffixes unique and made of letters, digits and underscores, so a
                             // kind can have just one row in kind_rows(); further controls belong
                             // in the row it already has.
                             return std::string(model::MidiFxType::variant_name(info.param.kind));
                         });

// The starting values each panel completes an empty list with, written out rather than read from
// the catalogue, so that a wrong catalogue entry shows here.
TEST(MidiFxPanelsKinds, AnEmptyListBecomesTheKindsStartingValues) {
    // A value's position is its parameter index, and the length is the full count the panel must
    // reach. For Chord, index 0 is the preset, 1 to 6 the voices and 7 to 11 the remaining
    // controls. Its preset starts at 1 (Major) while the voices stay 0, so completing the list
    // doesn't write the chord out into the voices.
    const std::map<K, std::vector<float>> expected = {
        {K::Arpeggiator, {0.25f, 1, 0, 0.8f, 0, 0, 0, 0, 0}},
        {K::Chord, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {K::ScaleQuantize, {0, 0, 0, 0}},
        {K::NoteLength, {0, 0.25f, 1, 0.125f, 2, 0}},
        {K::NoteDelay, {0.25f, 3, 0.7f, 0, 0.8f, 0.1f}},
        {K::Random, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {K::Tuplets, {3, 1, 1, 0, 1}},
        {K::Ornaments, {0, 2, 0.0625f, 0.5f, 0.7f, 0.85f}},
        {K::Marbles, {0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 0, 8, 0, 7, 0, 100}},
        {K::ThueMorse, {0.25f, 0.5f, 60, 67, 80, 110, 16}},
        {K::Walks, {0.25f, 0.5f, 3, 0, 48, 84, 100, 0}},
        {K::Markov, {0.25f, 0.5f, 0, 48, 84, 100, 0, 0}},
        {K::LSystem, {0.25f, 0.5f, 0, 4, 2, 60, 100, 24}},
        {K::Recaman, {0.25f, 0.5f, 60, 12, 100, 0, 64}},
        {K::Shepard, {0.25f, 0.5f, 0, 1, 0, 36, 84, 100}},
        {K::Cellular, {0.25f, 0.5f, 30, 16, 48, 84, 100, 0}},
        {K::Sequence, {0.25f, 0.5f, 0, 48, 24, 100, 0, 7}},
    };
    // What each panel then shows of its options.
    const std::map<K, std::vector<const char*>> shown = {
        {K::Arpeggiator, {"1/16", "Up"}},
        {K::Chord, {"Major"}},
        {K::ScaleQuantize, {"C", "Major"}},
        {K::NoteLength, {"1/16"}},
        {K::NoteDelay, {"1/16"}},
        {K::Ornaments, {"Trill"}},
        {K::Marbles, {"Comp. Bernoulli", "Major", "C", "Rate"}},
        {K::ThueMorse, {"1/4"}},
        {K::Walks, {"1/4"}},
        {K::Markov, {"1/4", "Major Triadic"}},
        {K::LSystem, {"1/4", "Algae"}},
        {K::Recaman, {"1/4"}},
        {K::Shepard, {"1/4", "Up", "Major"}},
        {K::Cellular, {"1/4", "Rule: Chaos"}},
        {K::Sequence, {"1/4", "Collatz"}},
    };
    // The labels depend on the unit of the rate. The arpeggiator counts beats, so 0.25 reads
    // "1/16"; the generators count whole notes, so the same 0.25 reads "1/4". Completing the list
    // must change the slot without sending anything: opening a panel is not an edit.
    for (const auto& [kind, values] : expected) {
        SCOPED_TRACE(slot_display_name(model::MidiFxType::of(kind)).name);
        PanelRig rig(slot_of(kind));
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.slot.parameters, values);
        EXPECT_TRUE(rig.sent().empty());
        // Random and Tuplets have no entry in `shown`, so the lookup uses find; for them just the
        // completed values are checked.
        if (auto it = shown.find(kind); it != shown.end()) {
            for (const char* label : it->second) EXPECT_NE(rig.widget(label), nullptr) << label;
        }
    }
}

// A row wider than its card goes on below rather than past the card's edge, where its controls
// could not be reached.
TEST(MidiFxPanelsKinds, EveryControlLiesWithinItsCard) {
    // NoteLength is listed in modes 0, 2 and 3 because the mode decides which controls are drawn,
    // and so how wide a row gets. A mode that adds controls to a panel should get its own entry
    // here.
    const std::vector<std::pair<K, std::vector<float>>> panels = {
        {K::Arpeggiator, {}}, {K::Chord, {}}, {K::ScaleQuantize, {}}, {K::NoteLength, {}},
        {K::NoteLength, {2, 0.25f, 1, 0.125f, 2, 0}}, {K::NoteLength, {3, 0.25f, 1, 0.125f, 2, 0}},
        {K::NoteDelay, {}}, {K::Random, {}}, {K::Tuplets, {}}, {K::Ornaments, {}}, {K::Marbles, {}},
        {K::ThueMorse, {}}, {K::Walks, {}}, {K::Markov, {}}, {K::LSystem, {}}, {K::Recaman, {}},
        {K::Shepard, {}}, {K::Cellular, {}}, {K::Sequence, {}},
    };
    for (const auto& [kind, values] : panels) {
        SCOPED_TRACE(slot_display_name(model::MidiFxType::of(kind)).name);
        PanelRig rig(slot_of(kind, values));
        rig.frame();
        rig.frame();
        // The card's body starts at the window's padding and is the card less 8 points wide.
        const float right = ImGui::GetStyle().WindowPadding.x + midi_fx_card_width(kind) - 8;
        // Counts the widgets seen, because the loop below would pass without checking anything if
        // the panel drew none.
        std::size_t n = 0;
        for (const auto& w : rig.ui.window().widgets.this_frame()) {
            ++n;
            EXPECT_LE(w.max.x, right + 0.5f) << w.label;
        }
        // More than three widgets proves that the panel was really drawn. The number is a low
        // floor, not the expected count for a kind.
        EXPECT_GT(n, 3u);
    }
}

// Every character the panels write, icons among them, is one the fonts have: none is drawn as the
// toolkit's "?". The panels are drawn in the modes that show other controls too.
TEST(MidiFxPanelsKinds, EveryCharacterOfThePanelsIsAGlyphOfTheFonts) {
    // Starts with one panel per catalogue entry, with an empty list that the panel completes
    // itself, so a kind added to midi_fx_kinds() is covered without a change here. The lines below
    // add the modes that the defaults don't show.
    std::vector<std::pair<K, std::vector<float>>> panels;
    for (const auto& row : midi_fx_kinds()) panels.push_back({row.kind, {}});
    // Copies the kind's defaults and changes one value. The index must lie within those defaults,
    // since operator[] doesn't check it.
    const auto with = [](K kind, std::uint32_t index, float value) {
        std::vector<float> v(kind_defaults(kind).begin(), kind_defaults(kind).end());
        v[index] = value;
        return std::pair{kind, v};
    };
    // Mode 0 of NoteLength is its default and already in the list, so the next line adds 1 to 3.
    // Marbles is added with index 16 set, which replaces the "Rate" knob by the "Div" box.
    for (float mode : {1.0f, 2.0f}) panels.push_back(with(K::Velocity, 0, mode));
    for (float mode : {1.0f, 2.0f, 3.0f}) panels.push_back(with(K::NoteLength, 0, mode));
    panels.push_back(with(K::Marbles, 16, 1.0f));
    for (const auto& [kind, values] : panels) {
        SCOPED_TRACE(slot_display_name(model::MidiFxType::of(kind)).name);
        PanelRig rig(slot_of(kind, values));
        // Without the text fonts missing glyphs would say nothing about the panels. The skip
        // leaves the whole test at the first panel, not just this turn of the loop.
        if (!rig.ui.shared().fonts.has_text_fonts()) GTEST_SKIP() << "built without the text fonts";
        rig.frame();
        rig.frame();
        // Compared with an empty list rather than tested for emptiness, so that a failure prints
        // the labels that lack a glyph.
        EXPECT_EQ(rig.ui.labels_with_missing_glyphs(), std::vector<std::string>{});
    }
}

// --- Option boxes and buttons --------------------------------------------------------------------

struct Click {
    const char* label;
    // Counts from 0 among the widgets that carry the same label. It is needed when an open option
    // box and the entry in its list read alike: with "1/16" shown, 0 is the box and 1 the entry.
    std::size_t nth = 0;
};

// One run of clicks on a fresh panel and the exact sends it must cause. An empty `sends` is a
// check too: the clicks must send nothing.
struct OptionCase {
    const char* name;
    K kind;
    std::vector<float> start;  // the kind's defaults when empty
    std::vector<Click> clicks;
    std::vector<std::pair<std::uint64_t, float>> sends;  // (index, value) in order
};

// Two rules look alike but differ. Picking the entry a box already shows sends it again, while
// clicking a button that is already marked sends nothing. Picking again matters for folded values:
// Walks with a rate of 5 shows "2", and choosing "2" replaces the 5 by a real 2.
TEST(MidiFxPanelsKinds, OptionBoxesAndButtonsSendTheirChoice) {
    // Triplets last two thirds of the plain length. "1/2T" in beats is 2 × 2/3 = 4/3, written as 4
    // * third; "1/4T" in whole notes is 1/4 × 2/3 = 1/6.
    const float third = 1.0f / 3, sixth = 1.0f / 6;
    // Cases worth tracing: a chord preset sends index 0 and then all six voices, unused ones as 0,
    // so no voice of the previous chord is left; Custom sends index 0 alone. For "clamp max" the
    // choice 1/8 (0.5 beats) lies below the minimum of 2, so 2 + 1/16 = 2.0625 is sent. With T2 as
    // the only output (mask 2), clicking it sends mask 1, so one output is still on, though a
    // different one.
    const std::vector<OptionCase> cases = {
        {"arp rate", K::Arpeggiator, {}, {{"1/16"}, {"1/4"}}, {{0, 1.0f}}},
        {"arp rate already shown", K::Arpeggiator, {}, {{"1/16"}, {"1/16", 1}}, {{0, 0.25f}}},
        {"arp mode", K::Arpeggiator, {}, {{"Up"}, {"Down/Up"}}, {{2, 5}}},
        {"chord preset", K::Chord, {}, {{"Major"}, {"Maj9"}}, {{0, 15}, {1, 4}, {2, 7}, {3, 11}, {4, 14}, {5, 0}, {6, 0}}},
        {"chord preset again", K::Chord, {}, {{"Major"}, {"Major", 1}}, {{0, 1}, {1, 4}, {2, 7}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"chord custom keeps voices", K::Chord, {15, 4, 7, 11, 14, 0, 0, 1, 0, 0, 0, 0}, {{"Maj9"}, {"Custom"}}, {{0, 0}}},
        {"chord strum marked", K::Chord, {}, {{"Strum Up"}}, {}},
        {"root", K::ScaleQuantize, {}, {{"C"}, {"A"}}, {{0, 9}}},
        {"root already shown", K::ScaleQuantize, {}, {{"C"}, {"C", 1}}, {{0, 0}}},
        {"scale", K::ScaleQuantize, {}, {{"Major"}, {"Penta Minor"}}, {{1, 11}}},
        {"marked rule", K::ScaleQuantize, {}, {{"Nearest"}}, {}},
        {"fixed length", K::NoteLength, {}, {{"1/16"}, {"1/8"}}, {{1, 0.5f}}},
        {"marked mode", K::NoteLength, {}, {{"Fixed"}}, {}},
        // Both clamp boxes show "1/2"; the second is the maximum, raised above the minimum.
        {"clamp max", K::NoteLength, {2, 0.25f, 1, 2, 2, 0}, {{"1/2", 1}, {"1/8"}}, {{4, 2.0625f}}},
        {"clamp min", K::NoteLength, {2, 0.25f, 1, 0.125f, 2, 0}, {{"1/32"}, {"1 Bar"}}, {{3, 4}}},
        {"echo time", K::NoteDelay, {}, {{"1/16"}, {"1/2T"}}, {{0, 4 * third}}},
        {"echo dotted", K::NoteDelay, {}, {{"1/16"}, {"1/8."}}, {{0, 0.75f}}},
        {"pitch sign", K::Random, {}, {{"\u2212"}}, {{1, 2}}},
        {"marked sign", K::Random, {}, {{"\u00b1", 2}}, {}},
        {"velocity sign", K::Random, {}, {{"+", 1}}, {{8, 1}}},
        {"timing sign", K::Random, {}, {{"\u2212", 2}}, {{6, 2}}},
        {"velocity mode", K::Random, {}, {{"Scale"}}, {{3, 1}}},
        {"marked velocity mode", K::Random, {}, {{"Add"}}, {}},
        {"ornament shape", K::Ornaments, {}, {{"Trill"}, {"Turn"}}, {{0, 2}}},
        {"generator rate", K::ThueMorse, {}, {{"1/4"}, {"1/8"}}, {{0, 0.125f}}},
        {"generator rate triplet", K::Recaman, {}, {{"1/4"}, {"1/4T"}}, {{0, sixth}}},
        {"generator rate already shown", K::Walks, {5}, {{"2"}, {"2", 1}}, {{0, 2}}},
        {"markov preset", K::Markov, {}, {{"Major Triadic"}, {"Pentatonic"}}, {{2, 2}}},
        {"l-system preset", K::LSystem, {}, {{"Algae"}, {"Cantor"}}, {{2, 2}}},
        {"shepard direction", K::Shepard, {}, {{"Up"}, {"Ping-Pong"}}, {{2, 2}}},
        {"shepard scale", K::Shepard, {}, {{"Major"}, {"Whole Tone"}}, {{4, 3}}},
        {"shepard rate", K::Shepard, {}, {{"1/4"}, {"1/2"}}, {{0, 0.5f}}},
        {"sequence algorithm", K::Sequence, {}, {{"Collatz"}, {"Primes"}}, {{2, 5}}},
        {"gate mode", K::Marbles, {}, {{"Comp. Bernoulli"}, {"Drums"}}, {{3, 2}}},
        {"clock division", K::Marbles, {0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 1, 8, 0, 7, 0, 100},
         {{"1/4"}, {"1/16"}}, {{17, 10}}},
        {"only output stays on", K::Marbles, {0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 0, 8, 0, 2},
         {{"T2"}}, {{19, 1}}},
        {"marked segment", K::Marbles, {}, {{"\u00d71"}}, {}},
        {"pitch root", K::Marbles, {}, {{"C"}, {"G"}}, {{13, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> start = c.start;
        // An empty start means the defaults, filled in here so that the panel begins with a
        // complete list. A start that is shorter than the kind's list, such as Walks with {5}, is
        // completed by the first frame.
        if (start.empty()) start.assign(kind_defaults(c.kind).begin(), kind_defaults(c.kind).end());
        PanelRig rig(slot_of(c.kind, start));
        rig.frame();
        // The result is dropped: the call clears what was recorded while the panel first drew, so
        // that the sends read below come from the clicks alone.
        rig.sent();
        // The clicks build on each other: the first opens a box and the next needs its list to be
        // open. A label that isn't found therefore stops the test instead of letting later clicks
        // land elsewhere.
        for (const auto& k : c.clicks) ASSERT_TRUE(rig.click(k.label, k.nth)) << k.label;
        const auto sends = rig.param_sends();
        // Must be an ASSERT, because the loop below reads c.sends with the index of the actual
        // sends and would run past its end if there were more of them.
        ASSERT_EQ(sends.size(), c.sends.size());
        for (std::size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].track, rig.track);
            EXPECT_EQ(sends[i].slot, rig.slot_index);
            EXPECT_EQ(sends[i].param, c.sends[i].first) << i;
            EXPECT_FLOAT_EQ(sends[i].value, c.sends[i].second) << i;
            // Indexed by the parameter that was sent, so this also shows that the slot was changed
            // at that same place and not merely that a message went out.
            EXPECT_FLOAT_EQ(rig.slot.parameters[sends[i].param], sends[i].value) << "stored before it was sent";
        }
    }
}

// Custom is the preset without voices of its own. Choosing it must leave the voices of the last
// chord as the start for editing, rather than clear them.
TEST(MidiFxPanelsKinds, AChosenPresetThenCustomKeepsTheVoices) {
    PanelRig rig(slot_of(K::Chord));
    rig.frame();
    ASSERT_TRUE(rig.click("Major", 0));
    ASSERT_TRUE(rig.click("Maj9", 0));
    // The box now reads "Maj9", so this click opens it again; the click before it picked "Maj9"
    // from the list opened through "Major".
    ASSERT_TRUE(rig.click("Maj9", 0));
    ASSERT_TRUE(rig.click("Custom", 0));
    rig.frame();
    // The preset and the six voices, indices 0 to 6. Of Maj9 (4, 7, 11, 14) just the preset number
    // has become 0.
    const std::vector<float> head(rig.slot.parameters.begin(), rig.slot.parameters.begin() + 7);
    EXPECT_EQ(head, (std::vector<float>{0, 4, 7, 11, 14, 0, 0}));
    EXPECT_NE(rig.widget("Custom"), nullptr);
}

// The controls a panel draws itself carry the learn and modulation hook: a modulation cable held
// over one is offered its parameter, except on the controls that have no hook and on parameters
// the kind's table keeps from modulation.
TEST(MidiFxPanelsKinds, PanelDrawnControlsAreDropTargetsWhereTheKindAllows) {
    // Controls drawn alike can differ here: the ScaleQuantize root box is a target for index 0,
    // while its scale box next to it offers nothing. A wrong index would connect a cable to
    // another parameter without any visible sign, so the exact index is checked.
    const struct {
        K kind;
        const char* label;
        std::size_t nth;
        std::optional<std::uint64_t> index;  // none: no drop target there
    } cases[] = {
        {K::Arpeggiator, "1/16", 0, 0},          {K::Arpeggiator, "Up", 0, std::nullopt},
        {K::Chord, "Major", 0, 0},               {K::Chord, "Voice 2", 0, 2},
        {K::Chord, "Strum Down", 0, 10},         {K::ScaleQuantize, "C", 0, 0},
        {K::ScaleQuantize, "Major", 0, std::nullopt}, {K::ScaleQuantize, "Up", 0, std::nullopt},
        {K::NoteLength, "1/16", 0, 1},           {K::NoteLength, "Clamp", 0, std::nullopt},
        {K::NoteDelay, "1/16", 0, 0},            {K::Random, "Scale", 0, 3},
        {K::Random, "Seed", 0, std::nullopt},    {K::Ornaments, "Trill", 0, 0},
        {K::Markov, "Major Triadic", 0, 2},      {K::LSystem, "Algae", 0, std::nullopt},
        {K::Shepard, "Up", 0, 2},
        {K::Sequence, "Collatz", 0, 2},          {K::ThueMorse, "1/4", 0, 0},
        {K::Walks, "Seed", 0, std::nullopt},     {K::Marbles, "\u00d74", 0, 4},
        {K::Marbles, "Loop steps", 0, 11},       {K::Marbles, "Seed value", 0, std::nullopt},
        {K::Marbles, "T3", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PanelRig rig(slot_of(c.kind));
        // Declared outside the panel's body because that body runs once per frame; what remains
        // here is the offer of the latest frame.
        std::optional<devices::ModDropTarget> offered;
        // A copy of the fixture's own body, taken before it is replaced below. The new body calls
        // it, and calling rig.body instead would call itself.
        const auto panel = rig.body;
        // The order within a frame matters. Old offers are cleared and a cable is put in flight
        // before the panel draws, since controls register while they are drawn. The offer is read
        // right after, and the cable is taken away so that the frame ends with no drag left over.
        rig.body = [&] {
            devices::ModDropTarget::clear();
            devices::ModCableDrag::store(
                devices::ModCableDrag{{0, rig.track}, Uuid::new_v4(), "LFO", IM_COL32(255, 0, 0, 255), {}});
            panel();
            offered = devices::ModDropTarget::peek();
            devices::ModCableDrag::take();
        };
        rig.frame();
        rig.frame();
        const auto* w = rig.widget(c.label, c.nth);
        ASSERT_NE(w, nullptr);
        // The widget's place is known only after it has been drawn, so the pointer moves there now
        // and further frames are run to get an offer made with the pointer in position.
        rig.ui.move_pointer(w->center());
        rig.frame();
        rig.frame();
        // A neighbour within reach may be offered; the control under the pointer is at distance 0.
        const bool here = offered && offered->distance == 0.0f;
        // For a control without a target, an offer from a neighbour at some distance is still
        // allowed; what must not happen is an offer at distance 0. The `continue` keeps the checks
        // below from reading an offer that may not exist.
        if (!c.index) {
            EXPECT_FALSE(here);
            continue;
        }
        // An ASSERT because the next lines dereference `offered`.
        ASSERT_TRUE(here);
        EXPECT_EQ(commands::route_kind(offered->target), commands::RouteKind::MidiFxParam);
        EXPECT_EQ(offered->target.slot, rig.slot_index);
        EXPECT_EQ(offered->target.param, *c.index);
    }
}

// --- Drag fields ---------------------------------------------------------------------------------

// Presses the widget logged as `label` and moves right by `dx` over two frames before releasing.
void drag_right(PanelRig& rig, const std::string& label, float dx) {
    // Draws once so that the widget's rectangle exists. An ASSERT in this helper returns only from
    // the helper, so callers check for themselves that sends arrived.
    rig.frame();
    const auto* w = rig.widget(label, 0);
    ASSERT_NE(w, nullptr) << label;
    // Copied before the next frame, because `w` points into the record of widgets, which is
    // renewed as frames are drawn.
    const ImVec2 c = w->center();
    // The pointer rests on the field for a frame before the press, so that the field is hovered
    // when the button goes down.
    rig.ui.move_pointer(c);
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    // The way is split in two so that a drag has more than one step: with dx = 30 the pointer is
    // at +15, then at +30. This lets a test tell the first change from those that follow it.
    rig.ui.move_pointer(ImVec2(c.x + dx / 2, c.y));
    rig.frame();
    rig.ui.move_pointer(ImVec2(c.x + dx, c.y));
    rig.frame();
    // The release needs a frame of its own to be seen; without it the field would still be held
    // when the caller reads the result.
    rig.ui.press(false);
    rig.frame();
}

// Preset 8 is Min7, with voices 3, 7 and 10. Once a voice is moved the preset's name would no
// longer be true, so the panel sets index 0 to 0 as well.
TEST(MidiFxPanelsKinds, EditingAVoiceTurnsThePresetToCustom) {
    PanelRig rig(slot_of(K::Chord, {8, 3, 7, 10, 0, 0, 0, 1, 0, 0, 0, 0}));
    rig.frame();
    rig.sent();
    drag_right(rig, "Voice 3", 30);
    const auto sends = rig.param_sends();
    // Both sends[0] and sends[1] are read below, so two must exist. The voice comes first and the
    // preset second.
    ASSERT_GE(sends.size(), 2u);
    EXPECT_EQ(sends[0].param, 3u);
    EXPECT_GT(sends[0].value, 10.0f);
    EXPECT_EQ(sends[0].value, std::trunc(sends[0].value)) << "voices are whole semitones";
    EXPECT_EQ(sends[1].param, 0u);
    EXPECT_EQ(sends[1].value, 0.0f);
    // Once custom, further steps of the drag send only the voice.
    for (std::size_t i = 2; i < sends.size(); ++i) EXPECT_EQ(sends[i].param, 3u);
    EXPECT_EQ(rig.slot.parameters[0], 0.0f);
    // The box is redrawn with the changed preset before its label is looked up.
    rig.frame();
    EXPECT_NE(rig.widget("Custom"), nullptr);
}

TEST(MidiFxPanelsKinds, SeedAndLoopFieldsStoreWholeSteps) {
    {
        // Index 7 holds the seed, here with a fraction that the field doesn't show.
        PanelRig rig(slot_of(K::Random, {0, 0, 0, 0, 0, 1, 0, 12.7f, 0}));
        rig.frame();
        rig.sent();
        drag_right(rig, "Seed", 40);
        const auto sends = rig.param_sends();
        ASSERT_FALSE(sends.empty());
        for (const auto& s : sends) EXPECT_EQ(s.param, 7u);
        // The drag starts from the shown 12, not from 12.7.
        EXPECT_GT(sends.back().value, 12.0f);
        EXPECT_EQ(sends.back().value, std::trunc(sends.back().value));
    }
    {
        // The default 0.5 stands for 0.5 × 15 + 1 = 8.5, shown as 9 steps. A drag to the right
        // must therefore arrive at 10 or more.
        PanelRig rig(slot_of(K::Marbles));
        rig.frame();
        rig.sent();
        drag_right(rig, "Loop steps", 40);
        const auto sends = rig.param_sends();
        ASSERT_FALSE(sends.empty());
        EXPECT_EQ(sends.back().param, 11u);
        // Turns the stored 0 to 1 value back into steps. The division by 15 isn't exact in floats,
        // so the check for a whole number below allows a small error.
        const float steps = sends.back().value * 15 + 1;
        EXPECT_NEAR(steps, std::round(steps), 1e-4) << "stored as (steps - 1) / 15";
        EXPECT_GT(steps, 9.5f) << "from the default's 9 steps";
    }
}

// --- Folding of stored values --------------------------------------------------------------------

struct FoldCase {
    // One stored list and the labels it must and must not show. `hidden` has a default so that
    // most rows can leave it out.
    const char* name;
    K kind;
    std::vector<float> values;  // complete lists: nothing is padded
    std::vector<const char*> shown;
    std::vector<const char*> hidden = {};
};

// Takes any number of index and value pairs, and later pairs win over earlier ones at the same
// index. Starting from the defaults gives a complete list, so the panel has nothing to add and any
// change to the stored values would be its own doing.
std::vector<float> with(K kind, std::initializer_list<std::pair<std::size_t, float>> changes) {
    std::vector<float> v(kind_defaults(kind).begin(), kind_defaults(kind).end());
    for (const auto& [i, x] : changes) v[i] = x;
    return v;
}

// The way a value folds depends on the parameter. Root 14 wraps (14 − 12 = 2, "D"), scale 30 stops
// at the last entry, preset 8.9 is truncated to 8, and rule 29.6 is rounded to 30. Rates go to the
// nearest length: 0.72 is 0.03 from 1/8. (0.75) and 0.053 from 1/4T (0.667), while 0.7 is nearer
// to 1/4T. Not a number gives the first entry.
TEST(MidiFxPanelsKinds, OutOfRangeValuesShowFoldedAndSendNothing) {
    const std::vector<FoldCase> cases = {
        {"arp rate between 1/4 and 1/4.", K::Arpeggiator, with(K::Arpeggiator, {{0, 1.25f}}), {"1/4"}},
        {"arp rate between 1/2. and 1 Bar", K::Arpeggiator, with(K::Arpeggiator, {{0, 3.5f}}), {"1/2."}},
        {"arp rate off the grid", K::Arpeggiator, with(K::Arpeggiator, {{0, 0.2f}}), {"1/16T"}},
        {"arp rate not a number", K::Arpeggiator, with(K::Arpeggiator, {{0, kNaN}}), {"1/32"}},
        {"arp rate beyond", K::Arpeggiator, with(K::Arpeggiator, {{0, 40}}), {"1 Bar"}},
        {"arp mode fraction beyond", K::Arpeggiator, with(K::Arpeggiator, {{2, 7.9f}}), {"Down/Up"}},
        {"arp mode negative", K::Arpeggiator, with(K::Arpeggiator, {{2, -1}}), {"Up"}},
        {"chord preset beyond", K::Chord, with(K::Chord, {{0, 25}}), {"Min6"}},
        {"chord preset not a number", K::Chord, with(K::Chord, {{0, kNaN}}), {"Custom"}},
        {"chord preset fraction", K::Chord, with(K::Chord, {{0, 8.9f}}), {"Min7"}},
        {"root beyond", K::ScaleQuantize, {14, 0, 0, 0}, {"D"}},
        {"scale beyond", K::ScaleQuantize, {0, 30, 0, 0}, {"Chromatic"}},
        {"scale not a number", K::ScaleQuantize, {0, kNaN, 0, 0}, {"Major"}},
        {"length mode beyond", K::NoteLength, with(K::NoteLength, {{0, 9}}),
         {"Holds note until next note-on. Note-offs are ignored."}, {"Length"}},
        {"length mode negative", K::NoteLength, with(K::NoteLength, {{0, -2}}), {"Length"}},
        {"length off the grid", K::NoteLength, with(K::NoteLength, {{1, 0.72f}}), {"1/8."}},
        {"length nearer the triplet", K::NoteLength, with(K::NoteLength, {{1, 0.7f}}), {"1/4T"}},
        {"echo off the grid", K::NoteDelay, with(K::NoteDelay, {{0, 0.72f}}), {"1/8."}},
        {"echo not a number", K::NoteDelay, with(K::NoteDelay, {{0, kNaN}}), {"1/32"}},
        {"shape beyond", K::Ornaments, with(K::Ornaments, {{0, 9}}), {"Grace"}},
        {"generator rate nearer a triplet", K::ThueMorse, with(K::ThueMorse, {{0, 0.09f}}), {"1/8T"}},
        {"generator rate nearer 1/16", K::Cellular, with(K::Cellular, {{0, 0.07f}}), {"1/16"}},
        {"generator rate beyond", K::Walks, with(K::Walks, {{0, 5}}), {"2"}},
        {"generator rate not a number", K::Markov, with(K::Markov, {{0, kNaN}}), {"1/32"}},
        {"algorithm beyond", K::Sequence, with(K::Sequence, {{2, 9}}), {"Powers of 2"}},
        {"algorithm negative", K::Sequence, with(K::Sequence, {{2, -3}}), {"Collatz"}},
        {"markov preset beyond", K::Markov, with(K::Markov, {{2, 8}}), {"Chromatic Random"}},
        {"shepard scale beyond", K::Shepard, with(K::Shepard, {{4, 16}}), {"Chromatic"}},
        {"rule near 30", K::Cellular, with(K::Cellular, {{2, 29.6f}}), {"Rule: Chaos"}},
        {"rule 110", K::Cellular, with(K::Cellular, {{2, 110}}), {"Rule: Complex"}},
        {"rule without a name", K::Cellular, with(K::Cellular, {{2, 31}}), {}, {"Rule: Chaos"}},
        {"gate mode beyond", K::Marbles, with(K::Marbles, {{3, 9}}), {"Markov"}},
        {"sync at one half", K::Marbles, with(K::Marbles, {{16, 0.5f}}), {"Div", "1/4"}, {"Rate"}},
        {"random velocity", K::Marbles, with(K::Marbles, {{20, 1}}), {}, {"Vel val"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig(slot_of(c.kind, c.values));
        rig.frame();
        rig.frame();
        for (const char* label : c.shown) EXPECT_NE(rig.widget(label), nullptr) << label;
        for (const char* label : c.hidden) EXPECT_EQ(rig.widget(label), nullptr) << label;
        EXPECT_TRUE(rig.sent().empty());
        // Comes before the byte comparison, which reads as many floats from the slot as the case
        // has.
        ASSERT_EQ(rig.slot.parameters.size(), c.values.size());
        // Bytes rather than ==, because several cases store a NaN, which would compare unequal
        // even when left untouched.
        EXPECT_EQ(std::memcmp(rig.slot.parameters.data(), c.values.data(), c.values.size() * sizeof(float)), 0)
            << "the stored values stay as they were";
    }
}

// The marked option button is filled in its colour; the others are not.
TEST(MidiFxPanelsKinds, MarkedButtonsFollowTheFoldedValue) {
    // The fill shared by the marked buttons of ScaleQuantize, NoteLength and Random. Marbles'
    // segment buttons use a darker, partly transparent one, so each case names its own.
    const ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);
    // The stored values are off on purpose: rule 7 stops at the last button, mode 9 likewise, and
    // 1.5 and 1.9 are truncated to 1.
    const struct {
        K kind;
        std::vector<float> values;
        const char* marked;
        std::vector<const char*> unmarked;
        ImU32 fill;
    } cases[] = {
        {K::ScaleQuantize, {0, 0, 7, 0}, "Drop", {"Nearest", "Up", "Down"}, green},
        {K::NoteLength, with(K::NoteLength, {{0, 9}}), "Legato", {"Fixed", "Relative", "Clamp"}, green},
        {K::Random, with(K::Random, {{3, 1.5f}}), "Scale", {"Add"}, green},
        {K::Marbles, with(K::Marbles, {{4, 1.9f}}), "\u00d71", {"\u00d7\u00bc", "\u00d74"}, IM_COL32(0x35, 0x98, 0x46, 179)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        PanelRig rig(slot_of(c.kind, c.values));
        rig.frame();
        rig.frame();
        // Rectangles and fills of the same frame.
        const auto* m = rig.widget(c.marked, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(rig.ui.has_fill(c.fill, m->min, m->max));
        // Checking the others shows that the fill means "marked" and isn't just how the buttons
        // look.
        for (const char* label : c.unmarked) {
            const auto* u = rig.widget(label, 0);
            ASSERT_NE(u, nullptr) << label;
            EXPECT_FALSE(rig.ui.has_fill(c.fill, u->min, u->max)) << label;
        }
    }
    // A velocity mode of 2 and a segment value of 5 mark nothing.
    for (const auto& [kind, values, labels] :
         std::vector<std::tuple<K, std::vector<float>, std::vector<const char*>>>{
             {K::Random, with(K::Random, {{3, 2}}), {"Add", "Scale"}},
             {K::Marbles, with(K::Marbles, {{4, 5}}), {"\u00d7\u00bc", "\u00d71", "\u00d74"}}}) {
        // These two parameters are truncated but not pulled back to the last entry, so a value
        // that matches no button leaves the group without a mark. Both fills are looked for on
        // each button, since the two kinds mark in different colours.
        PanelRig rig(slot_of(kind, values));
        rig.frame();
        rig.frame();
        for (const char* label : labels) {
            const auto* u = rig.widget(label, 0);
            ASSERT_NE(u, nullptr) << label;
            EXPECT_FALSE(rig.ui.has_fill(green, u->min, u->max)) << label;
            EXPECT_FALSE(rig.ui.has_fill(IM_COL32(0x35, 0x98, 0x46, 179), u->min, u->max)) << label;
        }
    }
}

// --- Knob ranges ---------------------------------------------------------------------------------

// The knobs whose range the panels' design gave differently from the effects' own tables turn
// over what the effect takes: its table's range, or less where the effect itself reads less or
// where the panel's design stops short of it (the arpeggiator's swing).
TEST(MidiFxPanelsKinds, KnobsTurnOverWhatTheEffectTakes) {
    // The ranges are compared exactly, which works because both sides are the same float values:
    // 0.0078125 is 1/128 and 0.0625 is 1/16, and both are exact in binary.
    const struct {
        K kind;
        const char* label;
        float min, max;
    } cases[] = {
        {K::Arpeggiator, "Swing", 0, 0.66f},      {K::NoteDelay, "Rpts", 1, 8},
        {K::Ornaments, "Interval", 1, 24},        {K::Ornaments, "Sub-tick", 0.0078125f, 1},
        {K::Ornaments, "Duration", 0.0625f, 4},   {K::Walks, "Step", 1, 24},
        {K::Sequence, "Range", 1, 96},            {K::Cellular, "Width", 4, 32},
        {K::Arpeggiator, "Gate", 0.05f, 1},       {K::Marbles, "Len", 0.01f, 4},
        {K::Velocity, "In\u2212", 0, 126},        {K::Velocity, "Out\u2212", 0, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PanelRig rig(slot_of(c.kind));
        rig.frame();
        rig.frame();
        // Without this flag a renamed or missing knob would match nothing in the loop and the case
        // would pass unchecked.
        bool found = false;
        for (const auto& r : rig.ui.window().widgets.last_frame_ranges())
            if (r.label == c.label) {
                found = true;
                EXPECT_EQ(r.min, c.min);
                EXPECT_EQ(r.max, c.max);
            }
        EXPECT_TRUE(found);
    }
}

// --- The tables behind the panels ----------------------------------------------------------------

TEST(MidiFxPanelsTables, NearestDivisionKeepsTheShorterOnATie) {
    // The value 1.25 lies 0.25 from both 1 (1/4) and 1.5 (1/4.), and the shorter one wins. Values
    // beyond either end give the end entry, and not a number gives the first one.
    const struct {
        std::span<const Division> list;
        float value;
        const char* text;
    } cases[] = {
        {arp_rate_divisions(), 1.25f, "1/4"},   {arp_rate_divisions(), 3.5f, "1/2."},
        {arp_rate_divisions(), 0.2f, "1/16T"},  {arp_rate_divisions(), 0.01f, "1/32"},
        {arp_rate_divisions(), kNaN, "1/32"},   {note_length_divisions(), 0.72f, "1/8."},
        {note_length_divisions(), 0.7f, "1/4T"}, {note_length_divisions(), 100, "2 Bar"},
        {note_echo_divisions(), 0.72f, "1/8."}, {note_echo_divisions(), 1.3f, "1/2T"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on these pointers would compare addresses.
    for (const auto& c : cases) EXPECT_STREQ(c.list[nearest_division(c.list, c.value)].text, c.text) << c.value;
    EXPECT_EQ(division_label(0.25f), "1/16");
    // Here not a number reads "1/64" and not "1/32", as this label isn't taken from the
    // arpeggiator's list.
    EXPECT_EQ(division_label(kNaN), "1/64");
    const auto g = generator_rate_divisions();
    // In whole notes 1/8T is 0.0833 and 1/16 is 0.0625. The value 0.09 is 0.007 from the first,
    // while 0.07 is 0.0075 from the second and 0.013 from the first.
    EXPECT_STREQ(g[generator_rate_index(0.09f)].text, "1/8T");
    EXPECT_STREQ(g[generator_rate_index(0.07f)].text, "1/16");
    EXPECT_STREQ(g[generator_rate_index(5.0f)].text, "2");
    EXPECT_STREQ(g[generator_rate_index(0.25f)].text, "1/4");
    // Halfway between 1 and 1.5 whole notes (4 and 6 beats): the shorter.
    EXPECT_STREQ(g[generator_rate_index(1.25f)].text, "1");
    EXPECT_EQ(echo_division_colour("1/16T"), IM_COL32(0xbe, 0x8c, 0xff, 255));
    EXPECT_EQ(echo_division_colour("1/8."), IM_COL32(0x78, 0xd2, 0xff, 255));
    // A division that is neither triplet nor dotted gives 0 in place of a colour.
    EXPECT_EQ(echo_division_colour("1 Bar"), 0u);
}

TEST(MidiFxPanelsTables, KeyboardPictureMarksRootAndScale) {
    const ImU32 root_white = IM_COL32(0xeb, 0x96, 0x28, 255), in_white = IM_COL32(0x41, 0xaa, 0x82, 255),
                out_white = IM_COL32(0xc3, 0xc3, 0xc3, 255), root_black = IM_COL32(0xc8, 0x6e, 0x14, 255),
                in_black = IM_COL32(0x1e, 0x6e, 0x5a, 255), out_black = IM_COL32(0x1c, 0x1c, 0x1c, 255);
    // Sorted by semitone, because the keys come in drawing order and their position in the list
    // isn't their pitch. A semitone that is missing would read as 0, which is none of the six
    // fills, and so fail.
    auto fills = [](std::uint64_t root, std::uint64_t scale) {
        std::map<int, ImU32> out;
        for (const auto& k : keyboard_keys(root, scale)) out[k.semitone] = k.fill;
        return out;
    };
    {
        auto f = fills(0, 0);  // C major
        EXPECT_EQ(f[0], root_white);
        for (int s : {2, 4, 5, 7, 9, 11}) EXPECT_EQ(f[s], in_white) << s;
        for (int s : {1, 3, 6, 8, 10}) EXPECT_EQ(f[s], out_black) << s;
    }
    {
        // The scale is counted from the root and wraps at 12: minor pentatonic steps 3, 5, 7 and
        // 10 above 9 land on 0, 2, 4 and 7. That leaves the white keys 5 and 11 outside.
        auto f = fills(9, 11);  // A minor pentatonic
        EXPECT_EQ(f[9], root_white);
        for (int s : {0, 2, 4, 7}) EXPECT_EQ(f[s], in_white) << s;
        for (int s : {5, 11}) EXPECT_EQ(f[s], out_white) << s;
        for (int s : {1, 3, 6, 8, 10}) EXPECT_EQ(f[s], out_black) << s;
    }
    {
        // The root is a black key here, which needs its own root fill. All others are in the
        // scale, so each must have one of the two "in" fills, white or black.
        auto f = fills(6, 23);  // F# chromatic
        EXPECT_EQ(f[6], root_black);
        for (int s = 0; s < 12; ++s)
            if (s != 6) {
                EXPECT_TRUE(f[s] == in_white || f[s] == in_black) << s;
            }
    }
    // White keys first, then the black keys over them, in their places.
    const auto keys = keyboard_keys(0, 0);
    // The order is the painting order. The first black key starts at x = 15.5, left of the second
    // white key at 22, so a white key drawn later would cover part of it.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_FALSE(keys[i].black);
    for (std::size_t i = 7; i < 12; ++i) EXPECT_TRUE(keys[i].black);
    EXPECT_EQ(keys[1].min.x, 22.0f);
    EXPECT_EQ(keys[1].max.x - keys[1].min.x, 21.0f);
    EXPECT_EQ(keys[7].min.x, 15.5f);
    EXPECT_EQ(keys[7].max.y, 19.0f);
    // The folded view of out-of-range values.
    const std::vector<float> odd = {14, 30, 7, 0};
    // Root 14 wraps to 2, scale 30 stops at 23 and rule 7 stops at 3, the same folding the panel's
    // boxes and buttons show.
    const ScaleView v = scale_view(odd);
    EXPECT_EQ(v.root, 2u);
    EXPECT_EQ(v.scale, 23u);
    EXPECT_EQ(v.rule, 3u);
}

TEST(MidiFxPanelsTables, SmallRulesOfThePanels) {
    // The clamp maximum stays a 1/64 above the minimum; without a minimum the choice stands.
    EXPECT_FLOAT_EQ(clamp_max_choice(0.5f, 2.0f), 2.0625f);
    // The choice comes first and the minimum second: 4 is above 2 and is kept, while 0.5 in the
    // line before was raised to 2 + 1/16.
    EXPECT_FLOAT_EQ(clamp_max_choice(4.0f, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(clamp_max_choice(0.5f, kNaN), 0.5f);
    // The random rows' gap on the 1/32 grid.
    EXPECT_FLOAT_EQ(snapped_gap(1.1f), 4.40625f);
    // Both results are four times the argument on the grid: 4.4 is 140.8 steps of 1/32, and 141 /
    // 32 = 4.40625.
    EXPECT_FLOAT_EQ(snapped_gap(1.0f), 4.0f);
    // Loop steps.
    EXPECT_EQ(loop_steps_shown(0.5f), 9);
    // Shown as value × 15 + 1, rounded and kept within 1 to 16, so 7 stops at 16 and not a number
    // gives 1. The storing function reverses this: (16 − 1) / 15 = 1.
    EXPECT_EQ(loop_steps_shown(1.0f), 16);
    EXPECT_EQ(loop_steps_shown(0.0f), 1);
    EXPECT_EQ(loop_steps_shown(kNaN), 1);
    EXPECT_EQ(loop_steps_shown(7.0f), 16);
    EXPECT_FLOAT_EQ(loop_steps_stored(16), 1.0f);
    EXPECT_FLOAT_EQ(loop_steps_stored(1), 0.0f);
    // Outputs: clamped and truncated; never all off.
    EXPECT_EQ(outputs_mask(7.9f), 7u);
    EXPECT_EQ(outputs_mask(-3), 0u);
    EXPECT_EQ(outputs_mask(900), 255u);
    // The second argument is the bit to flip: 7 without 2 leaves 5. If nothing would be left, the
    // result is 1, whichever bit was clicked.
    EXPECT_EQ(outputs_after_click(2, 2), 1u);
    EXPECT_EQ(outputs_after_click(7, 2), 5u);
    EXPECT_EQ(outputs_after_click(1, 1), 1u);
    // Chord folding.
    EXPECT_EQ(chord_preset_index(25), 19u);
    // Not a number becomes 0, which is Custom, so a broken value never claims to be a named chord.
    EXPECT_EQ(chord_preset_index(kNaN), 0u);
    EXPECT_EQ(chord_strum_direction(0.9f), 0u);
    EXPECT_EQ(chord_strum_direction(-4), 0u);
    EXPECT_EQ(chord_strum_direction(1000), 255u);
    // Truncation goes toward zero, so −3.7 gives −3 and not −4.
    EXPECT_EQ(truncated_int(-3.7f), -3);
    EXPECT_EQ(truncated_int(kNaN), 0);
    // Cellular rule names.
    EXPECT_EQ(cellular_rule_name(29.6f), "Chaos");
    // The rule is rounded before its name is looked up: 89.5 becomes 90. A rule without a name, or
    // a negative one, gives an empty text rather than the name of a neighbour.
    EXPECT_EQ(cellular_rule_name(89.5f), "Sierpinski");
    EXPECT_EQ(cellular_rule_name(150), "XOR");
    EXPECT_EQ(cellular_rule_name(31), "");
    EXPECT_EQ(cellular_rule_name(-30), "");
}

}  // namespace
}  // namespace plix::devices::midi_fx_panels::test
