#pragma once
// What the timeline of the central area reaches of the workstation: the project, the engine
// link, the view state, the frame's playhead and the plug-in loads a drop starts.

#include "app/update_logic/frame_state.hpp"
#include "document/undo_history.hpp"
#include "document/project_document.hpp"
#include "engine_link/engine_link.hpp"
#include "view_state/view_state.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace plix::app {

class PlixApp;

struct ArrangementContext {
    project::Document& document;
    EngineLink& engine_link;
    ViewState& view;
    update_logic::FrameState& frame_logic;
    const bool& playing;
    // The plug-in loader's entries for a track; empty while no loader is connected.
    std::function<void(std::size_t track, const std::string& path, const std::string& name, bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(std::size_t track, const std::string& path, const std::string& name)> spawn_fx_plugin_load;
    // What an undo of the timeline's steps changes.
    std::function<undo::EditTarget()> edit_target;
};

ArrangementContext arrangement_context(PlixApp& app);

}  // namespace plix::app
