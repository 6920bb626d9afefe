// The chord-progression generator: scale-adapted qualities, overrides, root-position and
// voice-led chords, the preset table, the length of a progression in any meter, and chords that
// never hold one key twice.

#include "theory/progressions.hpp"
#include "theory/voice_leading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace plix::theory {
namespace {

using Q = ChordQuality;

// Compares starts with ==, which works because the tests ask only for whole beats such as 4 or 12.
// Keys keep the order of the notes, so callers check that order too.
std::vector<std::uint8_t> keys_at(const std::vector<ChordNote>& notes, double start) {
    std::vector<std::uint8_t> k;
    for (const auto& n : notes)
        if (n.start == start) k.push_back(n.key);
    return k;
}

// Gives each step the same quality, Major unless told otherwise; the scale may still change it
// when the chords are built.
std::vector<ProgressionStep> steps(std::initializer_list<std::uint8_t> degrees, Q q = Q::Major) {
    std::vector<ProgressionStep> s;
    for (auto d : degrees) s.push_back({d, q, 1});
    return s;
}

TEST(GeneratorsProgression, FourChordsInCMajorAreRootPositionTriadsOfOneBarEach) {
    ProgressionParams p;
    const auto notes = build_progression_notes(steps({0, 9, 5, 7}), p);
    ASSERT_EQ(notes.size(), 12u);
    EXPECT_EQ(keys_at(notes, 0), (std::vector<std::uint8_t>{48, 52, 55}));
    // Degrees are semitones above the key: 48 + 9 = 57. The step asked for Major, but its third is
    // 60 and not 61, because the scale turns the chord on degree 9 minor.
    EXPECT_EQ(keys_at(notes, 4), (std::vector<std::uint8_t>{57, 60, 64}));
    EXPECT_EQ(keys_at(notes, 8), (std::vector<std::uint8_t>{53, 57, 60}));
    EXPECT_EQ(keys_at(notes, 12), (std::vector<std::uint8_t>{55, 59, 62}));
    for (const auto& n : notes) {
        // 3.68 is 92 percent of a four-beat bar, which leaves 0.32 beats of silence before the
        // next chord.
        EXPECT_DOUBLE_EQ(n.duration, 3.68);
        EXPECT_EQ(n.velocity, 88);
    }
}

TEST(GeneratorsProgression, QualitiesFollowTheScaleAndTheOverride) {
    struct Case {
        std::uint8_t degree;
        Q own;
        Scale scale;
        std::uint8_t chord_type;
        Q want;
    };
    // With chord_type 0 the scale alone decides: in Major, degree 9 becomes Minor even if the step
    // asked for Min7, while Chromatic leaves the step's own quality alone. Other chord types pick
    // their variant from the adapted quality, so type 9 yields Dom7 on the major degrees 0, 5 and
    // 7 but Min7 on the minor degree 9. A diminished chord may stay as it is, as under type 19.
    const Case cases[] = {
        {9, Q::Major, Scale::Major, 0, Q::Minor},
        {9, Q::Min7, Scale::Major, 0, Q::Minor},
        {9, Q::Major, Scale::Chromatic, 0, Q::Major},
        {9, Q::Min7, Scale::Chromatic, 0, Q::Min7},
        {1, Q::Minor, Scale::Major, 0, Q::Major},  // nearest step C, lower index on the tie
        {0, Q::Minor, Scale::MajorPentatonic, 0, Q::Major},
        {9, Q::Major, Scale::MajorPentatonic, 0, Q::Sus4},
        {0, Q::Major, Scale::Major, 9, Q::Dom7},
        {5, Q::Major, Scale::Major, 9, Q::Dom7},
        {7, Q::Major, Scale::Major, 9, Q::Dom7},
        {9, Q::Major, Scale::Major, 9, Q::Min7},
        {11, Q::Major, Scale::Major, 7, Q::HalfDim7},
        {2, Q::Major, Scale::Major, 17, Q::MinAdd9},
        {11, Q::Major, Scale::Major, 19, Q::Diminished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.degree} << " " << kChordQualityNames[static_cast<int>(c.own)] << " "
                                        << kScaleNames[static_cast<int>(c.scale)] << " " << int{c.chord_type});
        // Adaptation has to run first, since the override chooses by the quality that it returns.
        EXPECT_EQ(override_quality(scale_adapted_quality(c.degree, c.own, c.scale), c.chord_type), c.want);
    }
}

TEST(GeneratorsProgression, VoiceLeadingMovesTheVoicesLeast) {
    ProgressionParams p;
    p.voice_leading = true;
    const auto notes = build_progression_notes(steps({0, 5}), p);
    EXPECT_EQ(keys_at(notes, 0), (std::vector<std::uint8_t>{48, 52, 55})) << "the first chord in root position";
    // F major in root position would be 53, 57, 60 and move each voice by 5, 15 semitones in all.
    // This inversion keeps 48 and moves 52 to 53 and 55 to 57, only 3 in all.
    EXPECT_EQ(keys_at(notes, 4), (std::vector<std::uint8_t>{48, 53, 57}));
    // For the chord tools: with no chord before, root position an octave below.
    EXPECT_EQ(voiced_chord_keys(0, Q::Major, 4, {}), (std::vector<std::uint8_t>{48, 52, 55}));
    // Again the nearest inversion: 60 falls to 59, 64 to 62, and 67 stays.
    EXPECT_EQ(voiced_chord_keys(7, Q::Major, 4, std::vector<std::uint8_t>{60, 64, 67}), (std::vector<std::uint8_t>{59, 62, 67}));
    EXPECT_EQ(voiced_chord_keys(2, Q::Power, 4, {}), (std::vector<std::uint8_t>{50, 57}));
}

TEST(GeneratorsProgression, ThePresetTableHoldsTheChordsOfEachRow) {
    // Degree and quality of every row: M Major, m Minor, d Diminished, m7 Min7, 7 Dom7, h HalfDim7.
    const char* rows[] = {
        "0M 7M 9m 5M", "9m 5M 0M 7M", "0M 5M 7M 5M", "0M 9m 5M 7M", "0M 5M 0M 7M", "0M 10M 5M 0M", "2m 5M 7M", "0M 7M 5M",
        "9m 7M 5M 7M", "0M 4m 5M 7M", "2m7 77 0M", "0M 9m 2m7 77", "4m 9m 2m7 77", "2h 77 0m", "0M 5M 4m 9m 2m7 77 0M",
        "0M 9M 2M 77", "17 0M", "0M 3M 8M 1M", "07 07 07 07 57 57 07 07 77 57 07 77", "07 57 77", "0m 5m 7m", "0M 10M 5M",
        "0m7 57", "0m 8M 3M 10M", "0m 10M 8M 10M", "0m 5m 7m", "0m 5m 7M", "0m 8M 10M", "0m 7M 8M 10M", "0m 1M 0m",
        "0M 7M 9m 4m 5M 0M 5M 7M", "0m 10M 8M 7M", "0M 7M 0M", "0M 5M 11d 4m 9m 2m 7M 0M", "0M 9m 2m 7M", "0M 10M 9M 8M",
        "0M 2M 5M 0M", "0M 4M 5M 5m", "0M 8M 0M", "0M 7m 5M", "0M 10M 8M 10M", "2m 0M 7M", "0m 10m 8m 7m", "0M 2m 4m 5M",
        "5M 7M 9m", "0M 5M 10M 5M", "9m 4m 5M 0M", "0M 3m 8M", "0M 5M 7M 9m", "0M 10M 0M", "0M 5M 0M 10M 5M",
    };
    // The code follows the degree directly, so "17" is degree 1 as Dom7 and "2m7" is degree 2 as
    // Min7. Lookup uses at(), which throws for a quality not listed here; a preset with a new
    // quality needs an entry.
    const std::map<Q, std::string> code = {{Q::Major, "M"}, {Q::Minor, "m"}, {Q::Diminished, "d"},
                                           {Q::Min7, "m7"}, {Q::Dom7, "7"}, {Q::HalfDim7, "h"}};
    const auto& table = progression_presets();
    ASSERT_EQ(table.size(), std::size(rows));
    const char* genres[] = {"Pop & Rock", "Jazz", "Blues & Funk", "Minor & Dark", "Classical", "Modal & Borrowed", "Pedal & Special"};
    // Index of the first preset of each genre, closed by 51, the size of the table. Adding a
    // preset shifts every later number.
    const std::size_t first_of[] = {0, 10, 18, 23, 30, 35, 42, 51};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i + 1);
        std::ostringstream got;
        // int{} makes the degree print as a number; a std::uint8_t would go out as a character.
        for (const auto& c : table[i].chords) got << (got.tellp() > 0 ? " " : "") << int{c.degree} << code.at(c.quality);
        EXPECT_EQ(got.str(), rows[i]);
        // Finds the genre by the first start beyond i, then steps back one. For i = 10 that start
        // is 18 at position 2, so g is 1, Jazz.
        const std::size_t g = static_cast<std::size_t>(std::upper_bound(std::begin(first_of), std::end(first_of), i) - std::begin(first_of)) - 1;
        EXPECT_EQ(table[i].genre, genres[g]);
        EXPECT_FALSE(table[i].title.empty());
        EXPECT_FALSE(table[i].description.empty());
    }
}

TEST(GeneratorsProgression, APresetFillsItsBarsInEveryMeter) {
    struct Case {
        std::uint32_t bars;
        double beats_per_bar;  // 4/4, 3/4, 6/8, 7/8
    };
    // Beats are quarter notes, so a bar of 6/8 counts 3 and a bar of 7/8 counts 3.5.
    for (const Case c : {Case{4, 4}, Case{2, 3}, Case{1, 3}, Case{3, 3.5}}) {
        // These presets have 4, 12 and 8 chords, so the bars are divided in different ways.
        for (std::size_t preset : {0u, 18u, 30u}) {
            SCOPED_TRACE(testing::Message() << c.bars << " bars of " << c.beats_per_bar << ", preset " << preset);
            ProgressionParams p;
            p.bars = c.bars;
            p.beats_per_bar = c.beats_per_bar;
            const auto notes = build_preset_progression_notes(preset, p);
            ASSERT_FALSE(notes.empty());
            // All chords share the length equally. Two bars of 3 beats with four chords give 1.5
            // each, so the last starts at 4.5 and ends at 6. Four bars of 4 over twelve chords
            // give 4/3, which is not exact in a double, hence the tolerance below.
            const double chord = c.bars * c.beats_per_bar / static_cast<double>(progression_presets()[preset].chords.size());
            const double last = std::max_element(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.start < b.start; })->start;
            EXPECT_NEAR(last + chord, c.bars * c.beats_per_bar, 1e-9) << "the last chord ends with the clip";
        }
    }
}

TEST(GeneratorsProgression, AnOrderIsUsedOnlyWhenItFitsThePreset) {
    ProgressionParams p;
    const auto own = build_preset_progression_notes(0, p);
    const auto reversed = build_preset_progression_notes(0, p, std::vector<std::size_t>{3, 2, 1, 0});
    // Entry 0 of the order names the chord to play first, so the reversed version opens with the
    // chord that the preset itself plays at beat 12.
    EXPECT_EQ(keys_at(reversed, 0), keys_at(own, 12));
    EXPECT_EQ(build_preset_progression_notes(16, p, std::vector<std::size_t>{3, 2, 1, 0}), build_preset_progression_notes(16, p))
        << "a two-chord preset given a four-chord order writes its own order";
    // Presets run from 0 to 50; an index past the end gives no notes.
    EXPECT_TRUE(build_preset_progression_notes(51, p).empty());
}

TEST(GeneratorsProgression, NoChordHoldsOneKeyTwice) {
    // Runs through every root up to 127, because near the top a chord's upper tones pass the
    // highest MIDI key and must not be brought back onto a key already in use.
    for (int scale = 0; scale < static_cast<int>(kScaleCount); ++scale)
        for (int q = 0; q < static_cast<int>(kChordQualityCount); ++q)
            for (int root = 0; root < 128; ++root)
                for (std::uint8_t scale_root : {0, 7}) {
                    auto keys = build_chord_notes(static_cast<std::uint8_t>(root), static_cast<Q>(q), static_cast<Scale>(scale), scale_root);
                    // A set drops repeats, so a smaller size than the vector's means a doubled
                    // key.
                    std::set<std::uint8_t> distinct(keys.begin(), keys.end());
                    ASSERT_EQ(distinct.size(), keys.size()) << root << " " << q << " " << scale;
                }
    for (std::size_t preset = 0; preset < progression_presets().size(); ++preset)
        for (int scale = 0; scale < static_cast<int>(kScaleCount); ++scale)
            for (std::uint8_t chord_type : {0, 7, 9, 13, 17, 19, 21})
                for (bool smooth : {false, true}) {
                    ProgressionParams p;
                    p.scale = static_cast<Scale>(scale);
                    p.chord_type = chord_type;
                    p.voice_leading = smooth;
                    p.octave = 2;
                    p.key_root = 11;
                    const auto notes = build_preset_progression_notes(preset, p);
                    // Holds start and key together: the same key may return in a later chord, but
                    // not twice at one start. Running with and without voice leading matters
                    // because inversions move keys and could make two of them meet.
                    std::set<std::pair<double, std::uint8_t>> seen;
                    for (const auto& n : notes) ASSERT_TRUE(seen.insert({n.start, n.key}).second) << preset << " " << scale;
                }
}

}  // namespace
}  // namespace plix::theory

namespace plix::theory {
namespace {

TEST(GeneratorsProgression, RandomNeverSoundsLikeTheOrderItStartedFrom) {
    // The fixed seed makes a failure repeat in the same way on the next run.
    WyRand rng(42);
    for (std::size_t preset = 0; preset < progression_presets().size(); ++preset) {
        const auto& chords = progression_presets()[preset].chords;
        // Empty at first, which stands for the preset's own order. After that each result becomes
        // the starting order of the next draw, so twenty draws form a chain.
        std::optional<std::vector<std::size_t>> from;
        for (int i = 0; i < 20; ++i) {
            const auto order = random_chord_order(preset, from, rng);
            ASSERT_EQ(order.size(), chords.size());
            ASSERT_TRUE(order_fits(preset, order));
            std::vector<std::size_t> before(chords.size());
            for (std::size_t k = 0; k < before.size(); ++k) before[k] = from ? (*from)[k] : k;
            bool same = true;
            // Compares degree and quality, not indexes, because a preset may repeat a chord. In
            // "0M 5M 0M 7M" the order 2, 1, 0, 3 differs from 0, 1, 2, 3 but sounds the same, and
            // must not be returned.
            for (std::size_t k = 0; k < order.size(); ++k)
                same = same && chords[order[k]].degree == chords[before[k]].degree && chords[order[k]].quality == chords[before[k]].quality;
            ASSERT_FALSE(same) << "preset " << preset;
            from = order;
        }
    }
    EXPECT_TRUE(random_chord_order(51, std::nullopt, rng).empty());
    // Preset 16 has two different chords, so swapping them is the only order left, whatever the
    // generator draws.
    const auto two = random_chord_order(16, std::nullopt, rng);
    EXPECT_EQ(two, (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace plix::theory
