#pragma once
// What every panel area that edits the project and plays along gets of the workstation, whatever
// else its own context hands it: the inlet for its undo entries, where every command to the engine
// goes and what it may read of the running engine, what the frame logic shares with the panels,
// and the transport's play flag. Each member refers to the workstation's own object.

#include "app/update_logic/shared_frame.hpp"
#include "commands/command_channel.hpp"
#include "document/edit_inlet.hpp"
#include "engine_link/engine_view.hpp"

namespace plix::app {

class PlixApp;

struct PanelHandles {
    document::EditInlet edits;
    commands::CommandSender& command_tx;
    engine_link::EngineView engine;
    app::update_logic::SharedFrame& frame_logic;
    const bool& playing;
};

PanelHandles panel_handles(PlixApp& app);

}  // namespace plix::app
