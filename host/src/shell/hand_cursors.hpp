#pragma once
// Shows the hand the window's last frame asked for, drawn from pictures of our own; called right
// after the toolkit's platform back end has set its own cursor for the frame.

namespace plix::shell {

void show_hand_cursor();

}  // namespace plix::shell
