#pragma once
// The menu with which the user puts a sound source on a track: the built-in instruments, a
// plug-in file, and the instrument plug-ins the scan found. Drawn inside an open menu every frame.

#include "app/file_dialogs.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "settings/browser_settings.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
class PlixApp;
}

namespace plix::synths {

// What the menu needs of its caller besides the track: the engine's rate, the scan's list, the
// platform's file dialog and the plug-in loader (which names the instrument after the file when
// no display name is given).
struct InstrumentMenuServices {
    float sample_rate = 48000.0f;
    const std::vector<settings::ScannedPlugin>* scanned = nullptr;
    std::function<std::optional<std::string>()> pick_plugin_file;
    std::function<void(project::TrackState&, std::uint64_t track, const std::string& path,
                       const std::optional<std::string>& display_name)>
        load_plugin;
    // The platform's open and save dialogs, which the instrument editors' preset rows use too.
    app::FileDialogs* file_dialogs = nullptr;
};

// The services as the application gives them: the running engine's rate (the settings' without
// one), the scan's list, its file dialog and its plug-in loader.
InstrumentMenuServices instrument_menu_services(app::PlixApp& app);

// One entry of the built-in part, in menu order.
struct BuiltinMenuEntry {
    char32_t glyph;  // 0: none
    const char* label;
    const char* uri;
};
const std::vector<BuiltinMenuEntry>& builtin_menu_entries();

// The label a built-in entry shows: its glyph, a space and the text.
std::string builtin_menu_label(const BuiltinMenuEntry& e);

void instrument_creation_menu(project::TrackState& track, std::uint64_t track_index, commands::CommandSender& tx,
                              const InstrumentMenuServices& services);

// The content of the "Scanned Instruments" submenu: the given instrument plug-ins.
void scanned_instruments_menu(const std::vector<const settings::ScannedPlugin*>& instruments,
                              project::TrackState& track, std::uint64_t track_index,
                              const InstrumentMenuServices& services);

// A built-in pick: the node built here at the rate, sent whole, and the record's instrument
// fields replaced. False (nothing sent, nothing changed) when this build cannot construct it.
bool pick_builtin_instrument(project::TrackState& track, std::uint64_t track_index, commands::CommandSender& tx,
                             const BuiltinMenuEntry& entry, float sample_rate);

}  // namespace plix::synths
