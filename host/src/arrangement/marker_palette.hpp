#pragma once
// The 67 colours offered for markers and tracks, and the swatch grid that picks one of them.

#include <array>
#include <cstdint>
#include <optional>

namespace plix::arrangement {

using PaletteColour = std::array<std::uint8_t, 3>;
extern const std::array<PaletteColour, 67> MARKER_PALETTE;

// Swatches in palette order, 16 x 16, rows wrapping at the menu's width; the colour clicked this
// frame. `id` keeps the swatches of different owners apart.
std::optional<PaletteColour> color_palette_popup(std::size_t id);

}  // namespace plix::arrangement
