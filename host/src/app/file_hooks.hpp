#pragma once
// The file choosers and the loading hooks: how the window asks for a file or folder, where the
// answers go, and how plug-ins and clips get loaded. Tests replace the choosers and factories.

#include "app/browser_context.hpp"
#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/folder_picks.hpp"
#include "app/plugin_loading.hpp"
#include "project/project_loader.hpp"
#include "rt/channel.hpp"
#include "ui/file_choice.hpp"
#include "view_state/settings_pages_state.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plix::app {

class PlixApp;

struct FileHooks {
    // What the loader needs of the application; tests replace the plug-in factories.
    std::optional<project::PluginFactories> plugin_factories;
    // Plug-in loading onto a track belongs to the plug-in loader; until it is connected a dropped
    // plug-in is reported and left alone.
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name,
                       bool immediate)>
        spawn_instrument_plugin_load;
    std::function<void(PlixApp&, std::size_t track, const std::string& path, const std::string& name)>
        spawn_fx_plugin_load;
    // Plug-in loads for tracks report here; the frame applies the reports.
    rt::Sender<PluginLoadReport> plugin_load_tx;
    rt::Receiver<PluginLoadReport> plugin_load_rx;
    PendingClipLoad pending_clip_load;

    // The window's chooser of an audio file, which leaves the window drawing; the answer comes in
    // a later frame to the purpose that asked, none when cancelled. Tests replace it.
    ui::FileChooser pick_audio_file;
    // The same for a plug-in file ("Audio Plugins": clap, vst3, so).
    ui::FileChooser pick_plugin_file;
    // The Add FX menus' script file ("PlixScript FX") and LV2 bundle folder.
    ui::FileChooser pick_script_fx_file;
    ui::FileChooser pick_lv2_bundle;
    // Opens the universal ASIO driver's control panel for the audio page; empty: the system's
    // launcher. Tests replace it.
    view_state::AsioPanelLauncher launch_asio_panel;
    std::unique_ptr<FileDialogs> file_dialogs = make_native_file_dialogs();
    FolderPicks folder_picks;
    FilePicks file_picks;
};

}  // namespace plix::app
