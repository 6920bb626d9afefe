// Lane step order and the Euclidean patterns: the orders of every direction, the patterns
// against a table computed apart from the code, rotation, the hit test and the drum fill.
#include "model/euclidean_rhythm.hpp"
#include "model/lane_order.hpp"

#include "model/drum_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace plix;
using model::LaneDirection;

namespace {

// The pattern has one character per step, '1' for a hit, and is stored without rotation.
struct FixturePattern {
    uint64_t steps;
    uint64_t hits;
    const char* pattern;
};
const FixturePattern fixture[] = {
#include "euclidean_fixture.inc"
};

// Any nonzero cell counts as a hit, so patterns and table cells can be compared with the fixture
// text.
std::string text(const std::vector<uint8_t>& p) {
    std::string s;
    for (auto v : p) s += v ? '1' : '0';
    return s;
}

// The step is computed from the counter and the window alone, with no state kept between calls, so
// any counter can be asked for directly.
std::vector<uint64_t> order(LaneDirection d, uint32_t start, uint32_t end, uint64_t count) {
    std::vector<uint64_t> out;
    for (uint64_t c = 0; c < count; ++c) out.push_back(sequencer::step_timing(c, d, start, end));
    return out;
}

}  // namespace

TEST(LaneOrder, EveryDirection) {
    struct Case {
        LaneDirection direction;
        uint32_t start, end;
        std::vector<uint64_t> expected;
    };
    // The end is exclusive. Pingpong does not repeat its turning points: four steps have a period
    // of 6, so counter 4 gives step 2 and counter 6 gives step 0. The Each orders take every nth
    // step, then start again one step later: six steps by thirds give 0, 3, then 1, 4, then 2, 5.
    // A window whose end is not above its start stays on the start.
    const Case cases[] = {
        {LaneDirection::Forward, 2, 5, {2, 3, 4, 2, 3, 4}},
        {LaneDirection::Backward, 0, 4, {3, 2, 1, 0, 3, 2}},
        {LaneDirection::Pingpong, 0, 4, {0, 1, 2, 3, 2, 1, 0, 1}},
        {LaneDirection::Pingpong, 3, 4, {3, 3, 3}},
        {LaneDirection::Each2nd, 0, 8, {0, 2, 4, 6, 1, 3, 5, 7}},
        {LaneDirection::Each2nd, 0, 7, {0, 2, 4, 6, 1, 3, 5}},
        {LaneDirection::Each3rd, 0, 6, {0, 3, 1, 4, 2, 5}},
        {LaneDirection::Each4th, 0, 8, {0, 4, 1, 5, 2, 6, 3, 7}},
        {LaneDirection::Forward, 4, 4, {4, 4, 4}},
        {LaneDirection::Backward, 6, 2, {6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        EXPECT_EQ(order(c.direction, c.start, c.end, c.expected.size()), c.expected);
    }
    // 5 mod 4 = 1, counted down from the last step 3, gives 2.
    EXPECT_EQ(sequencer::step_timing(5, LaneDirection::Backward, 0, 4), 2u);
    // The Random order is a fixed function of the counter, which makes exact values testable;
    // counter 0 gives the start of the window.
    EXPECT_EQ(sequencer::step_timing(0, LaneDirection::Random, 3, 19), 3u);
    EXPECT_EQ(sequencer::step_timing(1, LaneDirection::Random, 3, 19), 3u + 15u);  // 48271 mod 16
    // Counter 7 in a window of four tells the directions apart: backwards gives 3 - 3 = 0, while
    // forwards would give 3.
    EXPECT_EQ(sequencer::step_timing(7, static_cast<LaneDirection>(200), 0, 4), 0u) << "unknown plays backwards";
}

// Windows take the whole unsigned 32-bit range of the file format, past the signed limit too.
TEST(LaneOrder, WindowsAcrossTheWholeUnsignedRange) {
    constexpr uint64_t half = uint64_t{1} << 31;   // 2^31
    constexpr uint64_t full = (uint64_t{1} << 32) - 1;  // 2^32 - 1
    struct Case {
        LaneDirection direction;
        uint64_t start, end, counter, expected;
    };
    // The rows sit on both sides of each limit. In the Pingpong row the window has full - half
    // steps, so that counter is one past the last step and has turned back to full - 2. In the
    // Each2nd row the even steps below full number exactly half, so counter half is the first odd
    // step, 1.
    const Case cases[] = {
        {LaneDirection::Forward, 0, 0, 9, 0},
        {LaneDirection::Backward, 0, 0, 9, 0},
        {LaneDirection::Forward, 0, half - 1, half - 2, half - 2},
        {LaneDirection::Forward, 0, half - 1, half - 1, 0},
        {LaneDirection::Backward, 0, half - 1, 0, half - 2},
        {LaneDirection::Forward, 0, half, half - 1, half - 1},
        {LaneDirection::Forward, 0, half, half, 0},
        {LaneDirection::Backward, 0, half, 0, half - 1},
        {LaneDirection::Random, 0, half, 1, 48271},
        {LaneDirection::Forward, half, full, 0, half},
        {LaneDirection::Pingpong, half, full, full - half, full - 2},
        {LaneDirection::Forward, 0, full, full - 1, full - 1},
        {LaneDirection::Forward, 0, full, full, 0},
        {LaneDirection::Backward, 0, full, 0, full - 1},
        {LaneDirection::Each2nd, 0, full, half, 1},
        {LaneDirection::Forward, full, full, 3, full},
        {LaneDirection::Backward, full, half, 3, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " at " + std::to_string(c.counter));
        // The cases hold 64-bit values, and the windows fit in 32 bits, so these casts lose
        // nothing.
        EXPECT_EQ(sequencer::step_timing(c.counter, c.direction, static_cast<uint32_t>(c.start),
                                             static_cast<uint32_t>(c.end)),
                  c.expected);
    }
}

TEST(EuclideanPatterns, BjorklundMatchesTheIndependentTable) {
    // There is one row for each pair of steps from 1 to 64 and hits from 1 to steps, 64 * 65 / 2 =
    // 2080, plus 64 rows with no hits.
    ASSERT_EQ(std::size(fixture), 64u * 65u / 2u + 64u);
    for (const auto& f : fixture) {
        SCOPED_TRACE(std::to_string(f.hits) + " of " + std::to_string(f.steps));
        // bjorklund() is called directly only with some but not all steps hit; the patterns with
        // no hits or only hits are checked through pattern().
        if (f.hits > 0 && f.hits < f.steps) EXPECT_EQ(text(euclidean::bjorklund(f.steps, f.hits)), f.pattern);
        EXPECT_EQ(text(euclidean::pattern(f.steps, f.hits, 0)), f.pattern);
        // The engine's table holds the same pattern where the hit test reads it.
        const auto table = euclidean::table();
        std::string from_table;
        for (uint64_t j = 0; j < f.steps; ++j) from_table += table[euclidean::table_offset(f.steps, f.hits) + j] ? '1' : '0';
        EXPECT_EQ(from_table, f.pattern);
    }
    // Each length n has n + 1 hit counts, from 0 to n, with n cells each. The sum of n * (n + 1)
    // for n from 1 to 64 is 91520, so the size changes if the longest length does.
    EXPECT_EQ(euclidean::table().size(), 91520u);
}

TEST(EuclideanPatterns, RotationAndLimits) {
    // Rotation moves hits to later steps: 10010010 turned by 1 is 01001001. By 9 it is the same,
    // as 9 mod 8 = 1.
    EXPECT_EQ(text(euclidean::pattern(8, 3, 1)), "01001001");
    EXPECT_EQ(text(euclidean::pattern(8, 3, 9)), "01001001") << "rotation wraps";
    EXPECT_EQ(text(euclidean::pattern(16, 16, 3)), std::string(16, '1'));
    // No steps give an empty pattern, even with hits and a rotation asked for. In the next check,
    // hits above the step count are cut to it, so 9 of 5 fills all five.
    EXPECT_TRUE(euclidean::pattern(0, 3, 1).empty());
    EXPECT_EQ(text(euclidean::pattern(5, 9, 0)), "11111");
    EXPECT_EQ(euclidean::pattern(65, 7, 0).size(), 65u) << "no upper limit outside the table";
}

TEST(EuclideanPatterns, HitTest) {
    using euclidean::ChannelShape;
    using model::PatternOp;
    // The values are steps, hits, rotation and the channel's number. The number serves to
    // recognise a channel combined with itself.
    const ChannelShape none{0, 0, 0, 1};
    auto hits = [&](ChannelShape own, PatternOp op, ChannelShape src) {
        std::string s;
        for (uint64_t i = 0; i < own.steps; ++i) s += euclidean::is_hit(own, op, src, i) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(hits({8, 3, 1, 0}, PatternOp::None, none), "01001001");  // steps 1, 4 and 7
    EXPECT_EQ(hits({64, 64, 0, 0}, PatternOp::None, none), std::string(64, '1'));
    // The hit test reads the table, which ends at 64 steps, so a longer channel gives no hit at
    // all, although pattern() can build one.
    EXPECT_FALSE(euclidean::is_hit({65, 10, 0, 0}, PatternOp::None, none, 0)) << "beyond the table";
    EXPECT_FALSE(euclidean::is_hit({8, 8, 0, 0}, PatternOp::None, none, 8)) << "step beyond the pattern";

    const ChannelShape own{8, 3, 0, 0};        // 10010010
    const ChannelShape src{4, 2, 0, 1};        // 1010, repeated over the 8 steps
    struct Case {
        PatternOp op;
        const char* expected;
    };
    // Over eight steps the source reads 10101010. AndNot keeps own hits that the source lacks: of
    // 0, 3 and 6 only step 3 remains.
    for (const auto& c : {Case{PatternOp::And, "10000010"}, Case{PatternOp::Or, "10111010"},
                          Case{PatternOp::Xor, "00111000"}, Case{PatternOp::AndNot, "00010000"}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        EXPECT_EQ(hits(own, c.op, src), c.expected);
    }
    // In these three cases the operation is skipped and the channel's own pattern plays unchanged.
    EXPECT_EQ(hits(own, PatternOp::And, ChannelShape{4, 2, 0, 0}), "10010010") << "combined with itself";
    EXPECT_EQ(hits(own, PatternOp::And, ChannelShape{0, 2, 0, 1}), "10010010") << "source without steps";
    EXPECT_EQ(hits(own, PatternOp::Or, ChannelShape{80, 5, 0, 1}), "10010010") << "source beyond the table";
}

TEST(EuclideanPatterns, DrumChannelFill) {
    auto channel = zirkan::ChannelPattern::make_default();
    channel.length = 8;
    // The length stays 8 while only six steps exist: the pattern is computed over the length, and
    // the fill must neither write past the steps nor add any.
    channel.steps.resize(6);
    // These fields are moved off their defaults so that the comparison below proves the fill
    // resets whole steps, not just their triggers.
    for (auto& s : channel.steps) {
        s.accent = true;
        s.volume = 0.3f;
        s.ratchet_count = 4;
        s.pitch_offset = 2.0f;
        s.condition.kind = zirkan::ConditionKind::Fill;
    }
    euclidean::fill_channel(channel, 3, 1);  // 01001001, cut to the six steps the channel has
    ASSERT_EQ(channel.steps.size(), 6u);
    const bool expected[] = {false, true, false, false, true, false};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(channel.steps[i].trigger, expected[i]) << i;
        auto neutral = zirkan::Step::make_default();
        neutral.trigger = expected[i];
        EXPECT_EQ(channel.steps[i], neutral) << i;
    }
    // Length 0 must return before any step is reset; the accent set here would be lost otherwise.
    auto silent = zirkan::ChannelPattern::make_default();
    silent.length = 0;
    silent.steps[0].accent = true;
    euclidean::fill_channel(silent, 5, 0);
    EXPECT_TRUE(silent.steps[0].accent) << "a channel of length 0 is left alone";
}
