#pragma once
// The sizes the main window gives its panels before the user or the project chose one.

#include <algorithm>
#include <cmath>
#include <optional>

namespace plix::main_window {

// The bottom panel's first height for a window that leaves `free_height` points below its top
// bar (the status bar and the bottom panel come out of them): up to a window 900 points high the
// 300 points the panels are laid out for, and in a taller one more, up to what the tallest panels
// take (a synthesizer's last rows, the scratch deck's curve editor, below the page's hairline),
// while the timeline or the launcher keeps 476 points and the status bar its 34.
inline float default_bottom_panel_height(float free_height) {
    constexpr float first = 300.0f, tallest = 524.0f, status_bar = 34.0f, central = 476.0f;
    if (free_height <= 900.0f - 44.0f) return first;
    return std::clamp(free_height - status_bar - central, first, tallest);
}

// The heights the bottom panel takes in a window that leaves `free_height` points below its top
// bar: it never hides the timeline or the launcher entirely, nor shrinks below a row of controls.
inline constexpr float bottom_panel_min_height = 100.0f;
inline float bottom_panel_max_height(float free_height) { return std::max(free_height - 80.0f, 300.0f); }

// The height the bottom panel opens at for a project that kept `kept` (none: the window's
// default): a height kept in a taller window, or written by hand, comes within the panel's range.
inline float opening_bottom_panel_height(std::optional<float> kept, float free_height) {
    if (!kept || !std::isfinite(*kept)) return default_bottom_panel_height(free_height);
    return std::clamp(*kept, bottom_panel_min_height, bottom_panel_max_height(free_height));
}

}  // namespace plix::main_window
