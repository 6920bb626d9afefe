#pragma once
// The small on/off chip of the clip editors: a raised grey key when off, a pressed green one when
// on, with a short centred label. It draws and reports the click; the caller decides what the
// click means and whether the chip shows on.

#include "ui/response.hpp"

#include <string_view>

namespace plix::ui {

// Reserves exactly width x height (already multiplied by the caller's zoom z) at the layout
// position. `label` may carry a "##" id suffix; the visible part is painted, never clipped.
Response toggle_chip(std::string_view label, bool on, float width, float height, float z);

}  // namespace plix::ui
