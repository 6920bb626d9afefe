/*
 * Checks the drum pattern byte codec against stored binary vectors and against its own encoder.
 * Bytes go from a file into a PatternByteReader, which keeps the read position and the number of
 * channels left between calls, and decode_zirka_pattern takes one channel from it per call. Its
 * result has two layers: the outer one holds a value or an error text, the inner one is empty once
 * the expected channels are used up. Later tests also encode patterns and compare the bytes or
 * records.
 */
#include "model/drum_pattern.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using namespace plix::zirkan;

namespace {

// A missing file is recorded as a failure but still yields an empty vector, because the fatal
// ASSERT macros cannot be used in a function that returns a value.
std::vector<std::uint8_t> load(const std::string& name) {
    std::ifstream in(std::string(PLIX_TEST_DATA_DIR) + "/drum_vectors/" + name + ".bin",
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DrumPatternDecode, EmptyChannelReadsItsSettings) {
    auto bytes = load("empty_channel");
    // The second argument is the number of channels to expect, so the bytes of one channel make a
    // complete input here.
    PatternByteReader reader(bytes, 1);
    auto got = decode_zirka_pattern(reader);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->has_value());
    const ChannelPattern& p = **got;
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(p.length, 16u);
    for (auto lane : p.lane_lengths) EXPECT_EQ(lane, 16u);
    EXPECT_EQ(p.swing, 0.0f);
    EXPECT_EQ(p.step_rate, StepRate::Sixteenth);
    EXPECT_EQ(reader.position(), bytes.size());
    EXPECT_EQ(reader.channels_left(), 0u);
    // The expected count is used up: nothing more is read.
    auto end = decode_zirka_pattern(reader);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
}

TEST(DrumPatternDecode, OptionalFieldsAndIterationCondition) {
    {
        auto bytes = load("gate_absent_note_present");
        // 8 count + 37 step (gate tag only, note tag + value) + 8 + 72 + 4 + 4.
        ASSERT_EQ(bytes.size(), 8u + 37u + 88u);
        PatternByteReader reader(bytes, 1);
        auto got = decode_zirka_pattern(reader);
        ASSERT_TRUE(got) << got.error();
        // Fatal on a wrong count, since the next line indexes the first step.
        ASSERT_EQ((*got)->steps.size(), 1u);
        const Step& s = (*got)->steps[0];
        EXPECT_TRUE(s.trigger);
        EXPECT_FALSE(s.gate.has_value());
        ASSERT_TRUE(s.note_value.has_value());
        EXPECT_EQ(*s.note_value, 64);
        EXPECT_EQ(reader.position(), bytes.size());
    }
    {
        auto bytes = load("iteration_3_4");
        PatternByteReader reader(bytes, 1);
        auto got = decode_zirka_pattern(reader);
        ASSERT_TRUE(got) << got.error();
        const Step& s = (*got)->steps.at(0);
        EXPECT_EQ(s.condition.kind, ConditionKind::Iteration);
        EXPECT_EQ(s.condition.numerator, 3);
        EXPECT_EQ(s.condition.denominator, 4);
        ASSERT_TRUE(s.gate.has_value());
        EXPECT_EQ(*s.gate, 0.5f);
        EXPECT_FALSE(s.note_value.has_value());
        EXPECT_EQ(reader.position(), bytes.size());
    }
}

TEST(DrumPatternDecode, DamagedDataIsRejected) {
    struct Case {
        const char* vector;
        const char* message_part;
    };
    // The variant messages carry an exclusive bound: condition indexes 0 to 8 and step rates 0 to
    // 5 are accepted. The huge_count vector has to end in the ordinary end of data error.
    const Case cases[] = {
        {"trigger_2", "boolean"},
        {"accent_2", "boolean"},
        {"reverse_2", "boolean"},
        {"slide_2", "boolean"},
        {"gate_tag_2", "option tag"},
        {"note_tag_2", "option tag"},
        {"condition_9", "variant index 0 <= i < 9"},
        {"step_rate_6", "variant index 0 <= i < 6"},
        {"huge_count", "end of data"},
        {"empty", "end of data"},
    };
    for (const Case& c : cases) {
        auto bytes = load(c.vector);
        // Without a count the reader expects kChannelCount channels, as the last check of the loop
        // shows.
        PatternByteReader reader(bytes);
        auto got = decode_zirka_pattern(reader);
        ASSERT_FALSE(got) << c.vector;
        EXPECT_NE(got.error().find(c.message_part), std::string::npos) << c.vector << ": " << got.error();
        // A failed channel consumes nothing and is not counted.
        EXPECT_EQ(reader.position(), 0u) << c.vector;
        EXPECT_EQ(reader.channels_left(), kChannelCount) << c.vector;
    }
}

TEST(DrumPatternDecode, EightChannelsConsumeTheBytesExactly) {
    auto bytes = load("eight_channels");
    PatternByteReader reader(bytes);
    // Each channel's values are computed from its index, so a swapped or shifted channel shows up.
    // Channel 5, for example, has 5 steps, length 6, lane_lengths[8] of 13, swing 5 and step rate
    // 5; its steps are triggered, have a gate, no note and a volume of 0.8125. Channel 0 has no
    // steps, so its inner loop does not run.
    for (std::size_t k = 0; k < kChannelCount; ++k) {
        auto got = decode_zirka_pattern(reader);
        ASSERT_TRUE(got) << k << ": " << got.error();
        const ChannelPattern& p = **got;
        ASSERT_EQ(p.steps.size(), k);
        EXPECT_EQ(p.length, k + 1);
        EXPECT_EQ(p.lane_lengths[8], k + 8);
        EXPECT_EQ(p.swing, static_cast<float>(k));
        EXPECT_EQ(static_cast<std::size_t>(p.step_rate), k % 6);
        for (const Step& s : p.steps) {
            EXPECT_EQ(s.trigger, k % 2 == 1);
            // Sixteenths are exact in binary floating point, so exact comparison works.
            EXPECT_EQ(s.volume, 0.5f + static_cast<float>(k) / 16.0f);
            EXPECT_EQ(s.note_value.has_value(), k % 3 == 0);
            EXPECT_EQ(s.gate.has_value(), k % 2 == 1);
            if (k == 5) {
                EXPECT_EQ(s.condition.kind, ConditionKind::Iteration);
                EXPECT_EQ(s.condition.denominator, 5);
            }
        }
    }
    EXPECT_EQ(reader.position(), bytes.size());
    auto end = decode_zirka_pattern(reader);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());

    auto whole = decode_pattern_channels(bytes);
    ASSERT_TRUE(whole) << whole.error();
    // The encoder writes the same bytes the independent builder produced.
    EXPECT_EQ(encode_zirka_pattern(*whole), bytes);
}

TEST(DrumPatternDecode, EveryTruncationFails) {
    auto bytes = load("eight_channels");
    // Tries every prefix from 0 bytes to one short of the full size, so the cut also falls on
    // channel boundaries; a pattern with fewer channels than expected must fail too.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto got = decode_pattern_channels(std::span(bytes.data(), n));
        ASSERT_FALSE(got) << n;
        EXPECT_NE(got.error().find("end of data"), std::string::npos) << n << ": " << got.error();
    }
}

TEST(DrumPatternCodec, RandomPatternsRoundTrip) {
    // The fixed seed gives the same generator sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    auto coin = [&] { return (rng() & 1) != 0; };
    auto real = [&] { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng); };
    for (int round = 0; round < 20; ++round) {
        Pattern p = Pattern::make_default();
        for (auto& ch : p.channels) {
            // Gives 0 to 39 steps, so empty channels can occur. The default channel has 64 steps,
            // so this shrinks the list, and optional fields not set below stay absent.
            ch.steps.resize(rng() % 40);
            for (Step& s : ch.steps) {
                s.trigger = coin();
                s.accent = coin();
                s.probability = real();
                s.reverse = coin();
                s.volume = real();
                s.pan = real();
                s.pitch_offset = real();
                s.micro_offset = real();
                s.ratchet_count = static_cast<std::uint8_t>(rng());
                s.ratchet_velocity_curve = static_cast<std::uint8_t>(rng());
                if (coin()) s.gate = real();
                s.mutation = real();
                s.condition.kind = static_cast<ConditionKind>(rng() % kConditionVariantCount);
                // Other kinds keep the default numerator and denominator, so the final comparison
                // does not depend on values that belong to Iteration.
                if (s.condition.kind == ConditionKind::Iteration) {
                    s.condition.numerator = static_cast<std::uint8_t>(rng());
                    s.condition.denominator = static_cast<std::uint8_t>(rng());
                }
                s.slide = coin();
                if (coin()) s.note_value = static_cast<std::int8_t>(rng());
            }
            ch.length = rng();
            // Widening before the shift keeps the upper half, so lane lengths beyond 32 bits are
            // tested as well.
            for (auto& lane : ch.lane_lengths) lane = (std::uint64_t{rng()} << 32) | rng();
            ch.swing = real();
            ch.step_rate = static_cast<StepRate>(rng() % kStepRateVariantCount);
        }
        auto bytes = encode_zirka_pattern(p);
        auto back = decode_pattern_channels(bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, p);
    }
}

TEST(DrumPatternCodec, DefaultPatternShape) {
    Pattern p = Pattern::make_default();
    for (const auto& ch : p.channels) {
        EXPECT_EQ(ch.steps.size(), 64u);
        EXPECT_EQ(ch.length, 16u);
        EXPECT_EQ(ch.step_rate, StepRate::Sixteenth);
        EXPECT_EQ(ch.steps[0].ratchet_count, 1);
        EXPECT_EQ(ch.steps[0].probability, 1.0f);
    }
    // Each default step takes the minimal 36 bytes.
    std::vector<std::uint8_t> one;
    encode_channel_pattern(p.channels[0], one);
    // 8 + 2304 + 88 gives 2400 bytes. All 64 stored steps are written although the length is 16.
    EXPECT_EQ(one.size(), 8u + 64u * 36u + 88u);
}

// Replays the fuzz corpus: every input decodes or fails cleanly, and what decodes re-encodes to
// the bytes it came from.
TEST(DrumPatternCodec, FuzzCorpusReplays) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(PLIX_TEST_DATA_DIR) / "../../../fuzz/corpus/fuzz_drum_pattern";
    // Stops here if the directory is missing, because the iterator below would throw.
    ASSERT_TRUE(fs::is_directory(dir));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        PatternByteReader reader(bytes);
        std::vector<std::uint8_t> again;
        while (true) {
            auto next = decode_zirka_pattern(reader);
            // Ends on an error as well as on the end of the channels; what was decoded before an
            // error stays in again.
            if (!next || !next->has_value()) break;
            encode_channel_pattern(**next, again);
        }
        // A failed channel leaves the position where it was, so both sides cover just the channels
        // that decoded. If the third fails, that is the first two. The equal sizes also keep the
        // comparison below inside bytes.
        ASSERT_EQ(again.size(), reader.position()) << entry.path();
        EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin())) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}
