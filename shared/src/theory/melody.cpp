/*
 * Generates a one-voice melody of timed, weighted notes for a chosen style. generate_melody
 * rejects unusable input, builds a Gen that holds the note pool, the random source and the output,
 * and passes it to one style routine. The routine walks a position in beats from 0 to the total
 * length, drawing rests, step lengths and pitches, and appends notes through Gen, which trims
 * overlaps. Styles without a routine of their own share one that is driven by a StyleProfile. The
 * draws come from a single generator in sequence, so adding or moving one changes later choices
 * for the same seed.
 */
#include "theory/melody.hpp"

#include "theory/chord_names.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <span>

namespace plix::theory {

namespace {

// All three are in beats. kEnd absorbs rounding in summed steps, so a position a hair below the
// total length counts as the end.
constexpr double kEnd = 0.001;
constexpr double kShortestStep = 0.03125;
constexpr double kShortestNote = 0.02;

enum class Articulation { Staccato, Normal, Legato };

struct Duration {
    double beats;
    double weight;
};

// Indexed by density 0 to 4. A length at or below the low threshold has its weight multiplied by
// the low factor, and one at or above the high threshold by the high factor. Density 2 changes
// nothing, as both factors are 1. Density 0 turns weights 0.4, 0.35 and 0.25 for lengths 0.5, 1
// and 0.25 into 0.4, 1.75 and 0.0125.
constexpr double kLowThreshold[5] = {0.25, 0.25, 0.0, 0.5, 0.25};
constexpr double kHighThreshold[5] = {1.0, 0.5, 99.0, 1.0, 0.5};
constexpr double kLowFactor[5] = {0.05, 0.3, 1.0, 3.0, 8.0};
constexpr double kHighFactor[5] = {5.0, 2.0, 1.0, 0.2, 0.05};

// profile_of fills this by position, so reordering or inserting a field here means changing each
// of its initializers too.
struct StyleProfile {
    std::vector<Duration> durations;
    std::vector<int> contours;    // 0 rising, 1 falling, 2 arch, 3 valley, 4 level
    std::vector<int> directions;  // +1 swell, -1 fade, 0 flat
    // Chance that a note on a beat starts a quarter beat early.
    double anticipation;
    // Weight given to moves of one pool step; what is left of 1 goes to moves of two to four
    // steps.
    double step_weight;
    double rest_probability;
    std::uint32_t phrase_bars;
    // Two separate probabilities; the caller adds them to get the cumulative limit that
    // articulation() expects.
    double staccato, legato;
    // Scaled by 0.125 beats to give the delay of off positions.
    double swing;
    int base_velocity;
    int shape;  // 0 none, 1 arch, 2 valley, 3 rising, 4 falling
    int form;   // 0 none, 1 AABA, 2 ABAC
    bool characteristic;
    int characteristic_interval;
    bool cadence;
    // Whether the chord root changes from bar to bar in a four-bar cycle or stays on the key root.
    bool progression;
};

// The state every style shares: the pool, the clock and the notes written so far.
class Gen {
public:
    // Both arguments are kept by reference and must outlive this object.
    Gen(const MelodyParams& p, WyRand& rng) : p_(p), rng_(rng), bpb_(p.beats_per_bar) {
        const auto [lo, hi] = register_range(p.register_);
        lo_ = lo;
        hi_ = hi;
        pool = scale_notes_in_range(p.root, p.scale, lo, hi);
        n = static_cast<int>(pool.size());
        T = static_cast<double>(p.bars) * bpb_;
    }

    // The top 53 bits fill a double's precision, which gives a value from 0 up to but not
    // including 1.
    double r() { return static_cast<double>(rng_.next_u64() >> 11) * 0x1.0p-53; }
    int uniform(int lo, int hi) { return static_cast<int>(rng_.in_range(lo, hi)); }
    template <class T>
    const T& choice(const std::vector<T>& v) { return v[rng_.below_u32(v.size())]; }
    // Takes braced lists such as {1, 2, 1, 3}, where repeating a value raises its share of the
    // draw. It returns a copy because the list is a temporary.
    template <class T, std::size_t N>
    T choice(const T (&v)[N]) { return v[rng_.below_u32(N)]; }

    // Needs n of at least 1, which generate_melody checks first. Walks that leave the pool stick
    // to its first or last note.
    int clampi(int i) const { return std::clamp(i, 0, n - 1); }
    std::uint8_t at(int i) const { return pool[static_cast<std::size_t>(clampi(i))]; }
    // Finds the pool position for a pitch that may lie outside the pool; on a tie the earlier
    // index stays.
    int nearest_index(int pitch) const {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (std::abs(pool[static_cast<std::size_t>(i)] - pitch) < std::abs(pool[static_cast<std::size_t>(best)] - pitch)) best = i;
        return best;
    }
    double in_bar(double pos) const { return bpb_ > 0 ? std::fmod(pos, bpb_) : 0; }
    bool done(double pos) const { return pos >= T - kEnd; }
    // The step cut at the end; none when what is left is too short to play.
    std::optional<double> clip(double step, double pos) const {
        // With 4 beats in total and the position at 3.75, a step of 1 becomes 0.25.
        const double s = std::min(step, T - pos);
        if (s < kShortestStep) return std::nullopt;
        return s;
    }
    std::vector<Duration> adjusted(std::vector<Duration> d) const {
        const int k = std::min<int>(p_.density, 4);
        for (auto& e : d) {
            if (e.beats <= kLowThreshold[k]) e.weight *= kLowFactor[k];
            else if (e.beats >= kHighThreshold[k]) e.weight *= kHighFactor[k];
        }
        return d;
    }
    double weighted(const std::vector<Duration>& d) {
        double sum = 0;
        for (const auto& e : d) sum += e.weight;
        // The draw is scaled by the sum, so weights need not add up to 1. Each entry uses up its
        // weight until x reaches 0; the last entry is the fallback if rounding leaves a remainder.
        double x = r() * sum;
        for (const auto& e : d) {
            x -= e.weight;
            if (x <= 0) return e.beats;
        }
        return d.back().beats;
    }
    // Gives the sounding share of a step: 0.35 to 0.55 for staccato, 0.8 to 0.93 for normal and
    // 0.95 to 1 for legato.
    double gate(Articulation a) {
        switch (a) {
            case Articulation::Staccato: return 0.35 + 0.2 * r();
            case Articulation::Legato: return 0.95 + 0.05 * r();
            default: return 0.8 + 0.13 * r();
        }
    }
    double start_at(double pos, double swing) {
        const double b = in_bar(pos);
        // The first beat of a bar stays exact; other starts move by up to 0.012 beats either way.
        if (b < 0.01) return pos;
        double s = pos + 0.024 * r() - 0.012;
        // Odd quarter-beat positions get the swing delay: 0.25 rounds to 1 and is late, 0.5 rounds
        // to 2 and is not.
        if (std::lround(4 * b) % 2 != 0) s += swing;
        return std::max(s, 0.0);
    }
    // Truncation goes toward zero, so 0 is the most likely result, and k itself is never reached
    // because r() stays below 1.
    int jitter(int k) { return static_cast<int>(std::trunc(2.0 * k * r() - k)); }
    // Timing, gate and overlap trimming of one sounding step.
    void emit(double pos, double step, int pitch, int velocity, Articulation a, double swing) {
        const double duration = std::max(gate(a) * step, kShortestNote);
        append({start_at(pos, swing), duration, static_cast<std::uint8_t>(std::clamp(pitch, 0, 127)),
                static_cast<std::uint8_t>(std::clamp(velocity, 1, 127))});
    }
    void append(MelodyNote note) {
        if (!out.empty()) {
            MelodyNote& prev = out.back();
            // Ends the previous note where the new one starts, which keeps the line to one voice.
            // The floor keeps its length positive even if the new note starts at or before it.
            if (prev.start + prev.duration > note.start) prev.duration = std::max(note.start - prev.start, kShortestNote);
        }
        out.push_back(note);
    }
    // The second argument is a cumulative limit, not a probability: 0.2 and 0.3 mean 20% staccato,
    // 10% legato and 70% normal. Equal arguments rule out legato.
    Articulation articulation(double staccato, double legato_limit) {
        const double x = r();
        if (x < staccato) return Articulation::Staccato;
        if (x < legato_limit) return Articulation::Legato;
        return Articulation::Normal;
    }
    // Keeps pool notes whose distance above the chord root is in the scale's triad. Adding 12
    // before the modulo avoids a negative result: key 60 over root 7 gives (0 - 7 + 12) % 12 = 5.
    // The result may be empty, so callers need a fallback.
    std::vector<std::uint8_t> chord_tones(std::uint8_t chord_root) const {
        const auto triad = scale_triad_template(p_.scale);
        std::vector<std::uint8_t> tones;
        for (std::uint8_t k : pool)
            if (std::find(triad.begin(), triad.end(), static_cast<std::uint8_t>((k % 12 - chord_root % 12 + 12) % 12)) != triad.end())
                tones.push_back(k);
        return tones;
    }
    static std::optional<std::uint8_t> nearest_of(const std::vector<std::uint8_t>& v, int pitch) {
        if (v.empty()) return std::nullopt;
        std::uint8_t best = v[0];
        for (std::uint8_t k : v)
            if (std::abs(k - pitch) < std::abs(best - pitch)) best = k;
        return best;
    }

    const MelodyParams& p_;
    WyRand& rng_;
    double bpb_;
    std::uint8_t lo_ = 0, hi_ = 127;
    std::vector<std::uint8_t> pool;
    int n = 0;
    double T = 0;
    std::vector<MelodyNote> out;
};

bool scale_has(Scale s, int interval) {
    const auto iv = scale_intervals(s);
    return std::find(iv.begin(), iv.end(), static_cast<std::uint8_t>(interval)) != iv.end();
}

// Supplies the tuning for the styles that generate_melody sends to build_profile_melody; the case
// numbers are positions in melody_styles().
StyleProfile profile_of(std::size_t style, const MelodyParams& p) {
    switch (style) {
        case 0: return {{{0.5, 0.4}, {1.0, 0.35}, {0.25, 0.25}}, {2, 3}, {1, -1, 0}, 0.25, 0.8, 0.08, 2, 0.1, 0.3, 0.05, 85, 0, 1, false, 0, true, true};
        case 2:
            return {{{0.5, 0.3}, {0.25, 0.3}, {1.0, 0.25}, {0.125, 0.15}}, {2, 3}, {1}, 0, 0.7, 0.08, 4, 0.2, 0.4, 0, 85, 1, 2, false, 0, true, true};
        case 4: return {{{0.125, 0.5}, {0.0625, 0.3}, {0.25, 0.2}}, {0, 1, 4}, {0}, 0.15, 0.87, 0.04, 2, 0.5, 0.1, 0.1, 88, 0, 1, false, 0, false, false};
        case 9:
            // The phrase is capped at the melody's own length, so the contour of a short piece can
            // still complete.
            return {{{2.0, 0.4}, {4.0, 0.35}, {1.0, 0.25}}, {2, 0, 1, 3}, {1, -1, 0}, 0.3, 0.4, 0.25, std::min<std::uint32_t>(p.bars, 4), 0, 0.8, 0, 70, 0, 0, false, 0, false, false};
        default: {
            // The interval above the root that sets the mode apart, such as 9 for Dorian. Scales
            // not listed leave it at 0, which switches the characteristic note off.
            int interval = 0;
            switch (p.scale) {
                case Scale::Dorian: interval = 9; break;
                case Scale::Phrygian: interval = 1; break;
                case Scale::Lydian: interval = 6; break;
                case Scale::Mixolydian: interval = 10; break;
                case Scale::Locrian: interval = 6; break;
                case Scale::HarmonicMinor: interval = 11; break;
                case Scale::MelodicMinor: interval = 9; break;
                default: break;
            }
            return {{{0.25, 0.45}, {0.5, 0.35}, {0.125, 0.2}}, {2, 0, 1, 3}, {1, -1, 0}, 0, 0.58, 0.12, 2, 0.2, 0.4, 0.08, 84, 0, 0, interval != 0, interval, true, false};
        }
    }
}

// Replaces the output with four sections copied from the generated ones, so that material repeats.
// It needs the complete melody and therefore runs after the main loop.
void apply_form(Gen& g, int form) {
    if (form == 0 || g.out.empty() || g.bpb_ <= 0) return;
    const long w = std::lround(g.T / g.bpb_);
    if (w <= 1) return;
    // Eight bars give sections of two bars. AABA then copies bars 0-1 to bars 2-3 and 6-7 and
    // leaves bars 4-5 in place.
    const double section = static_cast<double>(w % 4 == 0 ? w / 4 : 1) * g.bpb_;
    static constexpr int kAaba[4] = {0, 0, 2, 0}, kAbac[4] = {0, 1, 0, 3};
    const int* src = form == 1 ? kAaba : kAbac;
    std::vector<MelodyNote> result;
    for (int k = 0; k < 4; ++k)
        for (const MelodyNote& n : g.out)
            if (n.start >= src[k] * section && n.start < (src[k] + 1) * section) {
                // A note belongs to the section its start falls in, so a downbeat played early
                // travels with the section before it.
                MelodyNote c = n;
                c.start += (k - src[k]) * section;
                result.push_back(c);
            }
    // Copying puts new neighbours next to each other at the seams, so overlaps must be trimmed
    // again.
    for (std::size_t i = 0; i + 1 < result.size(); ++i)
        if (result[i].start + result[i].duration > result[i + 1].start)
            result[i].duration = std::max(result[i + 1].start - result[i].start, kShortestNote);
    g.out = std::move(result);
}

// Writes one note or rest per step. The pitch comes from the first rule that applies: resolving a
// leading tone, closing on the chord root, taking a chord tone on a strong beat, or a weighted
// walk along the contour. Two later rules may then replace it. Each of these picks from the pool,
// so prev stays a pool note and the pitch needs no clamping.
void build_profile_melody(Gen& g, const StyleProfile& pr) {
    const int n = g.n;
    const auto durations = g.adjusted(pr.durations);
    double rest = pr.rest_probability;
    // Low densities set a floor for the rest chance and high ones scale it down: 0.25 becomes 0.4
    // at density 0 and 0.075 at density 3.
    switch (g.p_.density) {
        case 0: rest = std::max(rest, 0.4); break;
        case 1: rest = std::max(rest, 0.2); break;
        case 3: rest *= 0.3; break;
        case 4: rest *= 0.05; break;
        default: break;
    }
    rest = std::clamp(rest, 0.0, 0.7);
    const double lp = pr.phrase_bars * g.bpb_;
    // Starts in the upper half of the pool. max() keeps the range valid for a one-note pool, and
    // min() brings the index back inside.
    int prev = g.pool[static_cast<std::size_t>(std::min(n - 1, n / 2 + g.uniform(0, std::max(n, 2) / 2)))];
    const Scale scale = g.p_.scale;
    const bool minorish = scale == Scale::Minor || scale == Scale::Dorian || scale == Scale::Phrygian;
    // Semitones from the key root to the chord root of each bar in a four-bar cycle. With root 0
    // the roots are 0, 9, 5, 7, or 0, 8, 5, 7 for the three scales tested above.
    int offsets[4] = {0, 0, 0, 0};
    if (pr.progression) {
        offsets[1] = minorish ? 8 : 9;
        offsets[2] = 5;
        offsets[3] = 7;
    }
    int contour = g.choice(pr.contours);
    int direction = g.choice(pr.directions);
    double phrase = 0;
    bool last_up = true, leap = false;
    // Distance above the chord root that counts as a leading tone: 11 if the scale has it, else
    // 10; -1 turns the rule off.
    const int lt = scale_has(scale, 11) ? 11 : scale_has(scale, 10) ? 10 : -1;
    const double swing = pr.swing > 0.001 ? 0.125 * pr.swing : 0.0;
    double pos = 0;
    while (!g.done(pos)) {
        // A new phrase draws a fresh contour and loudness direction. Rests advance phrase as well
        // as pos, so phrase lengths hold even when notes are left out.
        if (phrase >= lp - kEnd) {
            contour = g.choice(pr.contours);
            direction = g.choice(pr.directions);
            phrase = 0;
        }
        // The step is clipped before the rest test, so a rest cannot run past the end either.
        const auto step = g.clip(g.weighted(durations), pos);
        if (!step) break;
        if (g.r() < rest) {
            pos += *step;
            phrase += *step;
            continue;
        }
        const long bar = g.bpb_ > 0 ? static_cast<long>(std::floor(pos / g.bpb_)) : 0;
        const auto chord_root = static_cast<std::uint8_t>((g.p_.root + offsets[bar % 4]) % 12);
        const double b = g.in_bar(pos);
        // The arch and valley contours turn at 55% of the phrase.
        const bool arch_first = lp > 0 && phrase / lp < 0.55;
        int d = 0;
        switch (contour) {
            case 0: d = 1; break;
            case 1: d = -1; break;
            case 2: d = arch_first ? 1 : -1; break;
            case 3: d = arch_first ? -1 : 1; break;
            default: d = 0; break;
        }
        // True once less than 0.6 of a bar is left in the phrase: past beat 5.6 of an 8-beat
        // phrase in four-beat bars.
        const bool near_end = 0.6 * g.bpb_ > lp - phrase;
        std::optional<int> pitch;
        const int pi = g.nearest_index(prev);
        // The next pool note up must exist, or clamping would repeat the leading tone instead of
        // resolving it.
        if (lt >= 0 && (prev % 12 - chord_root + 12) % 12 == lt && pi + 1 < n && g.r() < (lt == 11 ? 0.75 : 0.4)) pitch = g.at(pi + 1);
        if (!pitch && pr.cadence && near_end && g.r() < 0.6) {
            std::vector<std::uint8_t> roots;
            for (std::uint8_t k : g.pool)
                if (k % 12 == chord_root) roots.push_back(k);
            if (auto target = Gen::nearest_of(roots, prev)) {
                const int ti = g.nearest_index(*target);
                if (ti == pi) pitch = *target;
                else {
                    // Approaches the root by one pool step, or by two if it is more than two away,
                    // so the line closes in without a jump.
                    const int by = std::abs(ti - pi) > 2 ? 2 : 1;
                    pitch = g.at(pi + (ti > pi ? by : -by));
                }
            }
        }
        // Beats 0 and 2 of the bar favour the chord tone nearest the previous note. With no chord
        // tone in the pool, the walk below decides.
        if (!pitch && (b < 0.01 || std::fabs(b - 2) < 0.01) && g.r() < 0.4)
            if (auto tone = Gen::nearest_of(g.chord_tones(chord_root), prev)) pitch = *tone;
        if (!pitch) {
            const double P = pr.step_weight, Q = 1 - P;
            // After a leap the preferred direction is the opposite of the leap, whatever the
            // contour says.
            const int e = leap ? (last_up ? -1 : 1) : d;
            static constexpr int kSteps[8] = {-1, 1, -2, 2, -3, 3, -4, 4};
            // Even slots move down and odd slots up, in the order of kSteps. With P = 0.8 and a
            // rising contour, one step up weighs 0.44 of a total 0.84, about 52%. The total varies
            // by case, so the draw is scaled by the sum.
            double w[8] = {e > 0 ? 0.25 * P : 0.55 * P, e < 0 ? 0.25 * P : 0.55 * P, e > 0 ? 0.15 * Q : 0.45 * Q,
                           e < 0 ? 0.15 * Q : 0.45 * Q, 0.12 * Q, 0.12 * Q, 0.08 * Q, 0.08 * Q};
            if (leap) {
                const int up = last_up ? 0 : 1;  // the side to favour: back against the leap
                w[up] *= 2.5;
                w[2 + up] *= 2.5;
                // These are 2.5 times the usual 0.12 and 0.08, so wider moves back are favoured as
                // strongly as the small ones.
                w[4 + up] = 0.3 * Q;
                w[6 + up] = 0.2 * Q;
            }
            double sum = 0;
            for (double x : w) sum += x;
            double x = g.r() * sum;
            // Used only if rounding leaves x above 0 after the last slot.
            int chosen = kSteps[7];
            for (int i = 0; i < 8; ++i) {
                x -= w[i];
                if (x <= 0) {
                    chosen = kSteps[i];
                    break;
                }
            }
            pitch = g.at(pi + chosen);
        }
        if (pr.characteristic && g.r() < 0.18) {
            std::vector<std::uint8_t> c;
            // The style that sets this has no chord progression, so the chord root is the key root
            // and the interval is a degree of the scale. For Dorian on root 2, interval 9 picks
            // pitch class 11.
            for (std::uint8_t k : g.pool)
                if ((k % 12 - chord_root + 12) % 12 == pr.characteristic_interval) c.push_back(k);
            if (auto near = Gen::nearest_of(c, *pitch)) pitch = *near;
        }
        // Now and then the pitch is set from the place in the whole melody, not in the phrase.
        // With 15 pool notes and an arch, a quarter of the way in gives sin = 0.707 and index 9.
        if (pr.shape != 0 && g.r() < 0.3) {
            const double f = g.T > 0 ? pos / g.T : 0;
            double s = 0;
            switch (pr.shape) {
                case 1: s = std::sin(std::numbers::pi * f); break;
                case 2: s = 1 - std::sin(std::numbers::pi * f); break;
                case 3: s = f; break;
                default: s = 1 - f; break;
            }
            pitch = g.at(static_cast<int>(std::trunc(s * (n - 1))));
        }
        // Measured in semitones against the last sounding note, so 5 or more counts as a leap
        // whichever rule chose the pitch. The next walk uses it to turn back.
        leap = std::abs(*pitch - prev) > 4;
        last_up = *pitch >= prev;
        int accent = 0;
        if (b < 0.01) accent = 10;
        else if (std::fabs(b - 2) < 0.01) accent = 5;
        else if (std::fabs(b - 0.5) < 0.01 || std::fabs(b - 1.5) < 0.01) accent = -6;
        const double gp = lp > 0 ? std::clamp(phrase / lp, 0.0, 1.0) : 0.0;
        // A swell runs from -5 at the start of the phrase toward 17 at its end, and a fade runs
        // the other way; halfway through both add 6.
        const int swell = direction > 0 ? static_cast<int>(std::trunc(22 * gp)) - 5 : direction < 0 ? static_cast<int>(std::trunc(22 * (1 - gp))) - 5 : 0;
        const int velocity = std::clamp(pr.base_velocity + g.jitter(4) + accent + swell, 30, 120);
        const auto art = g.articulation(pr.staccato, pr.staccato + pr.legato);
        MelodyNote note{g.start_at(pos, swing), std::max(g.gate(art) * *step, kShortestNote), static_cast<std::uint8_t>(*pitch),
                        static_cast<std::uint8_t>(velocity)};
        // Notes on a beat may come a quarter beat early. The duration grows by the same amount to
        // keep the end in place, and append() shortens the note before.
        if (std::fmod(b, 1.0) < 0.1 && g.r() < pr.anticipation) {
            note.start = std::max(note.start - 0.25, 0.0);
            note.duration += 0.25;
        }
        g.append(note);
        prev = *pitch;
        pos += *step;
        phrase += *step;
    }
    apply_form(g, pr.form);
}

// Rest chance by density 0 to 4, shared by the routines that use no profile-specific rest value.
constexpr double kRestByDensity[5] = {0.4, 0.2, 0.1, 0.03, 0.005};

// Repeats one short cell, varied by reversal and transposition. Every third pass plays it
// backwards, and the shift cycles through 0, 1, 0, -1 pool steps, so the combination repeats after
// 12 passes: pass 5, counted from 0, is reversed and one step up.
void minimal_cell(Gen& g) {
    const int k = g.uniform(2, 4);
    const double L = g.choice({0.25, 0.5, 0.125});
    std::vector<std::uint8_t> cell;
    int index = g.n / 2;
    for (int i = 0; i < k; ++i) {
        // Builds the cell as a random walk from the middle of the pool, by one step three times
        // out of four and otherwise by two.
        cell.push_back(g.at(index));
        const int by = g.r() < 0.75 ? 1 : 2;
        index = g.clampi(index + (g.r() < 0.5 ? -by : by));
    }
    const std::vector<std::uint8_t> retro(cell.rbegin(), cell.rend());
    static constexpr double kSkip[5] = {0.4, 0.2, 0.2, 0.06, 0.01}, kExtra[5] = {0.4, 0.2, 0.15, 0.045, 0.0075};
    static constexpr int kShift[4] = {0, 1, 0, -1};
    const int dens = std::min<int>(g.p_.density, 4);
    double pos = 0;
    for (int c = 0; !g.done(pos); ++c) {
        // A skipped pass leaves a gap as long as the cell and still counts in c, so the variation
        // cycle moves on through the silence.
        if (g.r() < kSkip[dens]) {
            if (g.done(pos + k * L)) break;
            pos += k * L;
            continue;
        }
        const auto& play = c % 3 == 2 ? retro : cell;
        const int t = kShift[c % 4];
        for (std::size_t i = 0; i < play.size() && !g.done(pos); ++i) {
            const auto step = g.clip(L, pos);
            if (!step) return;
            // The pool index is recovered from the pitch so that the shift moves by scale steps
            // and not by semitones.
            const int idx = g.n == 1 ? t : g.nearest_index(play[i]) + t;
            const int velocity = std::clamp((i == 0 ? 95 : 85) + g.jitter(5), 50, 115);
            g.emit(pos, *step, g.at(idx), velocity, g.articulation(0.2, 0.3), 0);
            pos += L;
        }
        if (g.r() < kExtra[dens]) pos += L;
    }
}

// Draws each pitch from the pool independently of the last one, so rhythm and accents carry the
// line.
void funk_groove(Gen& g) {
    const auto durations = g.adjusted({{0.25, 0.4}, {0.125, 0.35}, {0.375, 0.15}, {0.5, 0.1}});
    static constexpr double kRest[5] = {0.4, 0.2, 0.15, 0.045, 0.0075};
    const double rest = kRest[std::min<int>(g.p_.density, 4)];
    double pos = 0;
    while (!g.done(pos)) {
        const auto step = g.clip(g.weighted(durations), pos);
        if (!step) break;
        if (g.r() >= rest) {
            const int p = g.pool[g.rng_.below_u32(static_cast<std::uint32_t>(g.n))];
            // A ghost note: velocity 55 to 69, mostly staccato, one semitone beside the drawn
            // pitch. It may leave the scale, so it is clamped to the register instead of the pool.
            if (g.r() < 0.28) {
                const int velocity = 55 + static_cast<int>(std::trunc(15 * g.r()));
                const int pitch = std::clamp(g.r() < 0.5 ? p + 1 : p - 1, int{g.lo_}, int{g.hi_});
                g.emit(pos, *step, pitch, velocity, g.articulation(0.8, 0.85), 0.01875);
            } else {
                const double b = g.in_bar(pos);
                // The downbeat is loudest and the quarter beat after it softest, so the bar's
                // start stands out.
                const int base = b < 0.01 ? 100 : std::fabs(b - 0.25) < 0.01 ? 80 : 88;
                g.emit(pos, *step, p, std::clamp(base + g.jitter(6), 50, 118), g.articulation(0.4, 0.45), 0.01875);
            }
        }
        pos += *step;
    }
}

// Moves mostly by step, with chord tones favoured on even quarter-beat positions and chromatic
// approach notes on odd ones. Those approach notes can make prev a pitch outside the pool;
// nearest_index then brings the next step back to the scale.
void bebop_line(Gen& g) {
    const auto durations = g.adjusted({{0.25, 0.6}, {0.125, 0.25}, {0.5, 0.15}});
    const double rest = kRestByDensity[std::min<int>(g.p_.density, 4)];
    int prev = g.at(g.n / 2);
    // The tonic triad serves for the whole melody, as this style has no chord changes.
    const auto chord = g.chord_tones(g.p_.root);
    double pos = 0;
    while (!g.done(pos)) {
        const auto step = g.clip(g.weighted(durations), pos);
        if (!step) break;
        if (g.r() < rest) {
            pos += *step;
            continue;
        }
        const bool off = std::lround(4 * g.in_bar(pos)) % 2 != 0;
        int pitch = prev, base = 90;
        if (off && g.r() < 0.5) {
            // Picks a neighbouring scale note, then plays one or two semitones above it or one
            // below. Only the approach is sounded; the next step is drawn freely.
            const int target = g.at(g.nearest_index(prev) + (g.r() < 0.5 ? 1 : -1));
            if (g.r() < 0.5) pitch = std::min(std::max(target + (g.r() < 0.5 ? 1 : 2), int{g.lo_}), int{g.hi_});
            else pitch = target > g.lo_ ? std::min(target - 1, int{g.hi_}) : g.lo_;
            base = 77;
        } else if (!off && g.r() < 0.55) {
            if (auto t = Gen::nearest_of(chord, prev)) pitch = *t;
            else pitch = g.pool[g.rng_.below_u32(static_cast<std::uint32_t>(g.n))];
        } else {
            pitch = g.at(g.nearest_index(prev) + (g.r() < 0.55 ? 1 : -1));
            base = off ? 77 : 90;
        }
        g.emit(pos, *step, pitch, std::clamp(base + g.jitter(5), 50, 115), g.articulation(0.05, 0.65), 0.01);
        prev = pitch;
        pos += *step;
    }
}

// Loops a four-step pattern over the first chord tones at a fixed step length.
void arpeggio_loop(Gen& g) {
    auto tones = g.chord_tones(g.p_.root);
    // Without a chord tone in range the whole pool stands in, so tones is never empty and the
    // modulo below is valid.
    if (tones.empty()) tones = g.pool;
    const int m = static_cast<int>(tones.size());
    const double L = g.choice({0.25, 0.125, 0.5});
    static constexpr int kPatterns[4][4] = {{0, 1, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3}, {0, 1, 3, 2}};
    const int* pattern = kPatterns[g.rng_.below_u32(4)];
    const double rest = kRestByDensity[std::min<int>(g.p_.density, 4)];
    double pos = 0;
    for (int k = 0; !g.done(pos);) {
        // A rest does not advance k, so the pattern resumes at the note it had reached.
        if (g.r() < rest) {
            pos += L;
            continue;
        }
        const auto step = g.clip(L, pos);
        if (!step) break;
        // The modulo folds the pattern into a smaller set: with three tones, pattern value 3 plays
        // tone 0.
        const int pitch = tones[static_cast<std::size_t>(std::min(pattern[k % 4] % m, m - 1))];
        const int velocity = std::clamp((g.in_bar(pos) < 0.01 ? 90 : 80) + g.jitter(4), 50, 115);
        g.emit(pos, *step, pitch, velocity, g.articulation(0.3, 0.4), 0);
        ++k;
        pos += L;
    }
}

// Loops a pattern that climbs from the middle of the pool by a fixed stride.
void synth_arp(Gen& g) {
    const int s = g.choice({1, 2, 1, 3});
    const int h = g.uniform(4, 8);
    std::vector<std::uint8_t> pattern;
    int index = g.n / 2;
    for (int i = 0; i < h; ++i) {
        // The stride is added before the first note is stored, and clamping repeats the top note:
        // with 15 notes and a stride of 3 the indices run 10, 13, 14, 14.
        index = g.clampi(index + s);
        pattern.push_back(g.at(index));
    }
    // Mirrors the climb without doubling its peak: four notes a b c d become a b c d c b a.
    if (g.r() < 0.4)
        for (int i = h - 2; i >= 0; --i) pattern.push_back(pattern[static_cast<std::size_t>(i)]);
    const double L = g.choice({0.125, 0.0625, 0.25});
    static constexpr double kRest[5] = {0.4, 0.2, 0.05, 0.015, 0.0025};
    const double rest = kRest[std::min<int>(g.p_.density, 4)];
    const std::size_t len = pattern.size();
    double pos = 0;
    for (std::size_t j = 0; !g.done(pos);) {
        // As in arpeggio_loop, a rest only delays the pattern and skips none of its notes.
        if (g.r() < rest) {
            pos += L;
            continue;
        }
        const auto step = g.clip(L, pos);
        if (!step) break;
        // The bar's start gets the strongest accent and the pattern's start a weaker one, so a
        // pattern that drifts against the bar stays audible.
        const int base = g.in_bar(pos) < 0.01 ? 94 : j % len == 0 ? 88 : 82;
        g.emit(pos, *step, pattern[j % len], std::clamp(base + g.jitter(4), 50, 115), g.articulation(0.7, 0.7), 0);
        ++j;
        pos += L;
    }
}

// Restates one motif of pool-step offsets from a moving anchor. Offsets 0, 1, 2 with anchor 9 and
// q = -1 play indices 9, 10, 11 and then 8, 9, 10.
void sequence_run(Gen& g) {
    const int k = g.uniform(3, 4);
    std::vector<int> offsets{0};
    // Each offset builds on the one before. One step up fills half of the list, so motifs tend to
    // rise.
    for (int i = 1; i < k; ++i) offsets.push_back(offsets.back() + g.choice({1, -1, 1, 2, -2, 1}));
    const int q = g.choice({-1, -2, 1, 2, -1});
    const double L = g.choice({0.25, 0.5, 0.125});
    const double rest = kRestByDensity[std::min<int>(g.p_.density, 4)];
    int a = g.n / 2 + 2;
    double pos = 0;
    while (!g.done(pos)) {
        if (g.r() < rest) {
            // A rest replaces a whole motif, and the anchor below still moves on.
            pos += k * L;
        } else {
            for (int o : offsets) {
                if (g.done(pos)) break;
                const auto step = g.clip(L, pos);
                if (!step) return;
                const int velocity = std::clamp((g.in_bar(pos) < 0.01 ? 93 : 83) + g.jitter(5), 50, 115);
                g.emit(pos, *step, g.at(a + o), velocity, g.articulation(0.1, 0.4), 0.00625);
                pos += L;
            }
        }
        // The anchor stops at the edge of the pool, after which the motif repeats there at the
        // same pitch.
        a = g.clampi(a + q);
    }
}

// Raises speed, pitch, loudness and staccato share together with p, the progress from 0 to 1. It
// draws no rests, so the line stays continuous.
void tension_build(Gen& g) {
    int w = g.n / 4;
    double pos = 0;
    while (!g.done(pos)) {
        const double p = g.T > 0 ? std::clamp(pos / g.T, 0.0, 1.0) : 0.0;
        double d = 0;
        const double x = g.r();
        // Each third of the melody halves the typical step: mostly 1 beat, then 0.5, then 0.25.
        if (p < 0.33) d = x < 0.5 ? 1.0 : x < 0.8 ? 0.5 : 2.0;
        else if (p < 0.66) d = x < 0.5 ? 0.5 : x < 0.8 ? 0.25 : 1.0;
        else d = x < 0.5 ? 0.25 : x < 0.85 ? 0.125 : 0.5;
        // Density 0 and 4 always double or halve the step, 1 and 3 do so half the time. The
        // shortest result, 0.0625, is still above kShortestStep, so clip() refuses a step only at
        // the end.
        switch (g.p_.density) {
            case 0: d *= 2; break;
            case 1:
                if (g.r() < 0.5) d *= 2;
                break;
            case 3:
                if (g.r() < 0.5) d /= 2;
                break;
            case 4: d /= 2; break;
            default: break;
        }
        const auto step = g.clip(d, pos);
        if (!step) break;
        // The target index rises with progress: 7 at the halfway point of 15 notes. Below it the
        // moves lean upward; at or above it they drift evenly.
        const int by = w < static_cast<int>(std::trunc((g.n - 1) * p)) ? g.choice({1, 1, 2, -1}) : g.choice({-1, 0, 1});
        w = g.clampi(w + by);
        // The limit of 0.8 is fixed while the staccato share grows from 0 to 0.8, so staccato
        // gradually replaces legato and 20% stays normal.
        const auto art = g.articulation(0.8 * p, 0.8);
        const int velocity = static_cast<int>(std::trunc(std::clamp(60 + 45 * p + 10 * g.r(), 50.0, 120.0)));
        g.emit(pos, *step, g.at(w), velocity, art, 0.1 * p > 0.001 ? 0.0125 * p : 0.0);
        pos += *step;
    }
}

}  // namespace

// A style's index is its position here and must match the cases in generate_melody and profile_of,
// so moving an entry would pair a name with another style's music. The table is built on the first
// call and the reference stays valid.
const std::array<MelodyStyleInfo, kMelodyStyleCount>& melody_styles() {
    static const std::array<MelodyStyleInfo, kMelodyStyleCount> styles = {{
        {"Stepwise Flow", "Singable", "Pop \u00b7 Folk \u00b7 Singer-Songwriter"},
        {"Minimal Cell", "Singable", "Minimal Techno \u00b7 Minimalism \u00b7 Phase Music"},
        {"Classical Arch", "Singable", "Classical \u00b7 Romantic \u00b7 Film"},
        {"Funk Groove", "Groove", "Funk \u00b7 Soul \u00b7 R&B"},
        {"Celtic Reel", "Groove", "Celtic \u00b7 Folk \u00b7 Traditional"},
        {"Bebop Line", "Groove", "Jazz \u00b7 Bebop \u00b7 Fusion"},
        {"Arpeggio Loop", "Harmonic", "Electronic \u00b7 Neo-Classical \u00b7 Game"},
        {"Synth Arp", "Harmonic", "Synthwave \u00b7 Trance \u00b7 EDM"},
        {"Sequence Run", "Harmonic", "Baroque \u00b7 Classical \u00b7 Prog"},
        {"Ambient Drift", "Atmospheric", "Ambient \u00b7 Drone \u00b7 New Age"},
        {"Tension Build", "Atmospheric", "Cinematic \u00b7 Game Music \u00b7 Epic"},
        {"Modal Motive", "Atmospheric", "World \u00b7 Modal Jazz \u00b7 Ethnic"},
    }};
    return styles;
}

// Gives the lowest and highest key of a register. Value 1 and any unknown value get the middle
// range, 48 to 72.
std::pair<std::uint8_t, std::uint8_t> register_range(std::uint8_t r) noexcept {
    switch (r) {
        case 0: return {36, 60};
        case 2: return {60, 84};
        case 3: return {36, 84};
        default: return {48, 72};
    }
}

std::vector<MelodyNote> generate_melody(std::size_t style, const MelodyParams& params, WyRand& rng) {
    // The negated comparison also turns away NaN, which a plain <= 0 test would let through.
    if (style >= kMelodyStyleCount || !(params.beats_per_bar > 0) || params.bars == 0) return {};
    Gen g(params, rng);
    // The routines index the pool and clamp to n - 1, so an empty pool must stop here.
    if (g.n == 0) return {};
    switch (style) {
        case 1: minimal_cell(g); break;
        case 3: funk_groove(g); break;
        case 5: bebop_line(g); break;
        case 6: arpeggio_loop(g); break;
        case 7: synth_arp(g); break;
        case 8: sequence_run(g); break;
        case 10: tension_build(g); break;
        default: build_profile_melody(g, profile_of(style, params)); break;
    }
    // A member is not moved implicitly on return, so the explicit move avoids copying the notes.
    return std::move(g.out);
}

}  // namespace plix::theory
