/*
 * Tests each modulator source directly, without a rack: parameters are set by number, notes are
 * sent, and blocks are rendered with a clock that the test controls. The first tests cover what
 * the kinds share, namely defaults, parameter limits, seeding and the restart of random sequences
 * on play. The later ones check single kinds against values worked out by hand or from a second
 * generator. Some tests read or write a source's state through std::get, to reach a situation
 * quickly or to see what the output hides. A source keeps its state between blocks, so the order
 * of the calls matters within each test.
 */
#include "modulation/sources/common.hpp"
#include "source_support.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace plix {
namespace {

using namespace nodes;
using test::Clock;
using test::make_source;
using test::render;

// The position of each name is the kind number passed to from_type, so the order must not change.
// The script kind comes next, as 14, and is not listed because it cannot be made from a number.
enum Kind : std::size_t { Lfo, Macro, Adsr, Random, StepSeq, Marbles, Markov, Cellular, Granular, Tidal, Lorenz, Orbital, Chladni, Sidechain };

TEST(ModulatorSources, EveryBuiltInKindIsMadeWithItsDefaultsAndTheScriptKindIsRefused) {
    struct Row {
        std::size_t kind;
        std::uint32_t param;
        float value;
        std::size_t count;
    };
    // Each row gives a parameter's default and the number of ranges for the kind. The step
    // sequencer has 262 because numbers 0 to 255 are the steps themselves and its settings start
    // at 256.
    const Row rows[] = {{Lfo, 1, 1.0f, 11},       {Macro, 1, 5.0f, 2},        {Adsr, 3, 400.0f, 7},
                        {Random, 2, 8.0f, 5},     {StepSeq, 256, 8.0f, 262},  {Marbles, 9, 7.0f / 15.0f, 13},
                        {Markov, 3, 0.3f, 11},    {Cellular, 0, 30.0f, 11},   {Granular, 3, 0.3f, 10},
                        {Tidal, 0, 2.0f, 9},      {Lorenz, 1, 0.45f, 8},      {Orbital, 3, 0.6f, 8},
                        {Chladni, 1, 0.33f, 9},   {Sidechain, 3, 0.4f, 7}};
    for (const auto& r : rows) {
        auto s = make_source(r.kind);
        EXPECT_EQ(s.kind(), r.kind);
        EXPECT_FLOAT_EQ(s.get_param(r.param), r.value) << modulator_kind_name(r.kind);
        EXPECT_EQ(ModulatorSource::param_ranges(r.kind).size(), r.count) << modulator_kind_name(r.kind);
        // 400 lies above the numbers of every kind, the largest being 261, and reads as 0.
        EXPECT_EQ(s.get_param(400), 0.0f);
        s.set_param(400, 3.0f);  // unknown numbers are ignored
    }
    const auto script = ModulatorSource::from_type(14);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), "ModulatorSource::from_type: Script requires a path — use from_script()");
    EXPECT_FALSE(ModulatorSource::from_type(15).ok());
    const auto length = ModulatorSource::param_range(StepSeq, 256);
    ASSERT_TRUE(length);
    EXPECT_EQ(length->min, 1.0f);
    EXPECT_EQ(length->max, 256.0f);
    EXPECT_EQ(ModulatorSource::param_range(StepSeq, 3)->min, -1.0f);
}

TEST(ModulatorSources, ParameterConversionsClampTruncateAndSwitchAtTheirThresholds) {
    struct Row {
        std::size_t kind;
        std::uint32_t param;
        float set;
        float read;
    };
    // Most values out of range go to the nearest limit, such as division 40 to 11. The LFO's shape
    // 7 instead falls back to 0. Whole-number settings drop their fraction, so 11.9 reads as 11.
    const Row rows[] = {
        {Lfo, 2, 0.5f, 0.0f},       // on only above one half
        {Marbles, 6, 0.5f, 1.0f},   // on from one half
        {Lfo, 3, 11.9f, 11.0f},     {Lfo, 3, 40.0f, 11.0f},   {Lfo, 0, 7.0f, 0.0f},   {Lfo, 10, 0.0f, 1.0f},
        {Lfo, 10, 99.0f, 64.0f},    {Lfo, 9, 5.0f, 0.0f},     {Lfo, 1, 500.0f, 50.0f}, {StepSeq, 256, 0.0f, 1.0f},
        {StepSeq, 256, 300.0f, 256.0f}, {StepSeq, 7, -3.0f, -1.0f}, {Marbles, 9, 1.0f, 1.0f}, {Marbles, 5, 9.0f, 2.0f},
        {Adsr, 0, 0.0f, 1.0f},      {Sidechain, 4, 3.7f, 3.0f}, {Orbital, 4, 200.0f, 3.0f}, {Random, 0, -1.0f, 0.01f},
    };
    for (const auto& r : rows) {
        auto s = make_source(r.kind);
        s.set_param(r.param, r.set);
        EXPECT_FLOAT_EQ(s.get_param(r.param), r.read) << modulator_kind_name(r.kind) << " #" << r.param << " = " << r.set;
    }
}

TEST(ModulatorSources, ASeedReseedsOnlyWhenItChanges) {
    auto s = make_source(Marbles);
    // m refers to the state inside s, so it shows each change made through s.
    auto& m = std::get<MarblesState>(s);
    s.set_param(10, 5.0f);
    EXPECT_EQ(m.rng, modulation::seed_hash(5));
    // The generator has to move away from its seeded state here. Otherwise a wrong reseed with the
    // same number would leave the same value and go unnoticed.
    render(s, 4800);
    const std::uint32_t advanced = m.rng;
    s.set_param(10, 5.0f);
    EXPECT_EQ(m.rng, advanced) << "the same seed again changes nothing";
    s.set_param(10, 0.0f);
    const std::uint32_t from_clock = m.rng;
    EXPECT_NE(from_clock, 0u);
    s.set_param(10, 0.0f);
    EXPECT_EQ(m.rng, from_clock) << "zero twice reseeds once";
}

// Written apart from the sources, from the generator's definition, to check their sequences.
struct ReferenceRng {
    std::uint32_t s;
    explicit ReferenceRng(std::uint32_t seed) {
        std::uint32_t h = seed + 0x9E3779B9u;
        h ^= 0x9E37u;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        // A xorshift state of zero would stay zero for good, so it is replaced by 1.
        s = h ? h : 1;
    }
    // The upper 24 bits fit a float exactly. Divided by 2^24 they give a value from 0 up to, but
    // not including, 1.
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

TEST(ModulatorSources, SeededMarkovAndMarblesFollowTheirGeneratorExactly) {
    constexpr std::size_t kTick = 1500;  // rate 1: 32 ticks per second at 48 kHz
    auto markov = make_source(Markov);
    markov.set_param(0, 1.0f);
    markov.set_param(3, 1.0f);  // always jump
    markov.set_param(6, 0.0f);
    markov.set_param(10, 9.0f);
    const auto mk = render(markov, 40 * kTick);
    ReferenceRng r(9);
    for (std::size_t t = 0; t < 39; ++t) {
        // The source spends this draw even though the jump is certain. Leaving it out would shift
        // every later draw by one.
        r.next();  // the jump decision
        // Eight equal parts choose the node: a draw of 0.4 gives 3.2, so node 3, whose output is
        // -1 + 6/7, about -0.143.
        const int node = static_cast<int>(8.0f * r.next()) % 8;
        // The sample is taken in the middle of the following tick, at frame 2250 for t = 0, well
        // away from the edges where the value changes.
        EXPECT_FLOAT_EQ(mk[t * kTick + kTick + kTick / 2], -1.0f + 2.0f * node / 7.0f) << "tick " << t;
    }

    auto marbles = make_source(Marbles);
    marbles.set_param(0, 1.0f);
    // spread and bias at one half: each new value is the draw itself
    marbles.set_param(10, 77.0f);
    const auto mb = render(marbles, 40 * kTick);
    ReferenceRng q(77);
    // The first draw belongs to the first tick and is heard one tick later, so the comparison
    // starts at t = 1.
    float previous = q.next();
    for (std::size_t t = 1; t < 39; ++t) {
        const float drawn = q.next();
        // the output holds the value drawn one tick before
        EXPECT_FLOAT_EQ(mb[t * kTick + kTick + kTick / 2], 2.0f * previous - 1.0f) << "tick " << t;
        previous = drawn;
    }
}

TEST(ModulatorSources, EqualSeedsRenderEqualBlocks) {
    struct Row {
        std::size_t kind;
        std::uint32_t seed_param;
    };
    // The seed has a different parameter number in each kind, so every row names its own.
    for (const auto& row : {Row{Markov, 10}, Row{Cellular, 8}, Row{Granular, 9}, Row{Lorenz, 7}, Row{Orbital, 7}}) {
        auto a = make_source(row.kind), b = make_source(row.kind);
        for (auto* s : {&a, &b}) {
            s->set_param(0, 1.0f);
            s->set_param(row.seed_param, 123.0f);
        }
        // A whole second is compared for exact equality, so one extra draw or a different rounding
        // in either source would show.
        EXPECT_EQ(render(a, 48000), render(b, 48000)) << modulator_kind_name(row.kind);
    }
}

// Whatever ran while the transport stood, each play takes up the sequence a source fresh from the
// same seed renders when it plays at once, as an offline render does.
TEST(ModulatorSources, RandomSourcesStartEveryPlayWhereAFreshSourcePlays) {
    struct Row {
        std::size_t kind;
        // A row without a number relies on the seed given when the source is made. A row with one
        // also covers the seed set as a parameter.
        std::optional<std::uint32_t> seed_param;
        // Settings that make the kind move and draw within the rendered time.
        std::vector<std::pair<std::uint32_t, float>> params;
    };
    const Clock stopped{}, playing{.playing = true};
    const std::vector<Row> rows = {
        {Random, std::nullopt, {{0, 20.0f}}},
        {Marbles, std::nullopt, {{0, 1.0f}}},
        {Markov, std::nullopt, {{0, 1.0f}}},
        {Marbles, 10, {{0, 1.0f}}},
        {Markov, 10, {{0, 1.0f}}},
        {Cellular, std::nullopt, {{1, 1.0f}, {5, 0.6f}}},
        {Cellular, 8, {{1, 1.0f}, {5, 0.6f}}},
        {Granular, std::nullopt, {{0, 1.0f}}},
        {Granular, 9, {{0, 1.0f}}},
        {Tidal, std::nullopt, {{3, 1.0f}, {5, 1.0f}}},
        {Tidal, 8, {{3, 1.0f}, {5, 1.0f}}},
        {Lorenz, std::nullopt, {{0, 1.0f}}},
        {Lorenz, 7, {{0, 1.0f}}},
        {Orbital, std::nullopt, {{0, 0.8f}}},
        {Orbital, 7, {{0, 0.8f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(modulator_kind_name(row.kind)) + (row.seed_param ? " with a set seed" : ""));
        const auto made = [&] {
            // The fixed 42 gives every source made for a row the same start, without which the
            // rows with no seed parameter could not be compared.
            auto s = ModulatorSource::from_type(row.kind, 42);
            EXPECT_TRUE(s.ok());
            for (const auto& [index, value] : row.params) s->set_param(index, value);
            if (row.seed_param) s->set_param(*row.seed_param, 77.0f);
            return std::move(s).value();
        };
        auto offline = made();
        // The reference plays from its very first frame, with no stopped time before it.
        const auto expected = render(offline, 24000, playing);
        auto live = made();
        (void)render(live, 10000, stopped);
        EXPECT_EQ(render(live, 24000, playing), expected) << "the first play";
        (void)render(live, 3000, stopped);
        // The stopped block in between is what makes this a new play. Here the source has already
        // drawn values in the first play, so it must go back to the start of its sequence and not
        // carry on.
        EXPECT_EQ(render(live, 24000, playing), expected) << "a play after a stop";
    }
}

TEST(ModulatorSources, MacroFollowsAtOnceWithoutSmoothingAndRandomHoldsEachCycle) {
    auto macro = make_source(Macro);
    macro.set_param(1, 0.0f);
    macro.set_param(0, 0.8f);
    EXPECT_FLOAT_EQ(render(macro, 1)[0], 2.0f * 0.8f - 1.0f);

    auto random = make_source(Random);
    random.set_param(0, 10.0f);
    // At 1000 frames per second a 10 Hz cycle lasts 100 frames, so the block holds ten cycles.
    const auto v = render(random, 1000, Clock{1000.0f});
    std::size_t changes = 0, run = 1, shortest = 1000;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] == v[i - 1]) {
            ++run;
            continue;
        }
        // The run before the first change is left out, and so is the last one, which the end of
        // the block cuts off. Only runs between two changes are measured.
        if (changes > 0) shortest = std::min(shortest, run);
        ++changes;
        run = 1;
    }
    // Rounding of the phase can put the last change just inside or just outside the block, and can
    // shorten a run by one frame.
    EXPECT_GE(changes, 9u);
    EXPECT_LE(changes, 10u);
    EXPECT_GE(shortest, 99u);
}

// Renders a single frame at beat x. One cycle lasts one beat at the default division, so x is also
// the phase. The table is only needed for shape 6, and is copied into the source's state.
float lfo_at(std::uint8_t shape, double x, const std::array<float, 256>* table = nullptr) {
    auto s = make_source(Lfo);
    s.set_param(0, shape);
    s.set_param(2, 1.0f);  // synced: the beat position sets the phase
    if (table) std::get<LfoState>(s).table = *table;
    return render(s, 1, Clock{48000.0f, 120.0, x})[0];
}

TEST(LfoSource, ShapesAtTheirEdges) {
    std::array<float, 256> spike{};
    spike[0] = 1.0f;
    struct Row {
        std::uint8_t shape;
        double x;
        float y;
    };
    // The rows pin down which side of an edge belongs to which half: the square is already low at
    // 0.5. The triangle at 0.999 is 4 x 0.001 - 1 = -0.996.
    const Row rows[] = {{3, 0.5, -1.0f}, {3, 0.25, 1.0f}, {1, 0.0, -1.0f}, {1, 0.5, 1.0f}, {1, 0.999, -0.996f},
                        {2, 0.75, 0.5f}, {0, 0.25, 1.0f}};
    for (const auto& r : rows) EXPECT_NEAR(lfo_at(r.shape, r.x), r.y, 1e-5) << int(r.shape) << " at " << r.x;
    EXPECT_FLOAT_EQ(lfo_at(6, 0.0, &spike), 1.0f);
    EXPECT_FLOAT_EQ(lfo_at(6, 2.0 / 256.0, &spike), 0.0f);
    // Half way between an entry of 1 and one of 0, a straight line would give exactly 0.5. The
    // value must lie above that, so the table is read along a curve.
    const float bump = lfo_at(6, 0.5 / 256.0, &spike);
    EXPECT_GT(bump, 0.5f);
    EXPECT_LT(bump, 1.0f);
}

TEST(LfoSource, StepsQuantiseToTheirLevels) {
    auto s = make_source(Lfo);
    s.set_param(0, 2.0f);
    s.set_param(10, 12.0f);
    // One second at 1 Hz is a full cycle, so the saw passes through all twelve levels.
    const auto v = render(s, 48000);
    std::set<float> levels(v.begin(), v.end());
    EXPECT_EQ(levels.size(), 12u);
    EXPECT_FLOAT_EQ(*levels.begin(), -1.0f);
    EXPECT_FLOAT_EQ(*levels.rbegin(), 1.0f);
}

TEST(LfoSource, OneShotStopsAfterACycleAndANoteRestartsIt) {
    auto s = make_source(Lfo);
    s.set_param(0, 3.0f);  // square: full level until half way
    s.set_param(8, 1.0f);
    // The extra 100 frames lie after the end of the 1 Hz cycle, and the output there is 0, not the
    // last level.
    const auto v = render(s, 48100);
    EXPECT_EQ(v[100], 1.0f);
    EXPECT_TRUE(std::all_of(v.end() - 100, v.end(), [](float x) { return x == 0.0f; }));
    s.note_on(1.0f);
    EXPECT_EQ(render(s, 10)[9], 1.0f);
}

TEST(LfoSource, RetriggerFadesInLinearly) {
    auto s = make_source(Lfo);
    s.set_param(0, 3.0f);
    // At 0.01 Hz the square stays at full level for 50 seconds, so the fade is the only thing that
    // changes the output.
    s.set_param(1, 0.01f);
    s.set_param(5, 1.0f);
    s.set_param(6, 100.0f);
    render(s, 10);
    s.note_on(1.0f);
    const auto v = render(s, 6000);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    // The 100 ms fade is 4800 frames long: frame 2400 is half way, and frame 5000 is past its end.
    EXPECT_NEAR(v[2400], 0.5f, 1e-3);
    EXPECT_EQ(v[5000], 1.0f);
}

TEST(LfoSource, SyncLocksThePhaseToTheBeat) {
    auto s = make_source(Lfo);
    s.set_param(0, 2.0f);  // saw
    s.set_param(2, 1.0f);
    // Beat 3 is a whole number and so falls on phase 0. Each frame adds 1/24000 of a beat, which
    // puts frame 12000 half a cycle on, where the saw crosses zero.
    Clock c{48000.0f, 120.0, 3.0, 120.0 / 60.0 / 48000.0};
    const auto v = render(s, 24000, c);  // half a second: one beat
    EXPECT_FLOAT_EQ(v[0], -1.0f) << "phase 0 on the beat";
    EXPECT_NEAR(v[12000], 0.0f, 1e-6);
}

TEST(AdsrSource, RunsItsStagesAndScalesByVelocity) {
    auto s = make_source(Adsr);
    EXPECT_EQ(render(s, 4)[3], 0.0f);
    s.note_off();
    EXPECT_EQ(std::get<AdsrState>(s).stage, 0) << "a note-off while idle stays idle";
    s.note_on(1.0f);
    auto v = render(s, 48000 * 2);  // at 48 kHz the 200 ms decay stops moving a 32-bit level 3e-4 above 0.7
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 0.998f);
    EXPECT_FLOAT_EQ(v.back(), 0.7f);
    EXPECT_EQ(std::get<AdsrState>(s).stage, 3);
    s.note_off();
    // Five seconds are enough for the 400 ms release to reach exactly 0 and for the stage to
    // return to idle.
    v = render(s, 48000 * 5);
    EXPECT_EQ(v.back(), 0.0f);
    EXPECT_EQ(std::get<AdsrState>(s).stage, 0);

    auto soft = make_source(Adsr);
    // With this parameter at 1 the velocity scales the envelope in full, so the peak is 64/127,
    // about 0.504, and not 1.
    soft.set_param(6, 1.0f);
    soft.note_on(64.0f / 127.0f);
    v = render(soft, 4800);
    EXPECT_NEAR(*std::max_element(v.begin(), v.end()), 64.0f / 127.0f, 1e-3);

    auto bipolar = make_source(Adsr);
    // The bipolar setting maps an idle level of 0 to -1, so the output is not silent before the
    // first note.
    bipolar.set_param(5, 1.0f);
    EXPECT_EQ(render(bipolar, 1)[0], -1.0f);
}

TEST(StepSeqSource, FollowsTheTransportAndKeepsItsStepInsideTheLength) {
    auto s = make_source(StepSeq);
    s.set_param(1, 0.5f);
    s.set_param(256, 4.0f);
    s.set_param(258, 1.0f);
    s.set_param(259, 9.0f);  // half a beat
    Clock c;
    c.playing = true;
    // Steps of half a beat put beat 2.6 at step 5, since 2.6 / 0.5 = 5.2. Wrapped to a length of 4
    // that is step 1, the one set to 0.5.
    c.beat = 2.6;
    EXPECT_FLOAT_EQ(render(s, 1, c)[0], 0.5f);

    auto free = make_source(StepSeq);
    std::get<StepSeqState>(free).step = 5;
    free.set_param(256, 3.0f);
    // The step goes back to 0 when the new length leaves it outside. Wrapping 5 by 3 would have
    // given 2.
    EXPECT_EQ(std::get<StepSeqState>(free).step, 0u);
}

TEST(ClockedSources, LoopsCyclesAndGridsBehaveAsDesigned) {
    auto marbles = make_source(Marbles);
    marbles.set_param(0, 1.0f);
    marbles.set_param(8, 1.0f);
    marbles.set_param(9, 0.0f);  // loop of one
    const auto mv = render(marbles, 48000);
    // The first 4000 frames are skipped, as the loop must first take up its single value.
    std::set<float> late(mv.begin() + 4000, mv.end());
    EXPECT_EQ(late.size(), 1u) << "deja vu 1 replays the same value";

    auto markov = make_source(Markov);
    markov.set_param(0, 1.0f);
    markov.set_param(3, 0.0f);
    markov.set_param(6, 0.0f);
    const auto kv = render(markov, 1500 * 10);
    // Without jumps the source walks one node per tick and starts again after node 7: t = 0 reads
    // node 1, and t = 7 reads node 0, which is -1.
    for (int t = 0; t < 9; ++t) EXPECT_FLOAT_EQ(kv[1500 * t + 2250], -1.0f + 2.0f * ((t + 1) % 8) / 7.0f);

    markov.set_param(4, 1.0f);
    markov.set_param(5, 1.0f);
    // The count is written straight into the state, so that the loop asks for more nodes than
    // exist.
    std::get<MarkovState>(markov).generated = 3;
    render(markov, 1500);
    EXPECT_EQ(std::get<MarkovState>(markov).loop_len, 3u) << "only three nodes were generated";

    auto cellular = make_source(Cellular);
    cellular.set_param(1, 1.0f);
    // A tick is 1500 frames, so 1501 frames take the grid through exactly one step. Under the
    // default rule 30, a single live cell at 9 becomes cells 8, 9 and 10.
    render(cellular, 1501);
    const auto& g = std::get<CellularState>(cellular);
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(g.cells[g.current][i], (i >= 8 && i <= 10) ? 1 : 0) << i;
    auto empty = make_source(Cellular);
    empty.set_param(6, 1.0f);
    empty.set_param(0, 0.0f);  // rule 0 empties the grid
    empty.set_param(1, 1.0f);
    EXPECT_EQ(render(empty, 1600)[1599], 0.0f) << "centre of mass of nothing is the middle";

    auto granular = make_source(Granular);
    granular.set_param(0, 1.0f);
    granular.set_param(3, 1.0f);  // 500 ms grains at 42 per second
    granular.set_param(4, 0.0f);
    render(granular, 24000);
    const auto& gs = std::get<GranularState>(granular);
    // 42 grains per second of half a second each would need about 21 at once, but there are only
    // 16 places, and all must be in use.
    EXPECT_EQ(std::count(gs.active.begin(), gs.active.end(), true), 16);
}

TEST(ChaosSources, RestartKickAndFriction) {
    auto lorenz = make_source(Lorenz);
    // A NaN would spread through every later step, so the source has to restart itself. The range
    // checks below also fail for NaN, since each comparison with it is false.
    std::get<LorenzState>(lorenz).x = std::nan("");
    render(lorenz, 1);
    for (double v : {std::get<LorenzState>(lorenz).x, std::get<LorenzState>(lorenz).y, std::get<LorenzState>(lorenz).z}) {
        EXPECT_GE(v, -1.0);
        EXPECT_LT(v, 3.0);
    }

    auto orbital = make_source(Orbital);
    orbital.set_param(2, 0.0f);  // tangential kick
    auto& o = std::get<OrbitalState>(orbital);
    // The body sits at (1, 0), so a kick at right angles to its position points along y only. Its
    // speed is cleared first, so that what is read afterwards is the kick alone.
    o.x = 1.0;
    o.y = o.vx = o.vy = 0.0;
    orbital.note_on(1.0f);
    EXPECT_NEAR(o.vx, 0.0, 1e-12);
    EXPECT_NEAR(o.vy, 1.2, 1e-6) << "2 x (0.7 + 0.3) x impulse 0.6 along +y";

    orbital.set_param(1, 1.0f);
    // Far out on the x axis, with y at 0, vy shows friction alone. One frame at full friction
    // takes off 12/48000 of the speed, which leaves 0.99975.
    o.x = 1e5;
    o.y = o.vx = 0.0;
    o.vy = 1.0;
    render(orbital, 1);
    EXPECT_DOUBLE_EQ(o.vy, 1.0 - 12.0 / 48000.0);
}

// Its output is the beat plus parameter 3, so one rendered value shows that both the clock and the
// parameters reach the body.
struct FixedScript final : ScriptModulatorBody {
    std::array<float, 64> params{};
    std::array<ParamRange, 1> ranges{{{3, -2.0f, 2.0f}}};
    void render_block(std::span<float> values, std::size_t n, bool, float, double, double beat, double) override {
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(beat) + params[3];
    }
    void set_param(std::uint32_t i, float v) override {
        if (i < 64) params[i] = v;
    }
    float get_param(std::uint32_t i) const override { return i < 64 ? params[i] : 0.0f; }
    float last_value() const override { return 0.0f; }
    // The span points into this object, so it is valid only as long as the body lives.
    std::span<const ParamRange> param_ranges() const override { return ranges; }
};

TEST(ModulatorSources, TheScriptKindDispatchesToItsBody) {
    auto s = ModulatorSource::from_script("wobble.plfx", std::make_unique<FixedScript>());
    EXPECT_EQ(s.kind(), script_modulator_kind);
    s.set_param(3, 0.5f);
    EXPECT_EQ(s.get_param(3), 0.5f);
    // Beat 1 plus the 0.5 set above gives 1.5. The body ignores the step per frame, so both frames
    // are equal.
    EXPECT_EQ(render(s, 2, Clock{48000.0f, 120.0, 1.0})[1], 1.5f);
    ASSERT_TRUE(s.param_range(3));
    EXPECT_EQ(s.param_range(3)->max, 2.0f);
    // The body would store parameter 4, but it lists a range only for 3, so no range comes back.
    EXPECT_FALSE(s.param_range(4));
    EXPECT_EQ(s.param_ranges().size(), 1u);
}

}  // namespace
}  // namespace plix
