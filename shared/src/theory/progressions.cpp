/*
 * Turns chord steps, passed in or taken from a preset table, into timed block-chord notes. For
 * each step the quality is fitted to the scale, the chord type override is applied to that result,
 * and the root and quality are then voiced, either from the root or by leading from the chord
 * before. The preset builder divides the length among the chords and hands the steps on to the
 * general one. An order is a list of indices into a preset's chords, checked before use and drawn
 * at random on request. No state but the constant table outlives a call.
 */
#include "theory/progressions.hpp"

#include "theory/voice_leading.hpp"

#include <algorithm>
#include <cstdlib>

namespace plix::theory {

namespace {

using Q = ChordQuality;

// Together with the diminished test below, this splits the qualities into three families for
// override_quality. Whatever neither test names, such as Augmented, Sus2 or Dom7, is handled there
// as major.
bool minor_family(Q q) { return q == Q::Minor || q == Q::Min7 || q == Q::MinMaj7 || q == Q::Minor9 || q == Q::MinAdd9 || q == Q::Min6; }
bool diminished_family(Q q) { return q == Q::Diminished || q == Q::Dim7 || q == Q::HalfDim7; }

// The triad on pitch class `c` whose tones lie in the scale and come nearest (third, fifth).
std::optional<Q> nearest_fitting_triad(int c, int third, int fifth, std::span<const std::uint8_t> scale) {
    // Brings a sum back into 0..11 before the search, because the scale lists intervals inside one
    // octave. For c 9 and a fifth of 7 the sum 16 is looked up as 4.
    const auto has = [&](int pc) { return std::find(scale.begin(), scale.end(), static_cast<std::uint8_t>(((pc % 12) + 12) % 12)) != scale.end(); };
    struct Form {
        Q q;
        int third, fifth;
    };
    static constexpr Form kForms[] = {{Q::Major, 4, 7}, {Q::Minor, 3, 7}, {Q::Diminished, 3, 6},
                                      {Q::Augmented, 4, 8}, {Q::Sus2, 2, 7}, {Q::Sus4, 5, 7}};
    std::optional<Q> best;
    int best_cost = 1 << 30;
    for (const Form& f : kForms) {
        // All three tones must be in the scale, the root too, so a chord root outside the scale
        // ends with no form at all.
        if (!has(c) || !has(c + f.third) || !has(c + f.fifth)) continue;
        const int cost = std::abs(f.third - third) + std::abs(f.fifth - fifth);
        // Strictly less, so the earlier form keeps a tie: a target of 4 and 6 costs 1 for Major
        // and 1 for Diminished, and Major is taken if both fit.
        if (cost < best_cost) {
            best_cost = cost;
            best = f.q;
        }
    }
    return best;
}

}  // namespace

// Degrees are semitones above the key root, not scale steps, so {9, Minor} is the vi of a major
// key. The stored qualities count only with Chromatic; in another scale build_progression_notes
// works them out again from the degree. The three minor chords of i–iv–v thus become three major
// chords in the Major scale, before any override.
const std::vector<ProgressionPreset>& progression_presets() {
    // Built once on the first call, which C++ makes thread-safe, and alive until the program ends,
    // so callers may keep references into it. That first call allocates the chord lists.
    static const std::vector<ProgressionPreset> table = {
        {{{0, Q::Major}, {7, Q::Major}, {9, Q::Minor}, {5, Q::Major}}, "I–V–vi–IV (Pop Classic)", "The most common pop progression", "Pop ballads · Stadium pop", "Pop & Rock"},
        {{{9, Q::Minor}, {5, Q::Major}, {0, Q::Major}, {7, Q::Major}}, "vi–IV–I–V (Sad Pop)", "The same harmony started on the minor chord", "Emotional pop · Indie", "Pop & Rock"},
        {{{0, Q::Major}, {5, Q::Major}, {7, Q::Major}, {5, Q::Major}}, "I–IV–V–IV (Rock 'n' Roll)", "Classic rock 'n' roll pattern", "Rock 'n' roll · Garage rock", "Pop & Rock"},
        {{{0, Q::Major}, {9, Q::Minor}, {5, Q::Major}, {7, Q::Major}}, "I–vi–IV–V (50s / Doo-wop)", "The fifties progression of doo-wop", "Doo-wop · Oldies", "Pop & Rock"},
        {{{0, Q::Major}, {5, Q::Major}, {0, Q::Major}, {7, Q::Major}}, "I–IV–I–V (Country / Folk)", "The foundation of country and folk", "Country · Folk · Bluegrass", "Pop & Rock"},
        {{{0, Q::Major}, {10, Q::Major}, {5, Q::Major}, {0, Q::Major}}, "I–bVII–IV–I (Mixolydian)", "Mixolydian progression with a lowered seventh", "Classic rock · Celtic rock", "Pop & Rock"},
        {{{2, Q::Minor}, {5, Q::Major}, {7, Q::Major}}, "ii–IV–V (Rising)", "A simple rising progression: tension and release", "Pop rock · Soft rock", "Pop & Rock"},
        {{{0, Q::Major}, {7, Q::Major}, {5, Q::Major}}, "I–V–IV (Rock Trio)", "A solid rock trio from dominant to subdominant", "Heartland rock · Arena rock", "Pop & Rock"},
        {{{9, Q::Minor}, {7, Q::Major}, {5, Q::Major}, {7, Q::Major}}, "vi–V–IV–V (Epic Film)", "Epic, dramatic film progression", "Film scores · Epic pop", "Pop & Rock"},
        {{{0, Q::Major}, {4, Q::Minor}, {5, Q::Major}, {7, Q::Major}}, "I–iii–IV–V (Gentle Rising)", "A gentle rising progression through the minor third", "Soft pop · Acoustic", "Pop & Rock"},
        {{{2, Q::Min7}, {7, Q::Dom7}, {0, Q::Major}}, "ii–V–I (Jazz Core)", "The core of jazz harmony and improvisation", "Jazz standards · Bossa nova", "Jazz"},
        {{{0, Q::Major}, {9, Q::Minor}, {2, Q::Min7}, {7, Q::Dom7}}, "I–vi–ii–V (Standard Turnaround)", "The standard jazz turnaround", "Swing · Jazz standards", "Jazz"},
        {{{4, Q::Minor}, {9, Q::Minor}, {2, Q::Min7}, {7, Q::Dom7}}, "iii–vi–ii–V (Extended Turnaround)", "An extended turnaround with richer motion", "Bebop · Jazz standards", "Jazz"},
        {{{2, Q::HalfDim7}, {7, Q::Dom7}, {0, Q::Minor}}, "ii–V–i (Minor Jazz)", "The minor-key form with a half-diminished ii", "Minor jazz · Latin jazz", "Jazz"},
        {{{0, Q::Major}, {5, Q::Major}, {4, Q::Minor}, {9, Q::Minor}, {2, Q::Min7}, {7, Q::Dom7}, {0, Q::Major}}, "I–IV–iii–vi–ii–V–I (Cycle)", "A full diatonic cycle through fifths", "Jazz · Gospel", "Jazz"},
        {{{0, Q::Major}, {9, Q::Major}, {2, Q::Major}, {7, Q::Dom7}}, "I–VI–II–V (Big Band)", "A variation with secondary dominants: swing and big band", "Big band · Swing", "Jazz"},
        {{{1, Q::Dom7}, {0, Q::Major}}, "bII7–I (Tritone Sub)", "Tritone substitution: advanced jazz", "Modern jazz · Neo-soul", "Jazz"},
        {{{0, Q::Major}, {3, Q::Major}, {8, Q::Major}, {1, Q::Major}}, "I–bIII–bVI–bII (Major Thirds Cycle)", "Roots moving by major thirds", "Post-bop · Fusion", "Jazz"},
        {{{0, Q::Dom7}, {0, Q::Dom7}, {0, Q::Dom7}, {0, Q::Dom7}, {5, Q::Dom7}, {5, Q::Dom7}, {0, Q::Dom7}, {0, Q::Dom7}, {7, Q::Dom7}, {5, Q::Dom7}, {0, Q::Dom7}, {7, Q::Dom7}}, "12-Bar Blues (Classic)", "The classic twelve-bar blues form", "Delta blues · Chicago blues · Rock", "Blues & Funk"},
        {{{0, Q::Dom7}, {5, Q::Dom7}, {7, Q::Dom7}}, "I7–IV7–V7 (8-Bar Blues)", "The eight-bar blues, a shorter form", "Blues · Boogie-woogie", "Blues & Funk"},
        {{{0, Q::Minor}, {5, Q::Minor}, {7, Q::Minor}}, "i–iv–v (Minor Blues)", "Minor blues: a darker sound", "Minor blues · Soul", "Blues & Funk"},
        {{{0, Q::Major}, {10, Q::Major}, {5, Q::Major}}, "I–bVII–IV (Funk Groove)", "Funk progression with a lowered seventh", "Funk · Soul", "Blues & Funk"},
        {{{0, Q::Min7}, {5, Q::Dom7}}, "i7–IV7 (Static Funk)", "A static groove: minimal funk", "Funk · Acid jazz", "Blues & Funk"},
        {{{0, Q::Minor}, {8, Q::Major}, {3, Q::Major}, {10, Q::Major}}, "i–VI–III–VII (Natural Minor Pop)", "The minor counterpart of the pop progression", "Minor pop · Alternative", "Minor & Dark"},
        {{{0, Q::Minor}, {10, Q::Major}, {8, Q::Major}, {10, Q::Major}}, "i–VII–VI–VII (Aeolian)", "Aeolian progression moving between VI and VII", "Rock · Folk rock", "Minor & Dark"},
        {{{0, Q::Minor}, {5, Q::Minor}, {7, Q::Minor}}, "i–iv–v (Pure Minor)", "Pure natural minor: the three primary degrees", "Folk · Dark ambient", "Minor & Dark"},
        {{{0, Q::Minor}, {5, Q::Minor}, {7, Q::Major}}, "i–iv–V (Harmonic Minor)", "Harmonic minor: a major dominant in minor", "Classical · Flamenco", "Minor & Dark"},
        {{{0, Q::Minor}, {8, Q::Major}, {10, Q::Major}}, "i–VI–VII (Heroic Minor)", "The heroic progression: epic and dramatic", "Epic metal · Film scores", "Minor & Dark"},
        {{{0, Q::Minor}, {7, Q::Major}, {8, Q::Major}, {10, Q::Major}}, "i–V–VI–VII (Metal / Prog)", "Common in metal and progressive rock", "Metal · Progressive rock", "Minor & Dark"},
        {{{0, Q::Minor}, {1, Q::Major}, {0, Q::Minor}}, "i–bII–i (Phrygian Dark)", "Phrygian sound: dark and Spanish", "Flamenco · Metal", "Minor & Dark"},
        {{{0, Q::Major}, {7, Q::Major}, {9, Q::Minor}, {4, Q::Minor}, {5, Q::Major}, {0, Q::Major}, {5, Q::Major}, {7, Q::Major}}, "I–V–vi–iii–IV–I–IV–V (Baroque Canon)", "The Baroque canon progression, a cycle of eight chords", "Baroque · Wedding music · Pop", "Classical"},
        {{{0, Q::Minor}, {10, Q::Major}, {8, Q::Major}, {7, Q::Major}}, "i–VII–VI–V (Lament Bass)", "i–VII–VI–V: an ancient descending bass", "Baroque · Renaissance dance", "Classical"},
        {{{0, Q::Major}, {7, Q::Major}, {0, Q::Major}}, "Perfect Cadence (I–V–I)", "The simplest perfect cadence", "Classical · Hymns", "Classical"},
        {{{0, Q::Major}, {5, Q::Major}, {11, Q::Diminished}, {4, Q::Minor}, {9, Q::Minor}, {2, Q::Minor}, {7, Q::Major}, {0, Q::Major}}, "Full Diatonic Cycle (I–V–I)", "A full diatonic cycle through every degree", "Baroque · Classical", "Classical"},
        {{{0, Q::Major}, {9, Q::Minor}, {2, Q::Minor}, {7, Q::Major}}, "Aria Base (I–vi–ii–V)", "The basis of many Baroque arias", "Baroque · Opera", "Classical"},
        {{{0, Q::Major}, {10, Q::Major}, {9, Q::Major}, {8, Q::Major}}, "Chromatic Descent (I–bVII–VI–bVI)", "Chromatic descent: tension by semitones", "Psychedelic rock · Film", "Modal & Borrowed"},
        {{{0, Q::Major}, {2, Q::Major}, {5, Q::Major}, {0, Q::Major}}, "I–II–IV–I (Major Supertonic)", "A major second degree: a bright tension", "Pop rock · Britpop", "Modal & Borrowed"},
        {{{0, Q::Major}, {4, Q::Major}, {5, Q::Major}, {5, Q::Minor}}, "I–III–IV–iv (Borrowed Minor Four)", "Major third plus a minor four borrowed from the parallel key", "Alternative rock · Ballads", "Modal & Borrowed"},
        {{{0, Q::Major}, {8, Q::Major}, {0, Q::Major}}, "I–bVI–I (Cosmic / Film)", "A cosmic sound with a borrowed bVI", "Film scores · Space rock", "Modal & Borrowed"},
        {{{0, Q::Major}, {7, Q::Minor}, {5, Q::Major}}, "I–v–IV (Minor Five Mixolydian)", "Mixolydian with a minor fifth degree", "Alternative rock · Indie", "Modal & Borrowed"},
        {{{0, Q::Major}, {10, Q::Major}, {8, Q::Major}, {10, Q::Major}}, "I–bVII–bVI–bVII (Aeolian Borrowed)", "Borrowed from the minor key: a warm sadness", "Rock anthems · Film", "Modal & Borrowed"},
        {{{2, Q::Minor}, {0, Q::Major}, {7, Q::Major}}, "ii–I–V (Supertonic Start)", "A simple progression starting on the second degree", "Indie rock · Folk", "Modal & Borrowed"},
        {{{0, Q::Minor}, {10, Q::Minor}, {8, Q::Minor}, {7, Q::Minor}}, "Line Cliché (i descending)", "A bass line descending chromatically", "Jazz ballads · Film noir", "Pedal & Special"},
        {{{0, Q::Major}, {2, Q::Minor}, {4, Q::Minor}, {5, Q::Major}}, "Ascending Diatonic (I–ii–iii–IV)", "An ascending diatonic climb", "Pop · Gospel", "Pedal & Special"},
        {{{5, Q::Major}, {7, Q::Major}, {9, Q::Minor}}, "Deceptive Cadence (IV–V–vi)", "Deceptive cadence: vi arrives in place of I", "Classical · Pop ballads", "Pedal & Special"},
        {{{0, Q::Major}, {5, Q::Major}, {10, Q::Major}, {5, Q::Major}}, "I–IV–bVII–IV (Swamp Rock)", "bVII as tension between the IVs", "Swamp rock · Southern rock", "Pedal & Special"},
        {{{9, Q::Minor}, {4, Q::Minor}, {5, Q::Major}, {0, Q::Major}}, "vi–iii–IV–I (Sad & Soothing)", "Sad but soothing: from vi to I", "Emotional pop · Worship", "Pedal & Special"},
        {{{0, Q::Major}, {3, Q::Minor}, {8, Q::Major}}, "I–biii–bVI (Very Dark Film)", "Very dark: two borrowed parallel chords", "Horror scores · Dark ambient", "Pedal & Special"},
        {{{0, Q::Major}, {5, Q::Major}, {7, Q::Major}, {9, Q::Minor}}, "I–IV–V–vi (Royal Road)", "Popular in Japanese pop and anime", "J-pop · Anime", "Pedal & Special"},
        {{{0, Q::Major}, {10, Q::Major}, {0, Q::Major}}, "I–bVII–I (Hard Rock Riff)", "Rock riff: bVII as tension", "Hard rock · Blues rock", "Pedal & Special"},
        {{{0, Q::Major}, {5, Q::Major}, {0, Q::Major}, {10, Q::Major}, {5, Q::Major}}, "I–IV–I–bVII–IV (Southern Rock)", "An extended Mixolydian pattern for southern and classic rock", "Southern rock · Classic rock", "Pedal & Special"},
    };
    return table;
}

// Outside Chromatic the stored quality is ignored: the degree is matched to its closest scale
// tone, and the chord is read off by stacking every second scale tone on that one. Degree 9 in
// Major finds tone 9 with 12 and 16 above it, a third of 3 and a fifth of 7, which is Minor. The
// degree itself is not moved; build_progression_notes still puts the root where the step says.
ChordQuality scale_adapted_quality(std::uint8_t degree, ChordQuality own, Scale scale) {
    if (scale == Scale::Chromatic) return own;
    const auto s = scale_intervals(scale);
    const int n = static_cast<int>(s.size());
    if (n == 0) return own;
    const int c = degree % 12;
    int t = 0, best = 99;
    for (int i = 0; i < n; ++i) {
        const int d = std::abs(c - s[static_cast<std::size_t>(i)]);
        // Distance is measured around the octave, so 11 is one semitone from 0. The first tone
        // visited keeps a tie: in Minor, 11 is as close to 0 as to 10 and takes the tonic's chord.
        const int circular = std::min(d, 12 - d);
        if (circular < best) {
            best = circular;
            t = i;
        }
    }
    // Reads the scale past its end by going round once and adding an octave. One round is enough,
    // because t + 4 stays below 2n when a scale has five or more tones, and the shortest tables
    // have five.
    const auto at = [&](int offset) {
        const int i = t + offset;
        return s[static_cast<std::size_t>(i % n)] + (i >= n ? 12 : 0);
    };
    const int root = s[static_cast<std::size_t>(t)];
    // q and u are the third and the fifth only by position, two and four scale tones up, and need
    // not be such intervals: degree 0 in MajorPentatonic gives 4 and 9.
    const int q = (((at(2) - root) % 24) + 24) % 24;
    const int u = (((at(4) - root) % 24) + 24) % 24;
    if (q == 2 && u == 7) return Q::Sus2;
    if (q == 3 && u == 6) return Q::Diminished;
    if (q == 3 && u == 7) return Q::Minor;
    if (q == 4 && u == 7) return Q::Major;
    if (q == 4 && u == 8) return Q::Augmented;
    if (q == 5 && u == 7) return Q::Sus4;
    // No listed pair matched, so look for a triad of scale tones on the chord's own root. Degree 0
    // in MajorPentatonic, with 4 and 9, fits Major (4, 7) at a cost of 2 and Sus2 (2, 7) at a cost
    // of 4, so Major is chosen.
    if (auto fit = nearest_fitting_triad(c, q, u, s)) return *fit;
    // Reached when no form fits, as for a root outside the scale or for degree 6 in Blues, whose 4
    // and 9 end as Augmented. The fifth decides first. When it is 7 the third can no longer be 2
    // to 5, since those pairs have returned above.
    if (u >= 8) return Q::Augmented;
    if (u == 7) return q < 4 ? Q::Minor : Q::Major;
    return Q::Diminished;
}

// The override supplies the kind of chord and the adapted quality supplies the family, so one
// setting suits a whole progression: Dom7 gives Dom7 on a major chord, Min7 on a minor one and
// HalfDim7 on a diminished one. This is why the scale must be applied first.
ChordQuality override_quality(ChordQuality g, std::uint8_t chord_type) {
    // Numbers past the last quality are treated like 0, so the cast below is made only for numbers
    // within the list of qualities.
    if (chord_type == 0 || chord_type >= kChordQualityCount) return g;
    const auto type = static_cast<Q>(chord_type);
    const bool minor = minor_family(g), dim = diminished_family(g);
    switch (type) {
        case Q::Maj7:
        case Q::Min7: return dim ? Q::HalfDim7 : minor ? Q::Min7 : Q::Maj7;
        case Q::Dom7: return dim ? Q::HalfDim7 : minor ? Q::Min7 : Q::Dom7;
        // This and the next two cases contain a minor third, so a major chord cannot take them
        // without changing family and gets Maj7 instead.
        case Q::Dim7: return minor || dim ? Q::Dim7 : Q::Maj7;
        case Q::MinMaj7: return minor || dim ? Q::MinMaj7 : Q::Maj7;
        case Q::HalfDim7: return minor || dim ? Q::HalfDim7 : Q::Maj7;
        // On a major chord the two ninths keep their difference, which the minor and diminished
        // results lose.
        case Q::Major9:
        case Q::Dom9: return dim ? Q::HalfDim7 : minor ? Q::Minor9 : type;
        case Q::Minor9: return dim ? Q::HalfDim7 : minor ? Q::Minor9 : Q::Major9;
        // For a diminished chord the added ninth and the sixths fall back to the bare triad.
        case Q::Add9:
        case Q::MinAdd9: return dim ? Q::Diminished : minor ? Q::MinAdd9 : Q::Add9;
        case Q::Maj6:
        case Q::Min6: return dim ? Q::Diminished : minor ? Q::Min6 : Q::Maj6;
        default: return type;  // the triads, Aug7 and Power stand as they are
    }
}

// Walks the steps once, with `at` as the running start in beats and `previous` as the last
// voicing. Both carry over from step to step, so with voice leading a changed chord can alter the
// voicing of those after it. An empty list gives no notes.
std::vector<ChordNote> build_progression_notes(std::span<const ProgressionStep> steps, const ProgressionParams& p) {
    std::vector<ChordNote> out;
    std::vector<ChordTone> previous;
    double at = 0;
    for (const ProgressionStep& step : steps) {
        const double length = step.bars * p.beats_per_bar;
        // Octave 1, key root 0 and degree 9 give 36 + 12 + 0 + 9 = 57.
        int root = 36 + 12 * p.octave + p.key_root + step.degree;
        // Lowers a very high root by one octave, once. The highest root left alone is 113, from
        // which a ninth 14 semitones up just reaches 127. The clamp that follows lets the later
        // casts to std::uint8_t keep the value.
        if (root >= 114) root -= 12;
        root = std::clamp(root, 0, 127);
        // The inner call settles the family, the outer one picks the chord within it. Degree 9 in
        // Major with Dom7 as chord type becomes Minor first and then Min7.
        const Q quality = override_quality(scale_adapted_quality(step.degree, step.quality, p.scale), p.chord_type);
        std::vector<std::uint8_t> keys;
        const auto stacked = stacked_intervals(quality);
        // Leading needs a stacked interval list, whose inversions can be tried. Other qualities,
        // and all chords when voice leading is off, go through build_chord_notes.
        if (p.voice_leading && stacked) {
            const ChordTone r = key_tone(static_cast<std::uint8_t>(root));
            // A chord with no voicing before it is set in root position. Later ones are given the
            // octave of their own root, not that of the voicing before, so the search stays within
            // one octave either side of it and the chords cannot drift away over a long
            // progression.
            previous = previous.empty() ? chord_tones(r.pitch_class, *stacked, 0, r.octave)
                                        : voice_lead_chord(previous, r.pitch_class, *stacked, r.octave);
            for (ChordTone t : previous) keys.push_back(tone_key(t));
        } else {
            keys = build_chord_notes(static_cast<std::uint8_t>(root), quality, p.scale, p.key_root);
            // Keeps the chain unbroken: the next stacked chord leads from the keys built here.
            // Without this it would be led from an older voicing, two steps back or more.
            if (p.voice_leading) {
                previous.clear();
                for (std::uint8_t k : keys) previous.push_back(key_tone(k));
            }
        }
        std::vector<std::uint8_t> written;
        for (std::uint8_t k : keys) {
            if (std::find(written.begin(), written.end(), k) != written.end()) continue;  // capped at 127 onto another tone
            written.push_back(k);
            // A step of 4 beats sounds for 3.68, which leaves 0.32 beats of silence, while `at`
            // still moves on by the full 4.
            out.push_back(ChordNote{at, 0.92 * length, k, 88});
        }
        at += length;
    }
    return out;
}

// Checks the indices alone, not the length or repeats: {2, 2} fits a three-chord preset. An empty
// order passes too, as all_of is true for an empty range. A caller that needs one entry per chord
// must test the size as well, as random_chord_order does.
bool order_fits(std::size_t preset, const std::vector<std::size_t>& order) {
    const auto& table = progression_presets();
    if (preset >= table.size()) return false;
    const std::size_t n = table[preset].chords.size();
    return std::all_of(order.begin(), order.end(), [n](std::size_t i) { return i < n; });
}

// Settles a starting order, then redraws until a variation sounds different from it. The generator
// is the only source of chance, so the same generator state and arguments give the same order;
// adding, removing or reordering draws would change what a seed yields.
std::vector<std::size_t> random_chord_order(std::size_t preset, const std::optional<std::vector<std::size_t>>& from, WyRand& rng) {
    const auto& table = progression_presets();
    if (preset >= table.size()) return {};
    const auto& chords = table[preset].chords;
    const std::size_t n = chords.size();
    // Must come before the draws: with one chord, the rotation would have a range of n - 1 = 0 to
    // draw from.
    if (n <= 1) return std::vector<std::size_t>(n, 0);
    std::vector<std::size_t> start(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = i;
    // The size is tested on top of order_fits because the loops below index start up to n - 1 and
    // would read past the end of a shorter order.
    if (from && from->size() == n && order_fits(preset, *from)) start = *from;
    // Compares chords, not indices, since a preset can repeat a chord. In I–IV–V–IV the order 0 3
    // 2 1 swaps two equal IVs and counts as unchanged. The degrees and qualities are those of the
    // table, before any scale or override is applied.
    const auto sounds_like = [&](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
        for (std::size_t i = 0; i < n; ++i)
            if (chords[a[i]].degree != chords[b[i]].degree || chords[a[i]].quality != chords[b[i]].quality) return false;
        return true;
    };
    std::vector<std::size_t> order(n);
    // Every preset has two different chords, so some rotation always differs; the bound only
    // guards against a table that one day holds a single repeated chord.
    for (int attempt = 0; attempt < 256; ++attempt) {
        switch (rng.below_u32(3)) {
            case 0: {
                // k runs from 1 to n - 1, which leaves out the rotation by 0 that would change
                // nothing. With four chords and k = 1, 0 1 2 3 becomes 1 2 3 0.
                const std::size_t k = 1 + rng.below_u32(n - 1);
                for (std::size_t i = 0; i < n; ++i) order[i] = start[(k + i) % n];
                break;
            }
            case 1:
                for (std::size_t i = 0; i < n; ++i) order[i] = start[n - 1 - i];
                break;
            default:
                order = start;
                // Fisher–Yates shuffle: position j - 1 is swapped with one of the first j, itself
                // included, so the starting order can come out again and is left to the check
                // below.
                for (std::size_t j = n; j >= 2; --j) std::swap(order[j - 1], order[rng.below_u32(j)]);
                break;
        }
        if (!sounds_like(order, start)) return order;
    }
    // Reached only after 256 draws that all sounded like start. The last of them is returned, so
    // the caller still gets n usable indices.
    return order;
}

// Resolves the preset into steps and leaves scale, override and voicing to
// build_progression_notes. That function takes its lengths from the steps, so params.bars has its
// effect only here.
std::vector<ChordNote> build_preset_progression_notes(std::size_t preset, const ProgressionParams& params,
                                                      const std::optional<std::vector<std::size_t>>& order) {
    const auto& table = progression_presets();
    if (preset >= table.size() || table[preset].chords.empty()) return {};
    const auto& chords = table[preset].chords;
    // An equal share, not rounded to whole bars: 4 bars over three chords give 1.333 bars each, or
    // 5.333 beats at 4 beats per bar. The check above rules out a division by zero. The share
    // follows the preset's chord count, so an order with fewer entries makes a shorter
    // progression.
    const double bars = static_cast<double>(params.bars) / static_cast<double>(chords.size());
    std::vector<ProgressionStep> steps;
    if (order && order_fits(preset, *order)) {
        for (std::size_t i : *order) steps.push_back({chords[i].degree, chords[i].quality, bars});
    } else {
        for (const PresetChord& c : chords) steps.push_back({c.degree, c.quality, bars});
    }
    return build_progression_notes(steps, params);
}

}  // namespace plix::theory
