// The frame steps the session view provides: drops on the window and on plug-in editors.

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "app/update_logic/frame_state.hpp"
#include "session/session_drops.hpp"

namespace plix::update_logic {

void FrameSteps::dropped_files(app::PlixApp& app, const std::vector<std::string>& paths) {
    auto ctx = app::session_context(app);
    session::files_dropped_on_window(ctx, paths);
}

void FrameSteps::plugin_midi_drops(app::PlixApp& app) {
    auto ctx = app::session_context(app);
    session::plugin_midi_drops(ctx);
}

}  // namespace plix::update_logic
