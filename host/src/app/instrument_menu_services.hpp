#pragma once
// The instrument menu's services as the application gives them.

#include "devices/instrument_menu.hpp"

namespace plix::app {

class PlixApp;

// The running engine's rate (the settings' without one), the scan's list, the plug-in file
// dialog, the plug-in loader and the tracks' records.
devices::InstrumentMenuServices instrument_menu_services(PlixApp& app);

}  // namespace plix::app
