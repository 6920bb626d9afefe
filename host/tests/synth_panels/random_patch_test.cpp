// The random patch generators: known answers of an independent transcription of the recipes
// (fixtures/random_patch_known_answers.py), each style's own draw bounds and pick lists taken from
// the same transcription (fixtures/random_patch_recipe_spans.py), the descriptor ranges, fixed
// values and couplings over many seeds,
// the Bass Synth's own parameters at ids 72 to 75, and that every style makes an audible sound.

#include "synth_test_support.hpp"

#include "synth_panels/bass_randomizer.hpp"
#include "synth_panels/poly_randomizer.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace plix::synth_panels::test {
namespace {

// The fields stand in the order the draws are made: three floats, kept as bits, then three indices
// with bounds 3, 7 and 12, all from one generator seeded with `seed`.
struct DrawAnswer {
    std::uint64_t seed;
    std::uint32_t units[3];
    std::uint64_t indices[3];
};
// Values are kept as float bits, so a fixture can hold a result exactly, with no rounding through
// decimal text.
struct PatchAnswer {
    int style;
    std::uint64_t seed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> values;  // id, float bits
};
#include "fixtures/random_patch_known_answers.inc"

// What one recipe may write to one id. A value passes if it lies in one of `ranges` or equals one
// of `values`; with `computed` set, the id only has to be present.
struct RecipeSpan {
    std::uint32_t id;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // float bits of a draw's bounds
    std::vector<std::uint32_t> values;                             // float bits of the exact values
    bool computed;                                                 // derived from other draws
};
#include "fixtures/random_patch_recipe_spans.inc"

using synth_panels::poly_randomizer::PolyStyle;
using synth_panels::bass_randomizer::BassStyle;

// Each call starts a fresh generator, so the patch depends on style and seed alone and the order
// in which tests ask for patches does not matter.
RandomPatch poly(int style, std::uint64_t seed) {
    WyRand s(seed);
    return synth_panels::poly_randomizer::generate_patch(static_cast<PolyStyle>(style), s);
}
RandomPatch bass(int style, std::uint64_t seed) {
    WyRand s(seed);
    return synth_panels::bass_randomizer::generate_patch(static_cast<BassStyle>(style), s);
}

// Equal sizes plus a successful lookup of each expected id rule out extra ids, as long as the
// fixture lists each id once. An ASSERT leaves only this function, so the first patch of the wrong
// shape ends the comparison.
void expect_answers(const std::vector<PatchAnswer>& answers, RandomPatch (*make)(int, std::uint64_t)) {
    for (const auto& a : answers) {
        const RandomPatch patch = make(a.style, a.seed);
        SCOPED_TRACE(testing::Message() << "style " << a.style << " seed " << a.seed);
        ASSERT_EQ(patch.size(), a.values.size());
        for (const auto& [id, b] : a.values) {
            const auto it = patch.find(id);
            ASSERT_NE(it, patch.end()) << id;
            // Comparing bits makes a difference in the last place fail, and tells 0.0 from -0.0,
            // which a float comparison would take as equal.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(it->second), b)
                << "id " << id << ": " << it->second << " instead of " << std::bit_cast<float>(b);
        }
    }
}

TEST(RandomPatch, DrawsMatchTheTranscriptionIncludingTheRejectionRule) {
    for (const auto& a : draw_answers) {
        WyRand s(a.seed);
        PatchDraws d(s);
        // The draws share the state of `s`, so the three floats have to be taken before the
        // indices, and the indices in the order 3, 7, 12; another order would compare each answer
        // with the wrong draw.
        for (auto u : a.units) EXPECT_EQ(std::bit_cast<std::uint32_t>(d.unit()), u) << a.seed;
        EXPECT_EQ(d.index(3), a.indices[0]);
        EXPECT_EQ(d.index(7), a.indices[1]);
        EXPECT_EQ(d.index(12), a.indices[2]);
    }
    // One generator runs through the whole list, so each answer also depends on how many raw
    // numbers the earlier calls used up. A rejected number that is not replaced by a new draw
    // shifts what follows.
    WyRand s(42);
    for (auto expected : rejection_answers) EXPECT_EQ(s.below_u64(rejection_n), expected);
}

TEST(RandomPatch, PolySynthPatchesMatchTheKnownAnswers) { expect_answers(poly_answers, poly); }
TEST(RandomPatch, BassSynthPatchesMatchTheKnownAnswers) { expect_answers(bass_answers, bass); }

struct Range {
    double lo, hi;
};
// Indexes the descriptors by id for the lookups below. If an id occurred twice, the later
// descriptor's limits would count.
std::map<std::uint32_t, Range> ranges(const std::vector<devices::InstrumentParamDescriptor>& ds) {
    std::map<std::uint32_t, Range> out;
    for (const auto& d : ds) out[d.id] = {d.min, d.max};
    return out;
}

// Exact comparison, meant for picks from a list and small whole numbers, not for values with
// rounding in them. NaN matches nothing.
bool in(float v, std::initializer_list<float> set) {
    for (float x : set)
        if (v == x) return true;
    return false;
}

// Large enough for the checks that a range's ends are reached: a uniform draw made in each patch
// stays out of the last 5 percent of its range with a chance of 0.95 to the power 10000,
// practically zero.
constexpr std::uint64_t seeds_per_style = 10000;

TEST(RandomPatch, PolySynthValuesLieInTheirRangesAndCouplingsHold) {
    const auto limits = ranges(polysynth_descriptor_list());
    for (int style = 0; style < 12; ++style) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        for (std::uint64_t seed = 0; seed < seeds_per_style; ++seed) {
            // Multiplying by an odd constant modulo 2^64 maps different counters to different
            // seeds, so no patch is tested twice, and spreads them over all 64 bits. Counter 0
            // gives seed 7.
            const RandomPatch p = poly(style, seed * 0x9E3779B97F4A7C15ull + 7);
            ASSERT_EQ(p.size(), 114u);
            // These 24 ids are part of the 114 although the descriptors do not know them. They are
            // checked for presence and finiteness, and the range check below passes over them.
            for (std::uint32_t id = 72; id <= 95; ++id) ASSERT_TRUE(p.contains(id)) << id;
            for (const auto& [id, v] : p) {
                ASSERT_TRUE(std::isfinite(v)) << id;
                if (id == 107 && v == -1.0f) continue;  // below the list: the engine plays it linear
                // A list instead of a range, since a range from 0 to 32 would also let through
                // values such as 3 that combine several bits.
                if (id == 40 || id == 46) {
                    ASSERT_TRUE(in(v, {0, 1, 2, 4, 32})) << id << " " << v;
                    continue;
                }
                if (id >= 72 && id <= 95) continue;  // no parameter in the PolySynth's list
                const auto r = limits.find(id);
                ASSERT_NE(r, limits.end()) << id;
                // The float widens to double without rounding, so the limits are compared as they
                // stand, with no tolerance.
                ASSERT_GE(v, r->second.lo) << id;
                ASSERT_LE(v, r->second.hi) << id;
            }
            // Four styles keep id 56 at exactly zero; the others may draw it with either sign, up
            // to 0.12 in size.
            if (style == 0 || style == 3 || style == 5 || style == 8) ASSERT_EQ(p.at(56), 0.0f);
            else ASSERT_LE(std::fabs(p.at(56)), 0.12f);
            ASSERT_EQ(p.at(69), 2.0f);
            ASSERT_GE(p.at(54), 0.76f);
            ASSERT_LT(p.at(54), 0.84f);
            ASSERT_GE(p.at(61), 0.1f);
            ASSERT_LT(p.at(61), 0.35f);
            ASSERT_EQ(p.at(108), 0.0f);
            ASSERT_EQ(p.at(118), 0.5f);
            ASSERT_EQ(p.at(119), 0.5f);
            if (style == 3) {  // FM Keys
                ASSERT_EQ(p.at(48), 1.0f);
                ASSERT_EQ(p.at(49), 0.0f);
                ASSERT_EQ(p.at(50), 0.5f);
                ASSERT_EQ(p.at(104), 0.0f);
            }
            if (style == 7) {  // Synth Brass: the filter's attack follows the amp's
                // The factor lies between 0.8 and 1.2, and the last factor leaves room for float
                // rounding. With 0.05 at id 21, id 28 may run from 0.039996 to 0.060006.
                ASSERT_GE(p.at(28), 0.8f * p.at(21) * 0.9999f);
                ASSERT_LE(p.at(28), 1.2f * p.at(21) * 1.0001f);
            }
            if (style == 2 || style == 5 || style == 8 || style == 9)
                ASSERT_EQ(p.at(104) == 1.0f, p.at(48) == 2.0f);
            if (style == 4) ASSERT_TRUE(in(p.at(46), {2, 32}));
            if (style == 3 && p.at(59) == 1.0f)  // FM Keys' two-operator branch: {0, 12, 7, 19, 24} semitones
                ASSERT_TRUE(in(12 * p.at(5) + p.at(6), {0, 12, 7, 19, 24})) << p.at(5) << " " << p.at(6);
        }
    }
}

TEST(RandomPatch, BassSynthValuesLieInTheirRangesAndCouplingsHold) {
    const auto limits = ranges(bass_descriptor_list());
    for (int style = 0; style < 12; ++style) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        // These two styles leave out id 11, which is why their patches hold 90 values and the
        // others 91.
        const bool no_sub_shape = style == 2 || style == 9;
        for (std::uint64_t seed = 0; seed < seeds_per_style; ++seed) {
            const RandomPatch p = bass(style, seed * 0xD1B54A32D192ED03ull + 3);
            ASSERT_EQ(p.size(), no_sub_shape ? 90u : 91u);
            // Absence is checked id by id, because the size alone would not notice one id written
            // in place of another.
            for (std::uint32_t id : {12u, 70u, 71u}) ASSERT_FALSE(p.contains(id)) << id;
            for (std::uint32_t id = 76; id <= 95; ++id) ASSERT_FALSE(p.contains(id)) << id;
            ASSERT_EQ(p.contains(11), !no_sub_shape);
            for (const auto& [id, v] : p) {
                ASSERT_TRUE(std::isfinite(v)) << id;
                if (id == 107 && v == -1.0f) continue;
                // Exactly one bit has to be set here: unlike the PolySynth's ids 40 and 46, zero
                // is not accepted. Id 72 is narrowed further to 1 below.
                if (id == 40 || id == 46 || id == 72) {  // target masks, whose descriptors read 0 to 7
                    ASSERT_TRUE(in(v, {1, 2, 4, 8, 16})) << id << " " << v;
                    continue;
                }
                const auto r = limits.find(id);
                ASSERT_NE(r, limits.end()) << id;
                ASSERT_GE(v, r->second.lo) << id << " = " << v;
                ASSERT_LE(v, r->second.hi) << id << " = " << v;
            }
            // The mod envelope target, its depth, bass mono and the crossover.
            ASSERT_EQ(p.at(72), 1.0f);
            ASSERT_EQ(p.at(74), 0.0f);
            ASSERT_EQ(p.at(75), 120.0f);
            // Only these four styles draw a depth for id 73, and it has to be above zero; in the
            // others it stays at exactly zero.
            const bool drawn_depth = style == 3 || style == 9 || style == 10 || style == 11;
            if (!drawn_depth) ASSERT_EQ(p.at(73), 0.0f);
            else ASSERT_GT(p.at(73), 0.0f);

            ASSERT_EQ(p.at(56), 0.0f);
            ASSERT_EQ(p.at(69), 2.0f);
            ASSERT_EQ(p.at(63), 0.0f);
            ASSERT_GE(p.at(54), 0.78f);
            ASSERT_LT(p.at(54), 0.86f);
            ASSERT_GE(p.at(61), 0.1f);
            ASSERT_LT(p.at(61), 0.4f);
            if (style == 6) {  // Trap Boom
                ASSERT_EQ(p.at(23), 0.0f);
                // No tolerance: the patch has to hold the float product of 0.7f and id 22, rounded
                // the same way as here.
                ASSERT_EQ(p.at(24), 0.7f * p.at(22));
                ASSERT_EQ(p.at(62), 1.0f);
                ASSERT_GE(p.at(47), 150.0f);
                ASSERT_LT(p.at(47), 1200.0f);
            }
            if (style == 5) {  // FM Bass
                // Comparing the two conditions checks both directions: id 59 is 1 whenever id 0 is
                // 0, and at no other time. Otherwise id 0 has to be 13, 14 or 15.
                ASSERT_EQ(p.at(59) == 1.0f, p.at(0) == 0.0f);
                // Id 5 counts octaves and id 6 semitones, so 1 and 7 make 12 + 7 = 19, which is in
                // the list.
                if (p.at(59) == 1.0f)  // the interval of the recipe's list, plays as written
                    ASSERT_TRUE(in(12 * p.at(5) + p.at(6), {0, 12, 19, 24, 7})) << p.at(5) << " " << p.at(6);
                if (p.at(0) != 0.0f) ASSERT_TRUE(in(p.at(0), {13, 14, 15}));
            }
            if (style == 10 && p.at(46) == 8.0f) {  // Psy Bass, second LFO active
                // Doubling a float is exact, so equality is fair here. Id 39 at 0.25, 0.5 or 1
                // gives the permitted 0.5, 1 and 2.
                ASSERT_EQ(p.at(45), 2 * p.at(39));
                ASSERT_TRUE(in(p.at(45), {0.5f, 1, 2}));
            }
            if (style == 1) {  // Reese Bass
                ASSERT_EQ(p.at(104) == 1.0f, p.at(49) == 2.0f);
                // The detuning may go either way, so its size is tested: at least 5 and below 25.
                const float fine = std::fabs(p.at(7));
                ASSERT_GE(fine, 5.0f);
                ASSERT_LT(fine, 25.0f);
            }
            if (style == 3 || style == 10 || style == 11) {
                ASSERT_EQ(p.at(48), 0.0f);
                ASSERT_TRUE(in(p.at(49), {2, 3, 4}));
                ASSERT_EQ(p.at(104), 1.0f);
            }
            if (style == 0 && p.at(0) != 9.0f) {  // the main list keeps timbre and colour
                ASSERT_EQ(p.at(110), 0.5f);
                ASSERT_EQ(p.at(111), 0.5f);
            }
        }
    }
}

// Every style writes exactly the ids its recipe writes, each value within one of the recipe's draw
// bounds there or one of its exact values; over the seeds every exact value turns up, and a value
// drawn from one range alone reaches both ends of it, so that a narrowed range or a shortened pick
// list fails as surely as a value outside.
void expect_within_recipes(const std::vector<std::vector<RecipeSpan>>& spans, RandomPatch (*make)(int, std::uint64_t),
                           std::uint64_t mix) {
    // Has to come before the loop, which indexes `spans` by style; a shorter fixture ends the
    // check here instead of being read past its end.
    ASSERT_EQ(spans.size(), 12u);
    for (int style = 0; style < 12; ++style) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        const auto& recipe = spans[static_cast<std::size_t>(style)];
        std::map<std::uint32_t, const RecipeSpan*> by_id;
        // The pointers refer to the caller's fixture, which is not changed or copied here, so they
        // stay valid through the seed loop.
        for (const auto& s : recipe) by_id[s.id] = &s;
        std::map<std::uint32_t, std::set<float>> seen_exact;
        std::map<std::uint32_t, std::pair<float, float>> seen_span;
        for (std::uint64_t seed = 0; seed < seeds_per_style; ++seed) {
            const RandomPatch p = make(style, seed * mix + 5);
            for (const auto& [id, v] : p) {
                const auto it = by_id.find(id);
                ASSERT_NE(it, by_id.end()) << "id " << id << " is not written by the recipe";
                const RecipeSpan& s = *it->second;
                // A value derived from other draws has no bounds of its own, so finding its id in
                // the recipe is all that is asked of it.
                if (s.computed) continue;
                bool inside = false;
                for (std::uint32_t b : s.values)
                    if (v == std::bit_cast<float>(b)) {
                        inside = true;
                        seen_exact[id].insert(v);
                    }
                // One float step beyond either bound is accepted, so that rounding in the last
                // place does not fail a draw at the edge.
                for (const auto& [lo, hi] : s.ranges)
                    inside = inside || (v >= std::nextafter(std::bit_cast<float>(lo), -INFINITY) &&
                                        v <= std::nextafter(std::bit_cast<float>(hi), INFINITY));
                ASSERT_TRUE(inside) << "id " << id << " = " << v << " (seed " << seed << ")";
                // The first value of an id becomes both its minimum and its maximum; later ones
                // can only widen the pair.
                auto [span, fresh] = seen_span.try_emplace(id, v, v);
                span->second.first = std::min(span->second.first, v);
                span->second.second = std::max(span->second.second, v);
            }
            // Each id of the patch was found in the recipe above, so equal sizes mean that the two
            // sets of ids are the same, given that the recipe lists none twice.
            ASSERT_EQ(p.size(), recipe.size()) << "a recipe's id is missing (seed " << seed << ")";
        }
        for (const auto& s : recipe) {
            if (s.computed) continue;
            // Runs after all seeds, since a single patch shows one pick only. An id without any
            // exact hit gets an empty set from the subscript and fails the expectation.
            for (std::uint32_t b : s.values)
                EXPECT_TRUE(seen_exact[s.id].contains(std::bit_cast<float>(b)))
                    << "id " << s.id << " never takes " << std::bit_cast<float>(b);
            // With several ranges, or exact values beside one, the overall minimum and maximum
            // would not tell which range they came from, so reach is tested for a lone range only.
            if (s.values.empty() && s.ranges.size() == 1) {
                const float lo = std::bit_cast<float>(s.ranges[0].first), hi = std::bit_cast<float>(s.ranges[0].second);
                // Random draws seldom hit the very ends, so 5 percent of the width is allowed at
                // each. For 0.2 to 0.6 that is 0.02: the smallest value must be at most 0.22, the
                // largest at least 0.58.
                const float slack = 0.05f * (hi - lo);
                EXPECT_LE(seen_span[s.id].first, lo + slack) << "id " << s.id << " from " << lo;
                EXPECT_GE(seen_span[s.id].second, hi - slack) << "id " << s.id << " to " << hi;
            }
        }
    }
}

TEST(RandomPatch, PolySynthStylesDrawWithinTheirOwnRecipes) {
    expect_within_recipes(poly_recipe_spans, poly, 0x2545F4914F6CDD1Dull);
}
TEST(RandomPatch, BassSynthStylesDrawWithinTheirOwnRecipes) {
    expect_within_recipes(bass_recipe_spans, bass, 0x2545F4914F6CDD1Dull);
}

TEST(RandomPatch, TheSameSeedGivesTheSamePatchAndAClickANewOne) {
    for (int style = 0; style < 12; ++style) {
        EXPECT_EQ(poly(style, 99), poly(style, 99));
        EXPECT_EQ(bass(style, 99), bass(style, 99));
        EXPECT_NE(poly(style, 99), poly(style, 100));
        EXPECT_NE(bass(style, 99), bass(style, 100));
    }
    // Parameters no recipe writes keep their values when a patch is applied.
    std::map<std::uint32_t, float> overrides{{12, 1.0f}, {70, 0.25f}, {71, 0.5f}};
    devices::test::RecordingChannel ch;
    const auto ds = polysynth_descriptor_list();
    devices::InstrumentParamContext ctx{overrides, ds, ch.tx, 0, {}};
    // `apply_random_patch` is given no seed, so the thread's random source is set first to make
    // this part repeatable.
    seed_ui_thread_random(5);
    synth_panels::poly_randomizer::apply_random_patch(ctx, PolyStyle::JunoPad);
    EXPECT_EQ(overrides.at(12), 1.0f);
    EXPECT_EQ(overrides.at(70), 0.25f);
    EXPECT_EQ(overrides.at(71), 0.5f);
    // As many messages as a PolySynth patch has values, so the three untouched parameters are not
    // sent along with them.
    EXPECT_EQ(params_sent(ch).size(), 114u);
}

// One note of two seconds through the instrument, rendered in blocks as the engine does. The
// PolySynth plays A4 (its styles include high-pass and band-pass filters far above A2), the Bass
// Synth A2.
float rms_of_note(nodes::InstrumentNode& node, const RandomPatch& patch, std::uint8_t key) {
    constexpr float rate = 48000.0f;
    constexpr std::size_t block = 512;
    // The whole patch is set before the first block, so the note starts with its final sound and
    // no parameter changes while it is measured.
    for (const auto& [id, v] : patch) node.set_param(id, v);
    std::vector<float> buffer(2 * block);
    double sum = 0;
    std::size_t count = 0;
    bool finite = true;
    // 96000 frames divided by 512 is 187.5, cut to 187 whole blocks, so the measured span is 95744
    // frames, just under two seconds.
    const std::size_t blocks = static_cast<std::size_t>(2 * rate) / block;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<core::BlockEvent> events;
        // The key goes down on the first frame of the first block and up on the last frame of the
        // last one, so the level covers the held note and practically none of its release.
        if (b == 0) events.push_back({key, 100, 0, 0, 0});
        if (b + 1 == blocks) events.push_back({key, 0, 0, static_cast<std::uint32_t>(block - 1), 0});
        // Without clearing, samples left from the block before could be counted a second time in
        // the sum.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.events = events;
        a.sample_rate = rate;
        node.process(a);
        for (float s : buffer) {
            finite = finite && std::isfinite(s);
            sum += static_cast<double>(s) * s;
            ++count;
        }
    }
    // NaN stands for any sample that was not finite, infinite ones included. The caller's
    // finiteness check then fails, and so does its level check, as NaN is not greater than
    // anything.
    if (!finite) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

TEST(RandomPatch, EveryStyleOfBothGeneratorsSoundsAndStaysFinite) {
    // Minus 60 dB as an amplitude: 10 to the power -3, or 0.001 of full scale.
    const float floor = std::pow(10.0f, -60.0f / 20.0f);
    for (int style = 0; style < 12; ++style) {
        // Both instruments are built anew for each style, so no parameter or ringing voice of the
        // previous style can make a silent one pass.
        synths::polysynth::PolySynth p(48000.0f);
        const float poly_rms = rms_of_note(p, poly(style, 2024 + style), 69);
        EXPECT_TRUE(std::isfinite(poly_rms)) << "PolySynth style " << style;
        EXPECT_GT(poly_rms, floor) << "PolySynth style " << style;
        synths::bass_synth::BassSynth b(48000.0f);
        const float bass_rms = rms_of_note(b, bass(style, 2024 + style), 45);
        EXPECT_TRUE(std::isfinite(bass_rms)) << "Bass Synth style " << style;
        EXPECT_GT(bass_rms, floor) << "Bass Synth style " << style;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
