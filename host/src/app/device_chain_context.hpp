#pragma once
// What the bottom strip and the device chain reach of the workstation: the project's records they
// edit with the inlet for their undo entries, the engine's command sender and a view of it, the
// window's panels, the tracks' panel memory, the settings, the frame's shared state and the file and plug-in services the device
// panels open.

#include "app/panel_handles.hpp"
#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/loudness_readouts.hpp"
#include "model/master_console.hpp"
#include "project/project_loader.hpp"
#include "project/track_records.hpp"
#include "settings/settings_holder.hpp"
#include "ui/file_choice.hpp"
#include "project/track_view.hpp"
#include "view_state/view_parts.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::devices {
struct InstrumentMenuServices;
}

namespace plix::app {

class PlixApp;

struct DeviceChainContext : PanelHandles {
    // The project's records the chains edit, each the project's own: the tracks with the selected
    // one and its selected clip, the return buses, and the master bus's chain, modulators and
    // console toggle; the tempo and the random seed they read.
    project::TrackRecords tracks;
    std::uint64_t& selected_clip;
    std::span<project::ReturnBusState> return_buses;
    std::vector<model::FxSlotData>& master_fx;
    std::vector<model::LiveModulator>& master_modulators;
    model::MasterConsoleSettings& master_console;
    const float& bpm;
    const std::uint64_t& random_seed;
    // The window's panels (the bottom one's page and focus, the side ones it toggles), the panel
    // memory of each track, and the audio pick it asks the session view for.
    view_state::PanelsViewState& panels;
    project::TrackViews& track_views;
    view_state::TrackRequests& track_requests;
    settings::SettingsHolder& prefs;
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
    std::function<devices::InstrumentMenuServices()> instrument_menu_services;
    // The playhead of the engine as the frame logic reads it (a test's stand-in included); none
    // without one.
    std::function<std::optional<double>()> engine_playhead_beat;
};

DeviceChainContext device_chain_context(PlixApp& app);

}  // namespace plix::app
