#pragma once
// The coloured one-line rows of compact effect lists (mixer strips, the return-bus panel, the
// master panel): the row's colour from the effect's name, and the name cut to the row's width.

#include <imgui.h>

#include <string>

namespace plix::devices {

// The row colour of an effect type: a hue from the name's hash (61 for no name), a third as
// bright while the effect is bypassed.
ImU32 fx_row_colour(const std::string& fx_type, bool bypassed);
// The name shortened to the budget of characters a row of width `w` allows: at most
// max(floor(w / 5.5), 2) code points, a longer name ending in "…".
std::string fx_row_name(const std::string& fx_type, float w);

}  // namespace plix::devices
