// The state blob's byte layout and its older form, and the channel sound randomiser's draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "synths/zirka/randomiser.hpp"
#include "synths/zirka/storage.hpp"
#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

using namespace test;

// Builds a state whose fields can be told apart in the blob: a single mute and a single solo at
// different indexes, a morph of 0.25, a step with a gate, and clip patterns under keys 4 and 9.
// The fixed seed makes every call return the same state, which the tests need when they build it
// more than once.
ZirkaState sample_state() {
    DrumRng rng(7);
    ZirkaSynth n(kSr, rng);
    ZirkaState s{n.kit_a(), n.kit_b(), {}, {}, 0.25f, zirkan::Pattern::make_default(), {}, {}};
    s.mutes[2] = true;
    s.solos[5] = true;
    s.pattern.channels[3].steps[1].trigger = true;
    s.pattern.channels[3].steps[1].gate = 40.0f;
    s.clip_patterns.emplace_back(4, empty_pattern());
    s.clip_patterns.emplace_back(9, zirkan::Pattern::make_default());
    return s;
}

// Pattern sizes are measured with the encoder and not written as constants, so the tests pin the
// layout around a pattern without fixing its length.
std::size_t pattern_bytes(const zirkan::Pattern& p) { return zirkan::encode_zirka_pattern(p).size(); }

TEST(ZirkaStorage, SizesOfThePatchKitAndBlobHead) {
    std::vector<std::uint8_t> b;
    encode_patch(DrumPatch::make_default(), b);
    // Eight patches of 744 bytes make a kit of 5,952, and two kits take 11,904. Two sets of eight
    // one-byte flags bring that to 11,920, and the four bytes of the morph to 11,924, where the
    // current pattern begins.
    EXPECT_EQ(b.size(), 744u);
    const ZirkaState s = sample_state();
    const auto blob = encode_state(s);
    EXPECT_EQ(blob.size(), encoded_state_len(s));
    // After the current pattern come 8 bytes that are there whatever the number of clip patterns,
    // then 8 more bytes in front of each one.
    std::size_t want = 11924 + pattern_bytes(s.pattern) + 8;
    for (const auto& [k, p] : s.clip_patterns) want += 8 + pattern_bytes(p);
    EXPECT_EQ(blob.size(), want);
    // The head: kit A from byte 0, kit B from 5,952, flags and morph, then the current pattern.
    std::vector<std::uint8_t> kit_b0;
    encode_patch(s.patches_b[0], kit_b0);
    EXPECT_TRUE(std::equal(kit_b0.begin(), kit_b0.end(), blob.begin() + 5952));
    // The mutes start at 11,904 and the solos at 11,912, so the two flags set in the sample must
    // appear at indexes 2 and 5 of their groups.
    EXPECT_EQ(blob[11904 + 2], 1);
    EXPECT_EQ(blob[11912 + 5], 1);
    float morph;
    std::memcpy(&morph, blob.data() + 11920, 4);
    EXPECT_EQ(morph, 0.25f);
    const auto pat = zirkan::encode_zirka_pattern(s.pattern);
    EXPECT_TRUE(std::equal(pat.begin(), pat.end(), blob.begin() + 11924));
}

// Fields are packed without padding: the frequency of the second oscillator sits at byte 121,
// which is no multiple of 4. Stored sounds depend on these positions, so moving a field in the
// encoder breaks them.
TEST(ZirkaStorage, PatchFieldOffsets) {
    DrumPatch p;
    p.osc2.freq = 123.0f;   // osc2 at 112, freq at 9
    p.hat_mode = HatMode::Pedal;  // 740
    p.lfo2.mods[1].target = DrumModTarget::Level;  // lfo2 at 546, mods at 13, slot 1 at 8
    std::vector<std::uint8_t> b;
    encode_patch(p, b);
    float f;
    // Copying the bytes reads a float at an unaligned position, which a pointer cast could not do
    // within the language rules.
    std::memcpy(&f, b.data() + 112 + 9, 4);
    EXPECT_EQ(f, 123.0f);
    EXPECT_EQ(b[740], 3);
    EXPECT_EQ(b[546 + 13 + 8], 1);
}

// A NaN never equals itself, so comparing the two states would fail even after a perfect round
// trip. The test encodes the decoded state again and compares bytes, which also catches a change
// in the NaN's payload.
TEST(ZirkaStorage, BlobRoundTripsAndNaNKeepsItsBits) {
    ZirkaState s = sample_state();
    s.patches[1].fx.reverb_size = std::nanf("5");
    s.morph = std::nanf("3");
    const auto blob = encode_state(s);
    auto back = decode_state(blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(encode_state(*back), blob);
    EXPECT_EQ(back->clip_patterns.size(), 2u);
    EXPECT_TRUE(back->warning.empty());
}

// Input that ends exactly after the current pattern is accepted as complete, with an empty clip
// list. Input that ends further on, inside the clip patterns, is handled as damage in the next
// test.
TEST(ZirkaStorage, OlderFormLoadsWithoutClipPatterns) {
    const ZirkaState s = sample_state();
    auto blob = encode_state(s);
    blob.resize(11924 + pattern_bytes(s.pattern));  // the six shared fields only
    auto back = decode_state(blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->clip_patterns.empty());
    EXPECT_EQ(back->pattern, s.pattern);
}

TEST(ZirkaStorage, DamagedClipPatternsLoadTheRestWithAWarning) {
    const ZirkaState s = sample_state();
    auto blob = encode_state(s);
    blob.resize(blob.size() - 100);  // the second clip pattern is cut short
    auto back = decode_state(blob);
    ASSERT_TRUE(back) << back.error();
    // Key 4's pattern is still whole, yet it is dropped with the cut one: the clip list loads
    // completely or not at all. The kits lie before the damage and are kept.
    EXPECT_TRUE(back->clip_patterns.empty());
    EXPECT_EQ(back->patches, s.patches);
    EXPECT_NE(back->warning.find("2 clip pattern(s) dropped"), std::string::npos) << back->warning;
    EXPECT_NE(back->warning.find("4"), std::string::npos);
}

TEST(ZirkaStorage, NodeKeepsItsStateWhenALoadFails) {
    DrumRng rng(3);
    ZirkaSynth n(kSr, rng);
    auto saved = n.save_state();
    ASSERT_TRUE(saved);
    DrumRng other_rng(4);
    ZirkaSynth other(kSr, other_rng);
    const Kit before = other.kit_a();
    // The first 3,000 bytes hold four whole patches, 2,976 bytes, and the start of a fifth. None
    // of those four may reach the node, so the whole blob must decode before anything is replaced.
    std::vector<std::uint8_t> cut(saved->begin(), saved->begin() + 3000);  // inside kit A
    auto st = other.load_state(cut);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("ZirkaStateV1"), std::string::npos) << st.error();
    EXPECT_EQ(other.kit_a(), before);
    ASSERT_TRUE(other.load_state(*saved));
    EXPECT_EQ(other.kit_a(), n.kit_a());
    // Loading must also pass the patches on to the voices, or the node would report the new kit
    // and still play the old one.
    EXPECT_EQ(other.voice(4).patch(), n.kit_a()[4]);
}

// One byte to overwrite in a valid blob and the text the error must contain. Channel 0 of kit A
// starts at byte 0, so offsets within a patch are also offsets within the blob.
struct BadByte {
    std::size_t offset;
    std::uint8_t value;
    const char* message;
};

TEST(ZirkaStorage, InvalidValuesAreNamed) {
    // The index cases use the first value past the end, such as 4 where 0 to 3 are valid, so a
    // bound that is off by one is caught.
    const BadByte cases[] = {
        {740, 4, "variant index 0 <= i < 4"},       // hat mode of channel 0
        {24, 9, "expected a boolean"},              // osc enabled flag
        {12, 5, "variant index 0 <= i < 5"},        // choke group
        {501 + 13, 97, "variant index 0 <= i < 97"},  // a modulation target
    };
    for (const auto& c : cases) {
        // A fresh blob for each case keeps the earlier bad byte from being the one that is
        // reported.
        auto blob = encode_state(sample_state());
        blob[c.offset] = c.value;
        auto back = decode_state(blob);
        ASSERT_FALSE(back) << c.offset;
        EXPECT_NE(back.error().find(c.message), std::string::npos) << back.error();
    }
}

// ---- sound randomiser ---------------------------------------------------------------------------

TEST(ZirkaRandom, SameSeedSameSound) {
    for (std::uint8_t a = 0; a < 9; ++a)
        for (std::uint8_t st = 0; st < 6; ++st) {
            DrumPatch x, y;
            // Drawing advances a generator, so each sound needs its own one started from the same
            // seed.
            DrumRng r1(a * 31 + st), r2(a * 31 + st);
            randomise_sound(x, a, st, r1);
            randomise_sound(y, a, st, r2);
            ASSERT_EQ(x, y);
        }
}

// Runs 60 seeds over 8 archetypes and 6 styles, 2,880 sounds in all. The seeds never collide,
// since a * 10 + st stays at 75 or below and the next block starts 1,000 later.
TEST(ZirkaRandom, EverySoundStaysInsideItsRanges) {
    for (std::uint64_t seed = 0; seed < 60; ++seed)
        for (std::uint8_t a = 0; a < 8; ++a)
            for (std::uint8_t st = 0; st < 6; ++st) {
                DrumRng r(seed * 1000 + a * 10 + st);
                DrumPatch p;
                randomise_sound(p, a, st, r);
                SCOPED_TRACE(testing::Message() << "seed " << seed << " archetype " << int(a) << " style " << int(st));
                // The lower level is allowed only together with strong distortion. The limits
                // build on each other: a sound with distortion 75 may use level 0.6, but must keep
                // its resonance at 0.6 or less and its click at 0.5 or less.
                EXPECT_TRUE(p.level == 0.8f || (p.level == 0.6f && p.fx.distort > 50));
                EXPECT_GE(p.pan, -0.1f);
                EXPECT_LT(p.pan, 0.1f);
                EXPECT_GE(p.mix, 0.0f);
                EXPECT_LE(p.mix, 1.0f);
                EXPECT_LE(p.feedback_amount, 0.8f);
                EXPECT_GE(p.noise.filter_q, 0.1f);
                EXPECT_LE(p.noise.filter_q, 10.0f);
                // Archetypes 6 and 7 are exempt from this limit, and they are also the only ones
                // that may switch on the second oscillator.
                if (a != 6 && a != 7) {
                    EXPECT_LE(p.osc.decay, 2000.0f);
                }
                if (p.hat_mode == HatMode::Closed) {
                    EXPECT_LE(p.osc.decay, 150.0f);
                    EXPECT_LE(p.noise.decay, 150.0f);
                }
                if (p.fx.distort > 40) {
                    EXPECT_LE(p.filter.res, 0.6f);
                }
                if (p.fx.distort > 70) {
                    EXPECT_LE(p.click_level, 0.5f);
                }
                EXPECT_FALSE(p.osc2.enabled && a != 6 && a != 7);
                if (a == 0 && st == 1) {
                    EXPECT_EQ(p.mix, 0.0f);
                    EXPECT_EQ(p.fx.distort, 0.0f);
                    EXPECT_GE(p.osc.decay, 200.0f);
                    EXPECT_LT(p.osc.decay, 600.0f);
                }
                if (a == 2) {
                    EXPECT_TRUE(p.hat_mode == HatMode::Open || p.hat_mode == HatMode::Closed);
                }
                if (st == 0) {  // Random never chooses Chaos, whose wavefold is the only one set
                    EXPECT_EQ(p.fx.wavefold_amt, 0.0f);
                }
            }
}

// The randomiser edits the patch it is given and does not start from a default one. The metal
// tuning passes through unchanged while the equaliser's mid gain goes back to 0, so the result
// depends partly on the sound that was there before.
TEST(ZirkaRandom, UntouchedFieldsSurviveAndResetFieldsDoNot) {
    DrumPatch p;
    p.noise2.metal_tune = 1234.0f;
    p.fx.eq_mid_gain = 9.0f;
    DrumRng r(11);
    randomise_sound(p, 7, 5, r);
    EXPECT_EQ(p.noise2.metal_tune, 1234.0f);
    EXPECT_EQ(p.fx.eq_mid_gain, 0.0f);
}

}  // namespace
}  // namespace plix::synths::zirka

namespace plix::synths::zirka {
namespace {

// ---- step lane randomiser -----------------------------------------------------------------------

TEST(ZirkaRandomLanes, OnlyTheLaneLengthChangesAndValuesStayInRange) {
    // The number of changed steps is the smaller of the lane length and the stored steps: length
    // 32 over 8 steps changes 8. A length of 0 changes nothing here, although the sequencer plays
    // such a lane as length 1. Lane 9 is past the last lane and is ignored.
    const struct {
        std::size_t lane;
        std::size_t stored;
        std::uint64_t length;
        std::size_t changed;
    } cases[] = {{0, 16, 4, 4}, {1, 8, 32, 8}, {7, 16, 16, 16}, {5, 16, 0, 0}, {9, 16, 16, 0}};
    for (const auto& c : cases) {
        zirkan::ChannelPattern p = zirkan::ChannelPattern::make_default();
        p.steps.resize(c.stored);
        // Lane 9 has no length entry, so writing one would run past the end of the array.
        if (c.lane < 9) p.lane_lengths[c.lane] = c.length;
        const auto before = p;
        DrumRng r(99);
        randomise_lane(p, c.lane, r);
        std::size_t changed = 0;
        // A new value that happened to equal the old one would count as unchanged, so the exact
        // counts rely on the fixed seed.
        for (std::size_t i = 0; i < c.stored; ++i) changed += p.steps[i] != before.steps[i];
        EXPECT_EQ(changed, c.changed) << "lane " << c.lane;
        for (std::size_t i = 0; i < c.changed; ++i) {
            const auto& s = p.steps[i];
            if (c.lane == 0) {
                EXPECT_TRUE(s.volume >= 0.2f && s.volume < 1.0f);
            }
            if (c.lane == 1) {
                EXPECT_TRUE(s.probability >= 0.3f && s.probability < 1.0f);
            }
            if (c.lane == 7) {
                EXPECT_TRUE(s.gate && *s.gate >= 10.0f && *s.gate < 100.0f);
            }
            EXPECT_EQ(s.trigger, before.steps[i].trigger);
        }
    }
}

// With 4,000 steps a share of 0.7 has a standard deviation of about 0.007, so the tolerance of
// 0.03 is roughly four of them. The 25 pitches are the whole semitones from -12 to 12. Always is
// expected at 0.7 + 0.0375 = 0.7375.
TEST(ZirkaRandomLanes, PitchRatchetAndConditionDistributions) {
    zirkan::ChannelPattern p = zirkan::ChannelPattern::make_default();
    p.steps.resize(4000);
    p.lane_lengths.fill(4000);
    DrumRng r(1234);
    randomise_lane(p, 2, r);
    randomise_lane(p, 3, r);
    randomise_lane(p, 4, r);
    std::set<int> pitches;
    int ones = 0, always = 0;
    for (const auto& s : p.steps) {
        ASSERT_EQ(s.pitch_offset, std::round(s.pitch_offset));
        pitches.insert(static_cast<int>(s.pitch_offset));
        ones += s.ratchet_count == 1;
        ASSERT_LE(s.ratchet_count, 4);
        ASSERT_LE(s.ratchet_velocity_curve, 3);
        always += s.condition.kind == zirkan::ConditionKind::Always;
        // Iteration needs two numbers besides its kind, and the randomiser must never pick it.
        ASSERT_NE(s.condition.kind, zirkan::ConditionKind::Iteration);
    }
    EXPECT_EQ(pitches.size(), 25u);
    EXPECT_EQ(*pitches.begin(), -12);
    EXPECT_NEAR(ones / 4000.0, 0.7, 0.03);
    // Always is also one of the eight random choices.
    EXPECT_NEAR(always / 4000.0, 0.7 + 0.3 / 8, 0.03);
}

}  // namespace
}  // namespace plix::synths::zirka
