#pragma once
// The side browser in the main window: its state, made when the browser is first shown (with the
// preview player on the default output device), the docked panel, and the audio file the
// browser asked to load, taken by the session view.

namespace plix::app {
class PlixApp;
}
namespace plix::browser {
struct BrowserState;
}

namespace plix::main_window {

browser::BrowserState& browser_state(app::PlixApp& app);
// The preview's output follows the sound server every frame, whether the browser is shown or not,
// so that a stream the server dropped does not keep its client there.
void follow_preview_output(app::PlixApp& app);
// The browser's body for this frame, docked or in its own window.
void browser_body(app::PlixApp& app);
// The panel on the window's left edge while the browser is shown and not detached.
void browser_side_panel(app::PlixApp& app);
// An audio file the browser asked for becomes a clip of its track; drawn with the session view.
void take_pending_clip_load(app::PlixApp& app);

}  // namespace plix::main_window
