#pragma once
// The master panel: the narrow right-hand panel of the main window that shows the master bus
// (meters and loudness read-outs while an engine runs, the master volume, the master effect list
// with its "+ Add FX" menu) and the button that expands it into the mastering console.

#include "app/master_panel_context.hpp"

#include <optional>
#include <string>

namespace plix::mixbus {
struct MasterMeters;
}

namespace plix::master_panel {

// Exactly this wide while compact, in points.
inline constexpr float compact_width = 80.0f;

// Level in dB of a linear value; -144 for 0 or less.
float level_db(float linear);

// The compact panel for one frame, inside the region the caller made for it. `meters` is the
// engine's master record, null without an engine (the meter and read-out rows are then left out).
// A click on an effect's name, or an effect added, shows the master chain in the device view.
void compact_panel(const app::MasterPanelContext& app, const mixbus::MasterMeters* meters);

// The same with the running engine's record.
void compact_panel(const app::MasterPanelContext& app);

// Why the add-effect menus of the master section cannot add plug-in effects under the hosting
// setting: the sandbox runs instruments only, so a plug-in effect would run in process against
// the user's choice. None: they can.
std::optional<std::string> plugin_effects_refusal(const settings::SettingsHolder& prefs);

// Shows the master chain in the bottom panel's device view.
void open_master_effects(const app::MasterPanelContext& app);

}  // namespace plix::master_panel
