#pragma once
// The piano roll's key tools: which scales hold the notes, what chord may come next and which
// chords two keys share, the popups that show them, and a chosen chord written as one bar of
// notes after the clip's last note.

#include "view_state/note_ops.hpp"

#include "theory/chords.hpp"
#include "theory/scales.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::piano_roll {

struct ScaleKind {
    std::string_view name;
    std::array<std::uint8_t, 12> steps;
    std::uint8_t count;  // distinct pitch classes
    theory::Scale scale;
};
const std::array<ScaleKind, 14>& scale_kinds();

struct ScaleCandidate {
    std::uint8_t tonic = 0;
    std::uint8_t kind = 0;
    std::uint8_t size = 0;
    bool operator==(const ScaleCandidate&) const = default;
};
// Every scale that holds each pitch class of the selected notes (or of all notes when none is
// selected), the smallest first; none when fewer than three pitch classes are given.
std::optional<std::vector<ScaleCandidate>> scale_candidates(const std::vector<model::Note>& notes);
// "A Pentatonic Minor ✓"
std::string candidate_label(const ScaleCandidate& c);

struct ChordSuggestion {
    std::string label;
    std::string_view description;
    theory::ChordQuality quality = theory::ChordQuality::Major;
    std::uint8_t root = 0;
    std::uint8_t distance = 0;
};
// The candidates after the chord (root, quality) in the key, in the order they are found, each
// (root, quality) once.
std::vector<ChordSuggestion> next_chord_candidates(std::uint8_t root, theory::ChordQuality quality, std::uint8_t key_root,
                                                   bool minor);
// Gives each its voice movement from `reference` and sorts by it, stably.
void rank_suggestions(std::vector<ChordSuggestion>& candidates, std::span<const std::uint8_t> reference, int octave);

struct PivotChord {
    std::string name;
    std::string source_numeral, target_numeral;
    theory::ChordQuality quality = theory::ChordQuality::Major;
    std::uint8_t root = 0;
};
// The triads of the source key that the target key has too; none when the keys are one key.
std::vector<PivotChord> pivot_chords(std::uint8_t source_root, bool source_minor, std::uint8_t target_root, bool target_minor);

// The octave of the middle reference key (4 without keys).
int reference_octave(std::vector<std::uint8_t> keys);
// The keys a suggestion moves from: the selected notes', else every note's.
std::vector<std::uint8_t> suggestion_reference(const std::vector<model::Note>& notes);
// The keys a pivot chord moves from: those of the notes ending last.
std::vector<std::uint8_t> modulation_reference(const std::vector<model::Note>& notes);

// Writes the chord as one bar of notes on the first bar line at or after the latest end (of the
// selected notes when `from_selection` and some are selected), never in the first bar; one undo
// step, and the clip grows to hold it.
void insert_chord(view_state::NoteContext& c, std::uint8_t root, theory::ChordQuality quality, bool from_selection,
                  std::uint8_t ts_numerator, std::uint8_t ts_denominator);

// The toolbar's popups, drawn while open with their top left corner at `at`, below their
// buttons: the toolbar draws them after its row, whether the button is in the row or in the
// pop-up of what did not fit.
struct KeyToolInputs {
    view_state::NoteContext& notes;
    std::uint8_t ts_numerator = 4, ts_denominator = 4;
};
void scale_candidates_panel(view_state::NoteContext& c, bool& open, ImVec2 at);
void next_chord_popup(const KeyToolInputs& in, const theory::DetectedChord& chord, bool& open, ImVec2 at);
void modulation_popup(const KeyToolInputs& in, bool& open, ImVec2 at);
// The modulation panel's key rows: the source key, and the target picker whose combo box id is
// made unique by `id`; the target root's pick list.
void modulation_from_row(std::uint8_t source_root, bool source_minor);
void modulation_to_row(std::string_view id, std::uint8_t& target_root, int& target_mode);
void modulation_target_root_list(std::uint8_t& target_root);

}  // namespace plix::piano_roll
