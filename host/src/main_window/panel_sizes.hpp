#pragma once
// The sizes the main window gives its panels before the user or the project chose one.

#include <algorithm>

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

}  // namespace plix::main_window
