#pragma once
// The open and the closed hand over things that are picked up and carried: asked by the widgets,
// shown by the platform shell. The toolkit has neither; the shell draws them from small pictures
// of our own, and the toolkit's pointing hand stands in wherever it cannot.

#include <cstdint>

namespace plix::frame_io {

enum class HandCursor : std::uint8_t { None, Grab, Grabbing };

// Asks for the hand in this frame of the current window.
void set_hand_cursor(HandCursor shape);

// The hand the current window's last frame asked for; None when it asked for none or when a
// later request of that frame chose another cursor.
HandCursor hand_cursor_asked();

}  // namespace plix::frame_io
