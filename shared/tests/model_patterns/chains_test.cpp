// Chain resolve and advance in all five modes, with a scripted and a seeded generator.

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "model/chains.hpp"

namespace plix::model {
namespace {

// Answers queued draws in order; fails the test when a draw was not expected.
class ScriptedRandom final : public ChainRandom {
public:
    // Without a script the queue is empty, so a test that passes a default generator also asserts
    // that the code under test draws nothing.
    explicit ScriptedRandom(std::deque<std::uint64_t> answers = {}) : answers_(std::move(answers)) {}
    std::uint64_t below(std::uint64_t n) noexcept override {
        // The bound is recorded before the empty check, so asks also holds draws that fail the
        // test.
        asks.push_back(n);
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected draw below " << n;
            return 0;
        }
        const auto v = answers_.front();
        answers_.pop_front();
        // The modulo keeps a scripted answer inside the range the caller asked for: 99 below 100
        // stays 99, and any answer below 1 becomes 0.
        return v % n;
    }
    std::vector<std::uint64_t> asks;

private:
    std::deque<std::uint64_t> answers_;
};

// restart() comes last because the start position depends on both the steps and the mode: three
// steps in Reverse start at position 2, not 0. It also arms the skip that makes the first advance
// stay on that start step.
ClipChain clip_chain(std::vector<ClipChainStep> steps, ChainMode mode, std::uint8_t repeat_each = 1) {
    auto chain = ClipChain::make_default();
    chain.steps = std::move(steps);
    chain.mode = mode;
    chain.enabled = true;
    chain.repeat_each = repeat_each;
    chain.restart();
    return chain;
}

// The chain is taken by value, so the caller's playback state does not move. Positions are
// recorded after each advance; as the first advance after a restart only consumes the skip, the
// first entry is the start position itself.
std::vector<std::uint64_t> positions(ClipChain chain, int count, ChainRandom& rng) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < count; ++i) {
        chain.advance(rng);
        out.push_back(chain.playback.position);
    }
    return out;
}

// Step i holds clip i, so a resolved clip number can be compared directly with a step position.
std::vector<ClipChainStep> clips(int n) {
    std::vector<ClipChainStep> steps;
    for (int i = 0; i < n; ++i) steps.push_back(chain_step::Clip{static_cast<std::uint64_t>(i)});
    return steps;
}

TEST(Chains, ModeSequences) {
    struct Case {
        const char* what;
        ClipChain chain;
        std::deque<std::uint64_t> draws;
        std::vector<std::uint64_t> expected;
    };
    auto repeats = clip_chain(clips(3), ChainMode::Sequential);
    // Step 0 plays three times. The 0 for step 1 counts as one pass, and step 2 lies beyond the
    // list and falls back to repeat_each, here 1. Together that gives 0, 0, 0, 1, 2, 0.
    repeats.per_step_repeats = {3, 0};
    std::vector<Case> cases = {
        {"sequential", clip_chain(clips(2), ChainMode::Sequential), {}, {0, 1, 0, 1}},
        {"pingpong", clip_chain(clips(3), ChainMode::PingPong), {}, {0, 1, 2, 1, 0, 1, 2}},
        {"pingpong one step", clip_chain(clips(1), ChainMode::PingPong), {}, {0, 0, 0}},
        {"reverse", clip_chain(clips(3), ChainMode::Reverse), {}, {2, 1, 0, 2}},
        {"repeat_each 2", clip_chain(clips(2), ChainMode::Sequential, 2), {}, {0, 0, 1, 1, 0}},
        {"repeat_each 0 acts as 1", clip_chain(clips(2), ChainMode::Sequential, 0), {}, {0, 1, 0}},
        {"per-step repeats", repeats, {}, {0, 0, 0, 1, 2, 0}},
        {"random step", clip_chain(clips(4), ChainMode::RandomStep), {3, 1, 2}, {0, 3, 1, 2}},
        // Brownian: 0 steps back, 1 stays, 2 steps forward, with wrap-around
        {"brownian", clip_chain(clips(3), ChainMode::Brownian), {0, 1, 2, 2, 2}, {0, 2, 2, 0, 1, 2}},
    };
    for (auto& c : cases) {
        // Each case gets its own script, so draws cannot leak between rows. The random rows need
        // one draw fewer than they have positions, because the first advance draws nothing. The
        // Brownian row goes 0, back to 2 by wrapping, stays at 2, then forward to 0, 1 and 2.
        ScriptedRandom rng(c.draws);
        EXPECT_EQ(positions(c.chain, static_cast<int>(c.expected.size()), rng), c.expected) << c.what;
    }
    ScriptedRandom brownian_rng({1});
    auto brownian = clip_chain(clips(5), ChainMode::Brownian);
    brownian.advance(brownian_rng);  // consumes the restart skip without a draw
    brownian.advance(brownian_rng);
    EXPECT_EQ(brownian_rng.asks, (std::vector<std::uint64_t>{3}));  // one of three outcomes, unbiased
}

TEST(Chains, SequentialAdvanceAndResolve) {
    auto chain = clip_chain(clips(2), ChainMode::Sequential);
    ScriptedRandom rng;
    std::vector<std::uint64_t> got;
    // Clip steps resolve to their own number; the candidates are what Random steps choose from, so
    // here they cause no draw.
    const std::vector<std::uint64_t> candidates = {0, 1};
    for (int i = 0; i < 4; ++i) {
        chain.advance(rng);
        // The advance must come before the resolve, or the start step would not be the first
        // result. Dereferencing relies on each step being a Clip without a probability gate, which
        // gives a value.
        got.push_back(*chain.resolve_step(candidates, rng));
    }
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 1, 0, 1}));
}

TEST(Chains, ResolveCases) {
    // Slots 0 and 2 are filled, slot 1 is empty. With four scenes only 3 is a valid choice, while
    // a clip chain may choose both 3 and 9.
    const chain_step::RandomFrom from_3_9{{std::uint64_t{3}, std::nullopt, std::uint64_t{9}}};
    // probabilities [0, 100]: step 0 never yields, step 1 always, step 2 (beyond the list) always
    auto gated = clip_chain(clips(3), ChainMode::Sequential);
    gated.per_step_probability = {0, 100};
    // Four resolves follow but only two answers are queued, so a gate that took an extra draw
    // would fail the test. The final check on asks confirms two draws, each below 100.
    ScriptedRandom rng({99, 0});
    gated.playback.position = 0;
    EXPECT_EQ(gated.resolve_step({}, rng), std::nullopt);
    gated.playback.position = 1;
    EXPECT_EQ(gated.resolve_step({}, rng), 1u);
    gated.playback.position = 2;
    EXPECT_EQ(gated.resolve_step({}, rng), 2u);
    gated.per_step_probability = {50};
    gated.playback.position = 0;
    EXPECT_EQ(gated.resolve_step({}, rng), 0u);  // draw 0 < 50 plays
    EXPECT_EQ(rng.asks, (std::vector<std::uint64_t>{100, 100}));

    ScriptedRandom none;
    auto scenes = SceneChain::make_default();
    scenes.steps = {from_3_9, chain_step::Scene{5}, chain_step::RandomFrom{}, chain_step::Rest{}};
    // Three different answers must lead to the same scene, since 9 is outside the four scenes and
    // the empty slot does not count.
    ScriptedRandom pick({0, 1, 2});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scenes.resolve_step(4, pick), 3u);  // only slot 3 is a scene
    scenes.playback.position = 1;
    EXPECT_EQ(scenes.resolve_step(4, none), std::nullopt);  // Scene 5 of four
    scenes.playback.position = 2;
    EXPECT_EQ(scenes.resolve_step(4, none), std::nullopt);  // no filled slot
    scenes.playback.position = 3;
    EXPECT_EQ(scenes.resolve_step(4, none), std::nullopt);
    // The position is still 3 from the check above, and 3 mod 1 = 0 lands on the single Random
    // step.
    scenes.steps = {chain_step::Random{}};
    ScriptedRandom scene_pick({2});
    EXPECT_EQ(scenes.resolve_step(4, scene_pick), 2u);
    // With no scenes there is nothing to choose from, so the result is empty and no draw is made.
    EXPECT_EQ(scenes.resolve_step(0, none), std::nullopt);

    auto chain = clip_chain({chain_step::Clip{5}, chain_step::Random{}, from_3_9}, ChainMode::Sequential);
    EXPECT_EQ(chain.resolve_step({}, none), 5u);  // unchecked: the renderer drops it
    chain.playback.position = 1;
    // A Random step without candidates yields nothing and leaves the generator alone.
    EXPECT_EQ(chain.resolve_step({}, none), std::nullopt);
    const std::vector<std::uint64_t> candidates = {4, 7};
    // Both answers are indexes into what can be chosen: index 1 of {4, 7} is 7, and index 1 of the
    // filled slots {3, 9} is 9, as the empty slot between them is skipped. The 9 is accepted
    // although it is not a candidate.
    ScriptedRandom clip_pick({1, 1});
    EXPECT_EQ(chain.resolve_step(candidates, clip_pick), 7u);
    chain.playback.position = 2;
    EXPECT_EQ(chain.resolve_step(candidates, clip_pick), 9u);  // clip chains take every filled slot
    chain.playback.position = 7;                                 // steps were cut: 7 mod 3 = 1
    ScriptedRandom fold({0});
    EXPECT_EQ(chain.resolve_step(candidates, fold), 4u);
    // A chain without steps has no position to fold, so it resolves to nothing before any draw.
    EXPECT_EQ(ClipChain::make_default().resolve_step(candidates, none), std::nullopt);
}

TEST(Chains, RestartAndDefaults) {
    auto chain = ClipChain::make_default();
    EXPECT_TRUE(chain.steps.empty());
    EXPECT_EQ(chain.mode, ChainMode::Sequential);
    EXPECT_FALSE(chain.enabled);
    EXPECT_EQ(chain.repeat_each, 1);
    EXPECT_TRUE(chain.playback.forward);
    chain.steps = clips(3);
    chain.mode = ChainMode::Reverse;
    // Playback is moved off its defaults first, so that the check after restart() proves the
    // position, the counter and the last tick are all set anew.
    chain.playback.position = 1;
    chain.playback.repeat_counter = 4;
    chain.playback.last_tick = 12;
    chain.restart();
    EXPECT_EQ(chain.playback, (ChainPlayback{2, 0, true, true, std::nullopt}));
    // Unlike restart(), reset_session() leaves the skip unarmed, so the next advance is not held
    // on the current step.
    chain.reset_session();
    EXPECT_FALSE(chain.playback.skip_next);
    ScriptedRandom none;
    ClipChain empty;
    // Advancing an empty chain changes no playback field and draws nothing.
    empty.advance(none);
    EXPECT_EQ(empty.playback, ChainPlayback{});
}

TEST(Chains, SeededGeneratorIsUniformEnoughAndReproducible) {
    WyrandChainRandom a(7), b(7);
    std::vector<int> counts(3, 0);
    for (int i = 0; i < 30000; ++i) {
        const auto x = a.below(3);
        // Both generators draw once per round, so they stay in step and equal seeds must give
        // equal values throughout.
        ASSERT_EQ(x, b.below(3));
        ++counts[x];
    }
    // The expected count is 30000 / 3 = 10000 with a standard deviation of about 82, so 400 allows
    // nearly five deviations. The seed is fixed, so the outcome does not vary between runs.
    for (int c : counts) EXPECT_NEAR(c, 10000, 400);
    EXPECT_EQ(a.below(1), 0u);
}

}  // namespace
}  // namespace plix::model
