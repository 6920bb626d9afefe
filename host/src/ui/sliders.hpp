#pragma once
// The vertical slider (minimum at the bottom) and its horizontal twin, the mixer fader (minimum
// at the left). Both set the value straight at the pointer, linearly or logarithmically, and
// paint a sunken track, nine ticks and a fader cap.

#include "ui/response.hpp"

namespace plix::ui {

// The position fraction (0 at the minimum end) of a value, and the value of a fraction.
float slider_fraction(float value, bool log, float min, float max);
float slider_value(float fraction, bool log, float min, float max);

// `id` may be null: the widget then takes an id from its position in the window. The widget is
// exactly width x height (not scaled); the response is marked changed in every frame in which the
// pointer set the value.
Response vertical_slider(float& value, bool log, const char* id, float min, float max, float width, float height);
Response mixer_fader(float& value, bool log, const char* id, float min, float max, float width, float height);

}  // namespace plix::ui
