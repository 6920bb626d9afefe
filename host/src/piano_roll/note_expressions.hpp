#pragma once
// The note-expression strip under the piano roll: one expression of every note at a time
// (velocity, chance, deviation, condition, pan, pitch, release, timing, pressure, volume) drawn
// as stems at the notes' places, set by dragging across them or for the selected notes by the
// value editor, and Humanize. Each changed note goes to the engine as a removal and an addition;
// a drag is one undo step.

#include "view_state/note_ops.hpp"

#include <cstdint>
#include <string_view>

namespace plix::piano_roll::note_expressions {

inline constexpr std::size_t kModeCount = 10;
enum Mode : std::uint8_t { Velocity, Chance, VelocityDeviation, Condition, Pan, Pitch, ReleaseVelocity, Timing, Pressure, Volume };

std::string_view mode_button(std::uint8_t mode);
// The note's value in the lane, 0..1 (bipolar modes have their zero at 0.5).
double lane_value(const model::Note& n, std::uint8_t mode);
// Sets the note's field from a height 0..1 (Condition: unchanged).
void set_from_height(model::Note& n, std::uint8_t mode, double v);
// "Always", "2/4", "Prev Played", "Prev Silent".
std::string condition_text(const model::NoteCondition& c);

// Randomises velocity by up to 10, start by up to 0.02 beat and pan by up to 0.15 for the
// selected notes from `seed`, in one undo step. Velocities stay within 1..127, starts at 0 or later.
void humanize(view_state::NoteContext& c, std::uint32_t seed);

// The strip's height under the grid.
inline constexpr float kStripHeight = 110;

// The toolbar row and the lane, in `height` pixels from the cursor.
void expression_lane(view_state::NoteContext& c, float ppb, float scroll, float height);

}  // namespace plix::piano_roll::note_expressions
