// The melody generator: every style inside its register and its length, the same notes for the
// same seed, and the meter's bar as the unit of length.

#include "theory/chord_names.hpp"
#include "theory/melody.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::theory {
namespace {

// Each style is tried with 48 settings: four registers, densities 0, 2 and 4, and four scales.
// Inside the loops the checks are assertions, so the first broken rule ends the test and the trace
// names the setting that broke it.
TEST(GeneratorsMelody, EveryStyleStaysInItsRegisterAndItsLengthAndRepeatsForOneSeed) {
    for (std::size_t style = 0; style < kMelodyStyleCount; ++style)
        for (std::uint8_t reg = 0; reg < 4; ++reg)
            for (std::uint8_t density = 0; density < 5; density += 2)
                for (Scale scale : {Scale::Major, Scale::MinorPentatonic, Scale::Dorian, Scale::WholeTone}) {
                    SCOPED_TRACE(testing::Message() << melody_styles()[style].name << " register " << int{reg} << " density "
                                                    << int{density} << " scale " << kScaleNames[static_cast<int>(scale)]);
                    MelodyParams p;
                    p.bars = 4;
                    p.register_ = reg;
                    p.density = density;
                    p.scale = scale;
                    // A root other than 0 matters here: a major melody built on 0 by mistake could
                    // play pitch class 5, which the major scale on 2 does not hold, and in_scale
                    // would catch it.
                    p.root = 2;
                    // Two generators start from the same seed, so the second call does not depend
                    // on what the first one drew from its own.
                    WyRand a(1234 + style), b(1234 + style);
                    const auto notes = generate_melody(style, p, a);
                    ASSERT_EQ(notes, generate_melody(style, p, b)) << "one seed, one melody";
                    const auto [lo, hi] = register_range(reg);
                    // Funk ghost notes and bebop approach tones sit a semitone off the scale.
                    const bool off_scale = style == 3 || style == 5;
                    for (const auto& n : notes) {
                        ASSERT_GE(n.key, lo);
                        ASSERT_LE(n.key, hi);
                        if (!off_scale) {
                            ASSERT_TRUE(in_scale(n.key, p.root, scale)) << int{n.key};
                        }
                        ASSERT_GE(n.start, 0);
                        // Four bars of four beats make 16, and a note has to start before that.
                        // Its duration is bounded from below only, so a last note may ring past
                        // the end.
                        ASSERT_LT(n.start, 16.0);
                        // The small tolerance lets a duration of 0.02 pass when floating-point
                        // arithmetic leaves it a hair short.
                        ASSERT_GE(n.duration, 0.02 - 1e-12);
                        // In MIDI a note-on of velocity 0 means note-off, so the lowest velocity
                        // of a sounding note is 1.
                        ASSERT_GE(n.velocity, 1);
                        ASSERT_LE(n.velocity, 127);
                    }
                }
}

TEST(GeneratorsMelody, AMelodySpansItsBarsInTheMetersUnit) {
    for (std::size_t style = 0; style < kMelodyStyleCount; ++style) {
        SCOPED_TRACE(melody_styles()[style].name);
        MelodyParams p;
        p.bars = 4;
        p.beats_per_bar = 3;  // 6/8: three quarter beats a bar
        p.density = 4;
        WyRand rng(99);
        const auto notes = generate_melody(style, p, rng);
        // This has to stop the style's checks: max_element of an empty list returns its end, which
        // must not be dereferenced.
        ASSERT_FALSE(notes.empty());
        const double end = std::max_element(notes.begin(), notes.end(), [](auto& x, auto& y) { return x.start < y.start; })->start;
        // Four bars of three beats end at beat 12. A generator that counted four beats to every
        // bar would go on towards 16.
        EXPECT_LT(end, 12.0);
        EXPECT_GT(end, 6.0) << "the melody runs on into the second half";
    }
    MelodyParams none;
    none.bars = 0;
    WyRand rng(1);
    // A length of no bars gives an empty melody, and so does style index 12 with default
    // parameters; neither call may fail.
    EXPECT_TRUE(generate_melody(0, none, rng).empty());
    EXPECT_TRUE(generate_melody(12, MelodyParams{}, rng).empty());
}

TEST(GeneratorsMelody, DifferentSeedsGiveDifferentMelodies) {
    MelodyParams p;
    WyRand a(1), b(2);
    EXPECT_NE(generate_melody(0, p, a), generate_melody(0, p, b));
}

}  // namespace
}  // namespace plix::theory
