#pragma once
// The instrument menu's services as the application gives them.

#include "devices/instrument_menu.hpp"

#include <string>
#include <string_view>

namespace plix::app {

class PlixApp;

// The running engine's rate (the settings' without one), the scan's list, the plug-in file
// dialog, the plug-in loader and the tracks' records.
devices::InstrumentMenuServices instrument_menu_services(PlixApp& app);

// A plug-in file's name on its track: the file name without its last extension ("Lead.Pad.clap"
// is "Lead.Pad", ".hidden" stays whole); "Plugin" for a path without a file name or one that is
// not UTF-8.
std::string plugin_display_name(std::string_view path);

}  // namespace plix::app
