#include "browser/chord_progression.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace plix::browser {

namespace {

using Q = DetectedChordQuality;

struct Degree {
    int semitones;
    Q triad;
};

constexpr Degree kMajorScale[7] = {{0, Q::Major}, {2, Q::Minor}, {4, Q::Minor}, {5, Q::Major},
                                   {7, Q::Major}, {9, Q::Minor}, {11, Q::Diminished}};
constexpr Degree kMinorScale[7] = {{0, Q::Minor}, {2, Q::Diminished}, {3, Q::Major}, {5, Q::Minor},
                                   {7, Q::Minor}, {8, Q::Major}, {10, Q::Major}};
constexpr const char* kMajorNumerals[7] = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};
constexpr const char* kMinorNumerals[7] = {"i", "ii\u00b0", "III", "iv", "v", "VI", "VII"};

const Degree* scale(int mode) { return mode == 1 ? kMinorScale : kMajorScale; }

// The triad quality a chord of this quality needs on its degree to belong to the key.
std::optional<Q> triad_of(Q q) {
    switch (q) {
        case Q::Maj7:
        case Q::Dom7: return Q::Major;
        case Q::Min7: return Q::Minor;
        case Q::Dim7: return Q::Diminished;
        case Q::Augmented:
        case Q::Sus2:
        case Q::Sus4:
        case Q::Major:
        case Q::Minor:
        case Q::Diminished: return q;
    }
    return std::nullopt;
}

bool in_scale(int pitch_class, int key_root, int mode) {
    const int d = ((pitch_class - key_root) % 12 + 12) % 12;
    for (const Degree& g : std::span(scale(mode), 7))
        if (g.semitones == d) return true;
    return false;
}

bool same_chord(const DetectedChord& a, const DetectedChord& b) { return a.root == b.root && a.quality == b.quality; }

}  // namespace

std::optional<int> diatonic_degree(int root, Q q, int key_root, int key_mode) {
    const int d = ((root - key_root) % 12 + 12) % 12;
    const auto needed = triad_of(q);
    for (int i = 0; i < 7; ++i) {
        const Degree& g = scale(key_mode)[i];
        if (g.semitones != d || !needed || g.triad != *needed) continue;
        // Every tone, the seventh included, must be a tone of the key: G7 and Dm7 are chords of
        // C major, C7 and Gmaj7 are not.
        for (std::uint8_t iv : chord_intervals(q))
            if (!in_scale(root + iv, key_root, key_mode)) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

std::string roman_label(int degree, Q q, int key_mode) {
    std::string label = (key_mode == 1 ? kMinorNumerals : kMajorNumerals)[degree];
    // Written out: a bare 7 after the numeral would read as a dominant seventh.
    if (q == Q::Maj7) label += "maj7";
    else if ((q == Q::Min7 || q == Q::Dom7) && label.find('7') == std::string::npos) label += "7";
    return label;
}

std::vector<ProgressionChord> refine_progression(std::span<const DetectedChord> chords, int key_root, int key_mode) {
    // Chords outside the key that the analysis is unsure of move to the nearest degree.
    std::vector<DetectedChord> segs;
    segs.reserve(chords.size());
    for (const DetectedChord& c : chords) {
        DetectedChord s = c;
        if (!diatonic_degree(c.root, c.quality, key_root, key_mode) && c.confidence < 0.65f) {
            const int d = ((c.root - key_root) % 12 + 12) % 12;
            int best = 0, best_dist = 13;
            for (int i = 0; i < 7; ++i) {
                const int diff = std::abs(d - scale(key_mode)[i].semitones);
                const int dist = std::min(diff, 12 - diff);
                if (dist < best_dist) {
                    best_dist = dist;
                    best = i;
                }
            }
            s.root = static_cast<std::uint8_t>((scale(key_mode)[best].semitones + key_root) % 12);
            s.quality = scale(key_mode)[best].triad;
            s.notes = chord_notes(s.root, s.quality);
        }
        if (!segs.empty() && same_chord(segs.back(), s)) {
            segs.back().duration = s.start + s.duration - segs.back().start;
            continue;
        }
        segs.push_back(std::move(s));
    }
    if (segs.empty()) return {};

    // One step per half second: each half-second slot goes to the chord that sounds longest in
    // it (the more confident one on a tie, then the earlier), so the short segments a chord
    // change leaves behind never stand for the chord that follows them.
    const double first = segs.front().start;
    double end = first;
    for (const auto& s : segs) end = std::max(end, s.start + s.duration);
    const long first_slot = static_cast<long>(std::floor(first * 2.0));
    const long end_slot = std::max(first_slot + 1, static_cast<long>(std::ceil(end * 2.0)));
    struct Step {
        std::size_t seg;
        double start;
        double end;  // where the winning segment of the step's last slot ends
    };
    std::vector<Step> steps;
    for (long j = first_slot; j < end_slot; ++j) {
        const double lo = 0.5 * static_cast<double>(j), hi = lo + 0.5;
        std::optional<std::size_t> winner;
        double most = 0.0;
        for (std::size_t i = 0; i < segs.size(); ++i) {
            const double cover = std::min(hi, segs[i].start + segs[i].duration) - std::max(lo, segs[i].start);
            if (cover <= 0.0) continue;
            if (!winner || cover > most + 1e-9 ||
                (std::fabs(cover - most) <= 1e-9 && segs[i].confidence > segs[*winner].confidence)) {
                winner = i;
                most = cover;
            }
        }
        if (!winner) continue;  // a gap belongs to the step before it
        const double seg_end = segs[*winner].start + segs[*winner].duration;
        if (!steps.empty() && same_chord(segs[steps.back().seg], segs[*winner])) {
            steps.back().end = std::max(steps.back().end, seg_end);
            continue;
        }
        steps.push_back({*winner, lo, seg_end});
    }

    std::vector<ProgressionChord> out;
    out.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const DetectedChord& s = segs[steps[i].seg];
        ProgressionChord p;
        p.notes = s.notes;
        p.start = steps[i].start;
        p.duration = i + 1 < steps.size() ? steps[i + 1].start - p.start : steps[i].end - p.start;
        p.duration = std::max(p.duration, 0.5);
        p.quality = s.quality;
        p.root = s.root;
        if (const auto degree = diatonic_degree(s.root, s.quality, key_root, key_mode)) {
            p.label = roman_label(*degree, s.quality, key_mode);
            p.diatonic = true;
        } else {
            p.label = chord_name(s.root, s.quality);
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::string progression_text(std::span<const ProgressionChord> progression) {
    std::string text;
    const std::string* previous = nullptr;
    for (const ProgressionChord& p : progression) {
        if (previous && *previous == p.label) continue;
        if (!text.empty()) text += " \u2013 ";
        text += p.label;
        previous = &p.label;
    }
    return text;
}

}  // namespace plix::browser
