#pragma once
// What the master panel and the master console's own parts get of the workstation: the project's
// records they edit and the inlet for their undo entries, the engine's command sender and a view of
// it, the window's panels and the settings, the console's run-time state and the side panels to restore on
// collapse, the plug-in factories and file dialogs the effect menu and the chain presets use, and
// the export window's state. Built each frame by `master_panel_context`; every member refers to the
// workstation's own object.

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "ui/file_choice.hpp"
#include "app/loudness_readouts.hpp"
#include "export_jobs/export_jobs.hpp"
#include "document/edit_inlet.hpp"
#include "commands/command_channel.hpp"
#include "engine_link/engine_view.hpp"
#include "model/master_console.hpp"
#include "model/project.hpp"
#include "project/project_loader.hpp"
#include "project/track_records.hpp"
#include "settings/settings_holder.hpp"
#include "view_state/view_parts.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::app {

class PlixApp;

struct MasterPanelContext {
    // The project's records the console edits, each the project's own: the tracks' and return
    // buses' strips, the master bus (its level, insert chain and console settings), and the
    // plug-ins not yet trusted, which a chain brought back leaves as stand-ins.
    project::TrackRecords tracks;
    std::span<project::ReturnBusState> return_buses;
    float& master_volume;
    std::vector<model::FxSlotData>& master_fx;
    model::MasterConsoleSettings& master_console;
    const model::MeteringMode& metering_mode;
    const std::vector<project::HeldBackPlugin>& held_back_plugins;
    document::EditInlet edits;
    // Where every command to the engine goes, and what panels may read of the running engine.
    commands::CommandSender& command_tx;
    engine_link::EngineView engine;
    view_state::PanelsViewState& panels;  // the side panels it hides on expand, the bottom panel it opens on a chain
    settings::SettingsHolder& prefs;
    MasterConsoleState& console;
    std::optional<PanelLayout>& layout_before_master_expand;
    const std::optional<project::PluginFactories>& plugin_factories;
    const ui::FileChooser& pick_plugin_file;
    const ui::FileChooser& pick_script_fx_file;  // the Add FX menu's script file
    const ui::FileChooser& pick_lv2_bundle;      // the Add FX menu's LV2 bundle folder
    std::unique_ptr<FileDialogs>& file_dialogs;
    FilePicks& file_picks;
    // The export window's job and settings, which the console's export section presets.
    export_jobs::ExportJobs& export_jobs;
    export_jobs::ExportSettings& export_settings;
    // The master's own modulators, which follow its chain when an effect of it moves or goes;
    // none where a panel is drawn without them.
    std::vector<model::LiveModulator>* master_modulators = nullptr;
};

MasterPanelContext master_panel_context(PlixApp& app);

}  // namespace plix::app
