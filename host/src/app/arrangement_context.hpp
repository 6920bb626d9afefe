#pragma once
// What the timeline of the central area reaches of the workstation: the project, the engine's
// command sender and a view of it, the view state, the frame's playhead, and the plug-in loads and
// file reads a drop starts.

#include "app/update_logic/shared_frame.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "document/undo_history.hpp"
#include "document/project_document.hpp"
#include "commands/command_channel.hpp"
#include "engine_link/engine_view.hpp"
#include "view_state/view_state.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plix::app {

class PlixApp;

// A file read into the engine's audio pool: its asset there and its length in engine frames.
struct PooledFile {
    std::uint32_t source_id = 0;  // 0: no engine's pool holds it
    std::uint64_t frames = 0;
};

struct ArrangementContext {
    project::Document& document;
    // Where every command to the engine goes, and what panels may read of the running engine.
    commands::CommandSender& command_tx;
    EngineView engine;
    ViewState& view;
    update_logic::SharedFrame& frame_logic;  // what the frame logic shares with the panels
    const bool& playing;
    // The plug-in loader's entries for a track; empty while no loader is connected.
    std::function<void(std::size_t track, const std::string& path, const std::string& name, bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(std::size_t track, const std::string& path, const std::string& name)> spawn_fx_plugin_load;
    // What an undo of the timeline's steps changes.
    std::function<undo::EditTarget()> edit_target;
    // Reads a dropped file into the engine's pool on one of the program's jobs, so that the window
    // draws on meanwhile; `then` hears what was read at the frame that finds it, on the window's
    // thread, and the track counts as loading into `lane` until then. False (nothing heard) when
    // no job started; empty while no reader is connected.
    std::function<bool(const Uuid& track, std::size_t lane, const std::string& path,
                       std::function<void(Result<PooledFile>)> then)>
        read_into_pool;
};

ArrangementContext arrangement_context(PlixApp& app);
// The context with dropped files read on the program's jobs.
ArrangementContext with_pool_reads(ArrangementContext context, PlixApp& app);

}  // namespace plix::app
