#pragma once
// Shows the cursor of our own that the window's last frame asked for; called right after the
// toolkit's platform back end has set its own cursor for the frame.

namespace plix::shell {

void show_drawn_cursor();

}  // namespace plix::shell
