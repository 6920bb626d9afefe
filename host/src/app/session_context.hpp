#pragma once
// What the clip launcher, its mixer strips, the return-bus panel and the chain editors get of the
// workstation: the project's records they edit with the inlet for their undo entries, the engine's
// command sender and a view of it, the settings and its parts of the view state, what the per-frame logic shares
// with them, the transport's play flag, the file pickers, and the few workstation operations they
// start (plug-in loads and the instrument menu's services). Built each frame by `session_context`;
// every member refers to the workstation's own object, so a change made through one context is seen
// by the next and by everything else that reads the workstation.

#include "app/panel_handles.hpp"
#include "model/project.hpp"
#include "project/track_records.hpp"
#include "settings/settings_holder.hpp"
#include "ui/file_choice.hpp"
#include "view_state/view_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::project {
struct PluginFactories;
}
namespace plix::devices {
struct InstrumentMenuServices;
}

namespace plix::app {

class FileDialogs;
class FilePicks;
class PlixApp;

struct SessionContext : PanelHandles {
    // The project's records the session edits, each the project's own: the tracks with the selected
    // one and its selected clip, the return buses and scenes (which it adds and removes), the
    // master's modulators (whose routings follow the buses' effects), the scene chain, the launch
    // mode, and the tempo and meter calibration it reads.
    project::TrackRecords tracks;
    std::uint64_t& selected_clip;
    std::vector<project::ReturnBusState>& return_buses;
    std::vector<model::LiveModulator>& master_modulators;
    std::vector<model::SceneData>& scenes;
    model::SceneChain& scene_chain;
    model::ClipLaunchMode& clip_launch_mode;
    const float& bpm;
    const model::MeteringMode& metering_mode;
    // Puts a track's record after the last and gives the engine the track, with the record's name
    // and colour; yields its index. The selection and the step are the caller's.
    std::function<std::size_t(project::TrackState)> append_track;
    // Makes the track at an index the one the piano roll, the device view and the timeline's
    // selection work on, as for a track the user just added.
    std::function<void(std::uint64_t index)> select_added_track;
    // The launcher's own view state, the window's panels it opens on a track's chain or clip, the
    // key map it picks targets in, the track requests it leaves, and whether the settings window
    // is open (the welcome card waits behind it).
    view_state::SessionViewState& session;
    view_state::PanelsViewState& panels;
    view_state::KeyMapViewState& key_map;
    view_state::TrackRequests& track_requests;
    const bool& settings_shown;
    settings::SettingsHolder& prefs;
    // The scene-chain follower's loop count; the maximum: not started.
    std::uint64_t& scene_chain_loop_counter;
    // The plug-in factories tests put in place of the plug-in hosts; none: the hosts.
    const std::optional<project::PluginFactories>& plugin_factories;
    const std::unique_ptr<FileDialogs>& file_dialogs;
    FilePicks& file_picks;
    const ui::FileChooser& pick_audio_file;
    const ui::FileChooser& pick_plugin_file;
    const ui::FileChooser& pick_script_fx_file;  // the Add FX menus' script file
    const ui::FileChooser& pick_lv2_bundle;      // the Add FX menus' LV2 bundle folder
    // Plug-in loads onto a track; false when no plug-in loader is connected (nothing started).
    std::function<bool(std::size_t track, const std::string& path, const std::string& name, bool immediate)>
        load_instrument_plugin;
    std::function<bool(std::size_t track, const std::string& path, const std::string& name)> load_fx_plugin;
    // What the instrument menus need of the workstation, as of this call.
    std::function<devices::InstrumentMenuServices()> instrument_menu_services;
};

SessionContext session_context(PlixApp& app);

}  // namespace plix::app
