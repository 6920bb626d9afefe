#pragma once
// The clip editor of the bottom panel: its heading, its mode tabs and the editor of the mode.

namespace plix::app {
class PlixApp;
}

namespace plix::clip_editor {

void clip_editor_panel(app::PlixApp& app);

}  // namespace plix::clip_editor
