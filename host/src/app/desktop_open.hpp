#pragma once
// Shows a folder in the desktop's file manager (or an address in its web browser) through the
// desktop's opener, "xdg-open".

#include <string>

namespace plix::app {

// `target` is the opener's one argument, with no shell between, so no character of a path can
// become a command. The child is reaped on a thread of its own, so the frame never waits for
// it; false when it could not be started.
bool open_with_desktop(const std::string& target);

}  // namespace plix::app
