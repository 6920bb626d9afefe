#pragma once
// What the bottom strip and the device chain reach of the workstation: the project, the engine's
// command sender and a view of it, the view and settings records, the frame's shared state and the
// file and plug-in services the device panels open.

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/loudness_readouts.hpp"
#include "app/update_logic/shared_frame.hpp"
#include "document/project_document.hpp"
#include "commands/command_channel.hpp"
#include "engine_link/engine_view.hpp"
#include "project/project_loader.hpp"
#include "settings/settings_holder.hpp"
#include "ui/file_choice.hpp"
#include "view_state/view_state.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plix::synths {
struct InstrumentMenuServices;
}

namespace plix::app {

class PlixApp;

struct DeviceChainContext {
    project::Document& document;
    // Where every command to the engine goes, and what panels may read of the running engine.
    commands::CommandSender& command_tx;
    EngineView engine;
    ViewState& view;
    settings::SettingsHolder& prefs;
    update_logic::SharedFrame& frame_logic;  // what the frame logic shares with the panels
    const bool& playing;
    // The side panels to restore when the strip's master toggle collapses the expanded console.
    std::optional<PanelLayout>& layout_before_master_expand;
    const std::optional<project::PluginFactories>& plugin_factories;
    const ui::FileChooser& pick_plugin_file;
    const ui::FileChooser& pick_audio_file;
    const ui::FileChooser& pick_script_fx_file;  // the Add FX menu's script file
    const ui::FileChooser& pick_lv2_bundle;      // the Add FX menu's LV2 bundle folder
    std::unique_ptr<FileDialogs>& file_dialogs;
    FilePicks& file_picks;  // where the non-blocking dialogs' answers wait for who asked
    // The instrument menu's services as the workstation gives them (its plug-in loader included).
    std::function<synths::InstrumentMenuServices()> instrument_menu_services;
    // The playhead of the engine as the frame logic reads it (a test's stand-in included); none
    // without one.
    std::function<std::optional<double>()> engine_playhead_beat;
};

DeviceChainContext device_chain_context(PlixApp& app);

}  // namespace plix::app
