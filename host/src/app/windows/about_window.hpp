#pragma once
// The "About PLIx DAW" window.

namespace plix::app {

// The body: logo, name, tagline, credit and the link list; it changes no state.
void about_window_body();
// The window while `open` is set; the close button clears it.
void draw_about_window(bool& open);

}  // namespace plix::app
