/*
 * Finds chord voicings that move as little as possible from the chord before. The inversions of a
 * chord are built as rising tones in up to three neighbouring octaves, each is scored by its
 * summed semitone movement, and the cheapest wins. Qualities outside the stacked range get fixed
 * intervals above the root and ignore the chord before.
 */
#include "theory/voice_leading.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

namespace plix::theory {

namespace {

constexpr std::uint8_t kFixedAdd9[] = {0, 4, 7, 14};
constexpr std::uint8_t kFixedMinAdd9[] = {0, 3, 7, 14};
constexpr std::uint8_t kFixedMaj6[] = {0, 4, 7, 9};
constexpr std::uint8_t kFixedMin6[] = {0, 3, 7, 9};
constexpr std::uint8_t kFixedPower[] = {0, 7};
constexpr std::uint8_t kFixedTriad[] = {0, 4, 7};

// The least sum of semitone distances between the first m tones of `a` and of `b`, matched one to
// one (at most five tones: every permutation is tried).
int movement(std::span<const ChordTone> a, std::span<const ChordTone> b) {
    // With chords of different size only the first m tones of each are compared, so the remaining
    // tones of the larger one add no cost. Semitones 60 64 67 against 60 65 69 cost 0 + 1 + 2 = 3.
    const std::size_t m = std::min(a.size(), b.size());
    std::array<std::size_t, 8> perm{};
    // next_permutation reaches every matching only when it starts from ascending order.
    std::iota(perm.begin(), perm.begin() + static_cast<std::ptrdiff_t>(m), 0);
    int best = 1 << 30;
    do {
        int sum = 0;
        for (std::size_t i = 0; i < m; ++i) sum += std::abs(a[i].semitone() - b[perm[i]].semitone());
        best = std::min(best, sum);
    } while (std::next_permutation(perm.begin(), perm.begin() + static_cast<std::ptrdiff_t>(m)));
    return std::min(best, 255);
}

}  // namespace

std::uint8_t tone_key(ChordTone t) noexcept { return static_cast<std::uint8_t>(std::clamp(t.semitone(), 0, 127)); }

// Keys below 12 share octave 0 with keys 12 to 23, so 5 and 17 give the same tone. Key 60 gives
// octave 4.
ChordTone key_tone(std::uint8_t key) noexcept {
    const int octave = key < 12 ? 0 : std::min(key / 12 - 1, 9);
    return ChordTone{static_cast<std::uint8_t>(key % 12), static_cast<std::int8_t>(octave)};
}

// Tests a range of enum values, so it depends on the stacked qualities being declared side by side
// from Major to Dom9.
std::optional<std::span<const std::uint8_t>> stacked_intervals(ChordQuality quality) noexcept {
    const auto q = static_cast<std::uint8_t>(quality);
    if (q < static_cast<std::uint8_t>(ChordQuality::Major) || q > static_cast<std::uint8_t>(ChordQuality::Dom9)) return std::nullopt;
    return chord_intervals(quality);
}

// The inversion rotates the intervals, and a tone goes up an octave when its pitch class is not
// above the last one, which keeps the list rising. Inversion 1 of {0, 4, 7} on root 0 in octave 4
// gives 4 and 7 in octave 4, then 0 in octave 5.
std::vector<ChordTone> chord_tones(std::uint8_t root_pc, std::span<const std::uint8_t> intervals, int inversion, int octave) {
    std::vector<ChordTone> tones;
    const std::size_t n = intervals.size();
    tones.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto pc = static_cast<std::uint8_t>((root_pc + intervals[(i + static_cast<std::size_t>(inversion)) % n]) % 12);
        int o = octave;
        if (!tones.empty()) o = tones.back().octave + (pc > tones.back().pitch_class ? 0 : 1);
        tones.push_back(ChordTone{pc, static_cast<std::int8_t>(o)});
    }
    return tones;
}

std::vector<ChordTone> voice_lead_chord(std::span<const ChordTone> previous, std::uint8_t root_pc,
                                        std::span<const std::uint8_t> intervals, int octave) {
    std::vector<ChordTone> best;
    int best_cost = 1 << 30;
    for (int k = 0; k < static_cast<int>(intervals.size()); ++k)
        for (int shift : {-1, 0, 1}) {
            auto candidate = chord_tones(root_pc, intervals, k, std::clamp(octave + shift, 0, 9));
            if (candidate.empty()) continue;
            // With no chord before, all candidates cost 0 and the first stays: root position one
            // octave below `octave`, or in octave 0 at the bottom. build_progression_notes places
            // its first chord itself instead.
            const int cost = previous.empty() ? 0 : movement(candidate, previous);
            if (cost < best_cost) {
                best_cost = cost;
                best = std::move(candidate);
            }
        }
    if (best.empty()) return chord_tones(root_pc, intervals, 0, octave);
    return best;
}

std::vector<std::uint8_t> voiced_chord_keys(std::uint8_t root_pc, ChordQuality quality, int octave,
                                            std::span<const std::uint8_t> previous_keys) {
    std::vector<std::uint8_t> keys;
    if (auto intervals = stacked_intervals(quality)) {
        std::vector<ChordTone> previous;
        // key_tone would take a key below 12 for the note an octave higher, so such keys are left
        // out.
        for (std::uint8_t k : previous_keys)
            if (k >= 12) previous.push_back(key_tone(k));
        for (ChordTone t : voice_lead_chord(previous, static_cast<std::uint8_t>(root_pc % 12), *intervals, octave))
            keys.push_back(tone_key(t));
        return keys;
    }
    std::span<const std::uint8_t> fixed = kFixedTriad;
    switch (quality) {
        case ChordQuality::Add9: fixed = kFixedAdd9; break;
        case ChordQuality::MinAdd9: fixed = kFixedMinAdd9; break;
        case ChordQuality::Maj6: fixed = kFixedMaj6; break;
        case ChordQuality::Min6: fixed = kFixedMin6; break;
        case ChordQuality::Power: fixed = kFixedPower; break;
        default: break;
    }
    // Add9 on class 0 in octave 4 gives 48 52 55 62. The cap keeps a high sum from wrapping in the
    // cast.
    for (std::uint8_t i : fixed) keys.push_back(static_cast<std::uint8_t>(std::min(root_pc + 12 * octave + i, 255)));
    return keys;
}

}  // namespace plix::theory
