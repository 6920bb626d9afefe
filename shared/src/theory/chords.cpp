/*
 * Spells chords from a constant interval table and filters progression steps that name their
 * quality as text. The enum value, the name list and the table share one index, so a name's
 * position casts straight to a quality and that quality indexes its intervals. No mutable state is
 * kept, so calls may come in any order.
 */
#include "theory/chords.hpp"

#include <algorithm>

#include <cmath>

namespace plix::theory {
namespace {

// Only the first count entries are chord tones; the unused ones stay 0 and would otherwise read as
// extra roots.
struct Intervals {
    std::array<std::uint8_t, 5> notes;
    std::uint8_t count;
};

// Runs at compile time for the table, so a list longer than five stops the build.
constexpr Intervals make(std::initializer_list<int> list) {
    Intervals out{};
    for (int v : list) out.notes[out.count++] = static_cast<std::uint8_t>(v);
    return out;
}

// Rows follow the enum order. A missing last row would still compile and leave that quality empty.
constexpr std::array<Intervals, kChordQualityCount> kTables = {
    make({}),                 // None
    make({0, 4, 7}),          // Major
    make({0, 3, 7}),          // Minor
    make({0, 3, 6}),          // Diminished
    make({0, 4, 8}),          // Augmented
    make({0, 2, 7}),          // Sus2
    make({0, 5, 7}),          // Sus4
    make({0, 4, 7, 11}),      // Maj7
    make({0, 3, 7, 10}),      // Min7
    make({0, 4, 7, 10}),      // Dom7
    make({0, 3, 6, 9}),       // Dim7
    make({0, 3, 7, 11}),      // MinMaj7
    make({0, 4, 8, 10}),      // Aug7
    make({0, 3, 6, 10}),      // HalfDim7
    make({0, 4, 7, 11, 14}),  // Major9
    make({0, 3, 7, 10, 14}),  // Minor9
    make({0, 4, 7, 10, 14}),  // Dom9
    make({0, 4, 7, 14}),      // Add9
    make({0, 3, 7, 14}),      // MinAdd9
    make({0, 4, 7, 9}),       // Maj6
    make({0, 3, 7, 9}),       // Min6
    make({0, 7}),             // Power
};

}  // namespace

std::span<const std::uint8_t> chord_intervals(ChordQuality quality) noexcept {
    auto index = static_cast<std::size_t>(quality);
    // An out-of-range value falls back to None, whose count of 0 gives an empty span.
    if (index >= kChordQualityCount) index = 0;
    const Intervals& t = kTables[index];
    return {t.notes.data(), t.count};
}

std::optional<ChordQuality> chord_quality_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kChordQualityNames.size(); ++i) {
        if (kChordQualityNames[i] == name) return static_cast<ChordQuality>(i);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> build_chord_notes(std::uint8_t root, ChordQuality quality, Scale scale,
                                            std::uint8_t scale_root) {
    std::vector<std::uint8_t> notes;
    for (std::uint8_t interval : chord_intervals(quality)) {
        const int n = root + interval;
        // The sum is an int, so root 122 plus 7 gives 129 and is skipped before narrowing.
        if (n > 127) continue;
        auto note = static_cast<std::uint8_t>(n);
        if (scale != Scale::Chromatic) note = quantize_note_to_scale(note, scale_root, scale);
        // A tone the scale moves onto another tone of the chord is that tone already.
        if (std::find(notes.begin(), notes.end(), note) != notes.end()) continue;
        notes.push_back(note);
    }
    return notes;
}

std::vector<ChordStep> usable_chord_steps(std::span<const AiGeneratedChordStep> steps) {
    std::vector<ChordStep> kept;
    for (const auto& step : steps) {
        const auto quality = chord_quality_from_name(step.quality);
        if (!quality || *quality == ChordQuality::None) continue;
        if (!std::isfinite(step.bars) || !(step.bars > 0.0f)) continue;
        // A degree of 14 folds to 2.
        kept.push_back({static_cast<std::uint8_t>(step.degree_semitone % 12), *quality, step.bars});
    }
    return kept;
}

}  // namespace plix::theory
