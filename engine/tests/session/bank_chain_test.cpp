// A step clip's bank chain as the engine plays it: each cycle of the clip's position plays the
// chain's bank, in any split of buffers, through the engine's own sequencer with no window at
// all, and back to the clip's pattern once the chain stops.
#include "core_session_rig.hpp"
#include "generator_fixture.hpp"
#include "session_rig.hpp"

#include "model/pattern_chain.hpp"
#include "sequencing/session/step_clip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace plix;
using model::PatternBank;

namespace {

constexpr double spb = 24000.0;  // 48 kHz, 120 BPM
constexpr double cycle = 4.0;    // 16 sixteenths

model::StepSequencerData keyed(uint8_t key) {
    auto s = model::StepSequencerData::make_default();
    s.pitch.steps.assign(16, key);
    return s;
}

// Banks A (key 60) and B (key 72), chain A A B running; the clip's own pattern is bank A's.
model::Clip chained_clip() {
    auto c = test::step_clip(60);
    model::PatternBankData b;
    b.patterns = {keyed(60), keyed(72), keyed(64), keyed(65)};
    b.active_bank = PatternBank::A;
    b.chain = {PatternBank::A, PatternBank::A, PatternBank::B};
    b.chain_active = true;
    c.pattern_banks = b;
    return c;
}

// One letter per cycle of 16 note-ons: the bank whose key all of them carry, or '?' for a mix.
std::string banks_heard(const std::vector<uint8_t>& keys) {
    std::string heard;
    for (size_t at = 0; at + 16 <= keys.size(); at += 16) {
        char c = '?';
        for (const auto& [key, letter] : {std::pair{60, 'A'}, {72, 'B'}, {64, 'C'}, {80, 'L'}})
            if (std::all_of(keys.begin() + static_cast<long>(at), keys.begin() + static_cast<long>(at + 16),
                            [key](uint8_t k) { return k == key; }))
                c = letter;
        heard += c;
    }
    return heard;
}

std::vector<uint8_t> render_keys(const model::Clip& clip, double beats, uint32_t frames) {
    model::GrooveTemplate groove = model::GrooveTemplate::make_default();
    WyRand rng(1);
    test::Lists l;
    const sequencing::GeneratorContext ctx{groove, rng, 1, 0};
    const auto buffers = static_cast<uint64_t>(beats * spb / frames);
    for (uint64_t i = 0; i < buffers; ++i)
        sequencing::render_step_sequencer_clip(clip, test::buffer_window(i, frames, spb), ctx, l.out());
    std::vector<uint8_t> keys;
    for (const auto& e : l.ons()) keys.push_back(e.key);
    return keys;
}

std::vector<uint8_t> engine_keys(const test::ProbeInstrument::Seen& seen, size_t from = 0) {
    std::vector<uint8_t> keys;
    for (size_t i = from; i < seen.events.size(); ++i)
        if (seen.events[i].velocity && seen.events[i].kind != core::block_event_not_a_note) keys.push_back(seen.events[i].key);
    return keys;
}

}  // namespace

TEST(BankChain, EachCycleOfTheClipPlaysTheChainsBank) {
    struct Case {
        const char* name;
        void (*edit)(model::Clip&);
        const char* heard;  // seven cycles
    };
    const Case cases[] = {
        {"chain A A B", [](model::Clip&) {}, "AABAABA"},
        {"chain off: the clip's pattern", [](model::Clip& c) { c.pattern_banks->chain_active = false; }, "AAAAAAA"},
        {"empty chain: the clip's pattern", [](model::Clip& c) { c.pattern_banks->chain.clear(); }, "AAAAAAA"},
        {"no banks", [](model::Clip& c) { c.pattern_banks.reset(); }, "AAAAAAA"},
        {"the active bank plays the live pattern, not its stored copy",
         [](model::Clip& c) {
             c.pattern_banks->active_bank = PatternBank::B;
             c.step_sequencer = keyed(80);
         },
         "AALAALA"},
        {"chain C B", [](model::Clip& c) { c.pattern_banks->chain = {PatternBank::C, PatternBank::B}; }, "CBCBCBC"},
        {"chain_position is where the window stands, not where the chain starts",
         [](model::Clip& c) { c.pattern_banks->chain_position = 2; }, "AABAABA"},
    };
    for (const auto& k : cases) {
        auto clip = chained_clip();
        k.edit(clip);
        EXPECT_EQ(banks_heard(render_keys(clip, 7 * cycle, 512)), k.heard) << k.name << ", buffers of 512";
        // Buffer edges that fall inside a step and across cycle edges decide nothing.
        EXPECT_EQ(banks_heard(render_keys(clip, 7 * cycle, 777)), k.heard) << k.name << ", buffers of 777";
        EXPECT_EQ(render_keys(clip, 7 * cycle, 512).size(), 7u * 16u) << k.name << ": every step once";
    }
}

// A bank of another length lasts its own cycle, and the cycles after it start where it ends.
TEST(BankChain, BanksOfOtherLengthsLastTheirOwnCycle) {
    auto clip = chained_clip();
    auto& b = *clip.pattern_banks;
    auto& p = b.patterns[1];
    for (auto* end : {&p.pitch.loop_end, &p.velocity.loop_end, &p.gate.loop_end, &p.probability.loop_end,
                      &p.performance_octave.loop_end, &p.performance_bend.loop_end, &p.performance_chord.loop_end,
                      &p.performance_roll.loop_end, &p.performance_random.loop_end, &p.modulation.loop_end,
                      &p.conditions.loop_end, &p.nudge.loop_end, &p.slide.loop_end, &p.ratchet.loop_end,
                      &p.accent.loop_end, &p.note_length.loop_end})
        *end = 8;
    ASSERT_EQ(p.cycle_length_steps(), 8u);
    // A A B(8) A A B(8): 40 steps per round, two rounds.
    const auto keys = render_keys(clip, 20.0, 512);
    std::vector<uint8_t> want;
    for (int round = 0; round < 2; ++round) {
        want.insert(want.end(), 32, 60);
        want.insert(want.end(), 8, 72);
    }
    EXPECT_EQ(keys, want);
    const auto at = model::chain_cycle_at(b, clip.step_sequencer, 10.5);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (model::ChainCycle{3, 0, 10.0, 4.0})) << "the second round starts after 4 + 4 + 2 beats";
}

// The engine as the program builds it, on the test back end, with no window: the clip arrives
// as a project load delivers it and plays its chain; the pattern command the editor sends when
// the chain is switched off or cleared brings back the clip's own pattern.
TEST(BankChain, TheEngineFollowsTheChainWithoutTheEditor) {
    struct Case {
        const char* name;
        void (*edit)(model::PatternBankData&);
    };
    const Case cases[] = {
        {"chain switched off", [](model::PatternBankData& b) { b.chain_active = false; }},
        {"chain cleared", [](model::PatternBankData& b) { b.chain.clear(); }},
    };
    for (const auto& k : cases) {
        test::CoreSessionEngine e;
        auto seen = std::make_shared<test::ProbeInstrument::Seen>();
        const auto clip = chained_clip();
        e.add_track(test::session_track({clip}), std::make_unique<test::ProbeInstrument>(0.0f, seen));
        e.send(commands::cmd::LaunchClipNow{0, 0});
        e.play();
        // 7 cycles of 4 beats at 120 BPM: 7 x 96000 frames, and a little.
        e.render(7 * 96000 / 512 + 8, 512);
        const auto heard = banks_heard(engine_keys(*seen));
        EXPECT_EQ(heard.substr(0, 7), "AABAABA") << k.name;

        auto patterns = std::make_unique<commands::ClipPatternData>();
        patterns->step_sequencer = clip.step_sequencer;
        patterns->pattern_banks = clip.pattern_banks;
        k.edit(*patterns->pattern_banks);
        e.send(commands::cmd::SetClipPatternData{std::move(patterns), 0, 0, model::SequencerMode::StepSequencer});
        e.render(4, 512);
        const size_t from = seen->events.size();
        e.render(4 * 96000 / 512, 512);  // four cycles more, one of them where the chain had B
        const auto after = engine_keys(*seen, from);
        ASSERT_GE(after.size(), 60u) << k.name;
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t key) { return key == 60; })) << k.name;
    }
}

TEST(BankChain, ChainCycleAtOddPositions) {
    const auto clip = chained_clip();
    const auto& b = *clip.pattern_banks;
    struct Case {
        double beats;
        uint64_t cycle;
        size_t position;
    };
    const Case cases[] = {
        {-3.0, 0, 0},
        {std::nan(""), 0, 0},
        {3.999, 0, 0},
        {4.0, 1, 1},
        {8.0, 2, 2},
        {12.0, 3, 0},
        {1e300, 0, 0},  // saturates: some cycle, quickly; only the position range is checked
    };
    for (const auto& k : cases) {
        const auto at = model::chain_cycle_at(b, clip.step_sequencer, k.beats);
        ASSERT_TRUE(at) << k.beats;
        EXPECT_LT(at->position, b.chain.size()) << k.beats;
        if (k.beats > 1e200) continue;
        EXPECT_EQ(at->cycle, k.cycle) << k.beats;
        EXPECT_EQ(at->position, k.position) << k.beats;
    }
}
