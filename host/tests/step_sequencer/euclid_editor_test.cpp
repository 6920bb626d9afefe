// The Euclidean editor: the rules of its controls, its presets and toolbar, and the clip
// editor's branch in the running application with the engine's copy of the clip.

#include "panel_fixture.hpp"

#include "../../../engine/tests/session/core_session_rig.hpp"
#include "../../../engine/tests/support/engine_doubles.hpp"

#include "../support/settings_fixture.hpp"

#include "model/euclidean_playback.hpp"
#include "model/euclidean_presets.hpp"
#include "piano_roll/euclid_presets_menu.hpp"
#include "piano_roll/euclid_rows.hpp"
#include "piano_roll/euclid_toolbar.hpp"
#include "piano_roll/euclid_view.hpp"
#include "settings/file_locations.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/fonts.hpp"
#include "view_state/note_ops.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace plix::app::test {
namespace {

namespace ev = piano_roll::euclidean_view;
using M = model::EuclideanModifier;

// The knob keeps a float beside the integer field. knob_resync reconciles the two before a drag,
// and knob_commit turns the float into the field's next value. Without the kept float, a drag of
// less than half a unit per frame would be rounded away each time and the field would not move.
TEST(EuclideanEditorRules, KnobKeepsItsFractionUntilTheFieldMovesByMoreThanOne) {
    EXPECT_FLOAT_EQ(ev::knob_resync(3.4f, 3), 3.4f) << "a slow drag's fraction survives";
    EXPECT_FLOAT_EQ(ev::knob_resync(4.0f, 3), 4.0f) << "a difference of exactly 1 keeps the kept value";
    EXPECT_FLOAT_EQ(ev::knob_resync(3.4f, 5), 5.0f) << "an outside change takes over";
    // The largest 64-bit value as type_max means the field's own width sets no limit. The 300 case
    // passes 255 instead, and its column maximum of 127 is still the lower bound that decides.
    const std::uint64_t max = ~std::uint64_t{0};
    struct Case {
        float v;
        std::uint64_t field, min, max, type_max;
        std::optional<std::uint64_t> out;
    } cases[] = {
        {3.4f, 3, 0, 16, max, std::nullopt},  // less than half a unit
        {3.5f, 3, 0, 16, max, 4},             // halves away from zero
        {70.0f, 16, 1, 64, max, 64},          // clamped to the column
        {-2.0f, 3, 0, 16, max, 0},            // negative saturates to 0
        {300.0f, 100, 1, 127, 255, 127},      // 8-bit field
        {5.0f, 0, 0, 0, max, 0},              // min = max cannot move
    };
    // nullopt means the float lies within half a unit of the field. It does not mean that the
    // result equals the field: 5.0 against a field of 0 with min = max = 0 still returns 0,
    // because the distance is tested before the clamp shows.
    for (const auto& c : cases) EXPECT_EQ(ev::knob_commit(c.v, c.field, c.min, c.max, c.type_max), c.out) << c.v;
}

TEST(EuclideanEditorRules, MorphLabelsAndBlends) {
    // The whole part of the position picks the pair of banks and the fraction gives the
    // percentage, so 1.25 lies 25% of the way from B to C. Positions within 0.0005 of a whole
    // number show the single letter, and 9.0 is held to the last bank.
    const std::pair<double, const char*> labels[] = {{0.0, "A"}, {0.0005, "A"}, {0.9995, "B"}, {1.0, "B"}, {3.0, "D"},
                                                     {0.5, "A→B 50%"}, {1.25, "B→C 25%"}, {2.5, "C→D 50%"}, {9.0, "D"}};
    for (const auto& [x, text] : labels) EXPECT_EQ(ev::morph_label(x), text) << x;

    // Bank A holds 8 steps and 3 pulses, bank B 13 and 20. Halfway, steps are 8 + 5 * 0.5 = 10.5,
    // rounded to 11. Pulses would be 11.5 and are held to the 11 steps. Values that cannot be
    // blended, such as the direction and the tie flag, switch to B at the midpoint.
    model::EuclideanChannelState c;
    c.steps = 8, c.pulses = 3;
    c.step_tie_mod[0] = true;
    c.pattern_banks[0] = c.snapshot();
    auto b = c.snapshot();
    b.steps = 13, b.pulses = 20, b.direction = model::LaneDirection::Backward, b.step_tie_mod[0] = false;
    b.step_vel_mod[2] = 100;
    c.pattern_banks[1] = b;
    ev::apply_morph(c, 0.5f);
    EXPECT_EQ(c.steps, 11u) << "10.5 rounds away from zero";
    EXPECT_EQ(c.pulses, 11u) << "pulses never exceed steps";
    EXPECT_EQ(c.direction, model::LaneDirection::Backward) << "t = 0.5 takes the upper bank";
    EXPECT_FALSE(c.step_tie_mod[0]);
    EXPECT_EQ(c.step_vel_mod[2], 50);
    // The blend reads the stored banks, not the live channel. The channel stood at 11 steps after
    // the previous call, yet a position next to A gives 8 again, so repeated morphing does not
    // pile up rounding.
    ev::apply_morph(c, 0.00005f);
    EXPECT_EQ(c.steps, 8u);

    // With an empty neighbour, the filled bank of the pair is taken whole. At 0.7 that is A
    // although the position is nearer to B, and at 2.2 it is C.
    model::EuclideanChannelState ac;  // A and C filled: no blend anywhere
    auto a = ac.snapshot();
    a.steps = 5;
    auto cc = ac.snapshot();
    cc.steps = 9;
    ac.pattern_banks[0] = a, ac.pattern_banks[2] = cc;
    ev::apply_morph(ac, 0.7f);
    EXPECT_EQ(ac.steps, 5u);
    ev::apply_morph(ac, 2.2f);
    EXPECT_EQ(ac.steps, 9u);
    // The live value is set to something neither bank holds, so that "unchanged" can be told apart
    // from a recall of A (5) or C (9).
    ac.steps = 4;
    ev::apply_morph(ac, 3.0f);
    EXPECT_EQ(ac.steps, 4u) << "D with D, both empty: unchanged";
}

// nearest_pad returns an index into the pad list, not a note. Octaves are numbered from -2, so key
// 42 is 42 / 12 - 2 = 1 with remainder 6, giving F#1. The audition length is 0.3 seconds in
// samples: 48000 * 0.3 = 14400.
TEST(EuclideanEditorRules, PadNotesAuditionLengthsBarsAndRates) {
    const std::vector<std::uint8_t> pads = {36, 38, 42};
    EXPECT_EQ(ev::nearest_pad(pads, 40), 1u) << "38 and 42 are as near; the first wins";
    EXPECT_EQ(ev::nearest_pad(pads, 100), 2u);
    EXPECT_EQ(ev::note_name_octave(42), "F#1");
    EXPECT_EQ(ev::note_name_octave(60), "C3");
    EXPECT_EQ(ev::note_name_octave(0), "C-2");
    EXPECT_EQ(ev::audition_length(48000), 14400u);
    EXPECT_EQ(ev::audition_length(44100), 13230u);
    using T = model::EuclideanModTarget;
    // The slot fields are LFO, channel, target and depth. For channel 2 and Pulses, slots 0 and 1
    // of this list qualify and give LFOs 0 and 3. The third is dropped for its tiny depth of
    // 0.001, the fourth for its channel and the fifth for its target.
    const std::vector<model::EuclideanModSlot> slots = {
        {0, 2, T::Pulses, 0.5f}, {3, 2, T::Pulses, -0.2f}, {1, 2, T::Pulses, 0.001f}, {2, 1, T::Pulses, 0.9f}, {2, 2, T::Steps, 0.9f}};
    EXPECT_EQ(ev::modulation_bars(slots, 2, T::Pulses), (std::vector<std::uint8_t>{0, 3}));
    EXPECT_STREQ(ev::lfo_rate_label(0.25f), "1/16");
    // The nearest float to 0.2500001 already counts as custom, so a rate gets a name only when it
    // matches the named value to within about a ten-millionth of a beat.
    EXPECT_STREQ(ev::lfo_rate_label(0.2500001f), "Custom");
    EXPECT_STREQ(ev::lfo_rate_label(3.0f), "Custom");
}

// ring_at takes the distance from the centre of the ring view and returns a zero-based ring, or
// nothing inside the hub and outside the last ring. The popup tests below rely on the same
// geometry: 45 points from the centre is the first ring, 31 is none.
TEST(EuclideanEditorRules, RingGeometryLabelsAndDamagedStepCounts) {
    const std::pair<float, std::optional<std::size_t>> hits[] = {{31, std::nullopt}, {45, 0}, {53, 1}, {190, 7}, {201, std::nullopt}};
    for (const auto& [d, ring] : hits) EXPECT_EQ(ev::ring_at(d), ring) << d;

    model::EuclideanChannelState c;
    // The two numbers of an Iteration condition are its numerator and denominator, and its label
    // joins them with a colon. Labels differ by lane at zero: pitch still writes "+0", while nudge
    // stays blank.
    c.step_cond_mod[0] = {model::StepCondition::Kind::Iteration, 1, 2};
    c.step_cond_mod[1] = {model::StepCondition::Kind::Iteration, 2, 2};
    EXPECT_EQ(ev::modifier_label(c, M::StepCond, 0), "1:2");
    EXPECT_EQ(ev::modifier_label(c, M::StepCond, 1), "2:2");
    EXPECT_EQ(ev::modifier_label(c, M::Pitch, 3), "+0");
    EXPECT_EQ(ev::modifier_label(c, M::Nudge, 3), "");
    c.step_bend_mod[3] = -7;
    EXPECT_EQ(ev::modifier_label(c, M::Bend, 3), "-7st");

    c.steps = std::uint64_t{1} << 40;  // a damaged file
    c.pulses = c.steps;
    EXPECT_EQ(ev::channel_hits(c).size(), 64u) << "the rhythm is built at most 64 steps long";
    c.active_modifier = M::Velocity;
    // The step count used as a loop bound here would run 2^40 times over lanes of 64 entries. Both
    // the pattern and the randomizer therefore have to limit the count themselves, whatever the
    // record says.
    ev::randomize_modifier(c, M::Velocity);  // must neither allocate nor index past the lane
    EXPECT_EQ(c.step_vel_mod.size(), 64u);
}

// The ring's lit step is the step the engine's sequencer decides at the same beat.
TEST(EuclideanEditorRules, LitStepIsTheSequencersStep) {
    // The two channels differ in length, resolution and direction, so an error in any one of these
    // conversions shows up as a mismatch. Pingpong is the sensitive case, as the step depends on
    // which way the pass is running.
    auto data = model::EuclideanSequencerData::make_default();
    data.channels[0].steps = 7, data.channels[0].pulses = 3;
    data.channels[0].direction = model::LaneDirection::Pingpong;
    data.channels[1].steps = 12, data.channels[1].pulses = 5;
    data.channels[1].step_resolution = model::StepResolution::EighthTriplet;
    data.channels[1].direction = model::LaneDirection::Backward;
    const euclidean::Routing routing(data);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& c = data.channels[ch];
        const auto hits = ev::channel_hits(c);
        const double len = model::step_length_beats(c.step_resolution);
        // Sixty counts take the 12-step channel round five times and the 7-step pingpong channel
        // through several turns, so the wraps and reversals are compared as well as the first
        // pass.
        for (std::uint64_t n = 0; n < 60; ++n) {
            // Half a step is added so that the beat falls in the middle of step n. On the boundary
            // itself a rounding error, likely with triplet lengths, could put the beat in the
            // neighbouring step.
            const double beat = (static_cast<double>(n) + 0.5) * len;
            const auto step = ev::step_at_beat(c, beat);
            ASSERT_LT(step, hits.size());
            // The engine is asked by step count and the view by beat. Only whether the step is a
            // hit is compared, which is what the two results have in common.
            const auto play = euclidean::decide_step(data, routing, ch, n, true, {1, 0});
            EXPECT_EQ(hits[step] != 0, play.hit) << "channel " << ch << " step count " << n;
        }
    }
}

// Every lane of the popup: what a click, a drag, randomize and reset do.
TEST(EuclideanEditorRules, EachModifierLaneEdits) {
    // Each row is one lane, the distance dragged and the labels expected after the drag and after
    // a click that follows it. Up is negative, so -50 raises velocity to +20 and 100 lowers
    // probability to -40. Pitch stops at its limit of +24. Flag lanes have no drag and change on
    // the click alone.
    struct Case {
        M m;
        float drag;  // points downwards, for the value lanes
        std::string after_drag, after_click;
    } cases[] = {
        {M::Pitch, -200, "+24", "+24"},   {M::Velocity, -50, "+20", "+20"}, {M::Probability, 100, "-40", "-40"},
        {M::Ratchet, -100, "x3", "x4"},   {M::Gate, -10, "+4%", "+4%"},     {M::Tie, 0, "", "-TIE-"},
        {M::Accent, 0, "", "ACC"},        {M::Slide, 0, "", "~"},           {M::Nudge, -25, "+5%", "+5%"},
        {M::Bend, -100, "+10st", "+10st"}, {M::StepCond, 0, "", "PRE"},
    };
    for (const auto& c : cases) {
        model::EuclideanChannelState ch;
        // As many pulses as steps makes every step a hit, so step 2, the one edited here, is not a
        // rest.
        ch.steps = 16, ch.pulses = 16;
        const auto fresh = ch;
        float acc = 0;
        ev::start_modifier_drag(ch, c.m, 2, acc);
        if (c.drag != 0) EXPECT_TRUE(ev::drag_modifier(ch, c.m, 2, acc, c.drag));
        EXPECT_EQ(ev::modifier_label(ch, c.m, 2), c.after_drag) << static_cast<int>(c.m);
        // A click leaves a dragged value as it was on the value lanes, so the two labels of those
        // rows agree. Ratchet is the exception: a click moves it on by one, here from x3 to x4.
        ev::click_modifier(ch, c.m, 2);
        EXPECT_EQ(ev::modifier_label(ch, c.m, 2), c.after_click) << static_cast<int>(c.m);
        ev::reset_modifier(ch, c.m);
        // The whole channel is compared, not just the edited lane, so a reset that touched any
        // other field would fail too.
        EXPECT_EQ(ch, fresh) << "reset restores the lane " << static_cast<int>(c.m);
    }
    model::EuclideanChannelState r;
    // A ratchet click counts up and wraps: 8, the highest, goes back to 1. The out-of-range 0 also
    // becomes 1, so a damaged value is repaired by the first click.
    r.step_ratchet_mod[0] = 8;
    r.step_ratchet_mod[1] = 0;
    ev::click_modifier(r, M::Ratchet, 0), ev::click_modifier(r, M::Ratchet, 1);
    EXPECT_EQ(r.step_ratchet_mod[0], 1);
    EXPECT_EQ(r.step_ratchet_mod[1], 1);
    float acc = 0;  // back down from +24: the accumulator holds 40
    model::EuclideanChannelState p;
    ev::drag_modifier(p, M::Pitch, 0, acc, -200);
    // The accumulator runs past the lane's limit while the stored pitch does not. At 5 points a
    // semitone the first drag leaves 200 / 5 = 40. Going down 79 points gives 24.2, still shown as
    // 24, and 10 more give 22.2, so the pitch drops to 22. The pointer must travel back over the
    // excess before the value moves.
    ev::drag_modifier(p, M::Pitch, 0, acc, 79);
    EXPECT_EQ(p.step_pitch_mod[0], 24);
    ev::drag_modifier(p, M::Pitch, 0, acc, 10);
    EXPECT_EQ(p.step_pitch_mod[0], 22);
    model::EuclideanChannelState hits;  // randomize leaves rests alone
    hits.steps = 16, hits.pulses = 4;
    // All ties start on, so a rest that the randomizer touched would have a chance to show as off.
    // Twenty rounds make it very unlikely that a wrongly drawn rest comes out on every time.
    std::fill(hits.step_tie_mod.begin(), hits.step_tie_mod.end(), true);
    const auto pattern = ev::channel_hits(hits);
    for (int round = 0; round < 20; ++round) ev::randomize_modifier(hits, M::Tie);
    // The check covers the rests within the 16 steps and also entries 16 to 63, which lie beyond
    // the channel's length and must keep their values for when it grows again.
    for (std::size_t j = 0; j < 64; ++j)
        if (j >= 16 || !pattern[j]) EXPECT_TRUE(hits.step_tie_mod[j]) << j;
}

// A random step condition is one of seven, each carrying 2 in its third byte.
TEST(EuclideanEditorRules, RandomStepConditionsAreTheSevenWithTheirThirdByte) {
    using C = model::StepCondition;
    // These are complete records, not just kinds: find compares every member, so the right kind
    // with a wrong numerator or third byte is reported as well.
    const std::vector<C> seven = {{C::Kind::Pre, 0, 2},      {C::Kind::NotPre, 0, 2},    {C::Kind::Coin, 0, 2},
                                  {C::Kind::First, 0, 2},    {C::Kind::NotFirst, 0, 2},  {C::Kind::Iteration, 1, 2},
                                  {C::Kind::Iteration, 2, 2}};
    model::EuclideanChannelState ch;
    ch.steps = 16, ch.pulses = 16;
    std::vector<bool> seen(seven.size());
    // Sixty rounds over 16 hits make 960 draws. If the seven are drawn evenly, the chance that one
    // of them is missed is far below one in a billion, so the final count does not make the test
    // flaky.
    for (int round = 0; round < 60; ++round) {
        ev::randomize_modifier(ch, M::StepCond);
        for (std::size_t j = 0; j < 16; ++j) {
            const auto at = std::find(seven.begin(), seven.end(), ch.step_cond_mod[j]);
            ASSERT_NE(at, seven.end()) << "step " << j << " kind " << static_cast<int>(ch.step_cond_mod[j].kind) << " bytes "
                                       << int(ch.step_cond_mod[j].numerator) << "/" << int(ch.step_cond_mod[j].denominator);
            seen[static_cast<std::size_t>(at - seven.begin())] = true;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 7) << "960 draws reach every one of the seven";
}

// Drag distance gathers in acc and turns the channels one step for each 10 points, keeping the
// rest for the next move. 25 points give 2 steps and leave 5. A reversed channel turns the other
// way, so its offset goes from 0 to 16 - 2 = 14.
TEST(EuclideanToolbarRules, GlobalRotateFollowsItsRuleIn64Bits) {
    model::EuclideanSequencerData d;
    d.channels[1].rotate_reverse = true;
    // An offset wraps by the step count, so a channel of 0 steps has no valid remainder to take
    // and has to be passed over.
    d.channels[2].steps = 0;
    d.channels[2].offset = 5;
    double acc = 0;
    EXPECT_TRUE(ev::global_rotate(d, acc, 25));
    EXPECT_EQ(d.channels[0].offset, 2u);
    EXPECT_EQ(d.channels[1].offset, 14u);
    EXPECT_DOUBLE_EQ(acc, 5);
    EXPECT_FALSE(ev::global_rotate(d, acc, 5)) << "exactly 10 turns nothing";
    EXPECT_TRUE(ev::global_rotate(d, acc, 6));
    EXPECT_EQ(d.channels[0].offset, 3u);
    EXPECT_DOUBLE_EQ(acc, 6) << "16 keeps 16 mod 10";
    EXPECT_EQ(d.channels[2].offset, 5u) << "0 steps: left alone";

    model::EuclideanSequencerData l;
    l.channels[1].rotate_reverse = true;
    acc = 0;
    // A leftward drag wraps below zero: -11 points are one step back, which takes offset 0 to 15,
    // and to 1 on the reversed channel. In unsigned arithmetic a plain subtraction would give a
    // huge number instead.
    ev::global_rotate(l, acc, -11);
    EXPECT_EQ(l.channels[0].offset, 15u);
    EXPECT_EQ(l.channels[1].offset, 1u);
    acc = 0;
    ev::global_rotate(l, acc, -160);
    EXPECT_EQ(l.channels[0].offset, 15u) << "16 steps on a 16-step channel";

    acc = 0;  // a long drag of small moves neither drifts nor overflows
    model::EuclideanSequencerData far;
    for (int i = 0; i < 100000; ++i) ev::global_rotate(far, acc, 0.5);
    // The expected turns come from what is left in acc, as a turn needs more than 10 points, not
    // exactly 10. Each 0.5 is exact in binary, so the sum has no error: 50000 points end with 10
    // still waiting, which makes 4999 turns and an offset of 4999 mod 16 = 7.
    const auto turns = static_cast<std::uint64_t>((50000.0 - acc) / 10.0);
    EXPECT_EQ(far.channels[0].offset, turns % 16) << "every 10 points turned exactly once";
    EXPECT_LE(std::fabs(acc), 10.0);
    // The number of turns in 1e300 points does not fit into 64 bits, so it cannot simply be cast.
    // The offset has to stay within the channel's 16 steps all the same.
    EXPECT_TRUE(ev::global_rotate(far, acc, 1e300));
    EXPECT_LT(far.channels[0].offset, 16u);
}

// Each reset has its own scope. clear_all empties the rhythm and keeps step count and velocity.
// reset_mods clears the pitch lane and the lane choice but leaves accents. reset_lfos also drops
// the modulation slots. Each runs on its own copy so that one cannot hide the effect of another.
TEST(EuclideanToolbarRules, ResetsKeepWhatTheyShould) {
    auto d = model::EuclideanSequencerData::make_default();
    d.channels[0].velocity = 90;
    d.channels[0].step_accent_mod[3] = true;
    // The lane is given a length of 10, so the reset must bring back the full 64 entries and not
    // only zero the ones present.
    d.channels[0].step_pitch_mod.resize(10, 5);
    d.channels[0].active_modifier = M::Pitch;
    d.mod_matrix.push_back({});
    auto cleared = d;
    ev::clear_all(cleared);
    EXPECT_EQ(cleared.channels[0].steps, d.channels[0].steps);
    EXPECT_EQ(cleared.channels[0].pulses, 0u);
    EXPECT_EQ(cleared.channels[0].velocity, 90);
    auto mods = d;
    ev::reset_mods(mods);
    EXPECT_EQ(mods.channels[0].step_pitch_mod, std::vector<std::int8_t>(64, 0));
    EXPECT_TRUE(mods.channels[0].step_accent_mod[3]);
    EXPECT_EQ(mods.channels[0].active_modifier, M::None);
    auto lfos = model::EuclideanSequencerData::make_default();
    lfos.mod_matrix.push_back({});
    ev::reset_lfos(lfos);
    EXPECT_TRUE(lfos.mod_matrix.empty()) << "also when the LFOs were at their defaults";
}

// Works on preset files in a temporary configuration folder. store() reads the environment at each
// call, so a test can change the variables first and then ask for a store. dir() spells the folder
// out separately, so the tests check where the files land and not just that the store agrees with
// itself.
class EuclideanPresets : public ::plix::test::ConfigFolder {
protected:
    ev::PresetStore store() { return ev::PresetStore::from_environment(); }
    std::filesystem::path dir() { return root / "plix" / "euclidean_presets"; }
};

// File names are made from preset names by leaving out characters such as "#" and "!", so "!!!"
// leaves nothing and the save is refused. Listing goes by file name alone: the "{}" files appear
// although nothing has loaded them.
TEST_F(EuclideanPresets, NamesListingAndErrors) {
    const auto s = store();
    ASSERT_TRUE(s.dir);
    EXPECT_TRUE(s.list().empty());
    EXPECT_FALSE(std::filesystem::exists(dir())) << "listing never creates the folder";
    const model::EuclideanSequencerData data;
    ASSERT_TRUE(s.save("My Pattern #1", data).ok());
    EXPECT_TRUE(std::filesystem::exists(dir() / "My Pattern 1.json"));
    const auto bad = s.save("!!!", data);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "empty preset name");
    for (const char* f : {"Beta.json", "alpha.json", "Alpha.json", "notes.txt", "x.JSON", ".json"}) write(dir() / f, "{}");
    std::filesystem::remove(dir() / "My Pattern 1.json");
    // Only names with a lower-case .json ending and something before it count, which drops
    // notes.txt, x.JSON and .json. The order is by character code, so both capitalised names come
    // before "alpha". Having Alpha.json and alpha.json side by side needs a file system that tells
    // case apart.
    EXPECT_EQ(s.list(), (std::vector<std::string>{"Alpha", "Beta", "alpha"}));

    // A file written by the store itself serves as the base for the next two variants, so the only
    // difference from a valid preset is the text added at the end.
    ASSERT_TRUE(s.save("ok", data).ok());
    std::string text;
    {
        std::ifstream in(dir() / "ok.json");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    write(dir() / "nl.json", text + "\n");
    EXPECT_TRUE(s.load("nl").ok()) << "a final line break loads";
    write(dir() / "trail.json", text + " x");
    EXPECT_FALSE(s.load("trail").ok()) << "trailing text is rejected";
    EXPECT_FALSE(s.remove("missing").ok());
}

// Every factory preset is built, saved, loaded and saved again. Equal records show that nothing is
// lost on the way, and equal bytes show that writing is stable, with no drift in numbers or key
// order between two saves.
TEST_F(EuclideanPresets, FactoryPresetsBuildSaveAndLoadByteIdentically) {
    const auto s = store();
    const auto factory = ev::euclidean_factory_presets();
    ASSERT_EQ(factory.size(), 24u);
    EXPECT_STREQ(factory[0].name, "Init (empty)");
    EXPECT_STREQ(factory[23].name, "Tribal Toms");
    for (const auto& f : factory) {
        const auto built = f.build();
        // Building twice must give the same record, so a preset may not depend on random numbers
        // or on state left over from an earlier build.
        EXPECT_EQ(built, f.build()) << f.name;
        EXPECT_EQ(built.channels[7].target_note, 43) << f.name;
        ASSERT_TRUE(s.save(f.name, built).ok()) << f.name;
        // The result is optional and is empty for a name with no usable characters. It can be
        // dereferenced here because the save just above succeeded with the same name.
        const auto name = *settings::file_locations::sanitize_file_name(f.name);
        std::ifstream first_in(dir() / (name + ".json"));
        const std::string first((std::istreambuf_iterator<char>(first_in)), {});
        auto loaded = s.load(f.name);
        ASSERT_TRUE(loaded.ok()) << f.name;
        EXPECT_EQ(*loaded, built) << f.name;
        // This save overwrites the first file, so the first text has to be read into memory before
        // it.
        ASSERT_TRUE(s.save(f.name, *loaded).ok());
        std::ifstream second_in(dir() / (name + ".json"));
        const std::string second((std::istreambuf_iterator<char>(second_in)), {});
        EXPECT_EQ(first, second) << f.name;
    }
    const auto trap = factory[8].build();
    EXPECT_EQ(trap.channels[2].steps, 32u);
    EXPECT_EQ(trap.channels[2].step_resolution, model::StepResolution::ThirtySecond);
    EXPECT_EQ(factory[13].build().channels[3].steps, 16u) << "Afro 6/8's silent channels keep 16";
}

// Lanes, a stored bank, the morph position and the modulation list are all filled far past their
// limits and sent through a file. What load returns must be cut back: 64 entries a lane, also
// inside the bank, and 3.0 for the position, which is bank D.
TEST_F(EuclideanPresets, CraftedFilesAreHeldToTheRecordsLimits) {
    const auto s = store();
    auto data = model::EuclideanSequencerData::make_default();
    data.channels[0].step_vel_mod.assign(5000, 1);
    data.channels[0].morph_pos = 1e9f;
    auto bank = data.channels[1].snapshot();
    bank.step_cond_mod.resize(3000);
    data.channels[1].pattern_banks[2] = bank;
    data.mod_matrix.resize(5000);
    ASSERT_TRUE(s.save("crafted", data).ok());
    auto loaded = s.load("crafted");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->channels[0].step_vel_mod.size(), 64u);
    EXPECT_FLOAT_EQ(loaded->channels[0].morph_pos, 3.0f);
    EXPECT_EQ(loaded->channels[1].pattern_banks[2]->step_cond_mod.size(), 64u);
    EXPECT_EQ(loaded->mod_matrix.size(), model::kEuclideanMaxModSlots);
}

TEST_F(EuclideanPresets, WithoutAConfigurationFolderThePresetsAreKeptBelowTheWorkingFolder) {
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    const auto cwd = std::filesystem::current_path();
    // With neither variable set, the preset folder is relative to the working folder. The test
    // moves into its temporary root so that the files land there. The working folder belongs to
    // the whole process, hence the return to the old one at the end.
    std::filesystem::current_path(root);
    const auto s = store();
    ASSERT_TRUE(s.dir);
    EXPECT_TRUE(s.list().empty());
    EXPECT_TRUE(s.save("kick", model::EuclideanSequencerData{}).ok());
    EXPECT_TRUE(std::filesystem::exists(root / "plix" / "euclidean_presets" / "kick.json"));
    EXPECT_EQ(s.list(), std::vector<std::string>{"kick"});
    EXPECT_TRUE(s.load("kick").ok());
    std::filesystem::current_path(cwd);
}

// The editor in the running application.
class EuclideanEditor : public ClipEditorFixture {
protected:
    void open_euclidean() {
        // The ring and the rows need a tall bottom panel to be on screen.
        ui->shared().memory.persisted_or<float>(ui::memory_id("panel_size/bottom_panel"), [] { return 900.0f; }) = 900.0f;
        // Frames are drawn before the click so that the mode button exists, and after it so that
        // the editor's widgets are recorded. Commands sent while opening are then dropped, so the
        // counts in the tests start from zero.
        frames();
        ASSERT_TRUE(click("EUCLIDEAN PRO"));
        frames();
        sent.clear();
    }
    // Commands are a variant, and its index tells which kind was sent. An empty command is built
    // only to learn that index, which keeps the test right if the list of alternatives is
    // reordered.
    static std::size_t preview_index() { return commands::EngineCommand(commands::cmd::PreviewNote{}).index(); }
    static std::size_t set_clip_index() { return commands::EngineCommand(commands::cmd::SetClip{}).index(); }
    // Delivers the waiting commands to the engine double first, then compares its copy of the clip
    // with the document's. It looks at the pattern and the mode only; baked notes have to be
    // compared separately.
    bool engine_in_euclid() {
        pump();
        const auto& e = engine.clip(1);
        return e.euclidean_sequencer == clip().euclidean_sequencer && e.sequencer_mode == clip().sequencer_mode;
    }
    // Undo records made in a frame reach the history when the next one starts, so a frame is drawn
    // before counting. Without it the count would miss the edit just made.
    std::size_t undo_count() {
        frame();
        return app->document.history.undo_count();
    }
    ImVec2 centre_of(const std::string& label) {
        const auto* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        // A missing widget is recorded as a failure, but the function must still return a point.
        // One far off the screen makes the press that follows hit nothing, instead of some
        // unrelated widget at the origin.
        return w ? w->center() : ImVec2(-1000, -1000);
    }
    // The headless window has no secondary button of its own: the toolkit's is set directly.
    void right_click_at(ImVec2 p) {
        ui->move_pointer(p);
        frames(2);
        // GetIO works on the current context, so the window's own is selected before each write to
        // it. The button is held for one frame and let go in the next, so that the toolkit sees
        // both a press and a release.
        ImGui::SetCurrentContext(ui->window().imgui());
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        ImGui::SetCurrentContext(ui->window().imgui());
        ImGui::GetIO().MouseDown[1] = false;
        frame();
    }
    // The key stays down until it is put back, so a test must call this with false before its next
    // ordinary click.
    void shift(bool down) { ui->window().input.modifiers.shift = down; }
};

TEST_F(EuclideanEditor, TheModulationGroupIsHeadedInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // Without the face, strong text would have nothing to be measured against, so the test is
    // skipped rather than failed. The same guard stands in the other tests of bold text.
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    open_euclidean();
    frames();
    ASSERT_TRUE(ui->shared().fonts.has_bold());
    const std::string heading = "Global LFOs & Modulation";
    const auto* w = widget(heading);
    ASSERT_NE(w, nullptr);
    // Laid out in the face it is drawn in: the bold one is wider than the regular one.
    const ImFont* face = ui->shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(ui::FontAtlas::default_size);
    const float bold_width = face->CalcTextSizeA(face->FontSize, 1e9f, 0, heading.c_str()).x;
    const float regular_width = regular->CalcTextSizeA(regular->FontSize, 1e9f, 0, heading.c_str()).x;
    // The two widths must differ by more than the tolerance of the check that follows. Otherwise
    // text laid out in the regular face could pass as bold.
    ASSERT_GT(bold_width, regular_width + 1);
    EXPECT_NEAR(w->max.x - w->min.x, bold_width, 1.0f);
}

// Separators are not widgets, so they have no record to look up. They are found among the drawn
// triangles by colour, position and shape, and then placed relative to the labels of the first
// row.
TEST_F(EuclideanEditor, AChannelRowDividesItsGroupsWithFiveSeparators) {
    open_euclidean();
    frames();
    const auto* steps = widget("Steps");  // channel 0's row comes first
    const auto* swatch_row = widget("CH");
    ASSERT_TRUE(steps && swatch_row);
    ImGui::SetCurrentContext(ui->window().imgui());
    const ImU32 line = ImGui::GetColorU32(ImGuiCol_Separator);
    std::vector<float> xs;
    for (const auto& t : ui->triangles()) {
        if (!t.uniform || t.colour != line) continue;
        const float x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
        const float y0 = std::min({t.a.y, t.b.y, t.c.y}), y1 = std::max({t.a.y, t.b.y, t.c.y});
        // Each separator starts at the top of the row, above the knob captions.
        const bool in_row = y0 < steps->min.y && y0 > steps->min.y - 80;
        // Keeps only slivers at most 1.5 wide and at least 20 high, within the first row and right
        // of the header's start. Other shapes in the separator colour, such as horizontal rules,
        // are dropped here.
        if (x1 - x0 > 1.5f || y1 - y0 < 20 || !in_row || x0 < swatch_row->min.x) continue;
        // A line drawn as a rectangle consists of two triangles with the same left edge. Edges
        // less than half a point apart are counted once, or each separator would appear twice.
        if (std::none_of(xs.begin(), xs.end(), [&](float x) { return std::abs(x - x0) < 0.5f; })) xs.push_back(x0);
    }
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 5u) << "after the header, after MIDI, after Dir, after Prob%, after Hum:V";
    const auto* dir = widget("Dir");
    const auto* velo = widget("Velo");
    ASSERT_TRUE(dir && velo);
    EXPECT_LT(xs[0], steps->min.x);
    EXPECT_LT(xs[1], steps->min.x);
    EXPECT_GT(xs[2], dir->max.x);
    EXPECT_GT(xs[3], velo->max.x);
}

TEST_F(EuclideanEditor, TheOffsetDirectionButtonIsWhiteOnItsOwnFill) {
    open_euclidean();
    frames();
    // The button's label may be recorded with or without its hidden "##" suffix, so both forms are
    // tried.
    const auto* w = widget("+##euc_rotdir_0");
    if (!w) w = widget("+");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->max.x - w->min.x, 24.0f);
    EXPECT_GE(w->max.y - w->min.y, 16.0f);
    // Only the first corner of a triangle is tested, with half a point of slack for edges drawn on
    // pixel centres. That is enough to tell this button's shapes from those of its neighbours.
    const auto inside = [&](const ui::test::DrawnTriangle& t) {
        return t.a.x >= w->min.x - 0.5f && t.a.x <= w->max.x + 0.5f && t.a.y >= w->min.y - 0.5f && t.a.y <= w->max.y + 0.5f;
    };
    int fill = 0, white_glyph = 0;
    for (const auto& t : ui->triangles()) {
        if (!inside(t)) continue;
        // A filled rectangle and a glyph each take at least two triangles, which is where the two
        // lower limits of the final checks come from. The fill must also have one colour at all
        // its corners.
        if (t.uniform && t.colour == IM_COL32(0x26, 0x28, 0x2e, 0xff)) ++fill;
        if (t.colour == IM_COL32(0xff, 0xff, 0xff, 0xff)) ++white_glyph;
    }
    EXPECT_GE(fill, 2) << "the button's face is #26282e";
    EXPECT_GE(white_glyph, 2) << "its sign is white";
}

TEST_F(EuclideanEditor, KnobColumnsCentreTheirValueAndNameUnderTheKnob) {
    open_euclidean();
    frames();
    const struct {
        const char* knob;
        const char* value;
        const char* name;
    } columns[] = {
        {"Steps 1", "16", "Steps"},
        {"Velo 1", "100", "Velo"},
        {"Gate 1", "0.25", "Gate"},
        {"Hum:T 1", "0.00", "Hum:T"},
    };
    for (const auto& c : columns) {
        const auto* knob = widget(c.knob);
        const auto* name = widget(c.name);
        ASSERT_TRUE(knob && name) << c.name;
        EXPECT_NEAR(name->center().x, knob->center().x, 1.0f) << c.name;
        // Equal centres alone would also hold for a name as wide as its knob. This makes sure that
        // the name really starts further right, so that centring is what is being tested.
        EXPECT_GT(name->min.x, knob->min.x + 1) << c.name << ": narrower than the knob, so not at its left edge";
    }
}

TEST_F(EuclideanEditor, BankAndClipboardButtonsShowTheirLettersSmall) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    open_euclidean();
    auto& c = clip().euclidean_sequencer.channels[0];
    // A filled bank shows its letter in green. The snapshot is taken so that the letter can be
    // picked out by colour from the rest of the button.
    c.pattern_banks[0] = c.snapshot();
    frames();
    ImGui::SetCurrentContext(ui->window().imgui());
    const float pad = ImGui::GetStyle().FramePadding.x;
    const ImFont* small = ui->shared().fonts.font(10);
    const ImFont* strong = ui->shared().fonts.font(10, ui::FontFamily::Bold);
    const auto width_of = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    // The copy button is as wide as its letter at size 10 and its padding.
    // Channel 0's row comes first; the bank buttons are 22 wide, the copy button as wide as its text.
    const auto first = [&](const char* label, bool bank) -> const ui::WidgetRecord* {
        // Several widgets are labelled "A" or "C", so the label is not enough. The flag says
        // whether a 22-wide bank button is wanted, and the first match in drawing order belongs to
        // channel 0.
        for (const auto& w : ui->window().widgets.last_frame())
            if (w.label == label && (std::abs(w.max.x - w.min.x - 22) < 0.5f) == bank) return &w;
        return nullptr;
    };
    const auto* copy = first("C", false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(copy->max.x - copy->min.x, width_of(small, "C") + 2 * pad, 1.0f);
    // A filled bank's letter: its green glyph is as wide as the bold size-10 "A".
    const auto* bank = first("A", true);
    ASSERT_NE(bank, nullptr);
    // The extent starts inside out, so the first matching triangle sets both ends. If none
    // matches, x0 stays above x1 and the assertion below stops the test before a meaningless width
    // is compared.
    float x0 = 1e9f, x1 = -1e9f;
    for (const auto& t : ui->triangles()) {
        if (t.colour != IM_COL32(0x4c, 0xd9, 0x64, 0xff) || t.a.x < bank->min.x || t.a.x > bank->max.x || t.a.y < bank->min.y ||
            t.a.y > bank->max.y)
            continue;
        x0 = std::min({x0, t.a.x, t.b.x, t.c.x});
        x1 = std::max({x1, t.a.x, t.b.x, t.c.x});
    }
    const ImFontGlyph* g = strong->FindGlyph('A');
    ASSERT_NE(g, nullptr);
    ASSERT_LT(x0, x1) << "the letter is drawn in green";
    EXPECT_NEAR(x1 - x0, g->X1 - g->X0, 1.0f);
}

TEST_F(EuclideanEditor, AModulationSlotRowIsWrittenSmall) {
    open_euclidean();
    // The slot's indices count from zero and the row shows them from one: LFO 2 reads "LFO 3" and
    // channel 7 reads "CH 8". The depth of -0.004 is -0.4%, which rounds to zero but keeps its
    // sign, hence "-0%".
    clip().euclidean_sequencer.mod_matrix.push_back({2, 7, model::EuclideanModTarget::MorphPos, -0.004f});
    frames();
    const ImFont* small = ui->shared().fonts.font(10);
    for (const char* text : {"->", "-0%"}) {
        const auto* w = widget(text);
        ASSERT_NE(w, nullptr) << text;
        EXPECT_NEAR(w->max.y - w->min.y, small->FontSize, 0.5f) << text;
        EXPECT_NEAR(w->max.x - w->min.x, small->CalcTextSizeA(small->FontSize, 1e9f, 0, text).x, 1.0f) << text;
    }
    EXPECT_NE(widget("CH 8 (Tom H)"), nullptr);
    EXPECT_NE(widget("LFO 3"), nullptr);
    EXPECT_NE(widget("Morph A→D"), nullptr);
}

TEST_F(EuclideanEditor, TheChannelHeaderButtonsAndComboBoxesAreWrittenSmall) {
    open_euclidean();
    frames();
    ImGui::SetCurrentContext(ui->window().imgui());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImFont* small = ui->shared().fonts.font(10);
    const auto* mute = widget("mute 1");
    ASSERT_NE(mute, nullptr);
    // A button is its text plus the frame padding on both sides. Measuring its size therefore
    // shows which font size it was laid out in, without looking at the glyphs.
    EXPECT_NEAR(mute->max.x - mute->min.x, small->CalcTextSizeA(small->FontSize, 1e9f, 0, "M").x + 2 * pad.x, 1.0f);
    EXPECT_NEAR(mute->max.y - mute->min.y, small->FontSize + 2 * pad.y, 1.0f);
    const auto* speed = widget("1/16");  // channel 0's speed box
    ASSERT_NE(speed, nullptr);
    EXPECT_NEAR(speed->max.y - speed->min.y, small->FontSize + 2 * pad.y, 1.0f);
}

TEST_F(EuclideanEditor, BakeToMidiIsWrittenInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    open_euclidean();
    frames();
    const std::string label = ui::icons::text(0xE5D4) + " Bake to MIDI";
    const auto* w = widget(label);
    ASSERT_NE(w, nullptr);
    ImGui::SetCurrentContext(ui->window().imgui());
    const float pad = ImGui::GetStyle().FramePadding.x;
    const ImFont* face = ui->shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(ui::FontAtlas::default_size);
    const float bold_width = face->CalcTextSizeA(face->FontSize, 1e9f, 0, label.c_str()).x;
    // Guards the comparison below: if the bold label were not clearly wider than the regular one,
    // the width of the button could not tell which face was used.
    ASSERT_GT(bold_width, regular->CalcTextSizeA(regular->FontSize, 1e9f, 0, label.c_str()).x + 1);
    EXPECT_NEAR(w->max.x - w->min.x, bold_width + 2 * pad, 1.0f);
}

TEST_F(EuclideanEditor, AnLfoIsNamedInStrongTextAndItsBarSyncSignIsSizeEleven) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    open_euclidean();
    frames();
    const auto* name = widget("LFO 1");
    ASSERT_NE(name, nullptr);
    const ImFont* strong = ui->shared().fonts.font(10, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(10);
    const float bold_width = strong->CalcTextSizeA(strong->FontSize, 1e9f, 0, "LFO 1").x;
    ASSERT_GT(bold_width, regular->CalcTextSizeA(regular->FontSize, 1e9f, 0, "LFO 1").x + 0.5f);
    EXPECT_NEAR(name->max.x - name->min.x, bold_width, 0.75f);
    const auto* sync = widget("LFO 1 bar sync");
    ASSERT_NE(sync, nullptr);
    // The only thing drawn in the unselected, unhovered button is its sign.
    float x0 = 1e9f, x1 = -1e9f;
    for (const auto& t : ui->triangles()) {
        if (t.a.x < sync->min.x || t.a.x > sync->max.x || t.a.y < sync->min.y || t.a.y > sync->max.y) continue;
        x0 = std::min({x0, t.a.x, t.b.x, t.c.x});
        x1 = std::max({x1, t.a.x, t.b.x, t.c.x});
    }
    const ImFontGlyph* g = ui->shared().fonts.font(11)->FindGlyph(static_cast<ImWchar>(ui::icons::arrow_counter_clockwise));
    const ImFontGlyph* big = ui->shared().fonts.font(ui::FontAtlas::default_size)->FindGlyph(static_cast<ImWchar>(ui::icons::arrow_counter_clockwise));
    ASSERT_TRUE(g && big);
    // The sign at the default size must be clearly wider than at size 11, or the final check with
    // its tolerance of 0.75 would accept either.
    ASSERT_GT(big->X1 - big->X0, g->X1 - g->X0 + 1);
    EXPECT_NEAR(x1 - x0, g->X1 - g->X0, 0.75f);
}

// The outline of a group stands 6 points left of and above its first item: content drawn flush
// against the stroke (or over it) reads as cut.
TEST_F(EuclideanEditor, GroupFramesStandSixPointsAroundTheirContent) {
    open_euclidean();
    frames();
    for (const std::string label : {"LFO 1", "Global LFOs & Modulation"}) {
        const auto* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        // Searches for the outermost stroke left of and above the label, in a band 1 to 9 points
        // away. An enclosing group's outline falls outside that band and is not mistaken for this
        // one.
        float left = 1e9f, top = 1e9f;
        for (const auto& t : ui->triangles()) {
            if (!t.uniform || t.colour != piano_roll::euclidean_view::kGroupFrameStroke) continue;
            for (ImVec2 p : {t.a, t.b, t.c}) {
                // Only this group's own outline: the enclosing one lies further out.
                if (p.x >= w->min.x - 9 && p.x < w->min.x - 1 && p.y >= w->min.y - 9 && p.y < w->max.y + 20)
                    left = std::min(left, p.x);
                if (p.y >= w->min.y - 9 && p.y < w->min.y - 1 && p.x >= w->min.x - 9 && p.x < w->max.x)
                    top = std::min(top, p.y);
            }
        }
        // The start value of 1e9 survives when no stroke was found, so a value below 1e8 proves
        // that an outline was seen at all.
        ASSERT_LT(left, 1e8f) << label;
        ASSERT_LT(top, 1e8f) << label;
        // The range of 5 to 8 around the nominal 6 leaves room for the width of the stroke and for
        // rounding to whole pixels.
        EXPECT_GE(w->min.x - left, 5.0f) << label;
        EXPECT_LE(w->min.x - left, 8.0f) << label;
        EXPECT_GE(w->min.y - top, 5.0f) << label;
        EXPECT_LE(w->min.y - top, 8.0f) << label;
    }
}

TEST_F(EuclideanEditor, KnobColumnsKeepTheirFractionWhileDragged) {
    open_euclidean();
    auto& c = clip().euclidean_sequencer.channels[0];
    ASSERT_EQ(c.steps, 16u);
    const ImVec2 k = centre_of("Steps 1");
    press_at(k);
    move(ImVec2(k.x + 1, k.y));  // a third of a step
    EXPECT_EQ(c.steps, 16u);
    move(ImVec2(k.x + 2, k.y));  // the kept fraction makes it two thirds
    EXPECT_EQ(c.steps, 17u);
    release();
    EXPECT_TRUE(engine_in_euclid());
    c.steps = 30;  // changed elsewhere: the knob follows at once
    // The knob still keeps about 16.7 from the drag. A field of 30 is more than 1 away, so it
    // takes over. The next drag of 4 points adds 4 / 3 and lands on 31.3, which gives 31. Had the
    // old fraction survived, the result would be near 18.
    frames();
    const ImVec2 k2 = centre_of("Steps 1");
    press_at(k2);
    move(ImVec2(k2.x + 4, k2.y));
    EXPECT_EQ(c.steps, 31u);
    release();
}

TEST_F(EuclideanEditor, TheRingPopupIsHeadedInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    open_euclidean();
    frames();
    const ImVec2 centre = centre_of("Ring view");
    // A point 45 above the centre lies on the first ring, so the popup that opens is the one for
    // channel 1.
    right_click_at(ImVec2(centre.x, centre.y - 45));
    const std::string heading = "Channel 1 Modifiers";
    const auto* w = widget(heading);
    ASSERT_NE(w, nullptr);
    const ImFont* face = ui->shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(ui::FontAtlas::default_size);
    const float bold_width = face->CalcTextSizeA(face->FontSize, 1e9f, 0, heading.c_str()).x;
    ASSERT_GT(bold_width, regular->CalcTextSizeA(regular->FontSize, 1e9f, 0, heading.c_str()).x + 1);
    EXPECT_NEAR(w->max.x - w->min.x, bold_width, 1.0f);
}

TEST_F(EuclideanEditor, RingPopupChoosesALaneAndAHandleDragIsOneUndoStep) {
    open_euclidean();
    auto& c = clip().euclidean_sequencer.channels[0];
    // Eight pulses in eight steps make every step a hit, so step 1 is not a rest when its handle
    // is dragged.
    c.steps = 8, c.pulses = 8;
    frames();
    const ImVec2 centre = centre_of("Ring view");
    right_click_at(ImVec2(centre.x, centre.y - 45));
    ASSERT_NE(widget("Step Cond"), nullptr) << "the popup of channel 1";
    sent.clear();
    ASSERT_TRUE(click("Velocity"));
    EXPECT_EQ(c.active_modifier, M::Velocity);
    EXPECT_EQ(widget("Step Cond"), nullptr) << "a click in the popup closes it";
    EXPECT_TRUE(engine_in_euclid());
    // The count is taken after the lane was chosen, so that any record of that choice is already
    // in it and only the drag is measured.
    const std::size_t base = undo_count();
    const ImVec2 h = centre_of("Ring 1 step 1");
    press_at(h);
    for (int i = 1; i <= 10; ++i) {
        const std::size_t before = count(pattern_index());
        move(ImVec2(h.x, h.y - 5.0f * static_cast<float>(i)));
        EXPECT_LE(count(pattern_index()) - before, 1u) << "one update per changed frame";
    }
    release();
    // The ten moves add up to 50 points upwards, and velocity changes by one for every 2.5 points,
    // which gives 20.
    EXPECT_EQ(c.step_vel_mod[0], 20);
    EXPECT_TRUE(engine_in_euclid());
    EXPECT_EQ(undo_count(), base + 1) << "the drag is one step";
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(c.step_vel_mod[0], 0);
    // 31 points from the centre is still inside the hub, so no ring is hit and no popup may open.
    right_click_at(ImVec2(centre.x, centre.y - 31));
    EXPECT_EQ(widget("Step Cond"), nullptr) << "between the centre and the first ring";
}

TEST_F(EuclideanEditor, BanksStoreAndRecallAndChannelsPasteAcrossClips) {
    open_euclidean();
    auto& c = clip().euclidean_sequencer.channels[0];
    c.steps = 12, c.pulses = 5;
    // Shift with a click stores the channel in the bank, and a plain click recalls it. The step
    // count is changed to 7 in between so that the recall has something to bring back.
    shift(true);
    ASSERT_TRUE(click("A"));
    shift(false);
    ASSERT_TRUE(c.pattern_banks[0]);
    EXPECT_EQ(c.pattern_banks[0]->steps, 12u);
    c.steps = 7;
    frames();
    ASSERT_TRUE(click("A"));
    EXPECT_EQ(c.steps, 12u) << "a click recalls the bank";
    EXPECT_FLOAT_EQ(c.morph_pos, 0.0f);
    EXPECT_TRUE(engine_in_euclid());

    // The note is changed after the bank was stored, so a paste that carried only the bank's
    // contents would not be equal to the channel.
    c.target_note = 77;
    // Other widgets may also be labelled "P". The height of the copy button is remembered so that
    // the paste button of the same row can be found after the clip has changed.
    const float row = widget("C")->min.y;  // the copy and paste buttons of channel 1
    ASSERT_TRUE(click("C"));
    ASSERT_TRUE(ui::euclid_channel_clipboard().paste());
    // The other clip is put into the Euclidean mode by hand, as the editor is shown only for a
    // clip in that mode. Selecting it then leaves the clipboard as the only link between the two.
    auto& other = app->document.state.tracks[0].slots[0].clip;
    other.sequencer_mode = model::SequencerMode::Euclidean;
    other.use_sequencer = true;
    app->document.state.selected_clip = 0;
    frames();
    std::optional<ImVec2> paste;
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == "P" && std::fabs(w.min.y - row) < 1) paste = w.center();
    ASSERT_TRUE(paste);
    press_at(*paste);
    release();
    EXPECT_EQ(other.euclidean_sequencer.channels[0], c) << "the whole channel, banks included";
}

TEST_F(EuclideanEditor, KeysAuditionAndMuteWithOneUpdatePerChangedFrame) {
    open_euclidean();
    clip().euclidean_sequencer.channels[2].velocity = 40;
    clip().euclidean_sequencer.channels[2].target_note = 45;
    // A number key does two things: it sounds that channel with a preview and makes it the active
    // one. The second shows in the next key, where M mutes channel 3 without any further choice.
    key(SDLK_3);
    pump();
    ASSERT_EQ(count(preview_index()), 1u);
    EXPECT_EQ(count(pattern_index()), 0u) << "an audition changes nothing";
    sent.clear();
    key(SDLK_m);
    EXPECT_TRUE(clip().euclidean_sequencer.channels[2].mute) << "3 made channel 3 active";
    EXPECT_EQ(count(pattern_index()), 1u);
    EXPECT_TRUE(engine_in_euclid());
    // Over the editor its Escape is its own, not the panel's close.
    ui->move_pointer(centre_of("Ring view"));
    frames();
    // Escape over the editor empties every channel's rhythm. The pointer has to be over the editor
    // for this, since elsewhere the key belongs to the panel.
    key(SDLK_ESCAPE);
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    for (const auto& c : clip().euclidean_sequencer.channels) EXPECT_EQ(c.pulses, 0u);
    EXPECT_TRUE(engine_in_euclid());
}

TEST_F(EuclideanEditor, AuditionButtonSendsTheRowsNote) {
    open_euclidean();
    auto& c = clip().euclidean_sequencer.channels[0];
    c.target_note = 50;
    c.velocity = 100;
    ASSERT_NE(widget("▶"), nullptr);
    sent.clear();
    // Takes out commands still waiting in the channel. Otherwise the pump below would deliver them
    // too, and a leftover preview would be counted with the click's own.
    while (auto x = commands_rx.try_recv()) {
    }
    ASSERT_TRUE(click("▶"));
    pump();
    EXPECT_EQ(count(preview_index()), 1u);
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
}

TEST_F(EuclideanEditor, EveryWholePatternReplacementUndoesInOneStep) {
    open_euclidean();
    auto& d = clip().euclidean_sequencer;
    // Every part that one of the actions replaces is first moved away from its default: rhythm,
    // offset, a velocity modifier, an LFO rate and a slot. An action that did nothing would
    // otherwise pass its check.
    d.channels[0].steps = 7, d.channels[0].pulses = 5, d.channels[0].offset = 1;
    d.channels[0].step_vel_mod[0] = 9;
    d.lfos[1].rate_beats = 1.0f;
    d.mod_matrix.push_back({1, 0, model::EuclideanModTarget::Steps, 0.3f});
    const auto before = d;
    const std::size_t base = undo_count();
    // An action is the labels to click in order and a test of the outcome. The preset takes two
    // clicks, one to open the list and one to pick from it.
    struct Case {
        std::vector<std::string> clicks;
        std::function<bool()> done;
    } cases[] = {
        {{"✖ Clear"}, [&] { return d.channels[0].pulses == 0; }},
        {{ui::icons::text(ui::icons::plus) + " Init"}, [&] { return d == model::EuclideanSequencerData::make_default(); }},
        {{"↺ Mods"}, [&] { return d.channels[0].step_vel_mod[0] == 0; }},
        {{"↺ LFOs"}, [&] { return d.mod_matrix.empty() && d.lfos[1].rate_beats == 4.0f; }},
        {{"Preset ▼ (24 factory)", "House Classic"}, [&] { return d.swing == 56; }},
    };
    for (const auto& c : cases) {
        for (const auto& label : c.clicks) ASSERT_TRUE(click(label)) << label;
        EXPECT_TRUE(c.done()) << c.clicks.back();
        EXPECT_TRUE(engine_in_euclid()) << c.clicks.back();
        // Each round ends with an undo, so the next one starts from the same pattern and the same
        // count. That is why base + 1 holds for every case and does not grow.
        EXPECT_EQ(undo_count(), base + 1) << c.clicks.back();
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(d, before) << c.clicks.back();
        EXPECT_TRUE(engine_in_euclid()) << c.clicks.back();
    }
    // A Global Rotate drag of 25 points turns every channel by 2 steps, as one step to take back.
    const ImVec2 pad = centre_of("Global Rotate");
    press_at(pad);  // the first press closes the preset list left open by the last pick
    release();
    EXPECT_EQ(undo_count(), base) << "a click without a drag turns nothing";
    press_at(pad);
    move(ImVec2(pad.x + 25, pad.y));
    release();
    // The offset started at 1 and 25 points turn it by 2, with 5 points left over that turn
    // nothing.
    EXPECT_EQ(d.channels[0].offset, 3u);
    EXPECT_EQ(undo_count(), base + 1);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(d, before);
}

TEST_F(EuclideanEditor, ADamagedFileAndASaveIntoAReadOnlyFolderSayWhyInTheMenu) {
    open_euclidean();
    const auto folder = root / "plix" / "euclidean_presets";
    std::filesystem::create_directories(folder);
    // The text stops in the middle of an array, so it is no valid JSON. The file still counts in
    // the menu, which is why the button reads "24+1".
    write(folder / "Broken.json", "{\"channels\": [");
    auto& menu = ev::preset_menu_state();
    const auto before = clip().euclidean_sequencer;
    ASSERT_TRUE(click("Preset ▼ (24+1)"));
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{}) << "the delete submenu's face too";
    ASSERT_TRUE(click("Broken"));
    EXPECT_EQ(clip().euclidean_sequencer, before);
    EXPECT_NE(menu.error.find("Cannot load \"Broken\""), std::string::npos) << menu.error;
    EXPECT_NE(widget(menu.error), nullptr) << "the reason is shown";

    // Root writes into read-only folders: for it a file stands where the folder should be.
    const bool root_user = ::geteuid() == 0;
    if (root_user) {
        std::filesystem::remove_all(root / "plix");
        write(root / "plix", "not a folder");
    } else {
        // Mode 0555 lets the folder be read and entered but not written to, so listing works and
        // only the save fails.
        chmod(folder.c_str(), 0555);
    }
    ASSERT_TRUE(click(ui::icons::text(ui::icons::floppy_disk) + " Save…"));
    // The first click may only close the popup left open by the load menu. If the name field did
    // not appear, a second click opens the save popup.
    if (!widget("Preset name")) ASSERT_TRUE(click(ui::icons::text(ui::icons::floppy_disk) + " Save…"));
    // The name is put straight into the menu's shared state instead of being typed. The save has
    // to leave it there on failure, which is checked below.
    menu.pending_name = "Groove";
    // The popup's "Save", not the project's of the top bar: the one under the name field.
    const auto* field = widget("Preset name");
    ASSERT_NE(field, nullptr);
    const float below = field->max.y;
    std::optional<ImVec2> save;
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == "Save" && w.min.y >= below - 1 && (!save || w.center().y < save->y)) save = w.center();
    ASSERT_TRUE(save);
    press_at(*save);
    release();
    frames();
    // The folder is made writable again so that it can be removed when the test ends.
    if (!root_user) chmod(folder.c_str(), 0755);
    EXPECT_EQ(menu.pending_name, "Groove") << "the popup keeps the name";
    EXPECT_NE(widget("Preset name"), nullptr) << "and stays open";
    EXPECT_NE(menu.error.find("Cannot save \"Groove\""), std::string::npos) << menu.error;
    EXPECT_NE(widget(menu.error), nullptr) << "the reason is shown";
}

// Without user presets the load menu says "(none saved)" in italics: the upright edges of its
// glyphs lean right towards their top, which the upright heading above never shows.
TEST_F(EuclideanEditor, AnEmptyUserListIsSaidInItalics) {
    open_euclidean();
    ASSERT_TRUE(click("Preset ▼ (24 factory)"));
    frames();
    // Counts triangle edges that lean right towards the top by more than a tenth of their height.
    // ImGui splits a glyph's rectangle from top left to bottom right, and that diagonal leans
    // left. An upright glyph therefore counts zero, and only slanted ones are found.
    const auto leaning_edges = [&](const std::string& text) {
        const auto* w = widget(text);
        EXPECT_NE(w, nullptr) << text;
        if (!w) return 0;
        int leaning = 0;
        for (const auto& t : ui->triangles()) {
            const ImVec2 v[3] = {t.a, t.b, t.c};
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // The text is matched by the centre of each triangle, with 4 points of slack at the
            // sides because slanted glyphs reach past their layout box.
            if (centre.x < w->min.x - 4 || centre.x > w->max.x + 4 || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2& top : v)
                for (const ImVec2& low : v)
                    if (low.y - top.y > 2 && top.x - low.x > 0.1f * (low.y - top.y)) ++leaning;
        }
        return leaning;
    };
    EXPECT_EQ(leaning_edges("\u2500 User \u2500"), 0);
    EXPECT_GT(leaning_edges("(none saved)"), 10);
}

TEST_F(EuclideanEditor, BakeKeepsTheClipPlayingAndUndoesInOneStep) {
    open_euclidean();
    clip().euclidean_sequencer = ev::euclidean_factory_presets()[1].build();
    clip().length = 4.0;
    frames();
    const auto before = clip();
    const std::size_t base = undo_count();
    sent.clear();
    ASSERT_TRUE(click(ui::icons::text(0xE5D4) + " Bake to MIDI"));
    pump();
    EXPECT_EQ(clip().sequencer_mode, model::SequencerMode::PianoRoll);
    EXPECT_FALSE(clip().notes.empty());
    EXPECT_GE(count(set_clip_index()), 1u) << "the engine gets the notes with the mode";
    const auto& e = engine.clip(1);
    EXPECT_EQ(e.notes, clip().notes) << "the engine's clip holds the baked notes";
    EXPECT_EQ(e.sequencer_mode, model::SequencerMode::PianoRoll);
    // The bake changes the mode and the notes but keeps the pattern in the clip, in the engine's
    // copy as well.
    EXPECT_EQ(e.euclidean_sequencer, before.euclidean_sequencer);
    EXPECT_EQ(undo_count(), base + 1);
    ASSERT_TRUE(app::undo(*app));
    pump();
    EXPECT_EQ(clip().notes, before.notes);
    EXPECT_EQ(clip().sequencer_mode, model::SequencerMode::Euclidean);
    EXPECT_EQ(clip().euclidean_sequencer, before.euclidean_sequencer);
    // The undo has to reach the engine with both the old notes and the old mode. With the mode
    // alone, the baked notes would stay behind in its clip.
    EXPECT_EQ(engine.clip(1).notes, before.notes);
    EXPECT_EQ(engine.clip(1).sequencer_mode, model::SequencerMode::Euclidean);
}

// A drum pattern bakes to low keys, below the rows the piano roll shows by default: the bake
// brings the baked notes into view, with and without the rows folded to the used keys.
TEST_F(EuclideanEditor, BakeScrollsThePianoRollToTheBakedNotes) {
    for (const std::uint8_t fold : {view_state::FoldOff, view_state::FoldUsed}) {
        SCOPED_TRACE(static_cast<int>(fold));
        open_euclidean();
        auto& s = app->view.clip_editor;
        s.scroll.second = 1200;  // the key 67 at the top
        s.fold = fold;
        clip().euclidean_sequencer = ev::euclidean_factory_presets()[1].build();
        clip().length = 4.0;
        frames();
        ASSERT_TRUE(click(ui::icons::text(0xE5D4) + " Bake to MIDI"));
        frames();
        ASSERT_EQ(clip().sequencer_mode, model::SequencerMode::PianoRoll);
        ASSERT_FALSE(clip().notes.empty());
        // The keys the view has rows for, in ascending order. With folding to used keys there are
        // fewer rows, so a row's position depends on its index in this list and not on the key
        // number.
        const auto keys = view_state::fold_keys(s, clip().notes);
        for (const auto& n : clip().notes) {
            const auto at = std::find(keys.begin(), keys.end(), n.key);
            ASSERT_NE(at, keys.end());
            // The highest key is drawn at the top, so the row index is counted from the end of the
            // list. Of three keys the last gives 3 - 2 - 1 = 0 and the first gives 2. Subtracting
            // the scroll turns this into a position in the visible area.
            const float top = static_cast<float>(keys.end() - at - 1) * s.row_height - s.scroll.second;
            EXPECT_GE(top, 0.0f) << int(n.key);
            EXPECT_LE(top, 12 * s.row_height) << int(n.key) << " lies below the first rows";
        }
        // Takes the clip back to the pattern so that the second round, with the other fold
        // setting, starts in the Euclidean mode again.
        ASSERT_TRUE(app::undo(*app));
        frames();
    }
}

// The clip launched alone on a session track of the engine on its test back end, played for
// 4.5 beats at 120 BPM through an instrument whose output follows the held notes exactly.
std::vector<float> render_clip(const model::Clip& clip) {
    ::plix::test::CoreSessionEngine e;
    // The track holds only the given clip, so slot 0 of track 0 is what the launch command below
    // starts. The probe's output follows the held notes, which makes equal output mean equal notes
    // at equal times.
    e.add_track(::plix::test::session_track({clip}), std::make_unique<::plix::test::ProbeInstrument>());
    e.send(commands::cmd::LaunchClip{0, 0});
    e.play();
    // 212 blocks of 512 are 108544 samples, just over 4.5 beats at 120 BPM and 48 kHz. That runs
    // past the 4-beat length of the clips compared below, so the return to their start is part of
    // the comparison.
    return e.render(212, 512);
}

TEST_F(EuclideanEditor, ABakedClipRendersAsTheSameNotesDrawnByHandAndItsUndoAsThePattern) {
    open_euclidean();
    clip().euclidean_sequencer = ev::euclidean_factory_presets()[1].build();
    clip().length = 4.0;
    frames();
    pump();
    // A copy of what the engine holds, taken before the bake changes it. Rendering the engine's
    // copy and not the document's also tests what was sent.
    const model::Clip pattern = engine.clip(1);
    const auto pattern_render = render_clip(pattern);
    // Two silent renders would be equal as well, so the pattern must be heard before its render
    // can serve as a reference.
    ASSERT_GT(*std::max_element(pattern_render.begin(), pattern_render.end()), 0.0f) << "the pattern sounds";
    ASSERT_TRUE(click(ui::icons::text(0xE5D4) + " Bake to MIDI"));
    pump();
    // Built from a default clip with only the length and the notes set. Anything else the bake
    // left in its clip that still affected playback, such as an active pattern, would make the two
    // renders differ.
    auto by_hand = model::Clip::make_default();
    by_hand.length = 4.0;
    by_hand.notes = clip().notes;
    ASSERT_FALSE(by_hand.notes.empty());
    EXPECT_EQ(render_clip(engine.clip(1)), render_clip(by_hand)) << "the engine plays the baked notes";
    frame();  // the frame's undo records reach the history at the next frame's start
    ASSERT_TRUE(app::undo(*app));
    pump();
    EXPECT_EQ(render_clip(engine.clip(1)), pattern_render) << "undo brings the pattern back to the engine";
}

// A channel's mute and solo buttons turn their flag and leave the rows after them as they were:
// the button's colours are taken back as many as were pushed, whichever way the click turned it.
TEST_F(EuclideanEditor, MuteAndSoloButtonsTurnTheirChannelAndKeepTheStyleBalanced) {
    open_euclidean();
    auto& d = clip().euclidean_sequencer;
    // The flag is a pointer to a member, so one loop can check mute on one channel and solo on
    // another.
    struct Case {
        std::string label;
        bool model::EuclideanChannelState::*flag;
        std::size_t channel;
    };
    const Case cases[] = {{"mute 2", &model::EuclideanChannelState::mute, 1}, {"solo 3", &model::EuclideanChannelState::solo, 2}};
    for (const auto& c : cases) {
        // Each button is clicked twice, on and then off. The flag changes in the middle of drawing
        // the button, so pushing and popping colours could disagree in either direction, and both
        // have to be tried.
        for (const bool turned : {true, false}) {
            ASSERT_TRUE(click(c.label)) << c.label;
            frames();
            EXPECT_EQ(d.channels[c.channel].*(c.flag), turned) << c.label;
            ImGui::SetCurrentContext(ui->window().imgui());
            // Between frames nothing may be left on the colour stack. A missed pop would tint
            // whatever is drawn afterwards, and one too many would take away a colour that belongs
            // to an enclosing part.
            EXPECT_EQ(ImGui::GetCurrentContext()->ColorStack.Size, 0) << c.label << " left colours pushed or took others'";
            EXPECT_TRUE(engine_in_euclid()) << c.label;
        }
    }
}

}  // namespace
}  // namespace plix::app::test
