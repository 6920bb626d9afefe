// Chord naming, roman numerals, note names and scale pools.

#include "theory/chord_names.hpp"

#include <gtest/gtest.h>

namespace plix::theory {
namespace {

// The vector parameter lets a test write its keys as a braced list. An empty result means that no
// chord was recognised.
std::optional<DetectedChord> chord(std::vector<std::uint8_t> keys) { return detect_chord_name(keys); }

TEST(MusicTheoryChords, NamesTriadsSeventhsAndInversions) {
    // The root is a pitch class, 0 for C up to 11 for B, and the inversion tells which chord tone
    // is lowest: 64, 67, 72 has the third of C at the bottom, so it is 1.
    struct Case {
        std::vector<std::uint8_t> keys;
        std::string name;
        std::uint8_t quality, root, inversion;
    };
    // The keys 60, 64, 67, 69 could also be read as a C chord with an added sixth. The expected
    // reading is Am7 with root 9, in first inversion because its third, C, is lowest. The last row
    // has a name and a root but no quality number, so a caller must be ready for kNoChordQuality
    // in a result that is present.
    const std::vector<Case> cases = {
        {{60, 64, 67}, "C major", 1, 0, 0},
        {{64, 67, 72}, "C major (1st inv)", 1, 0, 1},
        {{67, 72, 76}, "C major (2nd inv)", 1, 0, 2},
        {{62, 65, 69, 72}, "Dm7", 8, 2, 0},
        {{71, 74, 77, 81}, "Bm7\u266d5", 13, 11, 0},
        {{60, 64, 67, 69}, "Am7 (1st inv)", 8, 9, 1},
        {{72, 64, 67, 64}, "C major (1st inv)", 1, 0, 1},  // order and duplicates do not matter
        {{62, 67, 69}, "Dsus4", 6, 2, 0},
        {{60, 64, 68, 71}, "C AugmentedMajorSeventh", kNoChordQuality, 0, 0},
    };
    for (const auto& c : cases) {
        const auto got = chord(c.keys);
        // Stops the test on an empty result, since the lines below dereference it.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->name, c.name);
        EXPECT_EQ(got->quality, c.quality) << c.name;
        EXPECT_EQ(got->root, c.root) << c.name;
        EXPECT_EQ(got->inversion, c.inversion) << c.name;
    }
}

// Keys 60 and 72 are both C and count once. The last case has three pitch classes and still fails,
// so the number of notes alone does not make a chord.
TEST(MusicTheoryChords, OnePitchClassOrAnIntervalIsNoChord) {
    EXPECT_FALSE(chord({60, 72}));
    EXPECT_FALSE(chord({60, 67}));
    EXPECT_FALSE(chord({60}));
    EXPECT_FALSE(chord({60, 61, 62}));
}

TEST(MusicTheoryRomanNumerals, DegreesInMajorAndMinorKeys) {
    EXPECT_EQ(roman_numeral(11, ChordQuality::Diminished, 0, false), "vii\u00b0");
    EXPECT_EQ(roman_numeral(2, ChordQuality::Min7, 0, false), "ii7");
    EXPECT_EQ(roman_numeral(7, ChordQuality::Dom7, 0, false), "V7");
    EXPECT_EQ(roman_numeral(11, ChordQuality::HalfDim7, 0, false), "vii\u00b07");
    // D is the second degree of C major, but the triad there is minor, so D major gets no numeral.
    // On the next line C sharp is outside the key altogether.
    EXPECT_EQ(roman_numeral(2, ChordQuality::Major, 0, false), std::nullopt);
    EXPECT_EQ(roman_numeral(1, ChordQuality::Major, 0, false), std::nullopt);
    EXPECT_EQ(roman_numeral(0, ChordQuality::Power, 0, false), std::nullopt);
    EXPECT_EQ(roman_numeral(9, ChordQuality::Minor, 9, true), "i");
    // C lies (0 - 9 + 12) % 12 = 3 semitones above A, which is the third degree of A minor.
    EXPECT_EQ(roman_numeral(0, ChordQuality::Major, 9, true), "III");
}

TEST(MusicTheoryNoteNames, ParsesSpellingsAndExplainsFailures) {
    // C4 is 60, so a key is (octave + 1) * 12 plus the pitch class: Bb3 is 4 * 12 + 10 = 58, and
    // G9 is 10 * 12 + 7 = 127, the highest key allowed.
    const std::vector<std::pair<std::string, int>> good = {
        {"Bb3", 58}, {"E flat 4", 63}, {"C sharp 5", 73}, {"G9", 127}, {"C4", 60}, {"Db4", 61}, {"c#-1", 1}, {" a_4 ", 69}};
    for (const auto& [text, key] : good) {
        auto r = parse_note_name(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(r.value(), key) << text;
    }
    // The texts are compared whole, so a change of wording breaks this test. The faulty letter is
    // quoted in lower case, while the note is repeated as typed, even when it is only spaces.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"H4", "invalid note letter 'h' in H4"},
        {"C", "missing octave in note C"},
        {"C#", "missing octave in note C#"},
        {"G#9", "note G#9 resolves to MIDI 128 (out of 0-127 range)"},
        {"  ", "empty note name:   "},
        {"Cx", "invalid octave 'x' in note Cx"},
    };
    for (const auto& [text, message] : bad) {
        auto r = parse_note_name(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), message);
    }
}

TEST(MusicTheoryPools, ScaleNotesAndTriadTemplates) {
    // Both ends of the range belong to it, so 60 and 72 both appear.
    EXPECT_EQ(scale_notes_in_range(0, Scale::Major, 60, 72), (std::vector<std::uint8_t>{60, 62, 64, 65, 67, 69, 71, 72}));
    // A range whose low end is above its high end gives an empty list.
    EXPECT_TRUE(scale_notes_in_range(0, Scale::Major, 70, 60).empty());
    EXPECT_EQ(scale_triad_template(Scale::Major), (std::vector<std::uint8_t>{0, 4, 7}));
    EXPECT_EQ(scale_triad_template(Scale::Minor), (std::vector<std::uint8_t>{0, 3, 7}));
    // The template follows the scale's own third and fifth, here a diminished fifth, and an
    // augmented one for the whole-tone scale below.
    EXPECT_EQ(scale_triad_template(Scale::Locrian), (std::vector<std::uint8_t>{0, 3, 6}));
    EXPECT_EQ(scale_triad_template(Scale::WholeTone), (std::vector<std::uint8_t>{0, 4, 8}));
}

}  // namespace
}  // namespace plix::theory
