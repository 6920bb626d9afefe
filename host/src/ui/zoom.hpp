#pragma once
// The keyboard zoom of the whole interface: Ctrl (or Command) with plus or equals zooms in by
// 0.1 up to 3.0, with minus out by 0.1 down to 0.5, with 0 back to 1.0. The new zoom reaches
// the font atlas, which is rebuilt between frames.

#include "frame_io/frame_input.hpp"

namespace plix::ui {

inline constexpr float min_zoom = 0.5f;
inline constexpr float max_zoom = 3.0f;

// The zoom after this frame's key presses.
float zoom_after_keys(float zoom, const frame_io::FrameInput& input);
// Applies the zoom keys of the current window's input to the shared font atlas.
void apply_zoom_shortcuts();

}  // namespace plix::ui
