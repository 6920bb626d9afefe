#pragma once
// The progression bar above the piano roll: a preset, its length, octave and voicing, and the
// buttons that write it into the clip (as it stands or as a random variation) or hand the same
// settings to the assistant's progression dialog.

#include "services/ai_progression/progression_request.hpp"
#include "base/uuid.hpp"
#include "view_state/note_ops.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::piano_roll {

// Per clip (its track's identity and slot), for the run; never saved.
struct ProgressionBarState {
    std::size_t preset_index = 0;
    std::uint32_t bars = 4;  // 1..16
    std::uint8_t octave = 1;   // 0 Low, 1 Mid, 2 High
    std::uint8_t voicing = 0;  // 0 Root, 1 Smooth
    bool clear_first = true;
    std::optional<std::vector<std::size_t>> last_order;  // the variation the last Random wrote
};

ProgressionBarState& progression_bar_state(const Uuid& track, std::uint64_t slot);

// Writes the preset (in `order`, or its own order) into the clip: one undo step, the clip's
// length set to bars x numerator x 4 / denominator beats, the chords selected.
void write_progression(view_state::NoteContext& c, const ProgressionBarState& s, const std::optional<std::vector<std::size_t>>& order,
                       std::uint8_t ts_numerator, std::uint8_t ts_denominator);
// Generate: the remembered variation of this clip, or the preset's own order.
void generate_progression(view_state::NoteContext& c, ProgressionBarState& s, std::uint8_t ts_numerator, std::uint8_t ts_denominator);
// Random: a new variation from `seed`, written and remembered.
void random_progression(view_state::NoteContext& c, ProgressionBarState& s, std::uint64_t seed, std::uint8_t ts_numerator,
                        std::uint8_t ts_denominator);

void progression_generator_bar(view_state::NoteContext& c, const Uuid& track, std::uint8_t ts_numerator, std::uint8_t ts_denominator);

}  // namespace plix::piano_roll
