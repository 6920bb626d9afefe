#pragma once
// The menu with which the user puts a sound source on a track: the built-in instruments, a
// plug-in file, and the instrument plug-ins the scan found. Drawn inside an open menu every frame.

#include "settings/browser_settings.hpp"
#include "ui/file_choice.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plix::devices {

// One entry of the built-in part, in menu order.
struct BuiltinMenuEntry {
    char32_t glyph;  // 0: none
    const char* label;
    const char* uri;
};
const std::vector<BuiltinMenuEntry>& builtin_menu_entries();

// The label a built-in entry shows: its glyph, a space and the text.
std::string builtin_menu_label(const BuiltinMenuEntry& e);

// What the menu needs of its caller besides the track's index: the engine's rate, the scan's
// list, the platform's file dialog, the plug-in loader (which names the instrument after the file
// when no display name is given) and the document, which a built-in pick goes to.
struct InstrumentMenuServices {
    float sample_rate = 48000.0f;
    const std::vector<settings::ScannedPlugin>* scanned = nullptr;
    // The chooser of a plug-in file, answered in a later frame: `instrument_menu_answers` loads it.
    ui::FileChooser pick_plugin_file;
    std::function<void(std::uint64_t track, const std::string& path, const std::optional<std::string>& display_name)>
        load_plugin;
    // A built-in instrument this build can make was picked for the track: the caller hands the
    // swap to the document, which writes the record, builds and sends the instrument and records
    // the step.
    std::function<void(std::uint64_t track, const BuiltinMenuEntry& entry)> builtin_placed;
};

void instrument_creation_menu(std::uint64_t track_index, const InstrumentMenuServices& services);
// Called each frame by whoever draws the menu, outside it: the plug-in file the menu asked for
// on this track, once chosen, is loaded.
void instrument_menu_answers(std::uint64_t track_index, const InstrumentMenuServices& services);

// The content of the "Scanned Instruments" submenu: the given instrument plug-ins.
void scanned_instruments_menu(const std::vector<const settings::ScannedPlugin*>& instruments,
                              std::uint64_t track_index, const InstrumentMenuServices& services);

}  // namespace plix::devices
