#pragma once
// The melody row above the piano roll: a style, its length, register and density, and the
// buttons that write a melody into the clip, pick a style at random, or hand the settings to the
// assistant's melody dialog.

#include "services/ai_midi/melody_request.hpp"
#include "base/uuid.hpp"
#include "view_state/note_ops.hpp"

#include <cstdint>

namespace plix::piano_roll {

// Per clip (its track's identity and slot), for the run; never saved.
struct MelodyBarState {
    std::size_t style_index = 0;
    std::uint32_t bars = 4;      // 1..10
    std::uint8_t register_ = 1;  // Low, Mid, High, Full
    std::uint8_t density = 2;    // Sparse .. V.Dense
    bool clear_first = true;
};

MelodyBarState& melody_bar_state(const Uuid& track, std::uint64_t slot);

// Writes the style's melody from `seed` into the clip: one undo step, the clip's length set to
// bars x numerator x 4 / denominator beats.
void write_melody(view_state::NoteContext& c, const MelodyBarState& s, std::size_t style, std::uint64_t seed, std::uint8_t ts_numerator,
                  std::uint8_t ts_denominator);
// Any Style: a style drawn from the seed's generator, which then writes the melody.
void any_style_melody(view_state::NoteContext& c, MelodyBarState& s, std::uint64_t seed, std::uint8_t ts_numerator, std::uint8_t ts_denominator);

void melody_randomizer_bar(view_state::NoteContext& c, const Uuid& track, float tempo, std::uint8_t ts_numerator, std::uint8_t ts_denominator);

}  // namespace plix::piano_roll
