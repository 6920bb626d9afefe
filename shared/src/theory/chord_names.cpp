/*
 * Turns keys into chord names, chords into Roman numerals and written note names into MIDI
 * numbers, and lists the notes of a scale. Almost everything is reduced to pitch classes from 0
 * (C) to 11 (B), so octaves drop out early. Chord detection tries each sounding pitch class as the
 * root and looks up the gaps between tones in a fixed table. The functions keep no state, and
 * input that does not fit gives an empty optional or an error text.
 */
#include "theory/chord_names.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace plix::theory {

namespace {

constexpr std::array<std::string_view, 12> kNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Only the first size intervals count; triads pad the third slot with 0. The quality is a plain
// number so that kNoChordQuality fits beside the real values.
struct StackEntry {
    std::array<std::uint8_t, 3> stack;
    std::uint8_t size;
    const char* format;  // the root's name goes into the first {}
    std::uint8_t quality;
};

// The interval stacks (intervals between neighbouring chord tones) that count as chords.
constexpr std::array<StackEntry, 16> kStacks = {{
    {{4, 3, 0}, 2, "{} major", 1},
    {{3, 4, 0}, 2, "{} minor", 2},
    {{3, 3, 0}, 2, "{} dim", 3},
    {{4, 4, 0}, 2, "{} aug", 4},
    {{2, 5, 0}, 2, "{}sus2", 5},
    {{5, 2, 0}, 2, "{}sus4", 6},
    {{4, 3, 4}, 3, "{}maj7", 7},
    {{3, 4, 3}, 3, "{}m7", 8},
    {{4, 3, 3}, 3, "{}7", 9},
    {{3, 3, 3}, 3, "{}dim7", 10},
    {{3, 4, 4}, 3, "{}m(maj7)", 11},
    {{4, 4, 2}, 3, "{}+7", 12},
    {{3, 3, 4}, 3, "{}m7\u266d5", 13},
    {{4, 4, 3}, 3, "{} AugmentedMajorSeventh", kNoChordQuality},
    {{2, 5, 3}, 3, "{} Suspended2Seventh", kNoChordQuality},
    {{5, 2, 3}, 3, "{} Suspended4Seventh", kNoChordQuality},
}};

// Needs an exact match. The size test comes first and keeps the index inside the three-slot array,
// since a stack from many keys can be longer. The result points into the constant table, so it
// needs no owner.
const StackEntry* recognize(const std::vector<int>& stack) {
    for (const auto& e : kStacks) {
        if (e.size != stack.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < stack.size(); ++i) same = same && e.stack[i] == stack[i];
        if (same) return &e;
    }
    return nullptr;
}

enum class Family { Major, Minor, Diminished, Augmented, NoNumeral };

// Qualities not listed count as Major, including Dom7 and Maj7, so a new quality of another family
// needs its own case here.
Family family_of(ChordQuality q) {
    switch (q) {
        case ChordQuality::Minor:
        case ChordQuality::Min7:
        case ChordQuality::MinMaj7:
        case ChordQuality::Minor9:
        case ChordQuality::MinAdd9:
        case ChordQuality::Min6: return Family::Minor;
        case ChordQuality::Diminished:
        case ChordQuality::Dim7:
        case ChordQuality::HalfDim7: return Family::Diminished;
        case ChordQuality::Augmented:
        case ChordQuality::Aug7: return Family::Augmented;
        case ChordQuality::None:
        case ChordQuality::Power: return Family::NoNumeral;
        default: return Family::Major;
    }
}

bool is_seventh(ChordQuality q) {
    switch (q) {
        case ChordQuality::Maj7:
        case ChordQuality::Min7:
        case ChordQuality::Dom7:
        case ChordQuality::Dim7:
        case ChordQuality::MinMaj7:
        case ChordQuality::Aug7:
        case ChordQuality::HalfDim7: return true;
        default: return false;
    }
}

}  // namespace

// The second modulo brings negative values into range: -1 gives 11, "B".
std::string_view pitch_class_name(int pitch_class) noexcept { return kNames[static_cast<std::size_t>(((pitch_class % 12) + 12) % 12)]; }

bool in_scale(int key, std::uint8_t scale_root, Scale scale) noexcept {
    // The distance from the root up to the key within one octave: key 60 over root 9 gives 0 - 9 =
    // -9, then 3.
    const int pc = (((key % 12) - (scale_root % 12)) % 12 + 12) % 12;
    for (std::uint8_t i : scale_intervals(scale))
        if (i == pc) return true;
    return false;
}

// For keys 64, 67, 72 the pitch classes are 4, 7, 0. Roots 4 and 7 give the stacks 3,5 and 5,4,
// which are not in the table; root 0 gives 4,3, so the answer is "C major (1st inv)".
std::optional<DetectedChord> detect_chord_name(std::span<const std::uint8_t> keys) {
    if (keys.size() < 2) return std::nullopt;
    std::vector<std::uint8_t> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> pcs;  // distinct, in order of first appearance from the bass up
    for (std::uint8_t k : sorted) {
        const int pc = k % 12;
        if (std::find(pcs.begin(), pcs.end(), pc) == pcs.end()) pcs.push_back(pc);
    }
    // Octaves of one note collapse to a single pitch class. Two pitch classes pass this test but
    // give a one-interval stack, which no table entry has, so they end as none too.
    if (pcs.size() < 2) return std::nullopt;
    // Roots are tried from the bass up and the first match wins, which settles chords with two
    // readings: C, D, G is Csus2 with C lowest, but Gsus4 with G lowest.
    for (int root : pcs) {
        std::vector<int> intervals;
        for (int pc : pcs)
            if (pc != root) intervals.push_back((pc - root + 12) % 12);
        std::sort(intervals.begin(), intervals.end());
        std::vector<int> stack;
        // Turns distances from the root into gaps between neighbours: 4, 7, 10 becomes 4, 3, 3.
        for (std::size_t i = 0; i < intervals.size(); ++i) stack.push_back(i == 0 ? intervals[0] : intervals[i] - intervals[i - 1]);
        const StackEntry* e = recognize(stack);
        if (!e) continue;
        // Where the bass sits among the chord's tones in root-position order.
        std::uint8_t inversion = 0;
        int tone = root;
        // Walks up the tones from the root until the bass is met. The bass is one of the matched
        // tones, so a position from 0 to 3 is found, which keeps the kInv index in range.
        for (std::uint8_t i = 0; i <= e->size; ++i) {
            if (tone % 12 == pcs[0]) {
                inversion = i;
                break;
            }
            // After the last tone there is no interval left to add; for a four-note chord the read
            // would pass the array's end.
            if (i < e->size) tone += e->stack[i];
        }
        DetectedChord out;
        out.name = fmt::format(fmt::runtime(e->format), kNames[static_cast<std::size_t>(root)]);
        static constexpr std::array<std::string_view, 4> kInv = {"", "1st inv", "2nd inv", "3rd inv"};
        if (inversion > 0) out.name = fmt::format("{} ({})", out.name, kInv[inversion]);
        out.quality = e->quality;
        out.root = static_cast<std::uint8_t>(root);
        out.inversion = inversion;
        return out;
    }
    return std::nullopt;
}

// Looks up the root's degree in the key, then demands that the chord's family match the triad
// found there. Root 7 with Dom7 in C major is degree index 4, a major triad, giving "V7".
std::optional<std::string> roman_numeral(std::uint8_t chord_root, ChordQuality quality, std::uint8_t key_root,
                                         bool minor_key) {
    static constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
    static constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};
    // Triad type of each degree: 0 major, 1 minor, 2 diminished.
    static constexpr std::array<int, 7> kMajorTriads = {0, 1, 1, 0, 0, 1, 2};
    // These follow the natural minor scale, so a major or dominant chord on the fifth degree of a
    // minor key gets no numeral.
    static constexpr std::array<int, 7> kMinorTriads = {1, 2, 0, 1, 1, 0, 0};
    static constexpr std::array<std::string_view, 7> kNumerals = {"I", "II", "III", "IV", "V", "VI", "VII"};
    const int d = ((chord_root % 12) - (key_root % 12) + 12) % 12;
    const auto& degrees = minor_key ? kMinor : kMajor;
    const auto it = std::find(degrees.begin(), degrees.end(), d);
    if (it == degrees.end()) return std::nullopt;
    const auto degree = static_cast<std::size_t>(it - degrees.begin());
    const int triad = (minor_key ? kMinorTriads : kMajorTriads)[degree];
    const Family f = family_of(quality);
    // Augmented and NoNumeral appear in no branch, so those chords have no numeral in either mode.
    const bool fits = (f == Family::Major && triad == 0) || (f == Family::Minor && triad == 1) ||
                      (f == Family::Diminished && triad == 2);
    if (!fits) return std::nullopt;
    std::string text(kNumerals[degree]);
    if (f != Family::Major)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Added after the lower-casing, which works byte by byte and should see only the ASCII
    // letters.
    if (f == Family::Diminished) text += "\u00b0";
    // The suffix is the same for all sevenths: Maj7 on the first degree of a major key gives "I7".
    if (is_seventh(quality)) text += "7";
    return text;
}

// Normalizes the text, then reads letter, accidental and octave in that order. "E flat 4" becomes
// "eb4", which is 16 - 1 + 48 = 63.
Result<std::uint8_t> parse_note_name(std::string_view text) {
    const std::string original(text);
    std::string s;
    {
        std::size_t b = 0, e = text.size();
        while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
        for (std::size_t i = b; i < e; ++i) s += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    const auto replace_all = [&s](std::string_view from, std::string_view to) {
        // The search resumes after the inserted text, so a replacement is not scanned again.
        for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    };
    replace_all("flat", "b");
    replace_all("sharp", "#");
    std::erase_if(s, [](char c) { return c == ' ' || c == '_'; });
    if (s.empty()) return fail(fmt::format("empty note name: {}", original));
    int base = 0;
    // Each base is the letter's MIDI number in octave 0, so C4 is 12 + 48 = 60.
    switch (s[0]) {
        case 'a': base = 21; break;
        case 'b': base = 23; break;
        case 'c': base = 12; break;
        case 'd': base = 14; break;
        case 'e': base = 16; break;
        case 'f': base = 17; break;
        case 'g': base = 19; break;
        default: return fail(fmt::format("invalid note letter '{}' in {}", s[0], original));
    }
    std::size_t i = 1;
    if (i >= s.size()) return fail(fmt::format("missing octave in note {}", original));
    int accidental = 0;
    // Past the first letter a 'b' is a flat: "bb3" is 23 - 1 + 36 = 58.
    if (s[i] == '#' || s[i] == 'b') {
        accidental = s[i] == '#' ? 1 : -1;
        ++i;
        if (i >= s.size()) return fail(fmt::format("missing octave in note {}", original));
    }
    const std::string rest = s.substr(i);
    std::size_t j = 0;
    bool negative = false;
    if (rest[j] == '+' || rest[j] == '-') negative = rest[j++] == '-';
    // Refuses a lone sign, and the limit of six digits keeps the octave arithmetic well within an
    // int.
    if (j >= rest.size() || rest.size() - j > 6) return fail(fmt::format("invalid octave '{}' in note {}", rest, original));
    int octave = 0;
    for (; j < rest.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(rest[j]))) return fail(fmt::format("invalid octave '{}' in note {}", rest, original));
        octave = octave * 10 + (rest[j] - '0');
    }
    if (negative) octave = -octave;
    const int midi = base + accidental + 12 * octave;
    // Checked after the accidental, so "g9" passes at 127 while "g#9" and "cb-1" fail at 128 and
    // -1.
    if (midi < 0 || midi > 127) return fail(fmt::format("note {} resolves to MIDI {} (out of 0-127 range)", original, midi));
    return static_cast<std::uint8_t>(midi);
}

std::vector<std::uint8_t> scale_notes_in_range(std::uint8_t root, Scale scale, std::uint8_t low, std::uint8_t high) {
    std::vector<std::uint8_t> out;
    // The counter is an int so that a high of 255 still ends the loop; an eight-bit one would wrap
    // to 0. A low above high gives an empty list.
    for (int n = low; n <= high; ++n)
        if (in_scale(n, root, scale)) out.push_back(static_cast<std::uint8_t>(n));
    return out;
}

std::vector<std::uint8_t> scale_triad_template(Scale scale) {
    const auto iv = scale_intervals(scale);
    const auto has = [&iv](int v) { return std::find(iv.begin(), iv.end(), v) != iv.end(); };
    // The order matters for scales with both thirds: with 3, 4 and 7 present the major triad is
    // chosen. A scale without a matching third falls back to root and fifth, or to the root alone.
    if (has(4) && has(7)) return {0, 4, 7};
    if (has(3) && has(7)) return {0, 3, 7};
    if (has(3) && has(6)) return {0, 3, 6};
    if (has(4) && has(8)) return {0, 4, 8};
    if (has(7)) return {0, 7};
    return {0};
}

}  // namespace plix::theory
