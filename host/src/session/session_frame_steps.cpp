// The frame steps the session view provides: drops on the window and on plug-in editors.

#include "app/update_logic/frame_state.hpp"
#include "session/session_drops.hpp"

namespace plix::update_logic {

void FrameSteps::dropped_files(app::PlixApp& app, const std::vector<std::string>& paths) {
    session::files_dropped_on_window(app, paths);
}

void FrameSteps::plugin_midi_drops(app::PlixApp& app) { session::plugin_midi_drops(app); }

}  // namespace plix::update_logic
