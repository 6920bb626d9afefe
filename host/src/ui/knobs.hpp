#pragma once
// The rotary knob with which nearly every device parameter is turned, and the fixed-size mini
// knob of compact strips. Neither keeps state between frames: the value is the caller's, the
// drag is the toolkit's. Sizes scale with the panel zoom.

#include "ui/response.hpp"

namespace plix::ui {

// One frame of a knob drag: (dx, dy) is the pointer movement, right and up turn the value up.
// Logarithmic (only when min > 0) multiplies by e^(0.015 d), else adds 0.006 d of the range; Shift
// (`fine`) quarters d. The result is clamped to the range.
float knob_drag(float value, float dx, float dy, bool fine, bool log, float min, float max);
// Where the value sits on the scale, 0..1 (logarithmically when the flag is set and min > 0).
float knob_position(float value, bool log, float min, float max);

// A square knob of side `side`; `value` changes in place while it is dragged, and the response is
// marked changed in every frame of the drag, also when the clamped value did not move.
Response rotary_knob(const char* id, float& value, bool log, float min, float max, float side);
// A 32 x 32 knob with a coloured value arc; linear, no fine mode; tooltip with two decimals.
Response mini_knob(const char* id, float& value, float min, float max);

// An arc of 32 segments from `from_deg` to `to_deg` (0 up, clockwise).
void paint_arc(ImDrawList* painter, ImU32 colour, ImVec2 centre, float radius, float from_deg, float to_deg,
               float width);
// A circle's outline centred on `radius`.
void paint_ring(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour, float width);

}  // namespace plix::ui
