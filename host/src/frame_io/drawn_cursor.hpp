#pragma once
// Cursors the toolkit does not have: the open and the closed hand over things that are picked up
// and carried, the copy arrow, the crosshair and the help arrow. Asked by the widgets, shown by the platform
// shell, which draws them from small pictures of our own; the toolkit's nearest cursor stands in
// wherever the window layer cannot make them.

#include <cstdint>

namespace plix::frame_io {

enum class DrawnCursor : std::uint8_t { None, Grab, Grabbing, Copy, Crosshair, Help };

// Asks for the cursor in this frame of the current window.
void set_drawn_cursor(DrawnCursor shape);

// The cursor the current window's last frame asked for; None when it asked for none or when a
// later request of that frame chose another cursor.
DrawnCursor drawn_cursor_asked();

}  // namespace plix::frame_io
