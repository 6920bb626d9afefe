// Scale snapping, chord spelling and the filter of assistant chord replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "theory/chords.hpp"
#include "theory/scales.hpp"

namespace plix::theory {
namespace {

TEST(Scales, QuantizeCases) {
    struct Case {
        int note, root;
        Scale scale;
        int expected;
    };
    const Case cases[] = {
        {61, 0, Scale::Major, 60},            // equal distance: the lower neighbour is visited first
        {66, 0, Scale::Major, 65},
        {66, 0, Scale::MinorPentatonic, 65},
        {62, 0, Scale::MinorPentatonic, 63},  // 63 one away, 60 two
        {64, 0, Scale::Major, 64},            // already in the scale
        {61, 14, Scale::Major, 61},           // root 14 is root 2: C# is in D major
        {61, 2, Scale::Major, 61},
        {60, 14, Scale::Major, 59},           // C is not in D major: B and C# equally near, B first
        {127, 0, Scale::Major, 127},
        {126, 0, Scale::Major, 125},          // F#9 -> F9; the G above would be 127 but F is visited first
        {1, 0, Scale::Major, 0},              // near the bottom: base 0 for the lowest octaves
        {13, 0, Scale::Major, 12},
        {70, 0, Scale::Chromatic, 70},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantize_note_to_scale(static_cast<std::uint8_t>(c.note), static_cast<std::uint8_t>(c.root), c.scale),
                  c.expected)
            << "note " << c.note << " root " << c.root << " scale " << kScaleNames[static_cast<int>(c.scale)];
    }
}

TEST(Scales, EveryScaleKeepsItsOwnNotesAndNeverLeavesTheMidiRange) {
    for (std::size_t s = 0; s < kScaleCount; ++s) {
        const auto scale = static_cast<Scale>(s);
        for (int root = 0; root < 24; ++root) {
            for (int note = 0; note < 128; ++note) {
                const int q = quantize_note_to_scale(static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(root), scale);
                ASSERT_LE(q, 127);
                const int rel = ((q % 12) - root % 12 + 12) % 12;
                bool in_scale = false;
                for (auto i : scale_intervals(scale)) in_scale |= i == rel;
                ASSERT_TRUE(in_scale) << kScaleNames[s] << " root " << root << " note " << note << " -> " << q;
                ASSERT_LE(std::abs(q - note), 6);
            }
        }
    }
    EXPECT_EQ(scale_intervals(Scale::Chromatic).size(), 12u);
    EXPECT_TRUE(std::ranges::equal(scale_intervals(Scale::Hirojoshi), scale_intervals(Scale::Hirajoshi)));
}

TEST(Chords, BuildCases) {
    struct Case {
        int root;
        ChordQuality quality;
        Scale scale;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {60, ChordQuality::Maj7, Scale::Chromatic, {60, 64, 67, 71}},
        {120, ChordQuality::Major9, Scale::Chromatic, {120, 124, 127}},
        {60, ChordQuality::Dom7, Scale::Major, {60, 64, 67, 69}},
        {60, ChordQuality::None, Scale::Chromatic, {}},
        {60, ChordQuality::Power, Scale::Chromatic, {60, 67}},
        {61, ChordQuality::Minor, Scale::Major, {60, 64, 67}},  // snapped notes stay in interval order
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_chord_notes(static_cast<std::uint8_t>(c.root), c.quality, c.scale, 0), c.expected)
            << kChordQualityNames[static_cast<int>(c.quality)];
    }
}

TEST(Chords, ReplyFilterKeepsUsableSteps) {
    EXPECT_EQ(chord_quality_from_name("Dom7"), ChordQuality::Dom7);
    EXPECT_EQ(chord_quality_from_name("minor"), std::nullopt);
    const std::vector<AiGeneratedChordStep> reply = {
        {2, "Minor", 1.0f},
        {0, "Minorish", 2.0f},
        {5, "Major", 0.0f},
        {14, "Dom7", 2.0f},
        {3, "None", 1.0f},
        {4, "minor", 1.0f},
        {7, "Sus4", -1.0f},
        {7, "Sus4", std::numeric_limits<float>::infinity()},
        {7, "Sus4", std::numeric_limits<float>::quiet_NaN()},
    };
    const std::vector<ChordStep> expected = {{2, ChordQuality::Minor, 1.0f}, {2, ChordQuality::Dom7, 2.0f}};
    EXPECT_EQ(usable_chord_steps(reply), expected);
}

}  // namespace
}  // namespace plix::theory
